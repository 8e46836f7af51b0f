#pragma once
// The answers of the pair queries: one contact, and closest points.
#include "math/pose.hpp"
#include "math/real.hpp"

#include <cstdint>
#include <optional>

namespace corvane::geometry {

// Points and normals with the suffix 1 are in shape 1's frame, with the
// suffix 2 in shape 2's. `dist` is the signed separation along the normals,
// negative when the shapes overlap.
struct Contact {
    Vector3 point1 = Vector3::Zero();
    Vector3 point2 = Vector3::Zero();
    // Unit, out of shape 1.
    Vector3 normal1 = Vector3::Zero();
    // Unit, out of shape 2.
    Vector3 normal2 = Vector3::Zero();
    Real dist = 0;

    // The same contact seen with the two shapes exchanged.
    Contact flipped() const { return {point2, point1, normal2, normal1, dist}; }
};

struct ClosestPoints {
    enum class Kind : std::uint32_t { Intersecting = 0, WithinMargin = 1, Disjoint = 2 };

    Kind kind = Kind::Disjoint;
    // WithinMargin only: the point on shape 1 (its frame) and on shape 2 (its frame).
    Vector3 point1 = Vector3::Zero();
    Vector3 point2 = Vector3::Zero();

    static ClosestPoints intersecting() { return {Kind::Intersecting}; }
    static ClosestPoints within_margin(const Vector3& p1, const Vector3& p2) { return {Kind::WithinMargin, p1, p2}; }
    static ClosestPoints disjoint() { return {Kind::Disjoint}; }

    ClosestPoints flipped() const { return {kind, point2, point1}; }
};

// The closest points that a contact found within a margin stands for: none is
// Disjoint, an overlap or touch Intersecting.
inline ClosestPoints closest_points_from_contact(const std::optional<Contact>& contact) {
    if (!contact) return ClosestPoints::disjoint();
    if (contact->dist <= 0) return ClosestPoints::intersecting();
    return ClosestPoints::within_margin(contact->point1, contact->point2);
}

}  // namespace corvane::geometry

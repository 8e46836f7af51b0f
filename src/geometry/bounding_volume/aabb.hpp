#pragma once
// Axis-aligned box, the bounding volume of every shape, proxy and tree node.
#include "geometry/bounding_volume/bounding_sphere.hpp"
#include "math/pose.hpp"
#include "math/real.hpp"
#include "math/vector_ops.hpp"

#include <string>

namespace corvane::geometry {

struct Aabb {
    Vector3 mins = Vector3::Zero();
    Vector3 maxs = Vector3::Zero();

    // Inverted by the largest finite f32 (not infinities), so merging it with a
    // box gives that box and it intersects nothing, itself included.
    static Aabb new_empty() {
        return {Vector3::Constant(kMaxReal), Vector3::Constant(-kMaxReal)};
    }

    static Aabb from_half_extents(const Vector3& center, const Vector3& half_extents) {
        return {center - half_extents, center + half_extents};
    }

    Aabb merged(const Aabb& other) const {
        return {min_each(mins, other.mins), max_each(maxs, other.maxs)};
    }

    // Grown by `margin` on every side; a negative or NaN margin is a caller's bug
    // and stops the call.
    Aabb loosen(Real margin) const;

    Vector3 center() const { return (mins + maxs) * Real(0.5); }
    Vector3 half_extents() const { return (maxs - mins) * Real(0.5); }

    // The product of the three extents.
    Real volume() const {
        const Vector3 e = maxs - mins;
        return (e.x() * e.y()) * e.z();
    }

    // Centered on the box, radius half its diagonal.
    BoundingSphere bounding_sphere() const {
        return {center(), Real(0.5) * norm(maxs - mins)};
    }

    // Closed test: boxes that only touch intersect.
    bool intersects(const Aabb& other) const {
        return mins.x() <= other.maxs.x() && other.mins.x() <= maxs.x() &&
               mins.y() <= other.maxs.y() && other.mins.y() <= maxs.y() &&
               mins.z() <= other.maxs.z() && other.mins.z() <= maxs.z();
    }

    bool contains(const Aabb& other) const {
        return mins.x() <= other.mins.x() && other.maxs.x() <= maxs.x() &&
               mins.y() <= other.mins.y() && other.maxs.y() <= maxs.y() &&
               mins.z() <= other.mins.z() && other.maxs.z() <= maxs.z();
    }

    // The box, given in a shape's frame, of that box placed at `pose`: its
    // center moved by the pose and its half extents turned by |R|. Never
    // smaller than the posed shape's tight box.
    Aabb transform_by(const Pose& pose) const {
        const Matrix3 r = pose.rotation_matrix();
        return from_half_extents(mat_mul(r, center()) + pose.translation,
                                 abs_mat_mul(r, half_extents()));
    }

    // "Aabb { mins: [x, y, z], maxs: [x, y, z] }".
    std::string debug_format() const;
};

}  // namespace corvane::geometry

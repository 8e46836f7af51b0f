#pragma once
// The Gilbert-Johnson-Keerthi distance loop between two support-mapped shapes
// and the ray marches on their configuration-space difference. Shape 1 is
// asked in its own frame, shape 2 at `pos12` (its pose in shape 1's frame),
// so every point and direction below is in shape 1's frame.
#include "geometry/query/gjk/minkowski_point.hpp"
#include "geometry/query/gjk/voronoi_simplex3.hpp"
#include "geometry/query/ray.hpp"
#include "geometry/shape/support_map.hpp"
#include "math/pose.hpp"
#include "math/real.hpp"

#include <cstdint>
#include <optional>
#include <utility>

namespace corvane::geometry {

// Relative tolerance on the gap between the current distance and its lower
// bound in the ray marches: the square root of the GJK tolerance.
inline constexpr Real kGjkRelativeTolerance = 0.0010918301f;
// The same for the closest-points loop, near the rounding of an f32: on a
// curved shape the gap closes slowly, and stopping at a thousandth of the
// distance left millimetres on a metre. Where rounding keeps the gap open,
// the loop ends when the distance stops falling or a point repeats.
inline constexpr Real kGjkDistanceRelativeTolerance = 1e-5f;
// The squared distance under which the origin counts as reached.
inline constexpr Real kGjkToleranceSquared = 1.4210855e-12f;
inline constexpr int kGjkMaxIterations = 10000;
// Iterations the closest-points loop goes on without the distance falling.
inline constexpr int kGjkStallIterations = 4;

struct GjkOutcome {
    enum class Kind : std::uint8_t { Overlapping = 0, ClosestPointsFound = 1, WithinMargin = 2, Separated = 3 };

    Kind kind = Kind::Overlapping;
    // Witness points on shape 1 and shape 2 (ClosestPointsFound only).
    Vector3 point1 = Vector3::Zero();
    Vector3 point2 = Vector3::Zero();
    // A unit search direction from shape 1 toward shape 2 (all but Overlapping).
    Vector3 normal = Vector3::Zero();

    static GjkOutcome overlapping() { return {}; }
    static GjkOutcome closest_points_found(const Vector3& p1, const Vector3& p2, const Vector3& n) {
        return {Kind::ClosestPointsFound, p1, p2, n};
    }
    static GjkOutcome within_margin(const Vector3& n) { return {Kind::WithinMargin, Vector3::Zero(), Vector3::Zero(), n}; }
    static GjkOutcome separated(const Vector3& n) { return {Kind::Separated, Vector3::Zero(), Vector3::Zero(), n}; }
};

// A support map grown by a radius.
struct DilatedSupportMap {
    const SupportMap& shape;
    Real radius = 0;

    Vector3 local_support_point_unit(const Vector3& unit_dir) const {
        return shape.local_support_point_unit(unit_dir) + unit_dir * radius;
    }
};

// The witness points on shape 1 and shape 2 of the current simplex (or of
// the one before the last add_point when `previous`), from the weights of
// the last projection of the origin.
std::pair<Vector3, Vector3> gjk_witness_points(const VoronoiSimplex3& simplex, bool previous);

// The closest points of the two shapes, or the first answer that `max_dist`
// and `exact_dist` allow. The simplex must hold one starting point; after an
// overlap it holds the simplex that EPA continues from.
GjkOutcome gjk_closest_points(const Pose& pos12, const SupportMap& shape1, const SupportMap& shape2, Real max_dist,
                              bool exact_dist, VoronoiSimplex3& simplex);

// The first time (in units of the ray's direction, at most `max_time`) at
// which the ray enters the shape taken as solid, and the normal there; a ray
// starting inside hits at 0 with the normal -dir/|dir|. `pos12` places the
// ray's target point: the identity for a plain ray cast.
std::optional<std::pair<Real, Vector3>> gjk_ray_cast(const Pose& pos12, const SupportMap& shape, const Ray& ray,
                                                     Real max_time, VoronoiSimplex3& simplex);

struct DirectionalDistance {
    Real time = 0;
    Vector3 normal = Vector3::Zero();
    Vector3 witness1 = Vector3::Zero();
    Vector3 witness2 = Vector3::Zero();
};

// How far (in units of |dir|) shape 2 travels along `dir` before it touches
// shape 1: where the ray from the origin along `dir` enters the shapes'
// configuration-space difference. Shapes already touching answer 0 with both
// witnesses at the origin. The dilated form grows shape 1 by its radius.
std::optional<DirectionalDistance> gjk_directional_distance(const Pose& pos12, const SupportMap& shape1,
                                                            const SupportMap& shape2, const Vector3& dir,
                                                            VoronoiSimplex3& simplex);
std::optional<DirectionalDistance> gjk_directional_distance_dilated(const Pose& pos12, const DilatedSupportMap& shape1,
                                                                    const SupportMap& shape2, const Vector3& dir,
                                                                    VoronoiSimplex3& simplex);

// The dilated shape's support point along a world direction at `pose`.
Vector3 dilated_support_point(const DilatedSupportMap& shape, const Pose& pose, const Vector3& dir);

}  // namespace corvane::geometry

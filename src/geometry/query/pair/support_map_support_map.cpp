/*
 * GJK pair queries for two support-mapped shapes, with shape 2 placed in shape 1's frame by pos12.
 * Each query seeds a simplex with one support point of the shapes' difference, runs
 * gjk_closest_points with its own margin and flags, and maps the outcome kind to an answer; a kind
 * the query cannot receive ends in a failure. An overlapping contact hands the simplex GJK
 * finished with on to EPA. The rounded queries search the cores with the margin widened by both
 * radii, then push the core points out by each radius.
 */
#include "geometry/query/pair/support_map_support_map.hpp"

#include "geometry/query/epa/epa3.hpp"
#include "geometry/query/gjk/gjk.hpp"
#include "math/bounds.hpp"
#include "math/vector_ops.hpp"
#include "platform/failure.hpp"

#include <cmath>

namespace corvane::geometry {

namespace {

// Stops the program for an outcome kind that the calling query's margin and flags rule out.
[[noreturn]] void unreachable() { fail("internal error: entered unreachable code"); }

// Seeds the simplex with the difference's support point along `dir`
// normalised, or along +x when `dir` is too short to normalise.
void seed(VoronoiSimplex3& simplex, const Pose& pos12, const SupportMap& shape1, const SupportMap& shape2,
          const Vector3& dir) {
    const Real len2 = norm_squared(dir);
    // A direction below the squared-epsilon threshold has no usable heading, so coincident origins
    // seed along +x.
    const Vector3 unit = len2 > kEpsilonSquared ? Vector3(dir / std::sqrt(len2)) : Vector3(1, 0, 0);
    simplex.reset(minkowski_point_from_shapes(pos12, shape1, shape2, unit));
}

Contact contact_from_witnesses(const Pose& pos12, const Vector3& p1, const Vector3& p2, const Vector3& n) {
    // Both witnesses arrive in shape 1's frame: point 2 and the reversed normal are carried into
    // shape 2's frame, and the distance is the signed gap along n.
    return {p1, pos12.inverse_transform_point(p2), n, pos12.inverse_transform_vector(-n), dot(p2 - p1, n)};
}

}  // namespace

bool intersection_test_support_map_support_map(const Pose& pos12, const SupportMap& shape1, const SupportMap& shape2) {
    VoronoiSimplex3 simplex;
    seed(simplex, pos12, shape1, shape2, pos12.translation);
    // Margin 0 with exact_dist false: the switch treats ClosestPointsFound as impossible in this
    // mode, and every kind but Overlapping answers false.
    switch (gjk_closest_points(pos12, shape1, shape2, 0, false, simplex).kind) {
        case GjkOutcome::Kind::Overlapping: return true;
        case GjkOutcome::Kind::WithinMargin:
        case GjkOutcome::Kind::Separated: return false;
        case GjkOutcome::Kind::ClosestPointsFound: break;
    }
    unreachable();
}

Real distance_support_map_support_map(const Pose& pos12, const SupportMap& shape1, const SupportMap& shape2,
                                      VoronoiSimplex3& simplex, const std::optional<Vector3>& initial_dir) {
    // A caller's initial_dir wins over minus the translation; the simplex is the caller's, so what
    // GJK leaves in it stays with the caller.
    seed(simplex, pos12, shape1, shape2, initial_dir ? *initial_dir : Vector3(-pos12.translation));
    const GjkOutcome out = gjk_closest_points(pos12, shape1, shape2, kMaxReal, true, simplex);
    switch (out.kind) {
        case GjkOutcome::Kind::Overlapping:
        case GjkOutcome::Kind::Separated: return 0;
        // Both GJK points are in shape 1's frame here, so their difference is the gap.
        case GjkOutcome::Kind::ClosestPointsFound: return norm(out.point1 - out.point2);
        case GjkOutcome::Kind::WithinMargin: break;
    }
    unreachable();
}

ClosestPoints closest_points_support_map_support_map(const Pose& pos12, const SupportMap& shape1,
                                                     const SupportMap& shape2, Real max_dist) {
    VoronoiSimplex3 simplex;
    seed(simplex, pos12, shape1, shape2, -pos12.translation);
    const GjkOutcome out = gjk_closest_points(pos12, shape1, shape2, max_dist, true, simplex);
    switch (out.kind) {
        case GjkOutcome::Kind::Overlapping: return ClosestPoints::intersecting();
        case GjkOutcome::Kind::ClosestPointsFound:
            // Point 2 goes back to shape 2's frame; point 1 already sits in shape 1's.
            return ClosestPoints::within_margin(out.point1, pos12.inverse_transform_point(out.point2));
        case GjkOutcome::Kind::Separated: return ClosestPoints::disjoint();
        case GjkOutcome::Kind::WithinMargin: break;
    }
    unreachable();
}

std::optional<Contact> contact_support_map_support_map(const Pose& pos12, const SupportMap& shape1,
                                                       const SupportMap& shape2, Real prediction) {
    VoronoiSimplex3 simplex;
    // Seeded along +translation, unlike the distance and closest-point queries, which start along
    // its negation.
    seed(simplex, pos12, shape1, shape2, pos12.translation);
    const GjkOutcome out = gjk_closest_points(pos12, shape1, shape2, prediction, true, simplex);
    switch (out.kind) {
        case GjkOutcome::Kind::Overlapping: {
            Epa epa;
            // EPA is handed the simplex GJK just finished with, so it must run after GJK on the
            // same simplex object.
            const EpaPenetration pen = epa.penetration(pos12, shape1, shape2, simplex);
            return contact_from_witnesses(pos12, pen.point1, pen.point2, pen.normal);
        }
        case GjkOutcome::Kind::ClosestPointsFound:
            return contact_from_witnesses(pos12, out.point1, out.point2, out.normal);
        case GjkOutcome::Kind::Separated: return std::nullopt;
        case GjkOutcome::Kind::WithinMargin: break;
    }
    unreachable();
}

namespace {

// GJK on the two cores from the usual seed, searching up to `max_dist`.
GjkOutcome core_closest_points(const Pose& pos12, const RoundedSupportMap& shape1, const RoundedSupportMap& shape2,
                               Real max_dist, bool exact_dist, const Vector3& seed_dir) {
    VoronoiSimplex3 simplex;
    // Seed and search both use the cores, never the grown shapes, so every margin passed in must
    // already include the radii.
    seed(simplex, pos12, shape1.core, shape2.core, seed_dir);
    return gjk_closest_points(pos12, shape1.core, shape2.core, max_dist, exact_dist, simplex);
}

}  // namespace

bool intersection_test_rounded_support_maps(const Pose& pos12, const RoundedSupportMap& shape1,
                                            const RoundedSupportMap& shape2) {
    const GjkOutcome out =
        core_closest_points(pos12, shape1, shape2, shape1.radius + shape2.radius, false, pos12.translation);
    switch (out.kind) {
        case GjkOutcome::Kind::Overlapping:
        case GjkOutcome::Kind::WithinMargin: return true;
        case GjkOutcome::Kind::Separated: return false;
        case GjkOutcome::Kind::ClosestPointsFound: break;
    }
    unreachable();
}

Real distance_rounded_support_maps(const Pose& pos12, const RoundedSupportMap& shape1,
                                   const RoundedSupportMap& shape2) {
    const GjkOutcome out = core_closest_points(pos12, shape1, shape2, kMaxReal, true, -pos12.translation);
    switch (out.kind) {
        case GjkOutcome::Kind::Overlapping:
        case GjkOutcome::Kind::Separated: return 0;
        case GjkOutcome::Kind::ClosestPointsFound:
            // Cores 3 apart with radii 0.5 and 1 give 1.5; cores 1 apart give 0 after the floor.
            return floored_at(norm(out.point1 - out.point2) - shape1.radius - shape2.radius, Real(0));
        case GjkOutcome::Kind::WithinMargin: break;
    }
    unreachable();
}

ClosestPoints closest_points_rounded_support_maps(const Pose& pos12, const RoundedSupportMap& shape1,
                                                  const RoundedSupportMap& shape2, Real max_dist) {
    const Real radii = shape1.radius + shape2.radius;
    // Widened by the radii so cores up to max_dist + radii apart still return their points.
    const GjkOutcome out = core_closest_points(pos12, shape1, shape2, max_dist + radii, true, -pos12.translation);
    switch (out.kind) {
        case GjkOutcome::Kind::Overlapping: return ClosestPoints::intersecting();
        case GjkOutcome::Kind::ClosestPointsFound: {
            const Vector3 d = out.point2 - out.point1;
            const Real length = norm(d);
            if (length <= radii) return ClosestPoints::intersecting();
            // Negated so a NaN length gives Disjoint.
            if (!(length - radii <= max_dist)) return ClosestPoints::disjoint();
            const Vector3 n = d / length;
            // Each core point moves out along n by its radius: core points at 0 and (3,0,0) with
            // radii 0.5 and 1 become (0.5,0,0) and (2,0,0), 1.5 apart.
            return ClosestPoints::within_margin(out.point1 + n * shape1.radius,
                                                pos12.inverse_transform_point(out.point2 - n * shape2.radius));
        }
        case GjkOutcome::Kind::Separated: return ClosestPoints::disjoint();
        case GjkOutcome::Kind::WithinMargin: break;
    }
    unreachable();
}

std::optional<Contact> contact_rounded_support_maps(const Pose& pos12, const RoundedSupportMap& shape1,
                                                    const RoundedSupportMap& shape2, Real prediction) {
    const Real radii = shape1.radius + shape2.radius;
    const GjkOutcome out = core_closest_points(pos12, shape1, shape2, prediction + radii, true, pos12.translation);
    switch (out.kind) {
        // Overlapping cores leave the switch and fall through to the whole-shape query below.
        case GjkOutcome::Kind::Overlapping: break;
        case GjkOutcome::Kind::ClosestPointsFound: {
            const Vector3 d = out.point2 - out.point1;
            const Real length_squared = norm_squared(d);
            // Cores that touch give no direction: the whole shapes decide.
            if (!(length_squared > kEpsilonSquared)) break;
            const Real length = std::sqrt(length_squared);
            const Real dist = length - radii;
            // dist is negative when the grown shapes overlap while their cores stay apart.
            if (!(dist <= prediction)) return std::nullopt;
            const Vector3 n = d / length;
            return Contact{out.point1 + n * shape1.radius,
                           pos12.inverse_transform_point(out.point2 - n * shape2.radius), n,
                           pos12.inverse_transform_vector(-n), dist};
        }
        case GjkOutcome::Kind::Separated: return std::nullopt;
        case GjkOutcome::Kind::WithinMargin: unreachable();
    }
    // Reached for overlapping or touching cores: the whole shapes are queried again from scratch,
    // GJK then EPA, with the same prediction.
    return contact_support_map_support_map(pos12, shape1.shape, shape2.shape, prediction);
}

}  // namespace corvane::geometry

#pragma once
// The general convex generator, for every pair of kinds without a closed
// form of its own.
#include "geometry/query/clip/polygonal_feature_contacts.hpp"
#include "geometry/query/epa/epa3.hpp"
#include "geometry/query/manifold/apply_normal_correctors.hpp"
#include "geometry/query/manifold/manifold_persistence.hpp"
#include "geometry/shape/normal_corrector.hpp"
#include "geometry/shape/support_map.hpp"
#include "math/vector_ops.hpp"

#include <cmath>
#include <optional>

namespace corvane::geometry {

// Any two shapes seen through their feature views grown by their border
// radii: GJK (EPA when the cores overlap) for the normal, then the support
// features clipped against each other, plus the witness point when no
// corrector turned the normal.
template <class Manifold>
void contact_manifold_pfm_pfm(const Pose& pos12, const FeatureSupportMap& pfm1, Real border_radius1,
                              const NormalCorrector* corrector1, const FeatureSupportMap& pfm2, Real border_radius2,
                              const NormalCorrector* corrector2, Real prediction, Manifold& manifold) {
    const std::optional<ReuseAnchor> anchor =
        follow_rounded_side(manifold, pos12, border_radius1, border_radius2, border_radius1 != 0 ? pfm2 : pfm1,
                            border_radius1 != 0 ? &pfm1 : &pfm2);
    if (anchor && try_reuse_points(manifold, pos12, *anchor)) return;

    // The last normal (or separating direction) seeds the search: a resting
    // pair converges in a step or two.
    std::optional<Vector3> initial_dir;
    const Real seed_length_squared = norm_squared(manifold.normal1);
    if (seed_length_squared > kEpsilonSquared) initial_dir = manifold.normal1 / std::sqrt(seed_length_squared);
    VoronoiSimplex3 simplex;
    const GjkOutcome outcome = contact_pfm_pfm_gjk_epa(pos12, pfm1, pfm2, prediction + border_radius1 + border_radius2,
                                                       simplex, initial_dir);

    switch (outcome.kind) {
    case GjkOutcome::Kind::Separated:
        manifold.points.clear();
        manifold.normal1 = outcome.normal;
        return;
    case GjkOutcome::Kind::Overlapping:
    case GjkOutcome::Kind::WithinMargin:
        manifold.points.clear();
        manifold.normal1 = Vector3::Zero();
        return;
    case GjkOutcome::Kind::ClosestPointsFound:
        break;
    }

    const Vector3& w1 = outcome.point1;
    const Vector3& w2 = outcome.point2;
    const Vector3& n = outcome.normal;
    Vector3 normal1 = n;
    Vector3 normal2 = -pos12.inverse_transform_vector(n);
    const Real reference_depth = dot(n, w2 - w1);
    if (!apply_normal_correctors(corrector1, corrector2, pos12, normal1, normal2)) {
        manifold.points.clear();
        return;
    }

    const Pose pos21 = pos12.inverse();
    const PolygonalFeature feature1 = pfm1.local_support_feature(normal1);
    const PolygonalFeature feature2 = pfm2.local_support_feature(normal2);
    auto& fresh = regeneration_scratch<typename Manifold::Point>();
    polygonal_feature_contacts(pos12, pos21, normal1, normal2, feature1, feature2, fresh, false);

    // The witness pair is a contact of its own unless a corrector moved the
    // normal away from it.
    if (normal1.x() == n.x() && normal1.y() == n.y() && normal1.z() == n.z()) {
        typename Manifold::Point witness;
        witness.point1 = w1;
        witness.point2 = pos12.inverse_transform_point(w2);
        witness.dist = dot(normal1, w2 - w1);
        fresh.push_back(witness);
    }
    replace_points(manifold, fresh);

    if ((corrector1 != nullptr || corrector2 != nullptr) && reference_depth < 0) {
        prune_deep_points(manifold, reference_depth);
    }
    if (border_radius1 != 0 || border_radius2 != 0) {
        const Vector3 offset1 = normal1 * border_radius1;
        const Vector3 offset2 = normal2 * border_radius2;
        const Real thickness = border_radius1 + border_radius2;
        for (typename Manifold::Point& point : manifold.points) {
            point.point1 += offset1;
            point.point2 += offset2;
            point.dist -= thickness;
        }
    }
    manifold.normal1 = normal1;
    manifold.normal2 = normal2;
}

}  // namespace corvane::geometry

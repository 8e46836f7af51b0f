/*
 * Finds when shape 2, moving at `local_vel12` relative to shape 1, first comes within
 * `settings.target_distance` of shape 1, by a directional GJK march, and returns that time with
 * witness points and normals. No hit, or a hit later than `settings.max_time`, gives nothing. A
 * hit at the very start can instead be answered from a full contact query between the two shapes,
 * which also drops shapes that are already moving apart.
 */
#include "geometry/query/shape_cast/shape_cast_support_map.hpp"

#include "geometry/query/gjk/gjk.hpp"
#include "geometry/query/pair/support_map_support_map.hpp"
#include "math/vector_ops.hpp"

namespace corvane::geometry {

std::optional<ShapeCastResult> shape_cast_support_map_support_map(const Pose& pos12, const Vector3& local_vel12,
                                                                  const SupportMap& shape1, const SupportMap& shape2,
                                                                  const ShapeCastSettings& settings) {
    // Scratch state for the march, fresh for this call; both branches below fill it by reference.
    VoronoiSimplex3 simplex;
    // Shape 1 grown by the target distance is touched when the shapes come
    // that close.
    const std::optional<DirectionalDistance> found =
        settings.target_distance > 0
            ? gjk_directional_distance_dilated(pos12, DilatedSupportMap{shape1, settings.target_distance}, shape2,
                                               local_vel12, simplex)
            : gjk_directional_distance(pos12, shape1, shape2, local_vel12, simplex);
    // A hit exactly at `max_time` still counts; only a strictly later one is rejected.
    if (!found || found->time > settings.max_time) return std::nullopt;

    // Otherwise an early hit keeps the march's own witnesses below, marked Penetrating only when
    // its time is exactly 0.
    if (found->time < kEarlyContactTime && (settings.penetration_geometry || !settings.stop_if_penetrating)) {
        const std::optional<Contact> contact = contact_support_map_support_map(pos12, shape1, shape2, kMaxReal);
        // With no contact found, the cast reports nothing, not even the early time.
        if (!contact) return std::nullopt;
        // A velocity with no component into shape 1 along its normal (dot zero or positive) means
        // shape 2 is not closing in, so nothing is reported.
        if (!settings.stop_if_penetrating && dot(local_vel12, contact->normal1) >= 0) return std::nullopt;
        // The contact's points and normals replace the march's witnesses; the time is still the
        // march's.
        return ShapeCastResult{found->time,      contact->point1,  contact->point2,
                               contact->normal1, contact->normal2, ShapeCastOutcome::Penetrating};
    }
    // The witness on the grown shape moved back onto shape 1's own surface.
    return ShapeCastResult{found->time,
                           found->witness1 - found->normal * settings.target_distance,
                           pos12.inverse_transform_point(found->witness2),
                           found->normal,
                           pos12.inverse_transform_vector(-found->normal),
                           found->time == 0 ? ShapeCastOutcome::Penetrating : ShapeCastOutcome::Converged};
}

}  // namespace corvane::geometry

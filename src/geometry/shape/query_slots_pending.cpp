// TEMPORARY: the ray-cast slots of the capsule and the cylinder are built
// together with the support-map ray cast, and every query slot of the height
// field with its own queries; they replace this file kind by kind. Until then
// a call stops instead of answering.
#include "geometry/shape/capsule.hpp"
#include "geometry/shape/cylinder.hpp"
#include "geometry/shape/heightfield.hpp"
#include "platform/failure.hpp"

#include <string>

namespace corvane::geometry {

namespace {

[[noreturn]] void pending(const char* slot) { fail(std::string(slot) + ": query slot not built yet"); }

}  // namespace

#define CORVANE_PENDING_RAY_SLOTS(Kind)                                                                 \
    std::optional<Real> Kind::local_ray_hit_time(const Ray&, Real, bool) const {                        \
        pending(#Kind "::local_ray_hit_time");                                                          \
    }                                                                                                   \
    std::optional<RayHit> Kind::local_ray_hit(const Ray&, Real, bool) const { pending(#Kind "::local_ray_hit"); } \
    bool Kind::local_ray_test(const Ray&, Real) const { pending(#Kind "::local_ray_test"); }

#define CORVANE_PENDING_POINT_SLOTS(Kind)                                                               \
    std::optional<PointProjection> Kind::local_point_projection_within(const Vector3&, bool, Real) const { \
        pending(#Kind "::local_point_projection_within");                                               \
    }                                                                                                   \
    PointProjection Kind::local_point_projection(const Vector3&, bool) const {                          \
        pending(#Kind "::local_point_projection");                                                      \
    }                                                                                                   \
    std::pair<PointProjection, FeatureId> Kind::local_point_projection_with_feature(const Vector3&) const { \
        pending(#Kind "::local_point_projection_with_feature");                                         \
    }                                                                                                   \
    Real Kind::local_point_distance(const Vector3&, bool) const { pending(#Kind "::local_point_distance"); } \
    bool Kind::local_point_inside(const Vector3&) const { pending(#Kind "::local_point_inside"); }

CORVANE_PENDING_RAY_SLOTS(Capsule)
CORVANE_PENDING_RAY_SLOTS(Cylinder)
CORVANE_PENDING_RAY_SLOTS(Heightfield)
CORVANE_PENDING_POINT_SLOTS(Heightfield)

#undef CORVANE_PENDING_RAY_SLOTS
#undef CORVANE_PENDING_POINT_SLOTS

}  // namespace corvane::geometry

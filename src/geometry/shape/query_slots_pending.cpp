// TEMPORARY: the query slots of the height field are built with its own
// queries, which replace this file. Until then a call stops instead of
// answering.
#include "geometry/shape/heightfield.hpp"
#include "platform/failure.hpp"

#include <string>

namespace corvane::geometry {

namespace {

[[noreturn]] void pending(const char* slot) { fail(std::string("Heightfield::") + slot + ": query slot not built yet"); }

}  // namespace

std::optional<Real> Heightfield::local_ray_hit_time(const Ray&, Real, bool) const { pending("local_ray_hit_time"); }
std::optional<RayHit> Heightfield::local_ray_hit(const Ray&, Real, bool) const { pending("local_ray_hit"); }
bool Heightfield::local_ray_test(const Ray&, Real) const { pending("local_ray_test"); }
std::optional<PointProjection> Heightfield::local_point_projection_within(const Vector3&, bool, Real) const {
    pending("local_point_projection_within");
}
PointProjection Heightfield::local_point_projection(const Vector3&, bool) const { pending("local_point_projection"); }
std::pair<PointProjection, FeatureId> Heightfield::local_point_projection_with_feature(const Vector3&) const {
    pending("local_point_projection_with_feature");
}
Real Heightfield::local_point_distance(const Vector3&, bool) const { pending("local_point_distance"); }
bool Heightfield::local_point_inside(const Vector3&) const { pending("local_point_inside"); }

}  // namespace corvane::geometry

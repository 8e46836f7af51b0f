// TEMPORARY: the mesh's ray casts and point queries walk its tree with the
// triangle queries, which are built together with the geometric queries and
// replace this file. Until then a call stops instead of answering.
#include "geometry/shape/trimesh.hpp"
#include "platform/failure.hpp"

#include <string>

namespace corvane::geometry {

namespace {

[[noreturn]] void pending(const char* slot) { fail(std::string("Trimesh::") + slot + ": query slot not built yet"); }

}  // namespace

std::optional<Real> Trimesh::local_ray_hit_time(const Ray&, Real, bool) const { pending("local_ray_hit_time"); }
std::optional<RayHit> Trimesh::local_ray_hit(const Ray&, Real, bool) const { pending("local_ray_hit"); }
bool Trimesh::local_ray_test(const Ray&, Real) const { pending("local_ray_test"); }
std::optional<PointProjection> Trimesh::local_point_projection_within(const Vector3&, bool, Real) const {
    pending("local_point_projection_within");
}
PointProjection Trimesh::local_point_projection(const Vector3&, bool) const { pending("local_point_projection"); }
std::pair<PointProjection, FeatureId> Trimesh::local_point_projection_with_feature(const Vector3&) const {
    pending("local_point_projection_with_feature");
}
Real Trimesh::local_point_distance(const Vector3&, bool) const { pending("local_point_distance"); }
bool Trimesh::local_point_inside(const Vector3&) const { pending("local_point_inside"); }

}  // namespace corvane::geometry

#include "geometry/query/ray_cast/ray_triangle.hpp"

#include "math/vector_ops.hpp"

#include <cmath>

namespace corvane::geometry {

std::optional<TriangleRayHit> ray_triangle_intersection(const Vector3& a, const Vector3& b, const Vector3& c,
                                                        const Ray& ray) {
    const Vector3 ab = b - a;
    const Vector3 ac = c - a;
    const Vector3 n = cross(ab, ac);
    const Real nd = dot(n, ray.dir);
    if (nd == 0) return std::nullopt;

    const Vector3 ap = ray.origin - a;
    const Real s = dot(n, ap);
    if ((nd < 0 && s < 0) || (nd > 0 && s > 0)) return std::nullopt;

    const Real denom = std::fabs(nd);
    const Vector3 e = cross(ap, ray.dir);
    // The side the ray comes from. It is the side of the origin too, except for
    // an origin on the plane (s = 0), where only the direction tells.
    const Real sigma = nd < 0 ? Real(1) : Real(-1);
    const Real v = sigma * dot(ac, e) / denom;
    const Real w = -sigma * dot(ab, e) / denom;
    if (v < 0 || v > 1 || w < 0 || v + w > 1) return std::nullopt;

    TriangleRayHit out;
    out.hit.time_of_impact = std::fabs(s) / denom;
    out.hit.normal = n * sigma / norm(n);
    out.hit.feature = FeatureId::face(nd < 0 ? 0 : 1);
    out.barycentric = {Real(1) - v - w, v, w};
    return out;
}

}  // namespace corvane::geometry

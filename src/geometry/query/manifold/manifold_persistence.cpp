#include "geometry/query/manifold/manifold_persistence.hpp"

#include "math/vector_ops.hpp"

#include <algorithm>
#include <utility>

namespace corvane::geometry {

namespace {

// cos(1 degree), negated: normal2 seen from shape 1 must stay this close to
// the opposite of normal1.
constexpr Real kReuseNormalDot = -0.9998477f;
// Squared tangential slide (1e-3) beyond which a point is regenerated.
constexpr Real kReuseSlideSquared = 1.0e-6f;

}  // namespace

bool try_reuse_points(ContactManifold& manifold, const Pose& pos12) {
    if (manifold.points.empty()) return false;
    const Vector3 normal2_in_1 = rotate(pos12.rotation, manifold.normal2);
    if (dot(normal2_in_1, manifold.normal1) > kReuseNormalDot) return false;
    const Vector3& normal1 = manifold.normal1;
    for (ManifoldPoint& point : manifold.points) {
        const Vector3 p = pos12.transform_point(point.point2);
        const Real d = dot(p - point.point1, normal1);
        if (point.dist * d < 0) return false;
        const Vector3 q = p - normal1 * d;
        if (norm_squared(q - point.point1) > kReuseSlideSquared) return false;
        point.point1 = q;
        point.dist = d;
    }
    return true;
}

void prune_deep_points(ContactManifold& manifold, Real reference_depth) {
    // NaN is not a depth to keep points against: only the separated ones stay.
    if (reference_depth >= 0) return;
    const Real limit = reference_depth * 5;
    std::erase_if(manifold.points, [limit](const ManifoldPoint& p) { return !(p.dist >= 0 || p.dist >= limit); });
}

void carry_over_solver_data(std::vector<ManifoldPoint>& fresh, const std::vector<ManifoldPoint>& old) {
    for (ManifoldPoint& point : fresh) {
        // The last match wins, so search from the end.
        for (auto it = old.rbegin(); it != old.rend(); ++it) {
            if (it->feature1 == point.feature1 && it->feature2 == point.feature2) {
                point.data = it->data;
                break;
            }
        }
    }
}

void replace_points(ContactManifold& manifold, std::vector<ManifoldPoint>& fresh) {
    carry_over_solver_data(fresh, manifold.points);
    std::swap(manifold.points, fresh);
    fresh.clear();
}

std::vector<ManifoldPoint>& regeneration_scratch() {
    thread_local std::vector<ManifoldPoint> scratch;
    scratch.clear();
    return scratch;
}

}  // namespace corvane::geometry

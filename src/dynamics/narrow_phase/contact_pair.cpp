/*
 * Scans a pair's manifolds for its deepest point, and resets the pair when it is filtered out.
 */
#include "dynamics/narrow_phase/contact_pair.hpp"

namespace corvane::dynamics {

std::optional<ContactPair::DeepestContact> ContactPair::find_deepest_contact() const {
    std::optional<DeepestContact> deepest;
    for (const ContactManifold& manifold : manifolds) {
        if (manifold.points.empty()) continue;
        const ManifoldPoint* best = &manifold.points.front();
        for (const ManifoldPoint& point : manifold.points) {
            if (point.dist < best->dist) best = &point;
        }
        // Strict less-than keeps the earlier manifold on ties. The returned pointers last only
        // while `manifolds` is unchanged.
        if (!deepest || best->dist < deepest->point->dist) deepest = DeepestContact{&manifold, best};
    }
    return deepest;
}

void ContactPair::clear() {
    manifolds.clear();
    has_active_contact = false;
    workspace.reset();
}

}  // namespace corvane::dynamics

// Rock edges that the rope runs over. An edge does not hold the rope; it
// slows the links near it, as the rope's drag over the rock would.
#include "math/vector_ops.hpp"
#include "world/input_check.hpp"
#include "world/world.hpp"

namespace corvane::world {
namespace {

// Links farther than this from an edge feel nothing of it, m.
constexpr Real kEdgeReach = 0.3f;
// Extra linear damping at the edge itself per unit of friction, 1/s.
constexpr Real kEdgeDampingPerFriction = 3.0f;

}  // namespace

Outcome<> World::set_rope_edge_contacts(const std::vector<std::array<double, 4>>& contacts) {
    InputCheck check;
    std::vector<EdgeContact> edges;
    edges.reserve(contacts.size());
    for (const std::array<double, 4>& c : contacts) {
        const Vector3 at = check.point_in_range("contacts", {c[0], c[1], c[2]}, kCoordinateRange);
        const Real friction = check.in_range("contacts friction", c[3], kFrictionRange);
        edges.push_back(EdgeContact{at.x(), at.y(), at.z(), friction});
    }
    if (check.refused()) return check.refusal();

    edge_contacts = std::move(edges);
    for (const EdgeContact& c : edge_contacts) {
        const Vector3 at(c.x, c.y, c.z);
        for (const RigidBodyHandle link : rope_links) {
            dynamics::RigidBody* body = bodies.get_mut(link);
            if (!body) continue;
            const Real d = norm(Vector3(body->translation() - at));
            // Linear in the distance: 3 x friction at the edge, 0 at its reach.
            if (d < kEdgeReach) body->linear_damping += ((d / -kEdgeReach) + 1) * c.friction * kEdgeDampingPerFriction;
        }
    }
    return {};
}

}  // namespace corvane::world

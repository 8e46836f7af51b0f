// Rock edges that the rope runs over. An edge does not hold the rope; it
// slows the links near it, as the rope's drag over the rock would.
#include "math/vector_ops.hpp"
#include "world/input_check.hpp"
#include "world/whole_build.hpp"
#include "world/world.hpp"

#include <new>
#include <utility>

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
    try {
        edges.reserve(contacts.size());
    } catch (const std::bad_alloc&) {
        return short_of_memory("set the edge contacts");
    }
    for (const std::array<double, 4>& c : contacts) {
        const Vector3 at = check.point_in_range("contacts", {c[0], c[1], c[2]}, kCoordinateRange);
        const Real friction = check.in_range("contacts friction", c[3], kFrictionRange);
        edges.push_back(EdgeContact{at.x(), at.y(), at.z(), friction});
    }
    if (check.refused()) return check.refusal();

    auto built = build_whole(*this, "set the edge contacts", [] {}, [&](EngineSetsRef sets) {
        for (const EdgeContact& c : edges) {
            const Vector3 at(c.x, c.y, c.z);
            for (const RigidBodyHandle link : rope_links) {
                dynamics::RigidBody* body = sets.bodies.get_mut(link);
                if (!body) continue;
                const Real d = norm(Vector3(body->translation() - at));
                // Linear in the distance: 3 x friction at the edge, 0 at its reach.
                if (d < kEdgeReach)
                    body->linear_damping += ((d / -kEdgeReach) + 1) * c.friction * kEdgeDampingPerFriction;
            }
        }
    });
    if (!built) return built.refusal();
    edge_contacts = std::move(edges);
    return {};
}

}  // namespace corvane::world

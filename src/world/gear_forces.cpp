// The force on a protection piece, read from the momentum of the rope links
// clipped to it: each such link, once however many clips join it to the
// piece, adds |v| m / dt, N. The sum runs in rope-link order, so the result
// is the same to the bit as a scan of every joint for every link, at a cost
// linear in the rope's length.
#include "geometry/mass_properties/mass_properties.hpp"
#include "math/vector_ops.hpp"
#include "world/world.hpp"

#include <algorithm>
#include <tuple>
#include <vector>

namespace corvane::world {
namespace {

bool handle_less(RigidBodyHandle a, RigidBodyHandle b) {
    return std::tie(a.index, a.generation) < std::tie(b.index, b.generation);
}

// Every body joined to `body` by a joint, itself included when a joint binds
// it to itself; sorted for lookup.
std::vector<RigidBodyHandle> joined_bodies(const dynamics::ImpulseJointSet& joints, RigidBodyHandle body) {
    std::vector<RigidBodyHandle> joined;
    const std::uint32_t* node = joints.body_node(body);
    if (!node) return joined;
    for (const auto interaction : joints.joint_graph().interactions_with(*node))
        joined.push_back(interaction.source == body ? interaction.target : interaction.source);
    std::sort(joined.begin(), joined.end(), handle_less);
    return joined;
}

}  // namespace

Real World::get_force_at_gear(RigidBodyHandle piece) const {
    // -0.0 is the empty sum: a piece with nothing clipped prints as -0.
    Real sum = -0.0f;
    if (rope_links.empty() || impulse_joints.is_empty()) return sum;
    const std::vector<RigidBodyHandle> joined = joined_bodies(impulse_joints, piece);
    if (joined.empty()) return sum;
    for (const RigidBodyHandle link : rope_links) {
        if (!std::binary_search(joined.begin(), joined.end(), link, handle_less)) continue;
        const dynamics::RigidBody* body = bodies.get(link);
        if (!body) continue;
        const Real mass = geometry::inv_or_zero(body->mprops.local_mass_properties.inverse_mass);
        sum += (norm(body->velocity.linear) * mass) / params.dt;
    }
    return sum;
}

std::vector<double> World::per_gear_forces() const {
    std::vector<double> forces;
    forces.reserve(gear.size());
    for (const GearPiece& piece : gear) forces.push_back(double(get_force_at_gear(piece.body) / 1000.0f));
    return forces;
}

}  // namespace corvane::world

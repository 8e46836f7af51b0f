// The force on a protection piece: what the joints between it and rope links
// (its clips) carried over the last step, read from the linear impulse each
// joint gave the piece summed over the step's substeps, |sum| / dt. A clip
// holding a hanging climber so reads the climber's weight, however still the
// links are. A joint that was not solved in the step (its links asleep)
// keeps the impulse of the last step that solved it. A piece that has failed
// holds nothing: it reads +0.0, however its clips still tug at it.
#include "math/vector_ops.hpp"
#include "world/world.hpp"

#include <algorithm>
#include <vector>

namespace corvane::world {

Real World::clip_force(RigidBodyHandle body) const {
    // -0.0 is the empty sum: a piece with nothing clipped prints as -0.
    const Real nothing_clipped = -0.0f;
    const std::uint32_t* node = impulse_joints.body_node(body);
    if (!node || rope_links.empty()) return nothing_clipped;
    bool clipped = false;
    Vector3 impulse = Vector3::Zero();
    for (const auto interaction : impulse_joints.joint_graph().interactions_with(*node)) {
        const dynamics::ImpulseJoint& joint = interaction.weight;
        const bool body_first = joint.body1 == body;
        const RigidBodyHandle other = body_first ? joint.body2 : joint.body1;
        if (std::find(rope_links.begin(), rope_links.end(), other) == rope_links.end()) continue;
        clipped = true;
        if (body_first) {
            impulse += joint.linear_impulse;
        } else {
            impulse -= joint.linear_impulse;
        }
    }
    return clipped ? norm(impulse) / params.dt : nothing_clipped;
}

Real World::force_on(const GearPiece& piece) const { return piece.failed ? 0.0f : clip_force(piece.body); }

Real World::get_force_at_gear(RigidBodyHandle piece) const {
    const auto it = std::find_if(gear.begin(), gear.end(), [&](const GearPiece& g) { return g.body == piece; });
    return it == gear.end() ? clip_force(piece) : force_on(*it);
}

double World::force_on_kn(const GearPiece& piece) const { return double(force_on(piece) / 1000.0f); }

std::vector<double> World::per_gear_forces() const {
    std::vector<double> forces;
    forces.reserve(gear.size());
    for (const GearPiece& piece : gear) forces.push_back(force_on_kn(piece));
    return forces;
}

}  // namespace corvane::world

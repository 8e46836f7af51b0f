// The force on a protection piece: what the joints between it and rope links
// (its clips) carried over the last step, read from the linear impulse each
// joint gave the piece summed over the step's substeps, |sum| / dt. A clip
// holding a hanging climber so reads the climber's weight, however still the
// links are. A joint that was not solved in an engine step (its links
// asleep) keeps the impulse of the last engine step that solved it.
//
// The engine sums each joint's impulse over one engine step's substeps
// (`ImpulseJoint::linear_impulse`, written back with the joints); the world
// step adds those of its engine steps into each piece's `clip_impulse`
// (`World::add_clip_impulses`), which the read-outs below divide by dt.
//
// The failure check weighs another force: after each group of substeps
// (`EngineSteps`, at most 1/480 s, one engine step or one per substep) it
// divides the group's impulse by the group's length. A read-out is the mean
// over the whole world step (a step of 1/120 s averages four groups), so a
// piece that holds may read less than it carried in its hardest group; one
// that fails reads 0 and keeps in its FailureEvent the force that failed it.
#include "math/vector_ops.hpp"
#include "world/world.hpp"

#include <algorithm>
#include <vector>

namespace corvane::world {

std::optional<Vector3> World::clip_impulse_on(RigidBodyHandle piece) const {
    const std::uint32_t* node = impulse_joints.body_node(piece);
    if (!node || rope_links.empty()) return std::nullopt;
    bool clipped = false;
    Vector3 impulse = Vector3::Zero();
    for (const auto interaction : impulse_joints.joint_graph().interactions_with(*node)) {
        const dynamics::ImpulseJoint& joint = interaction.weight;
        const bool piece_first = joint.body1 == piece;
        const RigidBodyHandle other = piece_first ? joint.body2 : joint.body1;
        if (std::find(rope_links.begin(), rope_links.end(), other) == rope_links.end()) continue;
        clipped = true;
        if (piece_first) {
            impulse += joint.linear_impulse;
        } else {
            impulse -= joint.linear_impulse;
        }
    }
    if (!clipped) return std::nullopt;
    return impulse;
}

Real World::force_on(const GearPiece& piece) const {
    // What a failed piece's clips carry, no piece holds.
    if (piece.failed) return 0.0f;
    // -0.0 is the empty sum: a piece with nothing clipped prints as -0.
    if (!clip_impulse_on(piece.body)) return -0.0f;
    return norm(piece.clip_impulse) / params.dt;
}

Real World::get_force_at_gear(RigidBodyHandle body) const {
    const auto piece = std::find_if(gear.begin(), gear.end(), [&](const GearPiece& p) { return p.body == body; });
    if (piece != gear.end()) return force_on(*piece);
    return clip_impulse_on(body) ? 0.0f : -0.0f;
}

std::vector<double> World::per_gear_forces() const {
    std::vector<double> forces;
    forces.reserve(gear.size());
    for (const GearPiece& piece : gear) forces.push_back(double(force_on(piece) / 1000.0f));
    return forces;
}

}  // namespace corvane::world

#pragma once
// Hand-built island interactions for the solver's tests. Bodies are named by
// letters: 'A' to 'Z' are dynamic bodies at island offsets 0 to 25, '#' is a
// fixed body, '-' no body at all. A fixed body keeps a stale island offset far
// beyond the island, as a body does after it stops being dynamic.
#include "dynamics/body/rigid_body_builder.hpp"
#include "dynamics/body/rigid_body_set.hpp"
#include "dynamics/joint/impulse_joint_set.hpp"
#include "dynamics/narrow_phase/contact_manifold.hpp"
#include "dynamics/solver/interaction_groups.hpp"

#include <array>
#include <cstddef>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace corvane::dynamics::test {

inline constexpr std::size_t kLetterBodies = 26;
inline constexpr std::size_t kStaleOffset = 1000;

// Stores a body and places it at `offset` within its island (storing resets
// the island ids).
inline RigidBodyHandle insert_at_offset(RigidBodySet& bodies, RigidBody body, std::size_t offset) {
    const RigidBodyHandle handle = bodies.insert(std::move(body));
    bodies.index_mut_internal(handle).ids.active_set_offset = offset;
    return handle;
}

class SolverScene {
public:
    std::optional<RigidBodyHandle> body(char name) {
        if (name == '-') return std::nullopt;
        auto it = handles_.find(name);
        if (it != handles_.end()) return it->second;
        return handles_[name] =
                   insert_at_offset(bodies, (name == '#' ? RigidBodyBuilder::fixed() : RigidBodyBuilder::dynamic()).build(),
                                    name == '#' ? kStaleOffset : std::size_t(name - 'A'));
    }

    // "AB:2": a manifold between A and B with 2 solver contacts.
    std::size_t manifold(const std::string& spec) {
        ContactManifold m;
        m.data.body1 = body(spec[0]);
        m.data.body2 = body(spec[1]);
        m.data.solver_contacts.resize(std::stoul(spec.substr(3)));
        manifold_storage_.push_back(std::move(m));
        manifolds.push_back(&manifold_storage_.back());
        return manifolds.size() - 1;
    }

    // "AB:07": a joint between A and B locking the axes 0x07; a trailing 'm'
    // adds a motor on axis 3, a trailing 'l' a limit on axis 4.
    std::size_t joint(const std::string& spec) {
        ImpulseJoint joint;
        joint.body1 = *body(spec[0]);
        joint.body2 = *body(spec[1]);
        joint.data.locked_axes = JointAxisBits(std::stoul(spec.substr(3, 2), nullptr, 16));
        if (spec.find('m', 5) != std::string::npos) joint.data.set_motor(3, 0, 0, 50, 5);
        if (spec.find('l', 5) != std::string::npos) joint.data.limit_axes = 0x10;
        JointEdge edge;
        edge.weight = joint;
        joint_edges.push_back(edge);
        return joint_edges.size() - 1;
    }

    RigidBodySet bodies;
    std::vector<ContactManifold*> manifolds;
    std::vector<JointEdge> joint_edges;

private:
    std::map<char, RigidBodyHandle> handles_;
    std::deque<ContactManifold> manifold_storage_;
};

}  // namespace corvane::dynamics::test

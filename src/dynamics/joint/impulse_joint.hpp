#pragma once
// A joint between two bodies as the impulse solver keeps it: the edge weight
// of the joint graph.
#include "dynamics/data/arena_index.hpp"
#include "dynamics/joint/generic_joint.hpp"
#include "math/real.hpp"

#include <array>

namespace corvane::dynamics {

struct ImpulseJoint {
    GenericJoint data;
    RigidBodyHandle body1;
    RigidBodyHandle body2;
    // Lock impulses per axis, written by the solver.
    std::array<Real, kJointAxisCount> impulses{};
    ImpulseJointHandle handle;
};

}  // namespace corvane::dynamics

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
    // The linear impulse the joint gave body 1 in the last solve of its
    // island, summed over every substep of that solve (one step, or one CCD
    // substep where CCD splits the step), world axes, N s; body 2 got the
    // opposite. A joint that was not solved since keeps its value. Written
    // by the solver and read by no solver stage.
    Vector3 linear_impulse = Vector3::Zero();
};

}  // namespace corvane::dynamics

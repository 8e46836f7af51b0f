#pragma once
#include "dynamics/data/arena_index.hpp"
#include "math/real.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace corvane::dynamics {

// How the solver treats a contact pair; bit 0x01: compute impulses.
using PairSolveFlags = std::uint32_t;
inline constexpr PairSolveFlags kComputeImpulses = 0x01;

// One manifold point handed to the solver, in world space.
struct SolverContact {
    // Index of the point in its manifold's point list.
    std::uint8_t point_index = 0;
    // Midpoint of the point's two world positions.
    Vector3 point = Vector3::Zero();
    // The point's separation less both colliders' box margins.
    Real dist = 0;
    Real friction_coefficient = 0;
    Real restitution = 0;
    Vector3 tangent_velocity = Vector3::Zero();
    // The point carried no normal impulse over from the previous step.
    bool is_new = false;
    // Warm start, copied from the point's impulses.
    Real warm_impulse = 0;
    std::array<Real, 2> warm_tangent_impulse{};
};

// What the narrow phase writes into each contact manifold for the solver.
struct ContactManifoldData {
    std::optional<RigidBodyHandle> body1;
    std::optional<RigidBodyHandle> body2;
    PairSolveFlags solver_flags = 0;
    // The manifold's normal of shape 1, in world space.
    Vector3 normal = Vector3::Zero();
    std::uint32_t user_data = 0;
    // Effective dominance of body 1 minus that of body 2.
    std::int16_t relative_dominance = 0;
    // Rebuilt at every contact computation.
    std::vector<SolverContact> solver_contacts;
};

}  // namespace corvane::dynamics

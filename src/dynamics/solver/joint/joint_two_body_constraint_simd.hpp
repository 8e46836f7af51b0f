#pragma once
// Four joints between dynamic bodies solved side by side, one per lane. The
// grouping gives a group four joints with the same locked axes, no limits and
// no motors, and eight distinct bodies, so their rows are locks only and the
// lanes never write one body's velocity twice. Each lane computes exactly what
// the scalar kind computes for its joint; only the order of the rows differs:
// here the linear locks come first.
//
// Stages: generate (per step), update and build_rows (per substep), solve
// (`JointTwoBodyConstraintSimd::solve`), write-back
// (`JointTwoBodyConstraintSimd::writeback_impulses`); no warm start.
#include "dynamics/data/axis_bits.hpp"
#include "dynamics/joint/impulse_joint_set.hpp"
#include "dynamics/solver/joint/joint_row_makers.hpp"
#include "dynamics/solver/joint/joint_rows.hpp"
#include "dynamics/solver/solver_body.hpp"
#include "dynamics/solver/step_parameters.hpp"
#include "math/lanes.hpp"

#include <array>
#include <cstddef>
#include <span>

namespace corvane::dynamics {

struct RigidBody;
class RigidBodySet;

struct JointTwoBodyConstraintBuilderSimd {
    // The lanes' bodies: solver indices, inverse masses and inertias as the
    // step starts; their centres of mass are the solver bodies' at each update.
    JointRowBody<Simd4f> row_body1;
    JointRowBody<Simd4f> row_body2;
    std::array<std::size_t, 4> joint_index{};
    // Each lane's joint frames in its bodies.
    LanePose<Simd4f> local_frame1;
    LanePose<Simd4f> local_frame2;
    std::size_t first_row = 0;
    // How many rows it has there.
    std::size_t row_count = 0;
    // The first lane's locked axes, shared by the group.
    JointAxisBits locked_axes = 0;

    static JointTwoBodyConstraintBuilderSimd generate(const ImpulseJointSet& joints, const RigidBodySet& bodies,
                                                      const std::array<std::size_t, 4>& joint_indices,
                                                      std::size_t& next_row);

    // Rebuilds the four joints' rows with the substep's joint springs.
    void update(const JointSpringConstants& spring, std::span<const SolverBody> bodies,
                std::span<JointTwoBodyConstraintSimd> rows) const;
    void update(const StepParameters& params, std::span<const SolverBody> bodies,
                std::span<JointTwoBodyConstraintSimd> rows) const {
        update(JointSpringConstants::of(params), bodies, rows);
    }

    static std::size_t build_rows(const StepParameters& params, const std::array<std::size_t, 4>& joint_indices,
                                  const JointRowBody<Simd4f>& body1, const JointRowBody<Simd4f>& body2,
                                  const LanePose<Simd4f>& frame1, const LanePose<Simd4f>& frame2,
                                  JointAxisBits locked_axes, std::span<JointTwoBodyConstraintSimd> rows);
};

// The row view of four rigid bodies at the step's start; their centres of
// mass are left at zero for the updates to fill.
JointRowBody<Simd4f> gather_joint_row_bodies(const std::array<const RigidBody*, 4>& bodies);

// The poses and centres of mass of four solver bodies.
struct LaneSolverBodies {
    LanePose<Simd4f> pose;
    LaneVector3<Simd4f> world_com;
};
LaneSolverBodies gather_solver_bodies(std::span<const SolverBody> bodies, const std::array<std::size_t, 4>& indices);

}  // namespace corvane::dynamics

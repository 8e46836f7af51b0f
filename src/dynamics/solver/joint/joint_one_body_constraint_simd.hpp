#pragma once
// Four joints between a dynamic body and a fixed or kinematic one, side by
// side: locks only, four distinct dynamic bodies, one locked-axes mask (the
// grouping's guarantees). Each lane computes exactly what the scalar one-body
// kind computes for its joint, the linear locks first.
//
// Stages: generate (per step), update and build_rows (per substep), solve
// (`JointOneBodyConstraintSimd::solve`), write-back
// (`JointOneBodyConstraintSimd::writeback_impulses`); no warm start.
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

class RigidBodySet;

struct JointOneBodyConstraintBuilderSimd {
    JointFixedSide<Simd4f> fixed_side;
    // The world poses of the non-dynamic bodies' joint frames.
    LanePose<Simd4f> fixed_frame;
    LanePose<Simd4f> local_frame2;
    JointRowBody<Simd4f> row_body2;
    std::array<std::size_t, 4> joint_index{};
    std::size_t first_row = 0;
    // How many rows it has there.
    std::size_t row_count = 0;
    JointAxisBits locked_axes = 0;

    static JointOneBodyConstraintBuilderSimd generate(const ImpulseJointSet& joints, const RigidBodySet& bodies,
                                                      const std::array<std::size_t, 4>& joint_indices,
                                                      std::size_t& next_row);

    // Rebuilds the four joints' rows with the substep's joint springs.
    void update(const JointSpringConstants& spring, std::span<const SolverBody> bodies,
                std::span<JointOneBodyConstraintSimd> rows) const;
    void update(const StepParameters& params, std::span<const SolverBody> bodies,
                std::span<JointOneBodyConstraintSimd> rows) const {
        update(JointSpringConstants::of(params), bodies, rows);
    }

    static std::size_t build_rows(const StepParameters& params, const std::array<std::size_t, 4>& joint_indices,
                                  const JointFixedSide<Simd4f>& fixed_side, const JointRowBody<Simd4f>& body2,
                                  const LanePose<Simd4f>& frame1, const LanePose<Simd4f>& frame2,
                                  JointAxisBits locked_axes, std::span<JointOneBodyConstraintSimd> rows);
};

}  // namespace corvane::dynamics

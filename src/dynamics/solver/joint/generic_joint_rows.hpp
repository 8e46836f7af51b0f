#pragma once
// The rows of a joint in which at least one side is a multibody link: the
// joint rows of the plain kinds with every side's Jacobian moved into the
// constraint set's Jacobian vector (see generic_joint_records.hpp for the
// segment layout). The rows are
//
//   u = J2 . V2 - J1 . V1       (two bodies: V an ordinary body's solver
//                                velocity or a multibody's coordinate rates)
//   u = J2 . V2 - u1            (one body: u1 the fixed side's known velocity)
//
// solved by projected Gauss-Seidel with the plain rows' K (joint_row_makers.hpp)
// in each side's own metric, J1 . M1^-1 J1 + J2 . M2^-1 J2.
// Unlike the plain rows, locks and limits carry no joint softness, a limit's
// open bound is the largest finite f32, motors and limits are built for every
// set bit (locked axes too), coupled axes get no rows and the rows are never
// orthogonalised against each other.
#include "dynamics/joint/generic_joint.hpp"
#include "dynamics/joint/impulse_joint_set.hpp"
#include "dynamics/multibody/multibody.hpp"
#include "dynamics/solver/joint/generic_joint_records.hpp"
#include "dynamics/solver/joint/joint_constraint_helper.hpp"
#include "dynamics/solver/solver_body.hpp"
#include "dynamics/solver/step_parameters.hpp"
#include "math/pose.hpp"
#include "math/real.hpp"

#include <array>
#include <cstddef>
#include <span>
#include <vector>

namespace corvane::dynamics {

// The slots of the rows `build_generic_joint_rows` writes for a joint, in
// build order: angular then linear motors, then angular then linear locks,
// then angular then linear limits. `motor_count` rows are finished as one
// group, the rest as another.
struct GenericRowPlan {
    std::array<JointImpulseSlot, 3 * kJointAxisCount> slots{};
    std::size_t count = 0;
    std::size_t motor_count = 0;
};

GenericRowPlan generic_row_plan(const GenericJoint& joint);

// Rows reserved for a joint: exactly those the builder writes, one per set
// bit of the motor, locked and limit masks.
std::size_t generic_joint_row_count(const GenericJoint& joint);

// Jacobian entries reserved for a joint whose sides have n1 and n2
// coordinates (6 for an ordinary body; n1 is 0 for the one-body form): each
// row holds J and M^-1 J of both sides.
std::size_t generic_joint_jacobian_room(const GenericJoint& joint, std::size_t n1, std::size_t n2);

// The motor's error on a rotation whose half-angle sine is `sigma`, towards
// the angle `target`, taken the shorter way round the circle of sines:
// x = sigma + sin(-target / 2) or x - 2 sign(x), whichever is smaller in
// magnitude (a NaN stays NaN).
Real shortest_sine_difference(Real sigma, Real target);

// One side of a generic row: an ordinary body (`multibody` null) or link
// `link` of `multibody`.
struct GenericRowSide {
    const Multibody* multibody = nullptr;
    std::size_t link = 0;
    // An ordinary body's row terms (its world centre of mass in `world_com`).
    JointRowBody<Real> body;

    std::size_t dof_count() const { return multibody ? multibody->dof_count : kSpatialDim; }
    std::size_t solver_index() const { return multibody ? multibody->solver_offset : body.solver_index; }
    Vector3 world_com() const { return from_lanes(body.world_com); }
    // Writes the side's J and M^-1 J at j, which moves past them.
    void fill_jacobians(const Vector3& linear, const Vector3& angular, std::size_t& j,
                        std::vector<Real>& jacobians) const;
};

// Builds the joint's rows between world joint frames `frame1` and `frame2`
// into `rows` from its first entry on, their segments from position j on;
// returns the number of rows written.
std::size_t build_generic_joint_rows(const StepParameters& params, std::size_t joint_index, const GenericRowSide& side1,
                                     const GenericRowSide& side2, const Pose& frame1, const Pose& frame2,
                                     const GenericJoint& joint, std::vector<Real>& jacobians, std::size_t& j,
                                     std::span<JointGenericTwoBodyConstraint> rows);

// The same with a non-dynamic first side known only by its velocity.
std::size_t build_generic_joint_rows_one_body(const StepParameters& params, std::size_t joint_index,
                                              const JointFixedSide<Real>& fixed, const GenericRowSide& side2,
                                              const Pose& frame1, const Pose& frame2, const GenericJoint& joint,
                                              std::vector<Real>& jacobians, std::size_t& j,
                                              std::span<JointGenericOneBodyConstraint> rows);

// The finishing step over a group of one joint's rows: each row's K from its
// Jacobian segments, then `soften_and_invert`.
void finalize_generic_rows(const std::vector<Real>& jacobians, std::span<JointGenericTwoBodyConstraint> rows);
void finalize_generic_rows_one_body(const std::vector<Real>& jacobians,
                                    std::span<JointGenericOneBodyConstraint> rows);

// One projected Gauss-Seidel step of a row.
void solve_generic_row(JointGenericTwoBodyConstraint& row, const std::vector<Real>& jacobians,
                       std::span<SolverVelocity> velocities, std::span<Real> generic_velocities);
void solve_generic_row(JointGenericOneBodyConstraint& row, const std::vector<Real>& jacobians,
                       std::span<Real> generic_velocities);

// The row's impulse into its joint; a multibody's own rows are skipped.
void writeback_generic_row(const JointGenericTwoBodyConstraint& row, ImpulseJointSet& joints);
void writeback_generic_row(const JointGenericOneBodyConstraint& row, ImpulseJointSet& joints);

}  // namespace corvane::dynamics

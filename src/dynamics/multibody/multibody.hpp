#pragma once
// An articulated tree of rigid bodies in reduced (generalised) coordinates.
// Link 0 is the root; every other link hangs from its parent link by a
// `MultibodyJoint` whose unlocked axes are its coordinates. The root's joint is
// fixed (no coordinates) while its body is not dynamic and free (six
// coordinates) while it is; the coordinates of all links are numbered
// contiguously in link order.
//
// Each link's Jacobian J_i maps the coordinate rates to the velocity of its
// body's centre of mass (rows 0-2) and its angular velocity (rows 3-5), world
// frame. The equations of motion are then
//
//   sum_i J_i^T (M_i (J_i qdd + a_i) + w_i x I_i w_i - F_i) = -D qd,
//
// M_i = diag(m_i, I_i), a_i the link acceleration the rates alone produce
// (qdd = 0), F_i the body's force and torque, D the per-coordinate damping.
// The velocity-product terms (a_i and w_i x I_i w_i) are taken at the mean of
// a substep's starting and ending rates, expanded about the starting ones:
// that adds dt / 2 times their derivative by the rates to the mass matrix
// (`dynamics_mass`). At the mean rates they do no work on the kinetic
// energy, as in the continuous equations; taken at the ending rates (dt times
// the derivative) they pumped energy into the fast mode of a light link on a
// heavy one without bound. The damping stays at the ending rates (dt D).
// Where the expansion would change the accelerations by more than a quarter
// of themselves in kinetic-energy measure, the rates change too much within
// the substep for it to hold (a light link whipping through a nearly singular
// mass matrix), and the accelerations are taken without it. Constraint rows
// use the plain mass matrix (`constraint_mass`).
#include "dynamics/body/rigid_body_motion.hpp"
#include "dynamics/data/arena_index.hpp"
#include "dynamics/multibody/dense_lu.hpp"
#include "dynamics/multibody/dof_compaction.hpp"
#include "dynamics/multibody/multibody_joint.hpp"
#include "math/pose.hpp"
#include "math/real.hpp"

#include <cstddef>
#include <utility>
#include <vector>

namespace corvane::dynamics {

class RigidBodySet;

struct MultibodyLink {
    MultibodyJoint joint;
    // Position in the multibody, also the index of its Jacobian.
    std::size_t link_index = 0;
    // The link's first coordinate.
    std::size_t assembly_id = 0;
    std::size_t parent_index = 0;
    RigidBodyHandle body;
    // Velocity relative to the parent produced by the joint rates; world
    // aligned, except for the root's, which stays in its joint frame.
    RigidBodyVelocity relative_velocity;
    Pose world_pose;
    Pose pose_in_parent;
    // From the parent body's world centre of mass to the joint anchor.
    Vector3 anchor_offset = Vector3::Zero();
    // From the joint anchor to the link body's world centre of mass.
    Vector3 com_offset = Vector3::Zero();
};

// Whether a root that changes type adopts its body's pose.
enum class RootPose { Keep, TakeFromBody };

// What copying link poses into the bodies also does.
enum class LinkPoseTarget { PositionAndNext, NextOnly };
enum class LinkBodyMass { Keep, Update };
enum class LinkBodyChanges { Untracked, Tracked };

struct Multibody {
    std::vector<MultibodyLink> links;
    // Per coordinate: rates, damping coefficients and accelerations.
    DVector velocities;
    DVector damping;
    DVector accelerations;
    std::vector<Matrix6X> link_jacobians;
    // sum J^T M J, and the factorisation of its effective block.
    DMatrix constraint_mass;
    DenseLu constraint_mass_lu;
    DofCompaction dof_compaction;
    // The mass matrix with the gyroscopic and Coriolis derivatives.
    DMatrix dynamics_mass;
    DenseLu dynamics_mass_lu;
    // Work lists of the dynamics: per link, the acceleration its rates alone
    // produce and that acceleration's derivative by the rates.
    std::vector<RigidBodyVelocity> link_accelerations;
    std::vector<Matrix3X> coriolis_linear;
    std::vector<Matrix3X> coriolis_angular;
    Matrix6X coriolis_scratch;
    std::size_t dof_count = 0;
    // The multibody's first entry in its island solver's generalised
    // velocities.
    std::size_t solver_offset = 0;
    // Whether the root body was dynamic at the last root-type check.
    bool root_dynamic = false;
    // Whether links of this multibody touch each other; off, no pair of its
    // links gets contacts. Links joined directly also follow their joint's
    // own contacts flag.
    bool self_contacts_enabled = true;

    // A multibody of one link on `root_body`, its root joint fixed where the
    // body stands at the first root-type check. A dynamic root body makes it
    // free there.
    static Multibody with_root(RigidBodyHandle root_body);

    // Appends a link on `body` under link `parent`, joined by `joint`, its
    // coordinates numbered after all others; returns its index.
    std::size_t add_link(std::size_t parent, const MultibodyJoint& joint, RigidBodyHandle body);

    // The parent of link i > 0; a link that is its own parent or a parent
    // beyond the links stops the call.
    std::size_t parent_of(std::size_t i) const;

    // Switches the root joint between fixed and free when the root body's type
    // changed, adopting the root body's pose under RootPose::TakeFromBody,
    // then runs the forward kinematics and builds the link Jacobians.
    void update_root_type(const RigidBodySet& bodies, RootPose root_pose);

    // The link bodies' velocities from the rates, then both mass matrices and
    // their factorisations for a substep of dt.
    void update_dynamics(Real dt, RigidBodySet& bodies);

    // The coordinate accelerations under the bodies' forces and torques.
    void update_acceleration(const RigidBodySet& bodies);

    // Copies the link poses into the bodies: into the next position, and into
    // the position too under LinkPoseTarget::PositionAndNext; the bodies'
    // world mass properties follow under LinkBodyMass::Update; under
    // LinkBodyChanges::Tracked each body goes on its set's modified list.
    void write_links_to_bodies(RigidBodySet& bodies, LinkPoseTarget target, LinkBodyMass mass,
                               LinkBodyChanges changes) const;

    // The Jacobian row of a constraint acting on link `link_id` along the unit
    // linear direction `unit_force` and angular direction `unit_torque`:
    // writes J (dof_count entries) and M^-1 J (dof_count entries) at position
    // j of `jacobians` and advances j past them. Returns (J . M^-1 J, J . rates).
    std::pair<Real, Real> fill_jacobians(std::size_t link_id, const Vector3& unit_force, const Vector3& unit_torque,
                                         std::size_t& j, std::vector<Real>& jacobians) const;

    // Replaces `v` (dof_count entries) by its product with the inverse
    // constraint mass; coordinates of kinematic joints end at 0.
    void apply_inv_constraint_mass(Eigen::Ref<DVector> v) const;
};

}  // namespace corvane::dynamics

/*
 * Builds the rows of joints that involve a multibody link, in two phases. generate resolves each
 * side to a link or a plain body, keeps the body data the rows need, and reserves a run of the
 * shared Jacobian vector and a range of row slots through a GenericReservation cursor. update
 * later places each side at its current pose, checks that the coordinate counts still match, and
 * writes rows into the reserved room.
 */
#include "dynamics/solver/joint/generic_joint_builder.hpp"

#include "dynamics/body/rigid_body_set.hpp"
#include "dynamics/solver/joint/generic_joint_rows.hpp"
#include "dynamics/solver/joint/joint_one_body_constraint.hpp"
#include "dynamics/solver/joint/multibody_link_rows.hpp"
#include "platform/failure.hpp"

#include <utility>

namespace corvane::dynamics {
namespace {

// A body as its joint rows see it, its local centre of mass in `world_com`
// until the update places it.
JointRowBody<Real> generic_row_body(const RigidBody& body) {
    // Inverse inertia square root, solver index, inverse mass and local centre of mass, each
    // widened to lanes; the centre becomes a world point only in place_side.
    return {to_lanes(body.mprops.effective_world_inv_inertia_sqrt), body.ids.active_set_offset,
            to_lanes(body.mprops.effective_inv_mass),
            to_lanes(body.mprops.local_mass_properties.local_center_of_mass)};
}

std::size_t side_dofs(const MultibodyJointSet& multibody_joints, const std::optional<GenericLinkRef>& link) {
    // A link side counts its whole multibody's coordinates, while a plain body side counts
    // kSpatialDim.
    return link ? multibody_joints[link->multibody].dof_count : kSpatialDim;
}

// Moves the Jacobian position past `room` entries, growing the vector with
// zeros to reach it.
std::size_t reserve_jacobians(GenericReservation& reservation, std::size_t room, std::vector<Real>& jacobians) {
    // Returns the old position: a room of 12 from position 30 returns 30, moves the cursor to 42
    // and grows the vector to at least 42 entries.
    const std::size_t start = reservation.jacobian_position;
    reservation.jacobian_position += room;
    if (jacobians.size() < reservation.jacobian_position) jacobians.resize(reservation.jacobian_position, Real(0));
    return start;
}

std::size_t reserve_rows(GenericReservation& reservation, std::size_t count) {
    // Row ranges are handed out back to back, so builders generated in turn get disjoint row
    // slots.
    const std::size_t first = reservation.next_row;
    reservation.next_row += count;
    return first;
}

// A side of a row at its current pose: a link's, or the solver body's.
GenericRowSide place_side(const MultibodyJointSet& multibody_joints, const std::optional<GenericLinkRef>& link,
                          JointRowBody<Real> body, std::span<const SolverBody> solver_bodies, Pose& pose) {
    GenericRowSide side;
    // A link side takes the link's world pose and keeps its multibody; a plain side reads its
    // solver body's pose at the solver index stored by generate.
    if (link) {
        side.multibody = &multibody_joints[link->multibody];
        side.link = link->link;
        pose = at(side.multibody->links, link->link).world_pose;
    } else {
        pose = at(solver_bodies, body.solver_index).pose;
    }
    // world_com still holds the local centre of mass; transforming it by the side's pose gives the
    // world centre.
    body.world_com = to_lanes(pose.transform_point(from_lanes(body.world_com)));
    side.body = body;
    return side;
}

// Rows built at update must fill what generation reserved: a multibody whose
// coordinate count changed in between would write into the next joint's room.
void check_dofs(std::size_t reserved, std::size_t now) {
    if (reserved != now) fail_unequal(now, reserved);
}

}  // namespace

JointGenericTwoBodyBuilder JointGenericTwoBodyBuilder::generate(std::size_t joint_index, const ImpulseJointSet& joints,
                                                                const RigidBodySet& bodies,
                                                                const MultibodyJointSet& multibody_joints,
                                                                GenericReservation& reservation,
                                                                std::vector<Real>& jacobians) {
    const ImpulseJoint& joint = joints.joint_at_edge(joint_index);
    const RigidBody& rb1 = bodies[joint.body1];
    const RigidBody& rb2 = bodies[joint.body2];
    JointGenericTwoBodyBuilder builder;
    builder.link1 = link_of(multibody_joints, joint.body1);
    builder.link2 = link_of(multibody_joints, joint.body2);
    const std::size_t n1 = side_dofs(multibody_joints, builder.link1);
    const std::size_t n2 = side_dofs(multibody_joints, builder.link2);
    // When neither side has coordinates, the builder is returned before dof_total or any
    // reservation is set, and update returns at once for it.
    if (n1 + n2 == 0) return builder;
    builder.joint = joint.data;
    builder.joint_index = joint_index;
    builder.body1 = generic_row_body(rb1);
    builder.body2 = generic_row_body(rb2);
    builder.dof_total = n1 + n2;
    // The room depends on n1 and n2, which check_dofs holds update to, while the row count depends
    // on the joint data alone.
    builder.jacobian_start = reserve_jacobians(reservation, generic_joint_jacobian_room(joint.data, n1, n2), jacobians);
    builder.first_row = reserve_rows(reservation, generic_joint_row_count(joint.data));
    return builder;
}

void JointGenericTwoBodyBuilder::update(const StepParameters& params, const MultibodyJointSet& multibody_joints,
                                        std::span<const SolverBody> solver_bodies, std::vector<Real>& jacobians,
                                        std::span<JointGenericTwoBodyConstraint> rows) const {
    if (dof_total == 0) return;
    Pose pose1, pose2;
    const GenericRowSide side1 = place_side(multibody_joints, link1, body1, solver_bodies, pose1);
    const GenericRowSide side2 = place_side(multibody_joints, link2, body2, solver_bodies, pose2);
    check_dofs(dof_total, side1.dof_count() + side2.dof_count());
    std::size_t j = jacobian_start;
    // Each joint frame is placed in the world by its own side's current pose.
    build_generic_joint_rows(params, joint_index, side1, side2, pose1 * joint.local_frame1,
                             pose2 * joint.local_frame2, joint, jacobians, j, rows_from(rows, first_row));
}

JointGenericOneBodyBuilder JointGenericOneBodyBuilder::generate(std::size_t joint_index, const ImpulseJointSet& joints,
                                                                const RigidBodySet& bodies,
                                                                const MultibodyJointSet& multibody_joints,
                                                                GenericReservation& reservation,
                                                                std::vector<Real>& jacobians) {
    const ImpulseJoint& edge = joints.joint_at_edge(joint_index);
    RigidBodyHandle fixed_handle = edge.body1;
    RigidBodyHandle dynamic_handle = edge.body2;
    GenericJoint joint = edge.data;
    // The non-dynamic body is made side 1: if body2 is not dynamic, the handles swap and the joint
    // is mirrored so that its frames follow the swap.
    if (!bodies[dynamic_handle].is_dynamic()) {
        std::swap(fixed_handle, dynamic_handle);
        joint = mirrored_joint(edge.data);
    }
    const RigidBody& fixed = bodies[fixed_handle];
    const RigidBody& dynamic = bodies[dynamic_handle];
    JointGenericOneBodyBuilder builder;
    const std::optional<GenericLinkRef> link = link_of(multibody_joints, dynamic_handle);
    // Here only the dynamic side is given coordinates, so it has to be a link.
    if (!link) fail("the dynamic body of a one-body multibody joint is not a multibody link");
    const std::size_t n2 = multibody_joints[link->multibody].dof_count;
    // A multibody without coordinates gets a builder whose kind is never set to External, and
    // nothing is reserved for it.
    if (n2 == 0) return builder;
    builder.kind = GenericOneBodyKind::External;
    builder.link2 = *link;
    builder.joint = joint;
    builder.joint_index = joint_index;
    builder.body2 = generic_row_body(dynamic);
    builder.fixed_side = joint_fixed_side(fixed);
    // The fixed side's frame is placed once at generation, whereas the link side's frame is placed
    // again at each update from the link's world pose.
    builder.fixed_frame = fixed.position() * joint.local_frame1;
    // Side 1 adds no coordinates to the room.
    builder.jacobian_start = reserve_jacobians(reservation, generic_joint_jacobian_room(joint, 0, n2), jacobians);
    builder.first_row = reserve_rows(reservation, generic_joint_row_count(joint));
    return builder;
}

JointGenericOneBodyBuilder JointGenericOneBodyBuilder::for_link(const MultibodyJointSet& multibody_joints,
                                                                GenericLinkRef link, GenericReservation& reservation,
                                                                std::vector<Real>& jacobians) {
    const Multibody& multibody = multibody_joints[link.multibody];
    // These are the rows of the link's own joint, with no impulse joint behind them, hence
    // kNoJointIndex.
    const std::size_t count = at(multibody.links, link.link).joint.internal_row_count();
    JointGenericOneBodyBuilder builder;
    if (count == 0) return builder;
    builder.kind = GenericOneBodyKind::Internal;
    builder.link2 = link;
    builder.joint_index = kNoJointIndex;
    // Each internal row takes 2 * dof_count entries, J and then M^-1 J over the whole multibody; 2
    // rows over 9 coordinates reserve 36.
    builder.jacobian_start = reserve_jacobians(reservation, 2 * count * multibody.dof_count, jacobians);
    builder.first_row = reserve_rows(reservation, count);
    return builder;
}

void JointGenericOneBodyBuilder::update(const StepParameters& params, const MultibodyJointSet& multibody_joints,
                                        std::vector<Real>& jacobians,
                                        std::span<JointGenericOneBodyConstraint> rows) const {
    if (kind == GenericOneBodyKind::Empty) return;
    const Multibody& multibody = multibody_joints[link2.multibody];
    const MultibodyLink& link = link_at(multibody_joints, link2);
    std::size_t j = jacobian_start;
    if (kind == GenericOneBodyKind::Internal) {
        multibody_joint_constraints(link.joint, params, multibody, link, j, jacobians, rows_from(rows, first_row));
        return;
    }
    GenericRowSide side2;
    side2.multibody = &multibody;
    side2.link = link2.link;
    side2.body = body2;
    // The link's centre of mass is placed by the link's world pose at update time, as place_side
    // does for a link side.
    side2.body.world_com = to_lanes(link.world_pose.transform_point(from_lanes(body2.world_com)));
    build_generic_joint_rows_one_body(params, joint_index, fixed_side, side2, fixed_frame,
                                      link.world_pose * joint.local_frame2, joint, jacobians, j,
                                      rows_from(rows, first_row));
}

}  // namespace corvane::dynamics

// The multibody record, its links' forward kinematics and Jacobians, the
// root-type switch and the write-back into the link bodies.
#include "dynamics/multibody/multibody.hpp"

#include "dynamics/body/rigid_body_set.hpp"
#include "math/vector_ops.hpp"
#include "platform/failure.hpp"

#include <bit>
#include <string>

namespace corvane::dynamics {
namespace {

// Names a body type for the failure message raised when a non-root link is not dynamic; a value
// outside the four cases gives Unknown.
const char* body_type_name(RigidBodyType type) {
    switch (type) {
        case RigidBodyType::Dynamic:
            return "Dynamic";
        case RigidBodyType::Fixed:
            return "Fixed";
        case RigidBodyType::KinematicPositionBased:
            return "KinematicPositionBased";
        case RigidBodyType::KinematicVelocityBased:
            return "KinematicVelocityBased";
    }
    return "Unknown";
}

// Entries [from, end) of v moved to the front; the vector shrinks by `from`.
void drop_front(DVector& v, std::size_t from) {
    // from must be below the size, so at least one entry remains; update_root_type empties the
    // vectors itself when every coordinate goes.
    if (Eigen::Index(from) >= v.size()) fail("Index out of bounds.");
    v = DVector(v.tail(v.size() - Eigen::Index(from)));
}

// `count` zeros before the entries [keep_from, end) of v.
void replace_front(DVector& v, std::size_t keep_from, std::size_t count) {
    if (Eigen::Index(keep_from) > v.size()) fail("Index out of bounds.");
    // E.g. v of 8 entries, keep_from 2 and count 6: out has 6 + 8 - 2 = 12 entries, 6 zeros and
    // then v[2..8).
    DVector out = DVector::Zero(Eigen::Index(count) + v.size() - Eigen::Index(keep_from));
    out.tail(v.size() - Eigen::Index(keep_from)) = v.tail(v.size() - Eigen::Index(keep_from));
    v = std::move(out);
}

void append_zeros(DVector& v, std::size_t count) {
    const Eigen::Index n = v.size();
    // conservativeResize keeps the first n entries but leaves the new ones uninitialised, hence
    // the explicit zeroing.
    v.conservativeResize(n + Eigen::Index(count));
    v.tail(Eigen::Index(count)).setZero();
}

// Column-wise: c_k += c_k^ang x offset for every column, the lever arm that
// turns the angular part of a column into the linear velocity of a point
// `offset` away.
void add_lever_arm(Matrix6X& jacobian, const Vector3& offset) {
    for (Eigen::Index c = 0; c < jacobian.cols(); ++c) {
        const Vector3 angular = jacobian.col(c).tail<3>();
        // The top three rows of a column are linear velocity and the bottom three angular, so
        // angular × offset is the extra linear velocity. E.g. angular (0,0,1) with offset (1,0,0)
        // adds (0,1,0).
        jacobian.col(c).head<3>() += cross(angular, offset);
    }
}

}  // namespace

// The root starts locked on all six axes, so its Jacobian starts 6 by 0.
Multibody Multibody::with_root(RigidBodyHandle root_body) {
    Multibody mb;
    MultibodyLink root;
    root.joint = MultibodyJoint::with_axis_locks(kAxesLin | kAxesAng);
    root.body = root_body;
    mb.links.push_back(root);
    mb.link_jacobians.emplace_back(6, 0);
    mb.link_accelerations.emplace_back();
    return mb;
}

std::size_t Multibody::add_link(std::size_t parent, const MultibodyJoint& joint, RigidBodyHandle body) {
    // A parent must already exist, so every link's parent index is below its own, an order the
    // forward loops in update_root_type rely on.
    if (parent >= links.size()) fail("Invalid parent index.");
    MultibodyLink link;
    link.joint = joint;
    link.link_index = links.size();
    link.assembly_id = dof_count;
    link.parent_index = parent;
    link.body = body;
    // The link's coordinates are appended at the end. E.g. with dof_count 6 and a one-coordinate
    // joint, the link owns coordinate 6 and dof_count becomes 7, and each vector gains one zero.
    const std::size_t n = joint.ndofs();
    links.push_back(link);
    dof_count += n;
    append_zeros(velocities, n);
    append_zeros(damping, n);
    append_zeros(accelerations, n);
    // The Jacobian starts 6 by 0; update_root_type widens every Jacobian to dof_count columns.
    link_jacobians.emplace_back(6, 0);
    link_accelerations.emplace_back();
    return link.link_index;
}

std::size_t Multibody::parent_of(std::size_t i) const {
    const std::size_t p = at(links, i).parent_index;
    // Only called for non-root links, whose parent must differ from them and lie inside the list.
    if (p == i) fail("Internal error: circular rigid body dependency.");
    if (p >= links.size()) fail("Invalid parent index.");
    return p;
}

// Switches the root joint between free and locked when the root body's dynamic flag no longer
// matches root_dynamic, then recomputes every link's pose, offsets and Jacobian.
void Multibody::update_root_type(const RigidBodySet& bodies, RootPose root_pose) {
    MultibodyLink& root = at(links, 0);
    if (const RigidBody* root_body = bodies.get(root.body)) {
        const bool dynamic = root_body->is_dynamic();
        if (dynamic != root_dynamic) {
            // The new root joint is built at the body's pose with TakeFromBody, else at the root's
            // last computed world pose.
            const Pose p = root_pose == RootPose::TakeFromBody ? root_body->position() : root.world_pose;
            // The old root joint's coordinates, which the new joint replaces.
            const std::size_t old_count = root.joint.ndofs();
            if (dynamic) {
                root.joint = MultibodyJoint();
                root.joint.joint_rotation = p.rotation;
                // The translation becomes the first three coordinates and the rotation is held in
                // joint_rotation, so the three angular coordinates start at 0.
                root.joint.coordinates = {p.translation.x(), p.translation.y(), p.translation.z(), 0, 0, 0};
                // Six zero rates for the free root in place of the old ones:
                // the other links move by the count actually gained.
                const std::size_t gained = kSpatialDim - old_count;
                // E.g. an old root with 0 coordinates and dof_count 3: each vector becomes 6 zeros
                // followed by the 3 old entries, dof_count becomes 9, and every other link's
                // assembly_id grows by 6.
                replace_front(velocities, old_count, kSpatialDim);
                replace_front(damping, old_count, kSpatialDim);
                replace_front(accelerations, old_count, kSpatialDim);
                dof_count += gained;
                for (std::size_t i = 1; i < links.size(); ++i) links[i].assembly_id += gained;
            } else {
                // Going from free to locked needs the free root's rates at the front of each
                // vector.
                if (velocities.size() < Eigen::Index(kSpatialDim)) {
                    fail("assertion failed: self.velocities.len() >= SPATIAL_DIM");
                }
                if (damping.size() < Eigen::Index(kSpatialDim)) {
                    fail("assertion failed: self.damping.len() >= SPATIAL_DIM");
                }
                if (accelerations.size() < Eigen::Index(kSpatialDim)) {
                    fail("assertion failed: self.accelerations.len() >= SPATIAL_DIM");
                }
                root.joint = MultibodyJoint::with_axis_locks(kAxesLin | kAxesAng);
                root.joint.generic.local_frame1 = p;
                const std::size_t d = old_count;
                // drop_front rejects from equal to the size, so when the old root held every
                // coordinate the vectors are emptied directly.
                if (d != dof_count) {
                    drop_front(velocities, d);
                    drop_front(damping, d);
                    drop_front(accelerations, d);
                } else {
                    velocities.resize(0);
                    damping.resize(0);
                    accelerations.resize(0);
                }
                // E.g. dof_count 9 with a six-coordinate root: the vectors keep their last 3
                // entries, dof_count becomes 3, and the other links' assembly ids fall by 6.
                dof_count -= d;
                for (std::size_t i = 1; i < links.size(); ++i) links[i].assembly_id -= d;
            }
            root.assembly_id = 0;
            root_dynamic = dynamic;
        }

        // A locked root stores the body pose in local_frame1, while a free root stores its
        // rotation in joint_rotation and its translation in the first three coordinates.
        if (root_pose == RootPose::TakeFromBody) {
            if (root.joint.generic.locked_axes != 0) {
                root.joint.generic.local_frame1 = root_body->position();
            } else {
                root.joint.joint_rotation = root_body->position().rotation;
                for (int k = 0; k < 3; ++k) root.joint.coordinates[std::size_t(k)] = root_body->translation()[k];
            }
        }
    }

    // The root has no parent, so its world pose is its joint's pose in parent; this runs even when
    // the root body is absent.
    root.pose_in_parent = root.joint.pose_in_parent();
    root.world_pose = root.pose_in_parent;
    // The root has no parent body to lean on; its centre of mass still sits
    // off its joint anchor, which its Jacobian and velocity must carry.
    if (const RigidBody* root_body = bodies.get(root.body)) {
        const Vector3 anchor = root.world_pose.transform_point(root.joint.generic.local_frame2.translation);
        const Vector3 com = root.world_pose.transform_point(root_body->mprops.local_mass_properties.local_center_of_mass);
        // With no root body, com_offset keeps its previous value.
        root.com_offset = com - anchor;
    }

    // Links are visited in index order, which puts each parent before its child, so
    // parent.world_pose is already current.
    for (std::size_t i = 1; i < links.size(); ++i) {
        const std::size_t p = parent_of(i);
        MultibodyLink& link = links[i];
        const MultibodyLink& parent = links[p];
        link.pose_in_parent = link.joint.pose_in_parent();
        link.world_pose = parent.world_pose * link.pose_in_parent;

        const RigidBody& parent_body = bodies[parent.body];
        const RigidBody& body = bodies[link.body];
        // c0 is the parent's centre of mass, c2 the link's joint anchor and c3 its centre of mass,
        // all in world space; anchor_offset carries the parent's Jacobian from c0 to c2, and
        // com_offset carries it on to c3.
        const Vector3 c0 = parent.world_pose.transform_point(parent_body.mprops.local_mass_properties.local_center_of_mass);
        const Vector3 c2 = link.world_pose.transform_point(link.joint.generic.local_frame2.translation);
        const Vector3 c3 = link.world_pose.transform_point(body.mprops.local_mass_properties.local_center_of_mass);
        link.anchor_offset = c2 - c0;
        link.com_offset = c3 - c2;
        if (!body.is_dynamic()) {
            fail_unequal("A rigid-body that is not at the root of a multibody must be dynamic.",
                         body_type_name(body.body_type), "Dynamic");
        }
    }

    // Each link starts from its parent's Jacobian carried to its joint
    // anchor, adds its own joint's axes, and is carried on to its centre of
    // mass.
    const Eigen::Index n = Eigen::Index(dof_count);
    for (std::size_t j = 0; j < links.size(); ++j) {
        Matrix6X& jacobian = at(link_jacobians, j);
        // A Jacobian of another width, after a new link or a root switch, is replaced by zeros;
        // one already dof_count wide is reused and overwritten.
        if (jacobian.cols() != n) jacobian = Matrix6X::Zero(6, n);
        const MultibodyLink& link = links[j];
        Rotation parent_rotation = Rotation::Identity();
        if (j == 0) {
            // The root has nothing to inherit, so it is rebuilt from zero before its joint's
            // columns are added.
            jacobian.setZero();
        } else {
            const std::size_t p = link.parent_index;
            if (p >= link_jacobians.size()) fail("Index out of bounds.");
            const Matrix6X& parent_jacobian = link_jacobians[p];
            // A parent with a lower index already has dof_count columns by now, so this can only
            // fail for a parent index above the link's own.
            if (parent_jacobian.cols() != jacobian.cols()) fail("Unable to copy from a matrix with a different shape.");
            jacobian = parent_jacobian;
            add_lever_arm(jacobian, link.anchor_offset);
            // The joint's axes are expressed in the parent's world rotation composed with the
            // joint frame on the parent; for the root that rotation is the identity.
            parent_rotation = links[p].world_pose.rotation;
        }

        const std::size_t nj = link.joint.ndofs();
        // The link's coordinates are columns assembly_id to assembly_id + nj, which must lie
        // within dof_count.
        if (link.assembly_id + nj > dof_count) fail("Matrix slicing out of bounds.");
        Matrix6X joint_jacobian = Matrix6X::Zero(6, Eigen::Index(nj));
        link.joint.jacobian(parent_rotation * link.joint.generic.local_frame1.rotation, joint_jacobian);
        // The ancestors' columns come from the parent; only the link's own columns change here.
        jacobian.middleCols(Eigen::Index(link.assembly_id), Eigen::Index(nj)) += joint_jacobian;
        add_lever_arm(jacobian, link.com_offset);
    }
}

// Each link's world pose becomes its body's next position, and also its current position with
// PositionAndNext; Update recomputes the body's world mass properties at that pose.
void Multibody::write_links_to_bodies(RigidBodySet& bodies, LinkPoseTarget target, LinkBodyMass mass,
                                      LinkBodyChanges changes) const {
    for (const MultibodyLink& link : links) {
        // Tracked goes through get_mut, any other value through get_mut_internal; a link whose
        // body is missing is skipped.
        RigidBody* body =
            changes == LinkBodyChanges::Tracked ? bodies.get_mut(link.body) : bodies.get_mut_internal(link.body);
        if (!body) continue;
        body->pos.next_position = link.world_pose;
        if (target == LinkPoseTarget::PositionAndNext) body->pos.position = link.world_pose;
        if (mass == LinkBodyMass::Update) body->mprops.update_world_mass_properties(link.world_pose);
    }
}

}  // namespace corvane::dynamics

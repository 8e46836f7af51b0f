#include "dynamics/solver/velocity_solver.hpp"

#include "dynamics/body/rigid_body_set.hpp"
#include "dynamics/island/island_manager.hpp"
#include "dynamics/solver/island_multibodies.hpp"
#include "math/lanes.hpp"
#include "math/vector_ops.hpp"
#include "platform/failure.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace corvane::dynamics {
namespace {

bool is_multibody_link(const MultibodyJointSet& multibody_joints, RigidBodyHandle handle) {
    return multibody_joints.rigid_body_link(handle) != nullptr;
}

// 1 / (1 + dt c): the velocity factor of damping coefficient c over dt.
Real damping_factor(Real dt, Real coefficient) { return Real(1) / (Real(1) + dt * coefficient); }

template <class L>
L damping_factor(L dt, L coefficient) {
    return Lanes<L>::splat(1) / (Lanes<L>::splat(1) + dt * coefficient);
}

using Lane4 = Simd4f;

// The Hamilton product a b summed as `Rotation`'s product sums it (Eigen's
// four-wide form): per component the w and cross terms first, then the rest.
LaneQuaternion<Lane4> rotation_product(const LaneQuaternion<Lane4>& a, const LaneQuaternion<Lane4>& b) {
    return {(a.x * b.w - a.z * b.y) + (a.y * b.z + a.w * b.x), (a.y * b.w - a.x * b.z) + (a.z * b.x + a.w * b.y),
            (a.z * b.w - a.y * b.x) + (a.x * b.y + a.w * b.z), (a.w * b.w - a.x * b.x) + -(a.z * b.z + a.y * b.y)};
}

// Four bodies of `bodies` from `first` moved over `dt` side by side, each
// exactly as the one-body loop of `integrate_bodies` moves it
// (`RigidBodyVelocity::integrate`, operation for operation): the poses of a
// rope's links take a quarter of the instructions.
void integrate_four(Real dt, std::span<SolverBody> bodies, std::span<const SolverVelocity> velocities) {
    const auto field = [&](auto&& read) {
        return Lane4::set(read(bodies[0], velocities[0]), read(bodies[1], velocities[1]),
                          read(bodies[2], velocities[2]), read(bodies[3], velocities[3]));
    };
    const auto vector = [&](auto&& read) {
        return LaneVector3<Lane4>{field([&](const SolverBody& b, const SolverVelocity& v) { return read(b, v).x(); }),
                                  field([&](const SolverBody& b, const SolverVelocity& v) { return read(b, v).y(); }),
                                  field([&](const SolverBody& b, const SolverVelocity& v) { return read(b, v).z(); })};
    };
    const auto entry = [&](Real SymmetricMatrix3::*e) {
        return field([&](const SolverBody& b, const SolverVelocity&) { return b.sqrt_inv_inertia.*e; });
    };
    const Lane4 lane_dt = Lane4::splat(dt);
    const LaneSymmetricMatrix3<Lane4> sqrt_inv_inertia{
        entry(&SymmetricMatrix3::m11), entry(&SymmetricMatrix3::m12), entry(&SymmetricMatrix3::m13),
        entry(&SymmetricMatrix3::m22), entry(&SymmetricMatrix3::m23), entry(&SymmetricMatrix3::m33)};
    const Lane4 linear_factor =
        damping_factor(lane_dt, field([](const SolverBody& b, const SolverVelocity&) { return b.linear_damping; }));
    const Lane4 angular_factor =
        damping_factor(lane_dt, field([](const SolverBody& b, const SolverVelocity&) { return b.angular_damping; }));
    const LaneVector3<Lane4> linear =
        vector([](const SolverBody&, const SolverVelocity& v) -> const Vector3& { return v.linear; }) * linear_factor;
    const LaneVector3<Lane4> angular =
        (sqrt_inv_inertia * vector([](const SolverBody&, const SolverVelocity& v) -> const Vector3& {
             return v.angular;
         })) *
        angular_factor;
    const LaneQuaternion<Lane4> start_rotation{
        field([](const SolverBody& b, const SolverVelocity&) { return b.pose.rotation.x(); }),
        field([](const SolverBody& b, const SolverVelocity&) { return b.pose.rotation.y(); }),
        field([](const SolverBody& b, const SolverVelocity&) { return b.pose.rotation.z(); }),
        field([](const SolverBody& b, const SolverVelocity&) { return b.pose.rotation.w(); })};
    const LaneVector3<Lane4> start_translation =
        vector([](const SolverBody& b, const SolverVelocity&) -> const Vector3& { return b.pose.translation; });
    const LaneVector3<Lane4> local_com =
        vector([](const SolverBody& b, const SolverVelocity&) -> const Vector3& { return b.local_com; });

    // The rotation step exp(w dt / 2); the identity below the floor.
    const Lane4 two = Lane4::splat(2);
    const LaneVector3<Lane4> h{(angular.x * lane_dt) / two, (angular.y * lane_dt) / two, (angular.z * lane_dt) / two};
    const Lane4 h2 = (h.x * h.x + h.y * h.y) + h.z * h.z;
    const Simd4Mask turns = ~le(h2, Lane4::splat(kIntegrateRotationFloor));
    const Lane4 n = sqrt(h2);
    std::array<float, 4> sines{};
    std::array<float, 4> cosines{};
    const std::array<float, 4> angles = n.lanes();
    for (unsigned i = 0; i < 4; ++i) {
        if (turns.lane(i)) ::sincosf(angles[i], &sines[i], &cosines[i]);
    }
    const Lane4 s = Lane4::load(sines);
    const LaneQuaternion<Lane4> identity = LaneQuaternion<Lane4>::identity();
    const LaneQuaternion<Lane4> step{select(turns, (h.x / n) * s, identity.x), select(turns, (h.y / n) * s, identity.y),
                                     select(turns, (h.z / n) * s, identity.z),
                                     select(turns, Lane4::load(cosines), identity.w)};

    // One Newton step towards unit length.
    LaneQuaternion<Lane4> q = rotation_product(step, start_rotation);
    const Lane4 q2 = ((q.x * q.x + q.y * q.y) + q.z * q.z) + q.w * q.w;
    q = q * ((Lane4::splat(3) - q2) / two);

    const LanePose<Lane4> start{start_rotation, start_translation};
    const LaneVector3<Lane4> com = start.transform_point(local_com);
    const LanePose<Lane4> pose{q, (com + linear * lane_dt) + rotate(step, start_translation - com)};
    const LaneVector3<Lane4> world_com = pose.transform_point(local_com);

    const std::array<Rotation, 4> rotations = scatter(pose.rotation);
    const std::array<Vector3, 4> translations = scatter(pose.translation);
    const std::array<Vector3, 4> linears = scatter(linear);
    const std::array<Vector3, 4> angulars = scatter(angular);
    const std::array<Vector3, 4> world_coms = scatter(world_com);
    for (std::size_t i = 0; i < 4; ++i) {
        SolverBody& body = bodies[i];
        body.pose = {rotations[i], translations[i]};
        body.linear_sum += linears[i];
        body.angular_sum += angulars[i];
        body.world_com = world_coms[i];
    }
}

}  // namespace

SolverBody solver_body_of(const RigidBody& rb) {
    const RigidBodyMassProperties& mprops = rb.mprops;
    SolverBody body;
    body.pose = rb.position();
    body.inv_mass = mprops.effective_inv_mass;
    body.sqrt_inv_inertia = mprops.effective_world_inv_inertia_sqrt;
    body.world_com = mprops.world_com;
    body.ccd_thickness = rb.ccd.ccd_thickness;
    body.linear_damping = rb.linear_damping;
    body.angular_damping = rb.angular_damping;
    body.local_com = mprops.local_mass_properties.local_center_of_mass;
    return body;
}

void VelocitySolver::init_solver_bodies(const StepParameters& params, std::size_t island_id,
                                        const IslandManager& islands, RigidBodySet& rigid_bodies,
                                        MultibodyJointSet& multibody_joints) {
    init_solver_bodies(params, islands.active_island(island_id), rigid_bodies, multibody_joints);
}

void VelocitySolver::init_solver_bodies(const StepParameters& params, std::span<const RigidBodyHandle> island_bodies,
                                        RigidBodySet& rigid_bodies, MultibodyJointSet& multibody_joints) {
    const Real dt = params.dt;
    const std::size_t n = island_bodies.size();
    registered_multibodies.clear();
    bodies.clear();
    bodies.resize(n);
    velocities.clear();
    velocities.resize(n);
    velocity_increments.clear();
    velocity_increments.resize(n);

    for (const RigidBodyHandle handle : island_bodies) {
        if (is_multibody_link(multibody_joints, handle)) continue;
        const RigidBody& rb = rigid_bodies[handle];
        const std::size_t j = rb.ids.active_set_offset;
        SolverBody& body = at(bodies, j);
        body = solver_body_of(rb);

        SolverVelocity& increment = at(velocity_increments, j);
        increment.linear = (dt * body.inv_mass).cwiseProduct(rb.forces.force);
        increment.angular = (dt * body.sqrt_inv_inertia) * rb.forces.torque;

        // Into the scaled space: M+ w, zero along locked rotations.
        SolverVelocity& velocity = at(velocities, j);
        velocity.linear = rb.velocity.linear;
        velocity.angular = mat_mul(rb.mprops.effective_world_inertia_sqrt(), rb.velocity.angular);
    }

    init_island_multibodies(*this, dt, island_bodies, rigid_bodies, multibody_joints);
}

void VelocitySolver::writeback_bodies(const StepParameters& params, std::uint64_t substep_count,
                                      const IslandManager& islands, std::size_t island_id, RigidBodySet& rigid_bodies,
                                      MultibodyJointSet& multibody_joints) const {
    writeback_bodies(params, substep_count, islands.active_island(island_id), rigid_bodies, multibody_joints);
}

void VelocitySolver::writeback_bodies(const StepParameters& params, std::uint64_t substep_count,
                                      std::span<const RigidBodyHandle> island_bodies, RigidBodySet& rigid_bodies,
                                      MultibodyJointSet& multibody_joints) const {
    const Real dt = params.dt;
    // No substep moved the body: its sums are 0 and so is its mean velocity.
    const Real k = substep_count == 0 ? Real(1) : Real(substep_count);
    for (const RigidBodyHandle handle : island_bodies) {
        if (is_multibody_link(multibody_joints, handle)) continue;
        RigidBody& rb = rigid_bodies.index_mut_internal(handle);
        const std::size_t j = rb.ids.active_set_offset;
        const SolverBody& body = at(bodies, j);
        const SolverVelocity& velocity = at(velocities, j);

        rb.mean_velocity.linear = body.linear_sum / k;
        rb.mean_velocity.angular = body.angular_sum / k;
        rb.velocity.linear = velocity.linear * damping_factor(dt, body.linear_damping);
        rb.velocity.angular = (body.sqrt_inv_inertia * velocity.angular) * damping_factor(dt, body.angular_damping);
        rb.pos.next_position = body.pose;
    }
    writeback_island_multibodies(*this, multibody_joints);
}

void VelocitySolver::add_velocity_increments() {
    const std::size_t n = std::min(velocities.size(), velocity_increments.size());
    for (std::size_t i = 0; i < n; ++i) velocities[i] += velocity_increments[i];
    if (generic_velocities.size() != generic_velocity_increments.size()) {
        fail("Matrix addition/subtraction dimensions mismatch.");
    }
    for (std::size_t i = 0; i < generic_velocities.size(); ++i) generic_velocities[i] += generic_velocity_increments[i];
}

void VelocitySolver::integrate_bodies(Real dt) {
    const std::size_t n = std::min(bodies.size(), velocities.size());
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        integrate_four(dt, std::span(bodies).subspan(i, 4), std::span<const SolverVelocity>(velocities).subspan(i, 4));
    }
    for (; i < n; ++i) {
        SolverBody& body = bodies[i];
        const SolverVelocity& v = velocities[i];
        // Damping acts on the velocity the pose moves with; the write-back
        // damps the solver velocity once for the whole step.
        const RigidBodyVelocity damped{v.linear * damping_factor(dt, body.linear_damping),
                                       (body.sqrt_inv_inertia * v.angular) * damping_factor(dt, body.angular_damping)};
        body.pose = damped.integrate(dt, body.pose, body.local_com);
        body.linear_sum += damped.linear;
        body.angular_sum += damped.angular;
        body.world_com = body.pose.transform_point(body.local_com);
    }
}

}  // namespace corvane::dynamics

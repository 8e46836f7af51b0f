/*
 * Turns an island's rigid bodies into solver records, moves them substep by substep, and writes
 * the results back. `init_solver_bodies` sizes and fills `bodies`, `velocities` and
 * `velocity_increments` by each body's active-set offset. `add_velocity_increments` and
 * `integrate_bodies` then run once per substep between the constraint passes, and
 * `writeback_bodies` copies the final state to the rigid bodies. Multibody links are skipped
 * everywhere here and handled by the island multibody functions. `integrate_bodies` moves bodies
 * four at a time through lane arithmetic, each lane matching the one-body path.
 */
#include "dynamics/solver/velocity_solver.hpp"

#include "dynamics/body/carried_move.hpp"
#include "dynamics/body/rigid_body_set.hpp"
#include "dynamics/island/island_manager.hpp"
#include "dynamics/solver/island_multibodies.hpp"
#include "dynamics/solver/lane_columns.hpp"
#include "dynamics/solver/rotation_lanes.hpp"
#include "math/lanes.hpp"
#include "math/vector_ops.hpp"
#include "platform/failure.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <utility>

namespace corvane::dynamics {
namespace {

// A body counts as a multibody link when the joint set has a link for its handle; its solver
// record stays default here.
bool is_multibody_link(const MultibodyJointSet& multibody_joints, RigidBodyHandle handle) {
    return multibody_joints.rigid_body_link(handle) != nullptr;
}

// 1 / (1 + dt c): the velocity factor of damping coefficient c over dt.
Real damping_factor(Real dt, Real coefficient) { return Real(1) / (Real(1) + dt * coefficient); }

// Lane form of the scalar factor, the same division per lane. Example: dt = 1/240 and c = 2.4 give
// 1 / 1.01, about 0.990.
template <class L>
L damping_factor(L dt, L coefficient) {
    return Lanes<L>::splat(1) / (Lanes<L>::splat(1) + dt * coefficient);
}

using Lane4 = Simd4f;

// What four bodies' integration reads, a lane per body.
struct FourBodies {
    // Lane i of every field belongs to the i-th of the four records gathered; `angular` is still
    // the scaled solver velocity, not world.
    LaneVector3<Lane4> linear;
    LaneVector3<Lane4> angular;
    LaneSymmetricMatrix3<Lane4> sqrt_inv_inertia;
    Lane4 linear_damping;
    Lane4 angular_damping;
    LanePose<Lane4> pose;
    LaneVector3<Lane4> local_com;
    LaneVector3<Lane4> linear_sum;
    LaneVector3<Lane4> angular_sum;
    LaneVector3<Lane4> com_lag;
};

// The first three of four loaded columns as a vector.
LaneVector3<Lane4> xyz(const std::array<Lane4, 4>& c) { return {c[0], c[1], c[2]}; }

// Every field read is followed, within its record, by at least one more float:
// four floats are read from each field's first.
static_assert(offsetof(SolverBody, angular_sum) == offsetof(SolverBody, linear_sum) + 3 * sizeof(Real));
static_assert(offsetof(SolverBody, sqrt_inv_inertia) == offsetof(SolverBody, angular_sum) + 3 * sizeof(Real));
static_assert(offsetof(SolverBody, linear_damping) == offsetof(SolverBody, sqrt_inv_inertia) + 6 * sizeof(Real));
static_assert(offsetof(SolverBody, angular_damping) == offsetof(SolverBody, linear_damping) + sizeof(Real));
// These keep `com_lag`, `ccd_thickness` and `local_com` adjacent, so the load from `ccd_thickness`
// ends exactly on the centre's last float.
static_assert(offsetof(SolverBody, local_com) == offsetof(SolverBody, ccd_thickness) + sizeof(Real));
static_assert(offsetof(SolverBody, ccd_thickness) == offsetof(SolverBody, com_lag) + 3 * sizeof(Real));
// With `inv_mass` after the whole pose, the four-float reads starting inside the pose never leave
// the record.
static_assert(offsetof(SolverBody, pose) + sizeof(Pose) <= offsetof(SolverBody, inv_mass));
// The two velocity loads (from linear x and from linear z) both stay inside the six floats of a
// `SolverVelocity`.
static_assert(offsetof(SolverVelocity, angular) == offsetof(SolverVelocity, linear) + 3 * sizeof(Real));

// Reads entries 0 to 3 of both spans, so each must hold at least four. Every load takes four
// floats per body from the place the lambda names and transposes them: column k, lane i is body
// i's float k.
FourBodies gather_four(std::span<const SolverBody> b, std::span<const SolverVelocity> v) {
    const auto at = [&](auto&& place) {
        return lane_columns(place(b[0], v[0]), place(b[1], v[1]), place(b[2], v[2]), place(b[3], v[3]));
    };
    FourBodies out;
    // (lx, ly, lz, ax) and (lz, ax, ay, az).
    const auto velocity_low = at([](const SolverBody&, const SolverVelocity& s) { return &s.linear.x(); });
    // Starting at linear z, columns 1 to 3 are the angular x, y, z; column 0 repeats linear z and
    // is unused.
    const auto velocity_high = at([](const SolverBody&, const SolverVelocity& s) { return &s.linear.z(); });
    out.linear = xyz(velocity_low);
    out.angular = {velocity_high[1], velocity_high[2], velocity_high[3]};
    // (m11, m12, m13, m22) and (m23, m33, linear damping, angular damping).
    const auto inertia_low = at([](const SolverBody& s, const SolverVelocity&) { return &s.sqrt_inv_inertia.m11; });
    // By the layout asserts, this one load yields m23, m33 and both damping coefficients.
    const auto inertia_high = at([](const SolverBody& s, const SolverVelocity&) { return &s.sqrt_inv_inertia.m23; });
    out.sqrt_inv_inertia = {inertia_low[0], inertia_low[1], inertia_low[2], inertia_low[3], inertia_high[0], inertia_high[1]};
    out.linear_damping = inertia_high[2];
    out.angular_damping = inertia_high[3];
    // The four floats from rotation x are taken as x, y, z, w in that order.
    const auto rotation = at([](const SolverBody& s, const SolverVelocity&) { return &s.pose.rotation.x(); });
    out.pose.rotation = {rotation[0], rotation[1], rotation[2], rotation[3]};
    out.pose.translation = xyz(at([](const SolverBody& s, const SolverVelocity&) { return &s.pose.translation.x(); }));
    // (ccd thickness, x, y, z): the centre is the record's last field.
    const auto com = at([](const SolverBody& s, const SolverVelocity&) { return &s.ccd_thickness; });
    out.local_com = {com[1], com[2], com[3]};
    out.linear_sum = xyz(at([](const SolverBody& s, const SolverVelocity&) { return &s.linear_sum.x(); }));
    out.angular_sum = xyz(at([](const SolverBody& s, const SolverVelocity&) { return &s.angular_sum.x(); }));
    out.com_lag = xyz(at([](const SolverBody& s, const SolverVelocity&) { return &s.com_lag.x(); }));
    return out;
}

#if CORVANE_SIMD4_SSE

// Lane i of each of the three to `place(i)`'s three floats.
template <class Place>
void write_xyz(const LaneVector3<Lane4>& v, Place&& place) {
    // r3 stays zero, so after the transpose row i is (x_i, y_i, z_i, 0).
    __m128 r0 = _mm_setzero_ps(), r1 = _mm_setzero_ps(), r2 = _mm_setzero_ps(), r3 = _mm_setzero_ps();
    {
        const auto x = v.x.lanes(), y = v.y.lanes(), z = v.z.lanes();
        r0 = _mm_loadu_ps(x.data());
        r1 = _mm_loadu_ps(y.data());
        r2 = _mm_loadu_ps(z.data());
    }
    _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
    // Two floats go out through the low half and z through a single-float store, so exactly three
    // floats are written and the float after the place is untouched.
    for (const auto& [row, i] : {std::pair{r0, 0}, std::pair{r1, 1}, std::pair{r2, 2}, std::pair{r3, 3}}) {
        float* p = place(i);
        _mm_storel_pi(reinterpret_cast<__m64*>(p), row);
        _mm_store_ss(p + 2, _mm_movehl_ps(row, row));
    }
}

#else

template <class Place>
void write_xyz(const LaneVector3<Lane4>& v, Place&& place) {
    // Same three floats per body, written through a scalar scatter when SSE is off.
    const std::array<Vector3, 4> each = scatter(v);
    for (int i = 0; i < 4; ++i) {
        float* p = place(i);
        p[0] = each[std::size_t(i)].x();
        p[1] = each[std::size_t(i)].y();
        p[2] = each[std::size_t(i)].z();
    }
}

#endif

// Four bodies of `bodies` moved over `dt` side by side, each exactly as the
// one-body loop of `integrate_bodies` moves it (`RigidBodyVelocity::integrate_carrying`,
// operation for operation): a rope's links take a fraction of the
// instructions.
void integrate_four(Real dt, std::span<SolverBody> bodies, std::span<const SolverVelocity> velocities) {
    const FourBodies in = gather_four(bodies, velocities);
    const Lane4 lane_dt = Lane4::splat(dt);
    const Lane4 two = Lane4::splat(2);
    // Linear velocity is damped directly; angular is first taken back to world by M, then damped,
    // as in the one-body loop.
    const LaneVector3<Lane4> linear = in.linear * damping_factor(lane_dt, in.linear_damping);
    const LaneVector3<Lane4> angular = (in.sqrt_inv_inertia * in.angular) * damping_factor(lane_dt, in.angular_damping);

    // The rotation step exp(w dt / 2); the identity below the floor.
    const LaneVector3<Lane4> h{(angular.x * lane_dt) / two, (angular.y * lane_dt) / two, (angular.z * lane_dt) / two};
    const Lane4 h2 = (h.x * h.x + h.y * h.y) + h.z * h.z;
    // Only lanes above the floor turn. The others keep sine and cosine 0 and take the identity
    // through `select`, which also discards their division by a zero `n`.
    const Simd4Mask turns = ~le(h2, Lane4::splat(kIntegrateRotationFloor));
    const Lane4 n = sqrt(h2);
    std::array<float, 4> sines{};
    std::array<float, 4> cosines{};
    const std::array<float, 4> angles = n.lanes();
    // Sine and cosine come per lane from `sincosf`, only for turning lanes.
    for (unsigned i = 0; i < 4; ++i) {
        if (turns.lane(i)) ::sincosf(angles[i], &sines[i], &cosines[i]);
    }
    const Lane4 s = Lane4::load(sines);
    const LaneQuaternion<Lane4> identity = LaneQuaternion<Lane4>::identity();
    const LaneQuaternion<Lane4> step{select(turns, (h.x / n) * s, identity.x), select(turns, (h.y / n) * s, identity.y),
                                     select(turns, (h.z / n) * s, identity.z),
                                     select(turns, Lane4::load(cosines), identity.w)};

    // One Newton step towards unit length.
    LaneQuaternion<Lane4> q = rotation_product(step, in.pose.rotation);
    const Lane4 q2 = ((q.x * q.x + q.y * q.y) + q.z * q.z) + q.w * q.w;
    // Scales by (3 - |q|^2) / 2. Example: |q|^2 = 1.02 gives 0.99, bringing the length from about
    // 1.00995 to about 0.99985.
    q = q * ((Lane4::splat(3) - q2) / two);

    // The old centre of mass, from the pose before this substep.
    const LaneVector3<Lane4> com = in.pose.transform_point(in.local_com);
    const LaneVector3<Lane4> move = linear * lane_dt;
    LaneVector3<Lane4> lag = in.com_lag;
    // `lag` goes in per axis and is what gets stored as the new `com_lag`.
    const LaneVector3<Lane4> moved{carried_move(com.x, move.x, lag.x), carried_move(com.y, move.y, lag.y),
                                   carried_move(com.z, move.z, lag.z)};
    // The origin's offset from the centre is turned by the step and added to the moved centre, so
    // the body turns about its centre of mass.
    const LanePose<Lane4> pose{q, moved + rotate(step, in.pose.translation - com)};

    // The rotation goes out as whole records; the vectors go out three floats each, leaving their
    // neighbouring fields intact.
    const std::array<Rotation, 4> rotations = scatter(pose.rotation);
    for (std::size_t i = 0; i < 4; ++i) bodies[i].pose.rotation = rotations[i];
    write_xyz(pose.translation, [&](int i) { return &bodies[std::size_t(i)].pose.translation.x(); });
    write_xyz(in.linear_sum + linear, [&](int i) { return &bodies[std::size_t(i)].linear_sum.x(); });
    write_xyz(in.angular_sum + angular, [&](int i) { return &bodies[std::size_t(i)].angular_sum.x(); });
    // World centre of mass recomputed from the new pose.
    write_xyz(pose.transform_point(in.local_com), [&](int i) { return &bodies[std::size_t(i)].world_com.x(); });
    write_xyz(lag, [&](int i) { return &bodies[std::size_t(i)].com_lag.x(); });
}

}  // namespace

// Copies pose, mass, inertia, damping and centre data; `linear_sum` and `angular_sum` keep their
// zero defaults, so a step's sums start empty.
SolverBody solver_body_of(const RigidBody& rb) {
    const RigidBodyMassProperties& mprops = rb.mprops;
    SolverBody body;
    body.pose = rb.position();
    body.com_lag = rb.pos.com_lag;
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

// Clearing before resizing zeroes every entry, so multibody-link slots and anything not written
// below stay zero. Each body lands at its active-set offset, which must lie below the island's
// body count.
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
        // dt times inverse mass times force, per axis: a locked translation (inverse mass 0) gets
        // no increment.
        increment.linear = (dt * body.inv_mass).cwiseProduct(rb.forces.force);
        // Torque goes straight into the scaled space as dt M torque, matching the scaled angular
        // velocity it is added to.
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

        // Mean velocity is the substep sum over the count. Example: 4 substeps summing to (4, 0,
        // 0) give (1, 0, 0).
        rb.mean_velocity.linear = body.linear_sum / k;
        rb.mean_velocity.angular = body.angular_sum / k;
        // Damping is applied here once over the full step dt, and the angular velocity is taken
        // back to world by M.
        rb.velocity.linear = velocity.linear * damping_factor(dt, body.linear_damping);
        rb.velocity.angular = (body.sqrt_inv_inertia * velocity.angular) * damping_factor(dt, body.angular_damping);
        rb.pos.next_position = body.pose;
        rb.pos.com_lag = body.com_lag;
    }
    writeback_island_multibodies(*this, multibody_joints);
}

void VelocitySolver::add_velocity_increments() {
    // Rigid velocities pair up to the shorter of the two arrays; generic velocities must match in
    // size exactly or the call fails before any is added.
    const std::size_t n = std::min(velocities.size(), velocity_increments.size());
    for (std::size_t i = 0; i < n; ++i) velocities[i] += velocity_increments[i];
    if (generic_velocities.size() != generic_velocity_increments.size()) {
        fail("Matrix addition/subtraction dimensions mismatch.");
    }
    for (std::size_t i = 0; i < generic_velocities.size(); ++i) generic_velocities[i] += generic_velocity_increments[i];
}

// Each substep moves the poses with the current velocities and adds the damped velocities to the
// sums.
void VelocitySolver::integrate_bodies(Real dt) {
    const std::size_t n = std::min(bodies.size(), velocities.size());
    std::size_t i = 0;
    // Whole groups of four go through the lane path. Example: n = 10 gives groups 0 to 3 and 4 to
    // 7, then bodies 8 and 9 one by one.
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
        body.pose = damped.integrate_carrying(dt, body.pose, body.local_com, body.com_lag);
        body.linear_sum += damped.linear;
        body.angular_sum += damped.angular;
        // Kept in step with the pose for the stages after integration.
        body.world_com = body.pose.transform_point(body.local_com);
    }
}

}  // namespace corvane::dynamics

// The energy the bodies can take in a group (kinetic now, the joints' and
// contacts' springs, gravity over the group, the locked rotations' rows),
// and from it the farthest each body can move, its rounding included.
#include "world/travel_bound.hpp"

#include "dynamics/joint/generic_joint.hpp"
#include "dynamics/narrow_phase/contact_manifold_data.hpp"
#include "dynamics/solver/joint/joint_row_makers.hpp"
#include "geometry/bounding_volume/aabb.hpp"
#include "geometry/mass_properties/mass_properties.hpp"
#include "math/pose.hpp"
#include "math/vector_ops.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <limits>
#include <optional>

namespace corvane::world {
namespace {

constexpr Real kUnbounded = std::numeric_limits<Real>::infinity();

// How far rounding can move a point, per metre of its distance from the
// origin, in a group: each of its (at most 14) substeps rounds a moved
// coordinate to within half a unit in the last place (2^-24 of it), and the
// poses' rotations and the boxes round again. 2^-19 is 32 such halves.
constexpr Real kRoundingPerMetre = 1.0f / 524288.0f;

// A locked rotation's row turns the bodies about the direction R whose
// turning changes sigma, the sine of half the turn: |R| = cos(theta / 2) / 2.
// As the turn nears half a turn R vanishes, and the row, asking the same
// bias speed of an ever shorter direction, gives the bodies energy without
// end (bias^2 / 2K a solve, K = |S1 R|^2 + |S2 R|^2). Within a turn of
// kLockTurnSine, |R|^2 >= kLockRateSquared, and K is at least that times
// the bodies' least inverse inertias, whichever way R turns with them: a
// rope link turned about its own axis gives a K from its least inertia,
// turned across it one from its greatest, 70 to 700,000 times smaller (0.1
// to 10 m links); a torn chain tumbling through that turn took 27 times the
// energy counted with each row's K at the group's start. A lock turned
// farther has no bound here: the rope joints twisted that far in violent
// catches and falls, in 1.3 % of the groups of
// bench/travel_bound_bench.cpp's usual ranges. (A group may turn a lock on
// past it: the sweep's groups that did stayed within their bounds.)
constexpr Real kLockTurnSine = 0.9f;
constexpr Real kLockRateSquared = (1 - kLockTurnSine * kLockTurnSine) / 4;

// The body's rotation from its principal inertia axes to the world.
Rotation principal_axes(const dynamics::RigidBody& body) {
    return body.position().rotation * body.mprops.local_mass_properties.principal_frame;
}

// 1/2 w^T I w, from the angular velocity seen on the principal axes.
Real rotational_energy(const dynamics::RigidBody& body) {
    const Vector3 w = inverse_rotate(principal_axes(body), body.velocity.angular);
    const Vector3& inv_sqrt_inertia = body.mprops.local_mass_properties.inverse_sqrt_inertia;
    Real energy = 0;
    for (int k = 0; k < 3; ++k) {
        if (inv_sqrt_inertia[k] == 0) continue;
        const Real root = w[k] / inv_sqrt_inertia[k];
        energy += Real(0.5) * (root * root);
    }
    return energy;
}

// The eight corners of `box`.
std::array<Vector3, 8> corners(const geometry::Aabb& box) {
    std::array<Vector3, 8> out;
    for (int i = 0; i < 8; ++i) {
        out[i] = Vector3((i & 1) ? box.maxs.x() : box.mins.x(), (i & 2) ? box.maxs.y() : box.mins.y(),
                         (i & 4) ? box.maxs.z() : box.mins.z());
    }
    return out;
}

// How far the point at `offset` from the centre of mass, on the principal
// axes, can move relative to it in h seconds with at most `energy` J.
// Turning at w, it moves at |w x e| <= sum_k |w_k| |u_k x e|, which
// Cauchy-Schwarz bounds by sqrt(sum_k I_k w_k^2) sqrt(sum_k |u_k x e|^2 / I_k),
// the first factor at most sqrt(2 energy); and never farther than the
// diameter of the circle it turns on.
Real turning_travel(const Vector3& offset, const Vector3& inv_sqrt_inertia, Real energy, Real h) {
    const Real squared = norm_squared(offset);
    const Real chord = Real(2) * std::sqrt(squared);
    Real lever = 0;
    for (int k = 0; k < 3; ++k) {
        const Real across = std::max(squared - offset[k] * offset[k], Real(0));
        // No inertia about an axis the point turns round: nothing holds it.
        if (inv_sqrt_inertia[k] == 0 && across > 0) return chord;
        lever += across * (inv_sqrt_inertia[k] * inv_sqrt_inertia[k]);
    }
    return std::min(h * (std::sqrt(Real(2) * energy) * std::sqrt(lever)), chord);
}

// How far the centre of mass of a body of `inverse_mass` can move in h
// seconds with at most `energy` J.
Real centre_travel(Real inverse_mass, Real energy, Real h) {
    return h * std::sqrt(Real(2) * energy * inverse_mass);
}

// How far rounding can move the body's points within `reach` of its centre
// of mass.
Real rounding_travel(const dynamics::RigidBody& body, Real reach) {
    return (norm(body.mprops.world_com) + reach) * kRoundingPerMetre;
}

// --- The springs ---

// The least inverse mass of `body` along any axis a row can push it: 0 for
// a body the solver does not move.
Real least_inverse_mass(const dynamics::RigidBody& body) {
    if (!body.is_dynamic()) return 0;
    const Vector3& m = body.mprops.effective_inv_mass;
    return std::min({m.x(), m.y(), m.z()});
}

// |S a|^2 = a^T I^-1 a, what turning about `axis` adds to a row's inverse
// effective mass through `body`; 0 for a body the solver does not move.
Real turning_inverse_mass(const dynamics::RigidBody& body, const Vector3& axis) {
    if (!body.is_dynamic()) return 0;
    return norm_squared(body.mprops.effective_world_inv_inertia_sqrt * axis);
}

// The least inverse inertia of `body` about any axis, 1/I_max: what turning
// about any direction adds to a row's inverse effective mass at least; 0 for
// a body the solver does not move or whose turning is locked.
Real least_turning_inverse_mass(const dynamics::RigidBody& body) {
    if (!body.is_dynamic() || (body.mprops.locked_axes & dynamics::kAxesAng) != 0) return 0;
    const Vector3& s = body.mprops.local_mass_properties.inverse_sqrt_inertia;
    return std::min({s.x() * s.x(), s.y() * s.y(), s.z() * s.z()});
}

// 1/2 (k / K) e^2, the energy of a row's spring of stiffness k per unit
// effective mass at error e, K the least the row's inverse effective mass
// can be: 0 for a slack spring, infinite for a stretched one without such a
// least K above 0.
Real spring_energy(Real stiffness, Real error, Real inverse_mass) {
    const Real stretched = stiffness * (error * error);
    if (stretched == 0) return 0;
    return Real(0.5) * stretched / inverse_mass;
}

// Whether `joint` has a row this bound does not model: a limit, coupled
// axes, or a motor driving at a target speed.
bool has_unbounded_rows(const dynamics::GenericJoint& joint) {
    const unsigned free = ~unsigned(joint.locked_axes) & 0x3Fu;
    if (joint.coupled_axes != 0 || (joint.limit_axes & free) != 0) return true;
    for (std::size_t axis = 0; axis < dynamics::kJointAxisCount; ++axis) {
        if ((joint.motor_axes & free & (1u << axis)) && joint.motors[axis].target_vel != 0) return true;
    }
    return false;
}

// A motor's spring energy at `error`, `inverse_mass` the least inverse
// effective mass of its row.
Real motor_energy(const dynamics::JointMotor& motor, Real error, Real inverse_mass) {
    // A force motor's stiffness is absolute: per unit of effective mass it
    // is k K.
    if (motor.model != dynamics::MotorModel::PerUnitMass) return spring_energy(motor.stiffness, error, Real(1));
    return spring_energy(motor.stiffness, error, inverse_mass);
}

// Whether a collider of `colliders`' modified list meets another collider of
// a body that it collides with, one of the two bodies dynamic, their boxes
// grown by their margins and the prediction distance: a pair the narrow
// phase will find contacts for. Terrain colliders (without a body) are left
// out.
bool meets_unseen(const dynamics::ColliderSet& colliders, const dynamics::RigidBodySet& bodies,
                  Real prediction_distance) {
    const auto solid_on_body = [](const dynamics::Collider& c) {
        return c.is_enabled() && !c.is_sensor() && c.parent.has_value();
    };
    for (const dynamics::ColliderHandle handle : colliders.modified_colliders()) {
        const dynamics::Collider* changed = colliders.get(handle);
        if (!changed || !solid_on_body(*changed)) continue;
        const dynamics::RigidBody* body = bodies.get(changed->parent->handle);
        if (!body) continue;
        const geometry::Aabb box =
            changed->shape->posed_aabb(changed->position).loosen(changed->aabb_margin + prediction_distance);
        // Through the bodies' own colliders: the terrain may hold many times
        // as many, none of them on a body.
        for (const auto [other_handle, other_body] : bodies.iter()) {
            (void)other_handle;
            if (&other_body == body || (!body->is_dynamic() && !other_body.is_dynamic())) continue;
            for (const dynamics::ColliderHandle own : other_body.colliders.handles) {
                const dynamics::Collider* other = colliders.get(own);
                if (!other || !solid_on_body(*other) || !changed->collision_groups.test(other->collision_groups)) continue;
                if (box.intersects(other->shape->posed_aabb(other->position).loosen(other->aabb_margin))) return true;
            }
        }
    }
    return false;
}

}  // namespace

Real kinetic_energy(const dynamics::RigidBody& body) {
    const Real mass = geometry::inv_or_zero(body.mprops.local_mass_properties.inverse_mass);
    return Real(0.5) * mass * norm_squared(body.velocity.linear) + rotational_energy(body);
}

Real joint_spring_energy(const dynamics::ImpulseJoint& joint, const dynamics::RigidBodySet& bodies,
                         const dynamics::StepParameters& params) {
    const dynamics::GenericJoint& data = joint.data;
    const dynamics::RigidBody* body1 = bodies.get(joint.body1);
    const dynamics::RigidBody* body2 = bodies.get(joint.body2);
    if (!data.is_enabled() || !body1 || !body2 || (!body1->is_dynamic() && !body2->is_dynamic())) return 0;
    if (has_unbounded_rows(data)) return kUnbounded;

    // The joint's frames at these poses, as its rows read them
    // (joint_constraint_helper.hpp): the anchors' offset, and frame 2's turn
    // relative to frame 1, sign-fixed to at most half a turn.
    const Pose& pose1 = body1->position();
    const Pose& pose2 = body2->position();
    const Vector3 offset =
        pose2.transform_point(data.local_frame2.translation) - pose1.transform_point(data.local_frame1.translation);
    const Rotation rotation1 = pose1.rotation * data.local_frame1.rotation;
    const unsigned locked = data.locked_axes;
    const unsigned motors = data.motor_axes & ~locked;
    // Only rows along frame 1's axes other than three locked ones need them.
    const bool axes_needed = (locked & dynamics::kAxesLin) != dynamics::kAxesLin || motors != 0;
    const Matrix3 axes1 = axes_needed ? rotation1.toRotationMatrix() : Matrix3::Identity();

    // A linear row pushes both bodies along its direction, and more through
    // their turning: its K is at least their least inverse masses.
    const Real linear_inverse_mass = least_inverse_mass(*body1) + least_inverse_mass(*body2);
    const Real w = kTwoPi * params.joint_natural_frequency;
    const Real lock_stiffness = w * w;
    Real energy = 0;
    Real locked_squared = 0;
    if ((locked & dynamics::kAxesLin) == dynamics::kAxesLin) {
        locked_squared = norm_squared(offset);
    }
    for (std::size_t i = 0; i < 3 && axes_needed; ++i) {
        const unsigned bit = 1u << i;
        if (!((locked | motors) & bit)) continue;
        const Real along = dot(Vector3(axes1.col(Eigen::Index(i))), offset);
        if (!(locked & bit)) {
            const dynamics::JointMotor& motor = data.motors[i];
            energy += motor_energy(motor, along - motor.target_pos, linear_inverse_mass);
        } else if ((locked & dynamics::kAxesLin) != dynamics::kAxesLin) {
            locked_squared += along * along;
        }
    }
    // The linear locks as one spring: its inverse effective mass, the matrix
    // of the rows' products, is at least the least inverse masses.
    energy += spring_energy(lock_stiffness, std::sqrt(locked_squared), linear_inverse_mass);
    if (((locked | motors) & dynamics::kAxesAng) == 0) return energy;

    const Rotation rotation2 = pose2.rotation * data.local_frame2.rotation;
    // q and -q are one rotation: the pair on the same side, as the rows take it.
    const Real side = std::copysign(Real(1), rotation1.coeffs().dot(rotation2.coeffs()));
    const Vector3 sigma = (rotation1.conjugate() * rotation2).vec() * side;
    // An angular row turns the bodies about its direction: its K is at least
    // their least inverse inertias times the direction's length squared.
    const Real turning = least_turning_inverse_mass(*body1) + least_turning_inverse_mass(*body2);
    for (std::size_t k = 0; k < 3; ++k) {
        const unsigned bit = 1u << (3 + k);
        if (locked & bit) {
            // The lock holds sigma_k, the sine of half the turn, at 0, along
            // the direction whose turning moves it.
            if (std::fabs(sigma[Eigen::Index(k)]) > kLockTurnSine) return kUnbounded;
            energy += spring_energy(lock_stiffness, sigma[Eigen::Index(k)], kLockRateSquared * turning);
        } else if (motors & bit) {
            // As the motor's row reads its angle (joint_row_makers.cpp).
            const dynamics::JointMotor& motor = data.motors[3 + k];
            const Real angle = Real(2) * std::asin(std::clamp(sigma[Eigen::Index(k)], Real(-1), Real(1)));
            const Real error = dynamics::shortest_angle_difference(angle - motor.target_pos);
            // Its axis is fixed in body 1; body 2 may turn any way about it.
            const Real inverse_mass = turning_inverse_mass(*body1, axes1.col(Eigen::Index(k))) +
                                      least_turning_inverse_mass(*body2);
            energy += motor_energy(motor, error, inverse_mass);
        }
    }
    return energy;
}

Real contact_spring_energy(const dynamics::NarrowPhase& contacts, const dynamics::RigidBodySet& bodies,
                           const dynamics::ColliderSet& colliders, const dynamics::StepParameters& params) {
    if (meets_unseen(colliders, bodies, params.scaled_prediction_distance())) return kUnbounded;
    const Real w = kTwoPi * params.contact_natural_frequency;
    const Real stiffness = w * w;
    const Real allowed = params.allowed_error();
    const auto least = [&](const std::optional<dynamics::RigidBodyHandle>& handle) {
        const dynamics::RigidBody* body = handle ? bodies.get(*handle) : nullptr;
        return body ? least_inverse_mass(*body) : Real(0);
    };
    Real energy = 0;
    for (const auto& edge : contacts.contact_graph().graph.edges()) {
        const dynamics::ContactPair& pair = edge.weight;
        if (!pair.has_active_contact) continue;
        for (const dynamics::ContactManifold& manifold : pair.manifolds) {
            const dynamics::ContactManifoldData& data = manifold.data;
            if (data.solver_contacts.empty()) continue;
            // The body that dominates is solved as fixed.
            const Real m1 = data.relative_dominance <= 0 ? least(data.body1) : 0;
            const Real m2 = data.relative_dominance >= 0 ? least(data.body2) : 0;
            for (const dynamics::SolverContact& contact : data.solver_contacts) {
                const Real pressed = -(contact.dist + allowed);
                if (pressed > 0) energy += spring_energy(stiffness, pressed, m1 + m2);
            }
        }
    }
    return energy;
}

Real kinetic_energy_bound(const EnergySources& sources, Real h) {
    Real energy = 0;
    Real root_masses = 0;
    for (const auto [handle, body] : sources.bodies.iter()) {
        (void)handle;
        if (body.is_kinematic()) return kUnbounded;
        if (!body.is_dynamic()) continue;
        const Real inverse_mass = body.mprops.local_mass_properties.inverse_mass;
        if (inverse_mass == 0) return kUnbounded;
        const Real mass = Real(1) / inverse_mass;
        energy += kinetic_energy(body);
        root_masses += std::sqrt(mass);
    }
    for (const auto& edge : sources.joints.joint_graph().graph.edges()) {
        energy += joint_spring_energy(edge.weight, sources.bodies, sources.params);
    }
    energy += contact_spring_energy(sources.contacts, sources.bodies, sources.colliders, sources.params);
    // Gravity does at most sum_j m_j g d_j of work, and body j moves its
    // centre of mass at most d_j = h sqrt(2 E / m_j) while all hold at most
    // E: E = E0 + a sqrt(E) with a = g h sqrt(2) sum_j sqrt(m_j).
    const Real a = norm(sources.gravity) * h * std::sqrt(Real(2)) * root_masses;
    const Real root = Real(0.5) * (a + std::sqrt(a * a + Real(4) * energy));
    return kSolverEnergyAllowance * (root * root);
}

Real travel_bound(const dynamics::RigidBody& body, const dynamics::ColliderSet& colliders, Real energy, Real h) {
    const geometry::MassProperties& mass = body.mprops.local_mass_properties;
    if (mass.inverse_mass == 0) return kUnbounded;
    const Real moving = centre_travel(mass.inverse_mass, energy, h);
    const Rotation axes = principal_axes(body);
    Real turning = 0;
    Real reach = 0;
    for (const dynamics::ColliderHandle handle : body.colliders.handles) {
        const dynamics::Collider* collider = colliders.get(handle);
        if (!collider || !collider->is_enabled()) continue;
        // A shape lies within the hull of its box's corners, and a point of
        // a hull moves no farther than its farthest corner.
        for (const Vector3& corner : corners(collider->shape->local_aabb())) {
            const Vector3 offset =
                inverse_rotate(axes, collider->position.transform_point(corner) - body.mprops.world_com);
            turning = std::max(turning, turning_travel(offset, mass.inverse_sqrt_inertia, energy, h));
            reach = std::max(reach, norm(offset));
        }
    }
    return (moving + turning) + rounding_travel(body, reach);
}

Real coarse_travel_bound(const dynamics::RigidBody& body, const geometry::Aabb& box, Real energy, Real h) {
    const Real inverse_mass = body.mprops.local_mass_properties.inverse_mass;
    if (inverse_mass == 0) return kUnbounded;
    const Real radius = norm(box.center() - body.mprops.world_com) + norm(box.half_extents());
    return (centre_travel(inverse_mass, energy, h) + Real(2) * radius) + rounding_travel(body, radius);
}

}  // namespace corvane::world

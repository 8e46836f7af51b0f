/*
 * Builds the per-side and per-contact lane inputs that the contact generation templates read, from
 * a manifold's bodies and solver contacts. `side_lanes` and `contact_lanes` give one scalar lane,
 * and the `widen` overloads pack four of them, lane l from entry l, for the four-wide kinds.
 * `two_body_sides` and `one_body_sides` pick the bodies, normal direction and solver offsets of a
 * manifold. Any inconsistency, such as a missing body or a wrong dominance, stops the step through
 * `fail`.
 */
#include "dynamics/solver/contact/contact_rows.hpp"

#include "dynamics/body/rigid_body_set.hpp"
#include "dynamics/solver/velocity_solver.hpp"
#include "math/debug_text.hpp"
#include "platform/failure.hpp"

#include <string>

namespace corvane::dynamics {
namespace {

// Stops the step when a side that must hold a body has no handle; otherwise returns that handle.
RigidBodyHandle required_body(const std::optional<RigidBodyHandle>& handle) {
    if (!handle) fail("A contact manifold has no body on a side that needs one.");
    return *handle;
}

}  // namespace

// Words the stop in the form "range end index E out of range for slice of length L", for example E
// = 5 and L = 4.
void fail_slice_end(std::size_t end, std::size_t len) {
    fail("range end index " + std::to_string(end) + " out of range for slice of length " + std::to_string(len));
}


// Only a floor of 0 or below returns, because a NaN floor also fails `floor <= 0`. The message
// gives the floor as min and 0 as max, the two bounds that the scalar position bias clamps
// between.
void ScalarContactRules::check_bias_floor(Real floor) {
    if (floor <= 0) return;
    std::string message = "min > max, or either was NaN. min = ";
    append_debug(message, floor);
    message += ", max = ";
    append_debug(message, Real(0));
    fail(std::move(message));
}

ContactSideLanes<float> side_lanes(const RigidBody& body) {
    const RigidBodyMassProperties& mprops = body.mprops;
    return {to_lanes(body.velocity.linear),  to_lanes(body.velocity.angular),
            to_lanes(mprops.world_com),      to_lanes(mprops.effective_inv_mass),
            to_lanes(mprops.effective_world_inv_inertia_sqrt), to_lanes(body.position())};
}

ContactSideLanes<float> absent_side_lanes() {
    ContactSideLanes<float> side;
    side.pose = to_lanes(Pose::identity());
    return side;
}

// Fields that are vectors use the member-pointer `widen`. The inertia root holds six separate
// scalar entries, so it is packed entry by entry. Poses go through `Pose` and `gather`.
ContactSideLanes<Simd4f> widen(const std::array<ContactSideLanes<float>, 4>& s) {
    using Side = ContactSideLanes<float>;
    ContactSideLanes<Simd4f> out;
    out.linvel = widen(s, &Side::linvel);
    out.angvel = widen(s, &Side::angvel);
    out.world_com = widen(s, &Side::world_com);
    out.inv_mass = widen(s, &Side::inv_mass);
    const auto entry = [&](float LaneSymmetricMatrix3<float>::*m) {
        return Simd4f::set(s[0].sqrt_inv_inertia.*m, s[1].sqrt_inv_inertia.*m, s[2].sqrt_inv_inertia.*m,
                           s[3].sqrt_inv_inertia.*m);
    };
    using M = LaneSymmetricMatrix3<float>;
    out.sqrt_inv_inertia = {entry(&M::m11), entry(&M::m12), entry(&M::m13),
                            entry(&M::m22), entry(&M::m23), entry(&M::m33)};
    std::array<Pose, 4> poses;
    for (unsigned l = 0; l < 4; ++l) poses[l] = from_lanes(s[l].pose);
    out.pose = gather(poses);
    return out;
}

SolverContactLanes<float> contact_lanes(const SolverContact& c) {
    SolverContactLanes<float> out;
    out.point = to_lanes(c.point);
    out.tangent_velocity = to_lanes(c.tangent_velocity);
    out.dist = c.dist;
    out.friction_coefficient = c.friction_coefficient;
    out.restitution = c.restitution;
    // Stored as 1 or 0 so that `bounce_restitution` can test it with lane comparisons.
    out.is_new = c.is_new ? 1.0f : 0.0f;
    out.warm_impulse = c.warm_impulse;
    out.warm_tangent_impulse = c.warm_tangent_impulse;
    return out;
}

SolverContactLanes<Simd4f> widen(const std::array<SolverContactLanes<float>, 4>& c) {
    using Contact = SolverContactLanes<float>;
    SolverContactLanes<Simd4f> out;
    out.point = widen(c, &Contact::point);
    out.tangent_velocity = widen(c, &Contact::tangent_velocity);
    out.dist = widen(c, &Contact::dist);
    out.friction_coefficient = widen(c, &Contact::friction_coefficient);
    out.restitution = widen(c, &Contact::restitution);
    out.is_new = widen(c, &Contact::is_new);
    out.warm_impulse = widen(c, &Contact::warm_impulse);
    for (std::size_t j = 0; j < 2; ++j) {
        out.warm_tangent_impulse[j] = Simd4f::set(c[0].warm_tangent_impulse[j], c[1].warm_tangent_impulse[j],
                                                  c[2].warm_tangent_impulse[j], c[3].warm_tangent_impulse[j]);
    }
    return out;
}

TwoBodySides two_body_sides(const ContactManifoldData& data, const RigidBodySet& bodies) {
    // Fails before any body is looked up.
    if (data.relative_dominance != 0) fail("assertion failed: a two-body contact has relative dominance 0");
    const RigidBody& body1 = bodies[required_body(data.body1)];
    const RigidBody& body2 = bodies[required_body(data.body2)];
    TwoBodySides sides;
    sides.side1 = side_lanes(body1);
    sides.side2 = side_lanes(body2);
    // n points against the manifold normal, as the row Jacobian in the header expects.
    sides.direction = -to_lanes(data.normal);
    sides.solver_body1 = body1.ids.active_set_offset;
    sides.solver_body2 = body2.ids.active_set_offset;
    return sides;
}

OneBodySides one_body_sides(const ContactManifoldData& data, const RigidBodySet& bodies) {
    // Dominance 0 counts as not flipped, so body 1 is then fixed. For dominance -2, body 2 is
    // fixed, body 1 is dynamic, n = +normal and the orientation is -1.
    const bool flipped = data.relative_dominance < 0;
    const std::optional<RigidBodyHandle>& fixed_handle = flipped ? data.body2 : data.body1;
    const RigidBody& dynamic = bodies[required_body(flipped ? data.body1 : data.body2)];
    // A fixed side without a handle becomes `absent_side_lanes`. Its `fixed_velocity` and
    // `fixed_body` keep their defaults.
    const RigidBody* fixed = fixed_handle ? &bodies[*fixed_handle] : nullptr;

    OneBodySides sides;
    sides.side1 = fixed ? side_lanes(*fixed) : absent_side_lanes();
    sides.side2 = side_lanes(dynamic);
    sides.direction = flipped ? to_lanes(data.normal) : -to_lanes(data.normal);
    sides.orientation = flipped ? -1.0f : 1.0f;
    sides.solver_body2 = dynamic.ids.active_set_offset;
    if (fixed) {
        sides.fixed_velocity = fixed->velocity;
        sides.fixed_body = solver_body_of(*fixed);
    }
    return sides;
}

// Integrates the velocity over `solved_time` from the body's generation pose, about its local
// centre of mass.
Pose moved_fixed_pose(const RigidBodyVelocity& velocity, const SolverBody& body, Real solved_time) {
    return velocity.integrate(solved_time, body.pose, body.local_com);
}

}  // namespace corvane::dynamics

/*
 * Turns the builder's settings into a `RigidBody`, copying each one into its component. Additional
 * mass is copied only when it adds something, so a zero spec leaves the body's default in place.
 * Sleep settings are resolved last: a body that may never sleep gets never-sleep thresholds, and
 * one built asleep starts with its sleep timer run out and its velocity zeroed.
 */
#include "dynamics/body/rigid_body_builder.hpp"

#include <variant>

namespace corvane::dynamics {
namespace {

// Additional mass that adds something: a mass other than 0 (a NaN is not 0),
// or a distribution other than the zero one.
bool adds_mass(const RigidBodyAdditionalMassProps& additional) {
    // The variant holds either a plain mass or a full distribution; when it holds no `Real`, it
    // must hold the distribution.
    if (const Real* mass = std::get_if<Real>(&additional)) return *mass != 0;
    return !std::get<geometry::MassProperties>(additional).is_zero();
}

}  // namespace

RigidBody RigidBodyBuilder::build() const {
    RigidBody body;
    body.ccd = RigidBodyCcd{.ccd_thickness = kMaxReal,
                            .ccd_max_dist = 0,
                            .sweep_distance = sweep_distance,
                            .ccd_active = false,
                            .ccd_enabled = ccd_enabled};
    body.user_data = user_data;
    body.additional_solver_iterations = additional_solver_iterations;
    body.linear_damping = linear_damping;
    body.angular_damping = angular_damping;
    body.forces.gravity_scale = gravity_scale;
    body.enabled = enabled;
    body.body_type = body_type;
    body.dominance_group = dominance_group;

    body.pos = RigidBodyPosition{pose, pose};
    body.velocity = RigidBodyVelocity{linear_velocity, angular_velocity};

    body.mprops.locked_axes = locked_axes;
    if (adds_mass(additional_mass_properties)) body.mprops.additional_mass_properties = additional_mass_properties;

    // `can_sleep` false wins over `sleeping`, so a body that may never sleep is never built
    // asleep.
    if (!can_sleep) {
        body.activation.linear_threshold = kNeverSleepThreshold;
        body.activation.angular_threshold = kNeverSleepThreshold;
    } else if (sleeping) {
        body.activation.sleeping = true;
        // Setting the timer to the full wait makes the body count as having been still long enough
        // to sleep.
        body.activation.time_since_can_sleep = body.activation.time_until_sleep;
        // This overrides the velocities set above: a body built asleep starts at rest.
        body.velocity = RigidBodyVelocity::zero();
    }
    body.changes = kBodyAllChanges;
    return body;
}

}  // namespace corvane::dynamics

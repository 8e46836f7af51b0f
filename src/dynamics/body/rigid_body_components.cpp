/*
 * Implements the fast-motion test that decides whether a body gets continuous collision detection
 * for a step.
 */
#include "dynamics/body/rigid_body_components.hpp"

#include "math/vector_ops.hpp"

namespace corvane::dynamics {

bool RigidBodyCcd::is_moving_fast(Real dt, const RigidBodyVelocity& velocity, const RigidBodyForces* forces) const {
    // Thickness 0.5 gives a threshold of 0.05; with no shapes the thickness stays kMaxReal.
    const Real threshold = ccd_thickness / Real(10);
    Real value;
    if (forces) {
        value = norm(velocity.linear + forces->force * dt) + norm(velocity.angular + forces->torque * dt) * ccd_max_dist;
    } else {
        value = dt * (norm(velocity.linear) + norm(velocity.angular) * ccd_max_dist);
    }
    return value > threshold;
}

}  // namespace corvane::dynamics

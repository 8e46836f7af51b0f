#include "dynamics/ccd/ccd_solver.hpp"

#include "math/bounds.hpp"
#include "math/guarded_inverse.hpp"
#include "math/vector_ops.hpp"

namespace corvane::dynamics {

namespace {

// The fastest speed of any point of the body's shapes: linear speed plus
// angular speed times the farthest reach from the body origin.
Real max_point_velocity(const RigidBody& body, const RigidBodyVelocity& velocity) {
    return norm(velocity.linear) + norm(velocity.angular) * body.ccd.ccd_max_dist;
}

}  // namespace

void CcdSolver::stop_at_impacts(Real dt, RigidBodySet& bodies, const PredictedImpacts& impacts) {
    const auto* found = std::get_if<Impacts>(&impacts);
    if (!found) return;
    for (const auto& [handle, toi] : found->times) {
        RigidBody& body = bodies.index_mut_internal(handle);
        const RigidBodyVelocity& velocity = body.mean_velocity;
        Real min_toi = body.ccd.ccd_thickness * kCcdStopPastImpactFraction *
                       guarded_inv(max_point_velocity(body, velocity));
        min_toi = smaller_of(min_toi, dt);
        const Real t = larger_of(toi, min_toi);
        body.pos.next_position =
            velocity.integrate(t, body.pos.position, body.mprops.local_mass_properties.local_center_of_mass);
    }
}

}  // namespace corvane::dynamics

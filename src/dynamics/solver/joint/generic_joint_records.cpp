/*
 * Writes an ordinary body's twelve-entry Jacobian segment at the running position j: J, then M^-1
 * J, over its six solver velocity components.
 */
#include "dynamics/solver/joint/generic_joint_records.hpp"

#include "math/lanes.hpp"
#include "platform/failure.hpp"

namespace corvane::dynamics {

void fill_rigid_jacobians(const JointRowBody<Real>& body, const Vector3& linear, const Vector3& angular,
                          std::size_t& j, std::vector<Real>& jacobians) {
    if (jacobians.size() < j + kRigidSegmentLength) fail("Matrix slicing out of bounds.");
    const Vector3 scaled_angular = from_lanes(body.sqrt_inv_inertia * to_lanes(angular));
    const Vector3 inv_mass_linear = linear.cwiseProduct(from_lanes(body.inv_mass));
    Real* out = jacobians.data() + j;
    // Entries 0-2 hold the linear direction and 3-5 the angular direction scaled by S. Entries 6-8
    // hold the linear direction times the per-axis inverse mass, and 9-11 repeat 3-5.
    for (int k = 0; k < 3; ++k) {
        out[k] = linear[k];
        out[3 + k] = scaled_angular[k];
        out[6 + k] = inv_mass_linear[k];
        out[9 + k] = scaled_angular[k];
    }
    j += kRigidSegmentLength;
}

}  // namespace corvane::dynamics

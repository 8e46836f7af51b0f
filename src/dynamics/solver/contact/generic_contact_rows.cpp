/*
 * Carries one side of a generic contact row through one warmstart or solve call. A link side steps
 * its run of generalised velocities in place through the Jacobian segments, while an ordinary body
 * side works on a lane copy of its solver velocity that `commit` writes back.
 */
#include "dynamics/solver/contact/generic_contact_rows.hpp"

namespace corvane::dynamics {

GenericContactSide GenericContactSide::rigid(std::span<SolverVelocity> velocities, std::size_t index,
                                             const LaneVector3<float>& inv_mass, float sign) {
    GenericContactSide side(GenericRun({}, 0, 0));
    // A non-null pointer marks the side as rigid; `along`, `apply` and `commit` all branch on it,
    // and the empty run is then never touched.
    side.rigid_ = &at(velocities, index);
    side.velocity_ = gather_velocity(velocities, index);
    side.inv_mass_ = inv_mass;
    side.sign_ = sign;
    return side;
}

GenericContactSide GenericContactSide::generic(std::span<Real> generic_velocities, std::size_t start, std::size_t n) {
    return GenericContactSide(GenericRun(generic_velocities, start, n));
}

Real GenericContactSide::along(const std::vector<Real>& jacobians, std::size_t j, const LaneVector3<float>& dir,
                               const LaneVector3<float>& angular) const {
    if (!rigid_) return run_.along(jacobians, j);
    // Body 2 has sign -1, so its linear term is taken along -dir; the angular term arrives already
    // scaled for this side and takes no sign.
    return dot(dir, velocity_.linear) * sign_ + dot(angular, velocity_.angular);
}

void GenericContactSide::apply(const std::vector<Real>& jacobians, std::size_t j, const LaneVector3<float>& dir,
                               const LaneVector3<float>& angular, Real delta) {
    if (!rigid_) {
        run_.apply(jacobians, j, delta);
        return;
    }
    const LaneVector3<float> dp = dir * delta;
    if (sign_ > 0) {
        velocity_.linear += component_mul(inv_mass_, dp);
    } else {
        velocity_.linear -= component_mul(inv_mass_, dp);
    }
    velocity_.angular += angular * delta;
}

void GenericContactSide::commit() {
    if (rigid_) {
        // Without this call the row steps stay in the lane copy; a link side needs nothing here.
        rigid_->linear = from_lanes(velocity_.linear);
        rigid_->angular = from_lanes(velocity_.angular);
    }
}

}  // namespace corvane::dynamics

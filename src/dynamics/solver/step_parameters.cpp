#include "dynamics/solver/step_parameters.hpp"

namespace corvane::dynamics {
namespace {

// The softness of a spring row relative to the rigid row, g^2 / ((g + 1) 4 zeta^2)
// with g = 1/x - 1 and x = dt * bias rate; x must not be 0.
Real relative_softness(Real x, Real damping_ratio) {
    const Real g = Real(1) / x - Real(1);
    return g * g / ((g + Real(1)) * Real(4) * (damping_ratio * damping_ratio));
}

}  // namespace

Real StepParameters::inv_dt() const { return dt == 0 ? Real(0) : Real(1) / dt; }

Real StepParameters::contact_bias_rate() const {
    const Real w = kTwoPi * contact_natural_frequency;
    return w / (dt * w + Real(2) * contact_damping_ratio);
}

Real StepParameters::contact_softness_factor() const {
    const Real x = dt * contact_bias_rate();
    return x == 0 ? Real(0) : Real(1) / (Real(1) + relative_softness(x, contact_damping_ratio));
}

Real StepParameters::joint_bias_rate() const {
    const Real w = kTwoPi * joint_natural_frequency;
    return w / (Real(2) * joint_damping_ratio + dt * w);
}

Real StepParameters::joint_softness() const {
    const Real x = dt * joint_bias_rate();
    return x == 0 ? Real(0) : relative_softness(x, joint_damping_ratio);
}

Real StepParameters::contact_bias_floor() const {
    return max_bias_velocity == kMaxReal ? -kMaxReal : -(max_bias_velocity * length_unit);
}

}  // namespace corvane::dynamics

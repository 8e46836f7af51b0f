#pragma once
// One classic RK4 step of a climber on a rope that pulls only while taut.
// The force curves of the linear and the calibrated nonlinear rope share it,
// so both keep the same operation order to the last bit.
#include "math/bounds.hpp"

namespace corvane::mechanics {

// Advances extension x (m, positive downward) and speed v (m/s) by dt, with
// accel(x, v) the acceleration; the rope cannot be compressed (x >= 0 after).
template <class Accel>
inline void rk4_catch_step(double& x, double& v, double dt, Accel&& accel) {
    const double h = 0.5 * dt;
    const double a1 = accel(x, v);
    const double v2 = v + h * a1;
    const double a2 = accel(x + h * v, v2);
    const double v3 = v + h * a2;
    const double a3 = accel(x + h * v2, v3);
    const double v4 = v + dt * a3;
    const double a4 = accel(x + dt * v3, v4);
    const double nx = x + (v + 2.0 * v2 + 2.0 * v3 + v4) * dt / 6.0;
    v = v + (a1 + 2.0 * a2 + 2.0 * a3 + a4) * dt / 6.0;
    x = floored_at(nx, 0.0);
}

}  // namespace corvane::mechanics

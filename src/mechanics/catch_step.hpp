#pragma once
// One classic RK4 step of a climber on a rope that pulls only while taut.
// The force curves of the linear and the calibrated nonlinear rope share it,
// so both keep the same operation order to the last bit.
#include "math/bounds.hpp"
#include "math/double_lanes.hpp"

namespace corvane::mechanics {

// Advances extension x (m, positive downward) and speed v (m/s) by dt, with
// accel(x, v) the acceleration; the rope cannot be compressed (x >= 0 after).
// T is double, or DoubleLanes for several catches stepped side by side.
template <class T, class Accel>
inline void rk4_catch_step(T& x, T& v, const T& dt, Accel&& accel) {
    const T h = 0.5 * dt;
    const T a1 = accel(x, v);
    const T v2 = v + h * a1;
    const T a2 = accel(x + h * v, v2);
    const T v3 = v + h * a2;
    const T a3 = accel(x + h * v2, v3);
    const T v4 = v + dt * a3;
    const T a4 = accel(x + dt * v3, v4);
    const T nx = x + (v + 2.0 * v2 + 2.0 * v3 + v4) * dt / 6.0;
    v = v + (a1 + 2.0 * a2 + 2.0 * a3 + a4) * dt / 6.0;
    x = floored_at(nx, T(0.0));
}

}  // namespace corvane::mechanics

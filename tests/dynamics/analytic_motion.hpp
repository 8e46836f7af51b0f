#pragma once
// The analytic answers the engine's physics tests measure against: free fall
// and linear damping as the step integrates them, and a physical pendulum's
// period. In double precision, so that the engine's f32 result is compared
// with the exact value of the same recurrence or formula.
#include <cmath>

namespace corvane::dynamics::test {

// m/s2.
inline constexpr double kStandardGravity = 9.81;

// A body's velocity along gravity after `steps` steps of dt from v0 under the
// acceleration g with linear damping c (1/s): within a step the substeps add
// g dt in all, then the write-back divides by 1 + c dt once, so each step is
// v <- (v + g dt) / (1 + c dt).
inline double damped_step_velocity(double v0, double g, double c, double dt, int steps) {
    double v = v0;
    for (int i = 0; i < steps; ++i) v = (v + g * dt) / (1 + c * dt);
    return v;
}

// How far a body falls from rest in time t (s) under g when each substep of
// length h moves with its velocity after the increment: g t^2 / 2 + g t h / 2,
// h / 2 seconds ahead of the exact parabola.
inline double substepped_free_fall_drop(double g, double t, double h) { return g * t * t / 2 + g * t * h / 2; }

// The period (s) of a physical pendulum of moment of inertia I about its
// pivot, mass m, centre of mass L below the pivot and amplitude theta0 (rad):
// 4 sqrt(I / (m g L)) K(sin(theta0 / 2)), K the complete elliptic integral
// of the first kind.
inline double physical_pendulum_period(double inertia_about_pivot, double mass, double pivot_to_com,
                                       double amplitude, double g = kStandardGravity) {
    return 4 * std::sqrt(inertia_about_pivot / (mass * g * pivot_to_com)) * std::comp_ellint_1(std::sin(amplitude / 2));
}

}  // namespace corvane::dynamics::test

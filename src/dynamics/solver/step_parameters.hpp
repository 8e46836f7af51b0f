#pragma once
// The time step and the solver settings every stage of the physics step reads.
// Inside an island each operation gets a copy whose `dt` is the substep time;
// the derived rates below are computed from the copy they are asked on.
#include "math/real.hpp"

#include <cstdint>

namespace corvane::dynamics {

// Defaults are the engine's; the fall-simulation world sets its own passes,
// substep count and joint spring frequency.
struct StepParameters {
    // Substeps per step for every island (plus the island's additional count).
    std::uint64_t substep_count = 4;
    // Friction-only contact passes added to an island's last substep.
    std::uint64_t extra_friction_passes = 0;
    // Projected Gauss-Seidel passes per substep.
    std::uint64_t gauss_seidel_passes = 1;
    // Bias-free passes per substep after integration; 0 also drops the
    // closing friction pass.
    std::uint64_t stabilization_passes = 2;
    // Smallest island the island manager builds.
    std::uint64_t min_island_size = 128;
    // Upper bound of CCD substeps per step; 0 turns CCD off.
    std::uint64_t max_ccd_substeps = 1;
    // Length of the step, s.
    Real dt = 1.0f / 240.0f;
    // A CCD substep remainder at or below this (s) joins the current substep.
    Real min_ccd_dt = 0.00016666668f;
    // Damping ratio of the contact spring.
    Real contact_damping_ratio = 5.0f;
    // Natural frequency of the contact spring, Hz.
    Real contact_natural_frequency = 30.0f;
    // Natural frequency of joint limit and lock springs, Hz.
    Real joint_natural_frequency = 1.0e6f;
    // Damping ratio of joint springs.
    Real joint_damping_ratio = 1.0f;
    // Scale of the contact impulses carried into the next substep; 0 skips
    // warm starting.
    Real warm_start_factor = 1.0f;
    // Scale of the three distance-like fields below, m.
    Real length_unit = 1.0f;
    // Penetration the contact bias leaves uncorrected (times `length_unit`).
    Real allowed_penetration = 0.001f;
    // Bound of the contact bias velocity (times `length_unit`); the largest
    // finite value means unbounded.
    Real max_bias_velocity = 10.0f;
    // Contact prediction distance (times `length_unit`), also the broad
    // phase's box loosening.
    Real prediction_distance = 0.002f;

    // 1 / dt, or 0 when dt is 0.
    Real inv_dt() const;

    // The contact spring's error-reduction rate, 1/s:
    // w / (dt w + 2 zeta), w = 2 pi f.
    Real contact_bias_rate() const;

    // The fraction of the rigid normal impulse a soft contact applies:
    // with x = dt * bias rate and g = 1/x - 1, 1 / (1 + g^2 / ((g + 1) 4 zeta^2));
    // 0 when x is 0.
    Real contact_softness_factor() const;

    // The joint springs' error-reduction rate, 1/s: w / (2 zeta + dt w).
    Real joint_bias_rate() const;

    // Softness of joint rows relative to their inverse effective mass:
    // g^2 / ((g + 1) 4 zeta^2) with g as for contacts; 0 when x is 0.
    Real joint_softness() const;

    // Most negative contact bias velocity, m/s: -max_bias_velocity * length_unit,
    // or -F32_MAX when the bias is unbounded.
    Real contact_bias_floor() const;

    // Penetration left to the contact bias, m.
    Real allowed_error() const { return allowed_penetration * length_unit; }

    // The prediction distance in metres.
    Real scaled_prediction_distance() const { return prediction_distance * length_unit; }
};

}  // namespace corvane::dynamics

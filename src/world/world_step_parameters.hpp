#pragma once
// The step and solver settings of a fall-simulation world.
#include "math/real.hpp"

#include <cstdint>

namespace corvane::world {

// The solver's settings record, field for field; it moves to the solver when
// the physics step arrives, and the world keeps only the values below.
struct StepParameters {
    std::uint64_t substep_count = 0;
    std::uint64_t extra_friction_passes = 0;
    std::uint64_t gauss_seidel_passes = 0;
    std::uint64_t stabilization_passes = 0;
    std::uint64_t min_island_size = 0;
    std::uint64_t max_ccd_substeps = 0;
    Real dt = 0;
    Real min_ccd_dt = 0;
    Real contact_damping_ratio = 0;
    Real contact_natural_frequency = 0;
    Real joint_natural_frequency = 0;
    Real joint_damping_ratio = 0;
    Real warm_start_factor = 0;
    Real length_unit = 0;
    Real allowed_penetration = 0;
    Real max_bias_velocity = 0;
    Real prediction_distance = 0;
};

// Every world starts with these; each step then stores its own dt.
inline StepParameters world_step_parameters() {
    StepParameters p;
    p.substep_count = 4;
    p.extra_friction_passes = 0;
    p.gauss_seidel_passes = 1;
    p.stabilization_passes = 2;
    p.min_island_size = 128;
    p.max_ccd_substeps = 1;
    // 1/240 s in single precision (0.0041666669).
    p.dt = 1.0f / 240.0f;
    // One unit in the last place above the single nearest to 1/6000 s.
    p.min_ccd_dt = 0.00016666668f;
    p.contact_damping_ratio = 5.0f;
    // Hz.
    p.contact_natural_frequency = 30.0f;
    // Hz: joints are held practically rigid.
    p.joint_natural_frequency = 1.0e6f;
    p.joint_damping_ratio = 1.0f;
    p.warm_start_factor = 1.0f;
    // m.
    p.length_unit = 1.0f;
    // m.
    p.allowed_penetration = 0.001f;
    // m/s.
    p.max_bias_velocity = 10.0f;
    // m.
    p.prediction_distance = 0.002f;
    return p;
}

}  // namespace corvane::world

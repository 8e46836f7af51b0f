#pragma once
// Peak forces and force curves of many falls at once, spread over a worker
// pool. Every result slot is computed from the shared read-only inputs alone,
// so the results equal a sequential loop for any number of threads. Each job
// computes several items side by side, each with the one-item arithmetic.
//
// A result size that cannot exist (its byte count overflows or exceeds what
// one allocation can hold) is refused with std::bad_alloc before anything is
// allocated.
#include <cstdint>
#include <vector>

#include "mechanics/force_curve_batch.hpp"
#include "mechanics/formula_result.hpp"
#include "mechanics/sample_list.hpp"
#include "mechanics/worker_pool.hpp"

namespace corvane::mechanics {

// One peak force (kN) per fall factor, in order.
SampleList batch_sweep_fall_factors(WorkerPool& pool, double mass_kg, const std::vector<double>& ff_values,
                                    double stiffness_kn, double belay_friction);

// Peak force (kN) of one fall over `steps` evenly spaced rope-out lengths from
// min to max (one step: the middle). Rejects steps = 0 with "steps must be > 0",
// then a non-positive length with "rope_out values must be > 0".
FormulaResult<SampleList> batch_sweep_rope_out(WorkerPool& pool, double mass_kg, double fall_distance_m,
                                               double rope_out_min_m, double rope_out_max_m, std::uint64_t steps,
                                               double stiffness_kn, double belay_friction);

// A lead fall from each of `steps` evenly spaced climber heights above the
// last piece: height, fall distance and peak force per step, flat in step
// order. Rejects steps = 0 with "steps must be > 0".
FormulaResult<SampleList> sweep_climber_height(WorkerPool& pool, double mass_kg, double belay_height_m,
                                               double last_pro_height_m, double height_min_m, double height_max_m,
                                               std::uint64_t steps, double stiffness_kn, double belay_friction);

// One force curve (kN per timestep) per parameter set, in order.
std::vector<SampleList> parallel_force_curves(WorkerPool& pool, const std::vector<ForceCurveParams>& params);

}  // namespace corvane::mechanics

#include "mechanics/sweeps.hpp"

#include <cstddef>
#include <limits>
#include <new>

#include "math/bounds.hpp"
#include "mechanics/fall.hpp"

namespace corvane::mechanics {

namespace {

// A vector of count * per_item elements of T, sized before any job runs. The
// count comes from the caller; a size whose bytes cannot be addressed is
// refused here, before the allocation is attempted.
template <class T>
std::vector<T> result_slots(std::uint64_t count, std::uint64_t per_item = 1) {
    constexpr std::uint64_t max_elements =
        static_cast<std::uint64_t>(std::numeric_limits<std::ptrdiff_t>::max()) / sizeof(T);
    if (count > max_elements / per_item) throw std::bad_alloc();
    return std::vector<T>(static_cast<std::size_t>(count * per_item));
}

// Position of sample i of `steps` across a range: ends included, or the
// middle when there is a single step.
double sweep_fraction(std::uint64_t i, std::uint64_t steps) {
    return steps < 2 ? 0.5 : static_cast<double>(i) / static_cast<double>(steps - 1);
}

}  // namespace

std::vector<double> batch_sweep_fall_factors(WorkerPool& pool, double mass_kg, const std::vector<double>& ff_values,
                                             double stiffness_kn, double belay_friction) {
    auto out = result_slots<double>(ff_values.size());
    pool.for_each_index(ff_values.size(), [&](std::size_t i) {
        out[i] = uiaa_peak_force(mass_kg, ff_values[i], stiffness_kn, belay_friction);
    });
    return out;
}

FormulaResult<std::vector<double>> batch_sweep_rope_out(WorkerPool& pool, double mass_kg, double fall_distance_m,
                                                        double rope_out_min_m, double rope_out_max_m,
                                                        std::uint64_t steps, double stiffness_kn,
                                                        double belay_friction) {
    if (steps == 0) return formula_error("steps must be > 0");
    if (rope_out_min_m <= 0.0 || rope_out_max_m <= 0.0) return formula_error("rope_out values must be > 0");
    auto out = result_slots<double>(steps);
    pool.for_each_index(out.size(), [&](std::size_t i) {
        const double rope_out = (rope_out_max_m - rope_out_min_m) * sweep_fraction(i, steps) + rope_out_min_m;
        out[i] = uiaa_peak_force(mass_kg, fall_distance_m / rope_out, stiffness_kn, belay_friction);
    });
    return out;
}

FormulaResult<std::vector<double>> sweep_climber_height(WorkerPool& pool, double mass_kg, double belay_height_m,
                                                        double last_pro_height_m, double height_min_m,
                                                        double height_max_m, std::uint64_t steps,
                                                        double stiffness_kn, double belay_friction) {
    if (steps == 0) return formula_error("steps must be > 0");
    auto out = result_slots<double>(steps, 3);
    // The rope runs from the belay up to the last piece.
    const double rope_out = floored_at(last_pro_height_m - belay_height_m, 0.5);
    pool.for_each_index(static_cast<std::size_t>(steps), [&](std::size_t i) {
        const double height = (height_max_m - height_min_m) * sweep_fraction(i, steps) + height_min_m;
        // Twice the height above the last piece, also when below it at least 1 cm.
        const double fall = floored_at((height - last_pro_height_m) * 2.0, 0.01);
        const double ff = smaller_of(fall / rope_out, 2.0);
        out[3 * i] = height;
        out[3 * i + 1] = fall;
        out[3 * i + 2] = uiaa_peak_force(mass_kg, ff, stiffness_kn, belay_friction);
    });
    return out;
}

std::vector<std::vector<double>> parallel_force_curves(WorkerPool& pool, const std::vector<ForceCurveParams>& params) {
    auto out = result_slots<std::vector<double>>(params.size());
    pool.for_each_index(params.size(), [&](std::size_t i) {
        const ForceCurveParams& p = params[i];
        out[i] = integrate_force_curve(p.mass_kg, p.fall_distance_m, p.rope_out_m, p.stiffness_kn, p.damping_ratio,
                                       p.timestep_ms);
    });
    return out;
}

}  // namespace corvane::mechanics

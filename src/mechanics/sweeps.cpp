#include "mechanics/sweeps.hpp"

#include <cstddef>
#include <limits>
#include <new>

#include "math/bounds.hpp"
#include "math/double_lanes.hpp"
#include "mechanics/fall.hpp"

namespace corvane::mechanics {

namespace {

// Room for count * per_item values, sized before any job runs; every place is
// written by exactly one job. The count comes from the caller: a size whose
// bytes cannot be addressed is refused before the allocation is attempted.
SampleList result_values(std::uint64_t count, std::uint64_t per_item = 1) {
    constexpr std::uint64_t max_values =
        static_cast<std::uint64_t>(std::numeric_limits<std::ptrdiff_t>::max()) / sizeof(double);
    if (count > max_values / per_item) throw std::bad_alloc();
    const std::size_t n = static_cast<std::size_t>(count * per_item);
    SampleList out(n);
    out.extend(n);
    return out;
}

// Closed-form items are computed this many side by side, each lane the
// scalar formula's arithmetic: the square roots and divisions of neighbouring
// items then overlap instead of waiting on one another.
constexpr std::size_t kSideBySideItems = 16;
using ItemLanes = DoubleLanes<kSideBySideItems>;

// Items per pool index.
constexpr std::uint64_t kChunkItems = 1024;

// Runs block(first, count) over [0, n) in blocks of kSideBySideItems indices
// (count of them, fewer in the last block), chunks of blocks spread over the
// pool.
template <class Block>
void for_each_block(WorkerPool& pool, std::uint64_t n, Block&& block) {
    pool.for_each_index(static_cast<std::size_t>((n + kChunkItems - 1) / kChunkItems), [&](std::size_t c) {
        const std::uint64_t end = smaller_of(n, (static_cast<std::uint64_t>(c) + 1) * kChunkItems);
        for (std::uint64_t first = static_cast<std::uint64_t>(c) * kChunkItems; first < end; first += kSideBySideItems)
            block(first, static_cast<std::size_t>(smaller_of<std::uint64_t>(kSideBySideItems, end - first)));
    });
}

// The indices first, first + 1, ... as doubles, one per lane. Indices of a
// result that could be allocated are far below 2^63, where the signed
// conversion (one instruction) gives the same double as the unsigned one.
ItemLanes index_lanes(std::uint64_t first) {
    ItemLanes i;
    for (std::size_t lane = 0; lane < kSideBySideItems; ++lane)
        i.set(lane, static_cast<double>(static_cast<std::int64_t>(first + lane)));
    return i;
}

// Position of sample i of `steps` across a range: ends included, or the
// middle when there is a single step.
ItemLanes sweep_fraction(const ItemLanes& i, std::uint64_t steps) {
    return steps < 2 ? ItemLanes(0.5) : i / static_cast<double>(steps - 1);
}

}  // namespace

SampleList batch_sweep_fall_factors(WorkerPool& pool, double mass_kg, const std::vector<double>& ff_values,
                                    double stiffness_kn, double belay_friction) {
    SampleList out = result_values(ff_values.size());
    const UiaaPeakForce peak_force(mass_kg, stiffness_kn, belay_friction);
    for_each_block(pool, ff_values.size(), [&](std::uint64_t first, std::size_t count) {
        peak_force.at(ItemLanes::load(&ff_values[first], count)).store(out.data() + first, count);
    });
    return out;
}

FormulaResult<SampleList> batch_sweep_rope_out(WorkerPool& pool, double mass_kg, double fall_distance_m,
                                               double rope_out_min_m, double rope_out_max_m, std::uint64_t steps,
                                               double stiffness_kn, double belay_friction) {
    if (steps == 0) return formula_error("steps must be > 0");
    if (rope_out_min_m <= 0.0 || rope_out_max_m <= 0.0) return formula_error("rope_out values must be > 0");
    SampleList out = result_values(steps);
    const UiaaPeakForce peak_force(mass_kg, stiffness_kn, belay_friction);
    for_each_block(pool, steps, [&](std::uint64_t first, std::size_t count) {
        const ItemLanes rope_out =
            (rope_out_max_m - rope_out_min_m) * sweep_fraction(index_lanes(first), steps) + rope_out_min_m;
        peak_force.at(fall_distance_m / rope_out).store(out.data() + first, count);
    });
    return out;
}

FormulaResult<SampleList> sweep_climber_height(WorkerPool& pool, double mass_kg, double belay_height_m,
                                               double last_pro_height_m, double height_min_m, double height_max_m,
                                               std::uint64_t steps, double stiffness_kn, double belay_friction) {
    if (steps == 0) return formula_error("steps must be > 0");
    SampleList out = result_values(steps, 3);
    // The rope runs from the belay up to the last piece.
    const double rope_out = floored_at(last_pro_height_m - belay_height_m, 0.5);
    const UiaaPeakForce peak_force(mass_kg, stiffness_kn, belay_friction);
    for_each_block(pool, steps, [&](std::uint64_t first, std::size_t count) {
        const ItemLanes height =
            (height_max_m - height_min_m) * sweep_fraction(index_lanes(first), steps) + height_min_m;
        // Twice the height above the last piece, also when below it at least 1 cm.
        const ItemLanes fall = floored_at((height - last_pro_height_m) * 2.0, ItemLanes(0.01));
        const ItemLanes ff = smaller_of(fall / rope_out, ItemLanes(2.0));
        store_triples(height, fall, peak_force.at(ff), out.data() + 3 * first, count);
    });
    return out;
}

std::vector<SampleList> parallel_force_curves(WorkerPool& pool, const std::vector<ForceCurveParams>& params) {
    std::vector<SampleList> out(params.size());
    // One job per thread, each taking curves from the common queue as its
    // catches end; fewer side by side when there are too few curves to give
    // every thread a full set.
    const std::size_t threads = floored_at<std::size_t>(pool.threads(), 1);
    const std::size_t jobs = smaller_of(threads, params.size());
    const std::size_t side_by_side =
        clamped<std::size_t>((params.size() + threads - 1) / threads, 1, kSideBySideCatches);
    CurveQueue queue(params.size());
    pool.for_each_index(jobs, [&](std::size_t) { integrate_force_curves(params, out, queue, side_by_side); });
    if (queue.out_of_memory()) {
        out = {};  // the unfinished curves go before the error needs memory of its own
        throw std::bad_alloc();
    }
    return out;
}

}  // namespace corvane::mechanics

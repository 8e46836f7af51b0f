#pragma once
// Many force curves on one thread. One catch is a chain of RK4 steps, each
// waiting on the last, so a single curve runs at the latency of its divisions
// and leaves most of the processor idle; independent catches stepped side by
// side fill it. Each curve comes out with the bits integrate_force_curve gives
// it alone.
#include <atomic>
#include <cstddef>
#include <optional>
#include <span>

#include "mechanics/sample_list.hpp"

namespace corvane::mechanics {

struct ForceCurveParams {
    double mass_kg;
    double fall_distance_m;
    double rope_out_m;
    double stiffness_kn;
    double damping_ratio;
    double timestep_ms;
};

// How many catches integrate_force_curves steps side by side at most.
inline constexpr std::size_t kSideBySideCatches = 8;

// Hands out the indices 0 .. count - 1, each once, to any number of threads,
// until one of them runs out of memory and gives up: then it hands out no
// more.
class CurveQueue {
public:
    explicit CurveQueue(std::size_t count) : count_(count) {}
    std::optional<std::size_t> take() {
        if (out_of_memory()) return std::nullopt;
        const std::size_t i = next_.fetch_add(1, std::memory_order_relaxed);
        if (i < count_) return i;
        return std::nullopt;
    }
    void give_up() { out_of_memory_.store(true, std::memory_order_relaxed); }
    bool out_of_memory() const { return out_of_memory_.load(std::memory_order_relaxed); }

private:
    std::size_t count_;
    std::atomic<std::size_t> next_{0};
    std::atomic<bool> out_of_memory_{false};
};

// Integrates curves[i] = the force curve of params[i] for every index taken
// from `queue`, up to `side_by_side` (at most kSideBySideCatches) catches at a
// time; a catch that ends hands its place to the next index taken. Several
// threads may run it on one queue and the same spans: each index is taken by
// one of them. Out of memory it throws nothing: it gives the queue up, leaving
// the curves unfinished, and the caller raises std::bad_alloc on its own
// thread. A worker's first exception would need memory for the C++ runtime's
// per-thread state, and when the heap is exhausted the loader ends the
// process instead of reporting it.
void integrate_force_curves(std::span<const ForceCurveParams> params, std::span<SampleList> curves,
                            CurveQueue& queue, std::size_t side_by_side = kSideBySideCatches);

}  // namespace corvane::mechanics

#include "mechanics/force_curve_batch.hpp"

#include <array>
#include <cstdint>
#include <optional>

#include "math/double_lanes.hpp"
#include "mechanics/fall.hpp"

namespace corvane::mechanics {

namespace {

using Lanes = DoubleLanes<kSideBySideCatches>;

// Steps whose samples are gathered before they are stored into the lists:
// storing a column at a time keeps the list bookkeeping out of the steps.
constexpr std::size_t kBlockSteps = 64;

// The catches in flight: lane i steps the curve being written to out_[i], or
// rests (null) when it is not used or no curve is left to start.
class SideBySideCatches {
public:
    SideBySideCatches(std::span<const ForceCurveParams> params, std::span<SampleList> curves, CurveQueue& queue,
                      std::size_t side_by_side)
        : params_(params), curves_(curves), queue_(queue) {
        for (std::size_t lane = 0; lane < kSideBySideCatches; ++lane) {
            if (lane < side_by_side)
                start_next(lane);
            else
                rest(lane);
        }
    }

    void run() {
        std::array<Lanes, kBlockSteps> block;
        while (busy_ != 0 && !queue_.out_of_memory()) {
            // A block ends early when a catch rebounds or a curve would pass
            // its step limit.
            std::uint64_t steps = kBlockSteps;
            for_busy_lanes([&](std::size_t lane) { steps = smaller_of(steps, limit_[lane] - out_[lane]->size()); });
            std::size_t taken = 0;
            std::uint32_t rebounded = 0;
            while (taken < steps && rebounded == 0) {
                catches_.step();
                block[taken++] = catches_.force_n() / 1000.0;
                rebounded = catches_.rebounded().bits() & busy_;
            }
            for_busy_lanes([&](std::size_t lane) {
                SampleList& samples = *out_[lane];
                double* column = samples.try_extend(taken);
                if (!column) return queue_.give_up();
                for (std::size_t i = 0; i < taken; ++i) column[i] = block[i][lane];
                if ((rebounded >> lane & 1u) || samples.size() >= limit_[lane]) start_next(lane);
            });
        }
    }

private:
    template <class F>
    void for_busy_lanes(F&& f) {
        for (std::uint32_t lanes = busy_; lanes != 0; lanes &= lanes - 1) f(static_cast<std::size_t>(__builtin_ctz(lanes)));
    }

    // Starts the next curve in `lane`, writing its first sample the way
    // integrate_force_curve does; with no curve left the lane rests.
    void start_next(std::size_t lane) {
        busy_ &= ~(1u << lane);
        out_[lane] = nullptr;
        while (const std::optional<std::size_t> next = queue_.take()) {
            const ForceCurveParams& p = params_[*next];
            SampleList& samples = curves_[*next];
            const DampedRopeCatch one(p.mass_kg, p.fall_distance_m, p.rope_out_m, p.stiffness_kn, p.damping_ratio,
                                      p.timestep_ms);
            double* first = samples.try_reserve(kFirstCurveRoom) ? samples.try_extend(1) : nullptr;
            if (!first) {
                queue_.give_up();
                break;
            }
            *first = one.force_n() / 1000.0;
            if (one.rebounded() || samples.size() >= one.step_limit) continue;
            place(lane, one);
            out_[lane] = &samples;
            limit_[lane] = one.step_limit;
            busy_ |= 1u << lane;
            return;
        }
        rest(lane);
    }

    // At rest a lane's steps stay exact zeros.
    void rest(std::size_t lane) { place(lane, DampedSpringCatch<double>{0.0, 0.0, 1.0, 0.0, 0.0, 0.0}); }

    void place(std::size_t lane, const DampedSpringCatch<double>& one) {
        catches_.dt.set(lane, one.dt);
        catches_.k.set(lane, one.k);
        catches_.m.set(lane, one.m);
        catches_.c.set(lane, one.c);
        catches_.x.set(lane, one.x);
        catches_.v.set(lane, one.v);
    }

    std::span<const ForceCurveParams> params_;
    std::span<SampleList> curves_;
    CurveQueue& queue_;
    std::uint32_t busy_ = 0;  // bit i: lane i steps a curve
    DampedSpringCatch<Lanes> catches_{};
    std::array<SampleList*, kSideBySideCatches> out_{};
    std::array<std::uint64_t, kSideBySideCatches> limit_{};
};

}  // namespace

void integrate_force_curves(std::span<const ForceCurveParams> params, std::span<SampleList> curves,
                            CurveQueue& queue, std::size_t side_by_side) {
    SideBySideCatches(params, curves, queue, side_by_side).run();
}

}  // namespace corvane::mechanics

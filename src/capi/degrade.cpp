// How a rope ages with the falls it has held: nylon stiffens with use, so the
// same test fall hits harder on an old rope.
#include <cstdint>

#include "capi/boundary.hpp"
#include "corvane.h"
#include "math/bounds.hpp"
#include "mechanics/fall.hpp"

namespace mech = corvane::mechanics;
using corvane::capi::guarded;
using corvane::capi::put;

namespace {

// A rope at its rated number of falls is this much stiffer than a new one.
constexpr double kStiffeningAtRatedFalls = 0.2;
// The rope enters its last stretch of life at this share of the rated falls.
constexpr double kLateLifeShare = 0.8;
// The standard dynamic test fall: 80 kg at fall factor 1.772, no friction.
constexpr double kTestMassKg = 80.0;
constexpr double kTestFallFactor = 1.772;

enum RopeLifeState : int32_t { kServiceable = 0, kLateLife = 1, kRetired = 2 };

}  // namespace

extern "C" void corvane_degrade_rope(double stiffness_kn, int32_t falls_taken, int32_t rated_falls,
                                     double* out_stiffness_kn, double* out_impact_kn, int32_t* out_state) {
    guarded([&] {
        const double taken = falls_taken > 0 ? static_cast<double>(falls_taken) : 0.0;
        const double rated = rated_falls >= 2 ? static_cast<double>(rated_falls) : 1.0;
        const int32_t state = taken >= rated                    ? kRetired
                              : taken >= kLateLifeShare * rated ? kLateLife
                                                                : kServiceable;
        const double aged =
            (corvane::smaller_of(taken / rated, 1.0) * kStiffeningAtRatedFalls + 1.0) * stiffness_kn;
        put(out_stiffness_kn, aged);
        put(out_impact_kn, mech::uiaa_peak_force(kTestMassKg, kTestFallFactor, aged, 0.0));
        put(out_state, state);
    });
}

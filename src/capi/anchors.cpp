// C face of the two-bolt anchor distributions.
#include "capi/boundary.hpp"
#include "corvane.h"
#include "mechanics/anchors.hpp"

namespace mech = corvane::mechanics;
using corvane::capi::guarded;
using corvane::capi::put;

// Runs the mechanics formula inside guarded, so any C++ exception ends the process instead of
// unwinding into the C caller; put skips whichever bolt output pointer is NULL.
extern "C" void corvane_sliding_x_distribution(double load_kn, double angle_deg, double* out_a, double* out_b) {
    guarded([&] {
        const auto [a, b] = mech::sliding_x_distribution(load_kn, angle_deg);
        put(out_a, a);
        put(out_b, b);
    });
}

extern "C" void corvane_quad_distribution(double load_kn, double angle_deg, int32_t extension_limiter, double* out_a,
                                          double* out_b) {
    guarded([&] {
        // Any non-zero extension_limiter, not only 1, becomes true and turns the limiter on.
        const auto [a, b] = mech::quad_anchor_distribution(load_kn, angle_deg, extension_limiter != 0);
        put(out_a, a);
        put(out_b, b);
    });
}

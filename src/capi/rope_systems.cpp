// C face of the rope-system, knot and belay formulas. Codes outside a table
// take a per-function default rather than failing: for a knot in a rope the
// weakest of the table (a clove hitch), for a tied cord the knot a cordelette
// is usually tied with (an overhand on a bight).
#include <cstdint>

#include "capi/boundary.hpp"
#include "corvane.h"
#include "mechanics/name_table.hpp"
#include "mechanics/rope_systems.hpp"

namespace mech = corvane::mechanics;
using corvane::capi::guarded;
using corvane::capi::put;

extern "C" void corvane_twin_rope_forces(double stiffness_a_kn, double stiffness_b_kn, double mass_kg,
                                         double fall_factor, double inter_rope_friction, double* out_a,
                                         double* out_b) {
    guarded([&] {
        const auto [a, b] =
            mech::twin_rope_split(stiffness_a_kn, stiffness_b_kn, mass_kg, fall_factor, inter_rope_friction);
        put(out_a, a);
        put(out_b, b);
    });
}

extern "C" void corvane_half_rope_forces(double stiffness_a_kn, double stiffness_b_kn, double mass_kg,
                                         double fall_factor, int32_t active_rope, double* out_a, double* out_b) {
    guarded([&] {
        const auto active = active_rope == 1 ? mech::Strand::b : mech::Strand::a;
        const auto [a, b] = mech::half_rope_split(stiffness_a_kn, stiffness_b_kn, mass_kg, fall_factor, active);
        put(out_a, a);
        put(out_b, b);
    });
}

extern "C" double corvane_knot_strength_factor(uint32_t knot, double diameter_mm) {
    return guarded([&] {
        return mech::knot_strength_factor(mech::code_or(knot, mech::KnotType::clove_hitch), diameter_mm);
    });
}

extern "C" double corvane_cord_anchor_strength(double cord_mbs_kn, uint32_t knot, int32_t num_strands,
                                               double diameter_mm) {
    return guarded([&] {
        const auto strands = num_strands >= 2 ? static_cast<std::uint32_t>(num_strands) : 1u;
        return mech::cord_anchor_strength_kn(cord_mbs_kn, mech::code_or(knot, mech::KnotType::overhand_on_bight),
                                             strands, diameter_mm);
    });
}

extern "C" double corvane_dynamic_belay_reduction(double climber_kg, double belayer_kg, uint32_t device,
                                                  int32_t belayer_standing, int32_t soft_catch) {
    return guarded([&] {
        return mech::dynamic_belay_factor(climber_kg, belayer_kg, mech::code_or(device, mech::BelayDevice::atc),
                                          belayer_standing != 0, soft_catch != 0);
    });
}

// C face of the wear and risk formulas. The counts are signed here; anything
// below the smallest meaningful count is read as that count.
#include <cstdint>
#include <limits>

#include "capi/boundary.hpp"
#include "corvane.h"
#include "math/bounds.hpp"
#include "mechanics/name_table.hpp"
#include "mechanics/risk.hpp"
#include "mechanics/wear.hpp"

namespace mech = corvane::mechanics;
using corvane::capi::guarded;
using corvane::capi::put;

namespace {

// Negative counts become 0 (for example, -3 → 0), so the cast never wraps a negative into a huge
// unsigned count.
std::uint32_t at_least_zero(std::int32_t count) { return count > 0 ? static_cast<std::uint32_t>(count) : 0u; }

}  // namespace

extern "C" double corvane_abrasion_increment(uint32_t rock, double contact_force_kn, double contact_duration_s,
                                             double rope_velocity_mps) {
    return guarded([&] {
        // A rock code outside the table falls back to granite.
        return mech::abrasion_increment(mech::code_or(rock, mech::RockType::granite), contact_force_kn,
                                        contact_duration_s, rope_velocity_mps);
    });
}

extern "C" double corvane_accumulate_sheath_wear(double current_score, double increment, double sheath_pct,
                                                 int32_t* out_state, int32_t* out_retire) {
    return guarded([&] {
        const mech::SheathCondition sheath = mech::accumulate_sheath_wear(current_score, increment, sheath_pct);
        // The state is taken from the accumulated score alone, not from `sheath_pct`.
        put(out_state, static_cast<int32_t>(mech::sheath_state(sheath.abrasion_score)));
        // The retire flag is written as exactly 1 or 0; the new score itself is the return value.
        put(out_retire, sheath.needs_retirement ? 1 : 0);
        return sheath.abrasion_score;
    });
}

extern "C" void corvane_fall_probability(double route_grade, double climber_grade, uint32_t style, int32_t attempts,
                                         double* out_p, double* out_expected_falls) {
    guarded([&] {
        const double p =
            mech::fall_probability(route_grade, climber_grade, mech::code_or(style, mech::ClimbingStyle::sport));
        put(out_p, p);
        // Expected falls are p times the attempts: p 0.25 over 8 attempts gives 2.0, and negative
        // attempts give 0.
        put(out_expected_falls, p * static_cast<double>(at_least_zero(attempts)));
    });
}

extern "C" void corvane_cumulative_risk(double fall_probability, int32_t num_attempts, double peak_force_kn,
                                        int32_t rope_rated_falls, int32_t falls_taken_so_far,
                                        double* out_expected_falls, double* out_expected_force_kn,
                                        double* out_life_used_pct, int32_t* out_climbs_remaining) {
    guarded([&] {
        // Rated falls below 2, including 0 and negatives, are read as 1: for example, -5 → 1.
        const auto rated = rope_rated_falls >= 2 ? static_cast<std::uint32_t>(rope_rated_falls) : 1u;
        const mech::CumulativeRisk risk = mech::project_cumulative_risk(
            fall_probability, at_least_zero(num_attempts), peak_force_kn, rated, at_least_zero(falls_taken_so_far));
        // The remaining-climbs count is unsigned; capping it at INT32_MAX keeps the narrowing cast
        // from turning it negative. For example, 3,000,000,000 becomes 2,147,483,647.
        constexpr std::uint32_t kMaxRemaining = std::numeric_limits<int32_t>::max();
        put(out_expected_falls, risk.expected_falls);
        put(out_expected_force_kn, risk.expected_total_force_kn);
        put(out_life_used_pct, risk.rope_life_consumed_pct);
        put(out_climbs_remaining,
            static_cast<int32_t>(corvane::capped_at(risk.retirement_climbs_remaining, kMaxRemaining)));
    });
}

#pragma once
// Abrasion of a rope over rock and the running sheath-wear score it adds up to.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "mechanics/formula_result.hpp"

namespace corvane::mechanics {

enum class RockType : std::uint32_t {
    granite = 0,
    limestone = 1,
    sandstone = 2,
    basalt = 3,
    ice = 4,
    unknown = 5,
};

// 0.0023 times each rock's relative hardness (0.85, 0.5, 1, 0.65, 0.1), as
// the double products.
inline constexpr std::array<double, 5> rock_abrasion_table = {0.0023 * 0.85, 0.0023 * 0.5, 0.0023 * 1.0,
                                                              0.0023 * 0.65, 0.0023 * 0.1};

// RockType::unknown when no name matches.
RockType parse_rock_type(std::string_view text);
// The same, or "unknown rock type: {text}".
FormulaResult<RockType> rock_type_or_error(std::string_view text);

// Wear score in [0, 1] that one rope-over-rock contact adds:
// force^1.3 x rock factor x (duration x speed), negatives counting as 0.
double abrasion_increment(RockType rock, double contact_force_kn, double contact_duration_s,
                          double rope_velocity_mps);
FormulaResult<double> abrasion_increment(std::string_view rock_type, double contact_force_kn,
                                         double contact_duration_s, double rope_velocity_mps);

// Visual state of a sheath by its wear score; a rope is retired exactly in
// state critical (also when the score is NaN).
enum class SheathState : std::uint32_t { fresh = 0, good = 1, worn = 2, critical = 3 };
inline constexpr double kRetirementScore = 0.85;
SheathState sheath_state(double score);
// "NEW", "GOOD", "WORN" or "CRITICAL".
std::string_view sheath_state_name(SheathState state);

struct SheathCondition {
    double abrasion_score;                    // new wear score, 0 to 1
    std::uint64_t estimated_falls_remaining;  // further increments of this size before retirement
    std::string visual_rating;                // sheath_state_name of the score
    bool needs_retirement;
};

// Folds an increment into the score. A sheath thinner than the 37 % reference
// wears faster (the increment counts between 0.65 and 1.85-fold). A zero
// increment leaves a serviceable rope unlimited falls (4294967295) and a rope
// due for retirement none.
SheathCondition accumulate_sheath_wear(double current_score, double increment, double sheath_pct);

}  // namespace corvane::mechanics

/*
 * Resolves rock names to RockType, computes the wear that one rope-over-rock contact adds, and
 * folds such increments into a sheath score that maps to a visual state and a count of falls left.
 * The string overload of abrasion_increment resolves the name first and passes on its error, then
 * defers to the numeric overload. accumulate_sheath_wear scales the increment by sheath thickness,
 * classifies the new score with sheath_state and names it with sheath_state_name.
 */
#include "mechanics/wear.hpp"

#include <cmath>

#include "math/bounds.hpp"
#include "mechanics/name_table.hpp"
#include "mechanics/whole_count.hpp"
#include "platform/failure.hpp"

namespace corvane::mechanics {

namespace {

// Names accepted by parse_rock_type; each RockType value also indexes rock_abrasion_table.
constexpr std::array<NameEntry<RockType>, 5> kRockNames = {{
    {"granite", RockType::granite},
    {"limestone", RockType::limestone},
    {"sandstone", RockType::sandstone},
    {"basalt", RockType::basalt},
    {"ice", RockType::ice},
}};

// Sheath share (percent) whose wear rate is the reference.
constexpr double kReferenceSheathPct = 37.0;

}  // namespace

RockType parse_rock_type(std::string_view text) { return parse_name(text, kRockNames); }

FormulaResult<RockType> rock_type_or_error(std::string_view text) {
    const RockType rock = parse_rock_type(text);
    if (rock == RockType::unknown) return formula_error("unknown rock type: " + std::string(text));
    return rock;
}

double abrasion_increment(RockType rock, double contact_force_kn, double contact_duration_s,
                          double rope_velocity_mps) {
    // Load grows faster than linearly; e.g. 2 kN gives 2^1.3 ≈ 2.46.
    const double load = std::pow(larger_of(contact_force_kn, 0.0), 1.3);
    const double sliding = larger_of(contact_duration_s, 0.0) * larger_of(rope_velocity_mps, 0.0);
    // E.g. granite (0.001955), 2 kN, 1 s at 0.5 m/s: 2.46·0.001955·0.5 ≈ 0.0024; any result is
    // held within [0, 1].
    return clamped(load * at(rock_abrasion_table, static_cast<std::size_t>(rock)) * sliding, 0.0, 1.0);
}

FormulaResult<double> abrasion_increment(std::string_view rock_type, double contact_force_kn,
                                         double contact_duration_s, double rope_velocity_mps) {
    auto rock = rock_type_or_error(rock_type);
    if (!rock) return rock.error();
    return abrasion_increment(rock.value(), contact_force_kn, contact_duration_s, rope_velocity_mps);
}

// Bands are fresh below 0.05, good below 0.45 and worn below 0.85; a NaN fails every comparison
// and falls through to critical.
SheathState sheath_state(double score) {
    if (score < 0.05) return SheathState::fresh;
    if (score < 0.45) return SheathState::good;
    if (score < kRetirementScore) return SheathState::worn;
    return SheathState::critical;
}

std::string_view sheath_state_name(SheathState state) {
    static constexpr std::array<std::string_view, 4> kNames = {"NEW", "GOOD", "WORN", "CRITICAL"};
    return at(kNames, static_cast<std::size_t>(state));
}

SheathCondition accumulate_sheath_wear(double current_score, double increment, double sheath_pct) {
    const double score = clamped(current_score, 0.0, 1.0);
    // A sheath share below 20 % counts as 20 %.
    const double sheath = floored_at(sheath_pct, 20.0);
    // Thinner sheaths scale wear up; e.g. 30 % gives 37/30 ≈ 1.23, 20 % gives 1.85, and anything
    // above 55 % is fixed at 37/55 ≈ 0.67.
    const double wear_factor =
        clamped(sheath > 55.0 ? kReferenceSheathPct / 55.0 : kReferenceSheathPct / sheath, 0.65, 1.85);
    const double effective = smaller_of(larger_of(increment, 0.0) * wear_factor, 1.0);
    const double new_score = smaller_of(score + effective, 1.0);
    const SheathState state = sheath_state(new_score);
    const bool retire = state == SheathState::critical;

    // A rope due for retirement has no falls left, whatever the increment; a
    // serviceable one is below the threshold, so the margin is positive.
    std::uint64_t remaining = 0;
    if (!retire) {
        // E.g. new score 0.5 with effective 0.05: 0.35/0.05 = 7 falls; the 1e-9 keeps a quotient
        // rounded just below 7 from flooring to 6, and a near-zero increment means no limit.
        remaining = effective <= 1e-9 ? 4294967295u : whole_count((kRetirementScore - new_score) / effective + 1e-9);
    }
    return SheathCondition{new_score, remaining, std::string(sheath_state_name(state)), retire};
}

}  // namespace corvane::mechanics

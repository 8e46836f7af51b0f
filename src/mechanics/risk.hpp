#pragma once
// How often a climber falls and how much rope life the falls use up.
// Grades are decimal numbers (higher is harder), forces kN, percentages 0-100.
#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <tuple>

#include "mechanics/formula_result.hpp"

namespace corvane::mechanics {

enum class ClimbingStyle : std::uint32_t { sport = 0, trad = 1, boulder = 2, unknown = 3 };

// Added to the logit of the fall probability, by code.
inline constexpr std::array<double, 3> style_offset_table = {0.0, -0.72, 0.6};

// ClimbingStyle::unknown when no name matches.
ClimbingStyle parse_climbing_style(std::string_view text);
// The same, or "unknown style: {text}".
FormulaResult<ClimbingStyle> climbing_style_or_error(std::string_view text);

// Probability in [0.01, 0.95] of falling on one attempt: a logistic curve of
// three times the grade gap, shifted by the style.
double fall_probability(double route_grade_numeric, double climber_grade_numeric, ClimbingStyle style);
FormulaResult<double> fall_probability(double route_grade_numeric, double climber_grade_numeric,
                                       std::string_view style);

// Rated falls that one fall at peak_force_kn counts for: F / 7 kN within [0.05, 2].
double fall_severity(double peak_force_kn);

struct CumulativeRisk {
    double expected_falls;
    double expected_total_force_kn;
    double rope_life_consumed_pct;              // at most 100
    std::uint32_t retirement_climbs_remaining;  // further series of attempts the rope allows
};

// num_attempts attempts at fall_probability each, on a rope rated for
// rope_rated_falls (0 counts as 1) that has held falls_taken_so_far.
CumulativeRisk project_cumulative_risk(double fall_probability, std::uint32_t num_attempts, double peak_force_kn,
                                       std::uint32_t rope_rated_falls, std::uint32_t falls_taken_so_far);

struct DailyExposureReport {
    double total_expected_falls;
    double total_expected_force_kn;
    double rope_life_consumed_pct;      // at most 100
    std::int32_t critical_pitch_index;  // first pitch at which the rope reaches its rated falls, else -1
    bool retirement_projected;
};

// A pitch: (fall probability per attempt, attempts).
using Pitch = std::tuple<double, std::uint32_t>;

DailyExposureReport daily_exposure(std::span<const Pitch> pitches, double peak_force_kn,
                                   std::uint32_t rope_rated_falls, std::uint32_t falls_taken_so_far);

}  // namespace corvane::mechanics

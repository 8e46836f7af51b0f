/*
 * Turns the grade gap between route and climber into a per-attempt fall probability, then counts
 * how much rated rope life the expected falls use. A style name maps through kStyleNames to a
 * ClimbingStyle code, and that code's table offset shifts the logistic curve. Both rope-life
 * projections weigh each expected fall by fall_severity of one peak force and divide by the rated
 * falls.
 */
#include "mechanics/risk.hpp"

#include <cmath>
#include <string>

#include "math/bounds.hpp"
#include "mechanics/name_table.hpp"
#include "mechanics/whole_count.hpp"
#include "platform/failure.hpp"

namespace corvane::mechanics {

namespace {

constexpr std::array<NameEntry<ClimbingStyle>, 3> kStyleNames = {{
    {"sport", ClimbingStyle::sport},
    {"trad", ClimbingStyle::trad},
    {"boulder", ClimbingStyle::boulder},
}};

// A rating of 0 counts as 1, so every division by the rating stays finite.
double rated_falls_at_least_one(std::uint32_t rope_rated_falls) {
    return rope_rated_falls == 0 ? 1.0 : static_cast<double>(rope_rated_falls);
}

}  // namespace

ClimbingStyle parse_climbing_style(std::string_view text) { return parse_name(text, kStyleNames); }

FormulaResult<ClimbingStyle> climbing_style_or_error(std::string_view text) {
    const ClimbingStyle style = parse_climbing_style(text);
    if (style == ClimbingStyle::unknown) return formula_error("unknown style: " + std::string(text));
    return style;
}

double fall_probability(double route_grade_numeric, double climber_grade_numeric, ClimbingStyle style) {
    // Example: route 7.0, climber 6.5 and sport give x = 1.5, a probability near 0.82; trad lowers
    // x to 0.78, about 0.69.
    const double x =
        (route_grade_numeric - climber_grade_numeric) * 3.0 + at(style_offset_table, static_cast<std::size_t>(style));
    // A gap of three grades gives x = 9 and a raw value near 1, which is held to 0.95.
    return clamped(1.0 / (std::exp(-x) + 1.0), 0.01, 0.95);
}

FormulaResult<double> fall_probability(double route_grade_numeric, double climber_grade_numeric,
                                       std::string_view style) {
    auto code = climbing_style_or_error(style);
    if (!code) return code.error();
    return fall_probability(route_grade_numeric, climber_grade_numeric, code.value());
}

// A 14 kN fall counts as 2 rated falls and a 3.5 kN one as 0.5; anything below 0.35 kN, negative
// included, still counts 0.05.
double fall_severity(double peak_force_kn) { return clamped(peak_force_kn / 7.0, 0.05, 2.0); }

CumulativeRisk project_cumulative_risk(double fall_probability, std::uint32_t num_attempts, double peak_force_kn,
                                       std::uint32_t rope_rated_falls, std::uint32_t falls_taken_so_far) {
    const double rated = rated_falls_at_least_one(rope_rated_falls);
    const double taken = static_cast<double>(falls_taken_so_far);
    const double expected = clamped(fall_probability, 0.0, 1.0) * static_cast<double>(num_attempts);
    const double total_force = larger_of(peak_force_kn, 0.0) * expected;
    const double equivalents = fall_severity(peak_force_kn) * expected;
    // Example: 10 attempts at 0.5 and 7 kN expect 5 falls worth 5 rated falls; with 2 taken on a
    // rope rated 5 that is 140 %, held to 100.
    const double life_pct = smaller_of((taken + equivalents) / rated * 100.0, 100.0);
    // The 1e-9 floor keeps this finite when no falls are expected; rated 20, taken 2 and 5
    // equivalents per series give 3.6 series.
    const double series_left = larger_of(rated - (taken + equivalents), 0.0) / larger_of(equivalents, 1e-9);
    return CumulativeRisk{expected, total_force, life_pct, whole_count(series_left)};
}

DailyExposureReport daily_exposure(std::span<const Pitch> pitches, double peak_force_kn,
                                   std::uint32_t rope_rated_falls, std::uint32_t falls_taken_so_far) {
    const double rated = rated_falls_at_least_one(rope_rated_falls);
    const double severity = fall_severity(peak_force_kn);
    double used = static_cast<double>(falls_taken_so_far);
    double expected = 0.0;
    std::int32_t critical = -1;
    for (std::size_t k = 0; k < pitches.size(); ++k) {
        const auto [probability, attempts] = pitches[k];
        const double falls = static_cast<double>(attempts) * clamped(probability, 0.0, 1.0);
        expected = expected + falls;
        used = used + falls * severity;
        // Only the first pitch whose running total reaches the rating is kept; if
        // falls_taken_so_far already reaches it, that is pitch 0.
        if (critical == -1 && used >= rated) critical = static_cast<std::int32_t>(k);
    }
    // With no pitches the index stays -1 while retirement_projected can still be true from the
    // falls already taken.
    return DailyExposureReport{expected, larger_of(peak_force_kn, 0.0) * expected,
                               smaller_of(used / rated * 100.0, 100.0), critical, used >= rated};
}

}  // namespace corvane::mechanics

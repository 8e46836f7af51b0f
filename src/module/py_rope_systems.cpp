// Registration group "rope systems": rope systems, knots and dynamic belay, wear and risk.
#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "mechanics/risk.hpp"
#include "mechanics/rope_systems.hpp"
#include "mechanics/wear.hpp"
#include "module/binding.hpp"
#include "module/registration.hpp"

namespace corvane::py {

// Python view of mechanics::SheathCondition, published as PySheathCondition; unlike NonlinearRope
// it declares no methods table, so the object carries only its four fields and a text form.
template <>
struct ClassDef<mechanics::SheathCondition> {
    using R = mechanics::SheathCondition;
    static constexpr const char* name = "PySheathCondition";
    static constexpr const char* doc = "Sheath condition after accumulated abrasion.";
    // These attributes carry no docstrings; each simply binds a Python name to the member of the
    // same name.
    static constexpr auto attributes = std::make_tuple(
        attribute("abrasion_score", &R::abrasion_score),
        attribute("estimated_falls_remaining", &R::estimated_falls_remaining),
        attribute("visual_rating", &R::visual_rating), attribute("needs_retirement", &R::needs_retirement));
    // The text form shows score, rating and retirement flag; estimated_falls_remaining is
    // reachable only as an attribute.
    static std::string text(const R& r) {
        return format("SheathCondition(score={:.3}, rating={}, retire={})",
                      {r.abrasion_score, r.visual_rating, r.needs_retirement});
    }
};

// Python view of mechanics::CumulativeRisk, published as PyCumulativeRisk with fields and a text
// form only.
template <>
struct ClassDef<mechanics::CumulativeRisk> {
    using R = mechanics::CumulativeRisk;
    static constexpr const char* name = "PyCumulativeRisk";
    static constexpr const char* doc = "Cumulative risk projection over repeated attempts.";
    static constexpr auto attributes =
        std::make_tuple(attribute("expected_falls", &R::expected_falls),
                        attribute("expected_total_force_kn", &R::expected_total_force_kn),
                        attribute("rope_life_consumed_pct", &R::rope_life_consumed_pct),
                        attribute("retirement_climbs_remaining", &R::retirement_climbs_remaining));
    // The text form shows expected falls, total force in kN and life consumed as a percentage;
    // retirement_climbs_remaining is left out of it.
    static std::string text(const R& r) {
        return format("CumulativeRisk(falls={:.2}, force={:.1}kN, life={:.0}%)",
                      {r.expected_falls, r.expected_total_force_kn, r.rope_life_consumed_pct});
    }
};

// Python view of mechanics::DailyExposureReport, published as PyDailyExposureReport, again with
// fields and a text form but no methods table.
template <>
struct ClassDef<mechanics::DailyExposureReport> {
    using R = mechanics::DailyExposureReport;
    static constexpr const char* name = "PyDailyExposureReport";
    static constexpr const char* doc = "Aggregated exposure across a full climbing day.";
    static constexpr auto attributes =
        std::make_tuple(attribute("total_expected_falls", &R::total_expected_falls),
                        attribute("total_expected_force_kn", &R::total_expected_force_kn),
                        attribute("rope_life_consumed_pct", &R::rope_life_consumed_pct),
                        attribute("critical_pitch_index", &R::critical_pitch_index),
                        attribute("retirement_projected", &R::retirement_projected));
    // The text form leaves out total_expected_force_kn and critical_pitch_index, which stay
    // available as attributes.
    static std::string text(const R& r) {
        return format("DailyExposureReport(falls={:.2}, life={:.0}%, retire={})",
                      {r.total_expected_falls, r.rope_life_consumed_pct, r.retirement_projected});
    }
};

namespace {

// twin_rope_split is passed to call unwrapped, so the five names must stay in the order of its
// parameters: both strand stiffnesses, mass, fall factor, then inter-rope friction.
PyObject* py_compute_twin_rope_forces(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    static constexpr Signature sig{"compute_twin_rope_forces",
                                   {"stiffness_a_kn", "stiffness_b_kn", "mass_kg", "fall_factor",
                                    "inter_rope_friction"}};
    return call(sig, args, nargs, kwnames,
                mechanics::twin_rope_split);
}

// The lambda fixes active_rope as std::uint8_t, the strand index the docstring gives as 0 for A
// and 1 for B; the other four values go on unchanged and in the same order as in the twin-rope
// call.
PyObject* py_compute_half_rope_forces(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    static constexpr Signature sig{"compute_half_rope_forces",
                                   {"stiffness_a_kn", "stiffness_b_kn", "mass_kg", "fall_factor", "active_rope"}};
    return call(sig, args, nargs, kwnames,
                [](double stiffness_a_kn, double stiffness_b_kn, double mass_kg, double fall_factor,
                   std::uint8_t active_rope) {
                    return mechanics::half_rope_split(stiffness_a_kn, stiffness_b_kn, mass_kg, fall_factor,
                                                      active_rope);
                });
}

// The knot name is received as an owning std::string and passed on as a string_view; the view
// stays valid because the string lives until the mechanics call returns.
PyObject* py_compute_knot_strength_factor(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    static constexpr Signature sig{"compute_knot_strength_factor", {"knot", "diameter_mm"}};
    return call(sig, args, nargs, kwnames, [](std::string knot, double diameter_mm) {
        return mechanics::knot_strength_factor(std::string_view(knot), diameter_mm);
    });
}

// The knot string gets the same handling; num_strands is taken as std::uint32_t, so the strand
// count is a whole number.
PyObject* py_compute_cord_anchor_strength(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    static constexpr Signature sig{"compute_cord_anchor_strength",
                                   {"cord_mbs_kn", "knot", "num_strands", "diameter_mm"}};
    return call(sig, args, nargs, kwnames,
                [](double cord_mbs_kn, std::string knot, std::uint32_t num_strands, double diameter_mm) {
                    return mechanics::cord_anchor_strength_kn(cord_mbs_kn, std::string_view(knot), num_strands,
                                                              diameter_mm);
                });
}

// rock_type follows the same string-to-view route; the three numbers describing one contact
// (force, duration, rope speed) go on in order.
PyObject* py_compute_abrasion_increment(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    static constexpr Signature sig{"compute_abrasion_increment",
                                   {"rock_type", "contact_force_kn", "contact_duration_s", "rope_velocity_mps"}};
    return call(sig, args, nargs, kwnames,
                [](std::string rock_type, double contact_force_kn, double contact_duration_s,
                   double rope_velocity_mps) {
                    return mechanics::abrasion_increment(std::string_view(rock_type), contact_force_kn,
                                                         contact_duration_s, rope_velocity_mps);
                });
}

// Bound directly; the running abrasion score from the docstring is carried by the caller: the
// score after one contact goes back in as current_score for the next, with increment taken from
// compute_abrasion_increment.
PyObject* py_accumulate_sheath_wear(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    static constexpr Signature sig{"accumulate_sheath_wear", {"current_score", "increment", "sheath_pct"}};
    return call(sig, args, nargs, kwnames, mechanics::accumulate_sheath_wear);
}

// Both grades must use the same numeric form, e.g. 5.10a as 10.1; style is passed on as a view and
// is one of sport, trad or boulder per the docstring.
PyObject* py_compute_fall_probability(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    static constexpr Signature sig{"compute_fall_probability",
                                   {"route_grade_numeric", "climber_grade_numeric", "style"}};
    return call(sig, args, nargs, kwnames,
                [](double route_grade_numeric, double climber_grade_numeric, std::string style) {
                    return mechanics::fall_probability(route_grade_numeric, climber_grade_numeric,
                                                       std::string_view(style));
                });
}

// project_cumulative_risk is bound directly; fall_probability can come from
// compute_fall_probability and peak_force_kn from the impact-force functions, while the last two
// counts give the rope's rated falls and the falls already taken.
PyObject* py_compute_cumulative_risk(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    static constexpr Signature sig{"compute_cumulative_risk",
                                   {"fall_probability", "num_attempts", "peak_force_kn", "rope_rated_falls",
                                    "falls_taken_so_far"}};
    return call(sig, args, nargs, kwnames,
                mechanics::project_cumulative_risk);
}

// pitches arrives as a std::vector<mechanics::Pitch> built from the Python list of
// (fall_probability, attempts) tuples and is handed on with the three scalar arguments in their
// listed order.
PyObject* py_compute_daily_exposure(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    static constexpr Signature sig{"compute_daily_exposure",
                                   {"pitches", "peak_force_kn", "rope_rated_falls", "falls_taken_so_far"}};
    return call(sig, args, nargs, kwnames,
                [](std::vector<mechanics::Pitch> pitches, double peak_force_kn, std::uint32_t rope_rated_falls,
                   std::uint32_t falls_taken_so_far) {
                    return mechanics::daily_exposure(pitches, peak_force_kn, rope_rated_falls, falls_taken_so_far);
                });
}

// The device name goes through as a string_view; belayer_standing and soft_catch_technique are
// taken as C++ bool, and the result is the reduction factor the docstring bounds to 0.55–1.0.
PyObject* py_compute_dynamic_belay_reduction(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                                             PyObject* kwnames) {
    static constexpr Signature sig{"compute_dynamic_belay_reduction",
                                   {"climber_mass_kg", "belayer_mass_kg", "belay_device", "belayer_standing",
                                    "soft_catch_technique"}};
    return call(sig, args, nargs, kwnames,
                [](double climber_mass_kg, double belayer_mass_kg, std::string belay_device, bool belayer_standing,
                   bool soft_catch_technique) {
                    return mechanics::dynamic_belay_factor(climber_mass_kg, belayer_mass_kg,
                                                           std::string_view(belay_device), belayer_standing,
                                                           soft_catch_technique);
                });
}

// Ten functions and no null entry; the table is walked only by the range-for in
// register_rope_systems, which stops at the array's end.
PyMethodDef kFunctions[] = {
    CORVANE_FUNCTION_DEF("compute_twin_rope_forces", py_compute_twin_rope_forces,
                 "compute_twin_rope_forces(stiffness_a_kn, stiffness_b_kn, mass_kg, fall_factor, "
                 "inter_rope_friction)\n--\n\n"
                 "Forces (kN) on each strand of a twin-rope pair through a shared piece."),
    CORVANE_FUNCTION_DEF("compute_half_rope_forces", py_compute_half_rope_forces,
                 "compute_half_rope_forces(stiffness_a_kn, stiffness_b_kn, mass_kg, fall_factor, active_rope)\n"
                 "--\n\n"
                 "Forces (kN) on a half-rope pair clipped alternately.\n"
                 "`active_rope` 0 means strand A arrests this fall, 1 means strand B."),
    CORVANE_FUNCTION_DEF("compute_knot_strength_factor", py_compute_knot_strength_factor,
                 "compute_knot_strength_factor(knot, diameter_mm)\n--\n\n"
                 "Strength retention multiplier (0–1) for a knot tied in a rope.\n"
                 "Knots: figure_eight_retrace, figure_eight_on_bight, bowline, clove_hitch, munter_hitch,\n"
                 "double_fishermans, overhand_on_bight, alpine_butterfly."),
    CORVANE_FUNCTION_DEF("compute_cord_anchor_strength", py_compute_cord_anchor_strength,
                 "compute_cord_anchor_strength(cord_mbs_kn, knot, num_strands, diameter_mm)\n--\n\n"
                 "Effective strength (kN) of a knotted multi-strand cord anchor."),
    CORVANE_FUNCTION_DEF("compute_abrasion_increment", py_compute_abrasion_increment,
                 "compute_abrasion_increment(rock_type, contact_force_kn, contact_duration_s, "
                 "rope_velocity_mps)\n--\n\n"
                 "Abrasion increment for one rope-over-rock contact event.\n"
                 "Rock types: granite, limestone, sandstone, basalt, ice."),
    CORVANE_FUNCTION_DEF("accumulate_sheath_wear", py_accumulate_sheath_wear,
                 "accumulate_sheath_wear(current_score, increment, sheath_pct)\n--\n\n"
                 "Fold an abrasion increment into a running abrasion score."),
    CORVANE_FUNCTION_DEF("compute_fall_probability", py_compute_fall_probability,
                 "compute_fall_probability(route_grade_numeric, climber_grade_numeric, style)\n--\n\n"
                 "Probability (0–1) of falling on a single attempt.\n"
                 "Grades are numeric forms of the YDS scale (5.10a is written 10.1); styles: sport, trad, "
                 "boulder."),
    CORVANE_FUNCTION_DEF("compute_cumulative_risk", py_compute_cumulative_risk,
                 "compute_cumulative_risk(fall_probability, num_attempts, peak_force_kn, rope_rated_falls, "
                 "falls_taken_so_far)\n--\n\n"
                 "Project cumulative fall exposure over `num_attempts` on one route."),
    CORVANE_FUNCTION_DEF("compute_daily_exposure", py_compute_daily_exposure,
                 "compute_daily_exposure(pitches, peak_force_kn, rope_rated_falls, falls_taken_so_far)\n--\n\n"
                 "Model a full climbing day across multiple pitches.\n"
                 "`pitches` is a list of (fall_probability, attempts) tuples."),
    CORVANE_FUNCTION_DEF("compute_dynamic_belay_reduction", py_compute_dynamic_belay_reduction,
                 "compute_dynamic_belay_reduction(climber_mass_kg, belayer_mass_kg, belay_device, "
                 "belayer_standing, soft_catch_technique)\n--\n\n"
                 "Dynamic belay force-reduction factor (0.55–1.0).\n"
                 "Devices: atc, grigri, tube, reverso, reverso_guide, megajul, giga_jul, click_up, i_device,\n"
                 "sum, munter."),
};

}  // namespace

// The functions are added before the three classes; the first negative result returns -1 at once
// and leaves the earlier entries on the module.
int register_rope_systems(PyObject* m) {
    for (PyMethodDef& def : kFunctions) {
        if (add_function(m, &def) < 0) return -1;
    }
    if (add_class<mechanics::SheathCondition>(m) < 0) return -1;
    if (add_class<mechanics::CumulativeRisk>(m) < 0) return -1;
    // The last add_class result is returned as it is, so its failure value passes straight up to
    // the caller.
    return add_class<mechanics::DailyExposureReport>(m);
}

}  // namespace corvane::py

#pragma once
// Two-strand rope systems, the strength a knot leaves in a rope or cord, and
// the force reduction of a dynamic belay. Forces in kN, masses in kg,
// diameters in mm; stiffness is length-normalised (kN per unit strain).
//
// Each formula that looks a name up has two forms: one over the table code
// (the C face, which maps unknown codes to its own defaults) and one over the
// caller's text, which rejects an unknown name.
#include <cstdint>
#include <string_view>
#include <utility>

#include "mechanics/formula_result.hpp"
#include "mechanics/knots.hpp"

namespace corvane::mechanics {

// Twin ropes clipped together act as one rope of the summed stiffness; the
// friction between the strands lowers the peak (at most 11.4 %) and pulls the
// split from the stiffness ratio towards half and half. Returns (A, B).
std::pair<double, double> twin_rope_split(double stiffness_a_kn, double stiffness_b_kn, double mass_kg,
                                          double fall_factor, double inter_rope_friction);

// Half ropes clipped alternately: the strand that arrests the fall takes the
// full single-rope peak, the other 4 % of it. Returns (A, B).
enum class Strand : std::uint8_t { a = 0, b = 1 };
std::pair<double, double> half_rope_split(double stiffness_a_kn, double stiffness_b_kn, double mass_kg,
                                          double fall_factor, Strand active);
// active_rope 0 is strand A, 1 strand B; anything else is "active_rope must be 0 or 1".
FormulaResult<std::pair<double, double>> half_rope_split(double stiffness_a_kn, double stiffness_b_kn, double mass_kg,
                                                         double fall_factor, std::uint8_t active_rope);

// Share of the rope's strength that the knot keeps, in [0.4, 0.95]; thicker
// rope keeps slightly more (the diameter counts within [4, 13] mm).
double knot_strength_factor(KnotType knot, double diameter_mm);
FormulaResult<double> knot_strength_factor(std::string_view knot, double diameter_mm);

// Strength of a knotted cord anchor of num_strands strands (0 counts as 1);
// every further strand loses 8 % efficiency, down to 70 % from six strands on.
double cord_anchor_strength_kn(double cord_mbs_kn, KnotType knot, std::uint32_t num_strands, double diameter_mm);
FormulaResult<double> cord_anchor_strength_kn(double cord_mbs_kn, std::string_view knot, std::uint32_t num_strands,
                                              double diameter_mm);

// Factor in [0.55, 1] on the peak force of a catch: the lighter the belayer
// against the climber, the more the belayer is lifted and the softer the
// catch; a soft-catch technique and the device add to that.
double dynamic_belay_factor(double climber_mass_kg, double belayer_mass_kg, BelayDevice device,
                            bool belayer_standing, bool soft_catch_technique);
FormulaResult<double> dynamic_belay_factor(double climber_mass_kg, double belayer_mass_kg,
                                           std::string_view belay_device, bool belayer_standing,
                                           bool soft_catch_technique);

}  // namespace corvane::mechanics

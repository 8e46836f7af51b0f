/*
 * Splits the peak force of a fall between two rope strands, scales rope and cord strength by a
 * knot factor, and derives how much a dynamic belay softens a catch. Each text form resolves its
 * name with the matching _or_error helper, returns that error unchanged, and otherwise calls the
 * code form. The strand splits take their peak from uiaa_peak_force with zero belay friction.
 */
#include "mechanics/rope_systems.hpp"

#include <cmath>

#include "math/bounds.hpp"
#include "mechanics/fall.hpp"
#include "platform/failure.hpp"

namespace corvane::mechanics {

namespace {

constexpr double kPassiveStrandShare = 0.04;

}  // namespace

std::pair<double, double> twin_rope_split(double stiffness_a_kn, double stiffness_b_kn, double mass_kg,
                                          double fall_factor, double inter_rope_friction) {
    const double ka = larger_of(stiffness_a_kn, 0.0);
    const double kb = larger_of(stiffness_b_kn, 0.0);
    // Negative stiffness counts as zero; the floor keeps the ratio defined when both are zero.
    const double k_pair = larger_of(ka + kb, 1e-9);
    const double mu = clamped(inter_rope_friction, 0.0, 1.0);
    // mu = 1 gives 1 - 0.12 * (1 - e^-3), about 0.886, which is the 11.4 % ceiling.
    const double peak = (1.0 - 0.12 * (1.0 - std::exp(-3.0 * mu))) * uiaa_peak_force(mass_kg, fall_factor, k_pair, 0.0);
    const double ratio = ka / k_pair;
    // Example: ka 60, kb 40 gives a ratio of 0.6; mu = 1 moves A's share to about 0.557, and no
    // friction can take it past 0.55.
    const double share_a = ratio + (0.5 - ratio) * 0.5 * (1.0 - std::exp(-2.0 * mu));
    return {peak * share_a, (1.0 - share_a) * peak};
}

std::pair<double, double> half_rope_split(double stiffness_a_kn, double stiffness_b_kn, double mass_kg,
                                          double fall_factor, Strand active) {
    const double k = active == Strand::a ? stiffness_a_kn : stiffness_b_kn;
    const double peak = uiaa_peak_force(mass_kg, fall_factor, k, 0.0);
    const double passive = kPassiveStrandShare * peak;
    return active == Strand::a ? std::pair{peak, passive} : std::pair{passive, peak};
}

FormulaResult<std::pair<double, double>> half_rope_split(double stiffness_a_kn, double stiffness_b_kn, double mass_kg,
                                                         double fall_factor, std::uint8_t active_rope) {
    // Checked before the cast, since Strand has only the codes 0 and 1.
    if (active_rope > 1) return formula_error("active_rope must be 0 or 1");
    return half_rope_split(stiffness_a_kn, stiffness_b_kn, mass_kg, fall_factor, static_cast<Strand>(active_rope));
}

double knot_strength_factor(KnotType knot, double diameter_mm) {
    const double d = clamped(diameter_mm, 4.0, 13.0);
    // Example: 11 mm adds 0.0075 to the table factor and 4 mm takes off 0.0275.
    const double adjustment = clamped((d - 9.5) * 0.005, -0.04, 0.04);
    return clamped(at(knot_factor_table, static_cast<std::size_t>(knot)) + adjustment, 0.4, 0.95);
}

FormulaResult<double> knot_strength_factor(std::string_view knot, double diameter_mm) {
    auto code = knot_type_or_error(knot);
    if (!code) return code.error();
    return knot_strength_factor(code.value(), diameter_mm);
}

double cord_anchor_strength_kn(double cord_mbs_kn, KnotType knot, std::uint32_t num_strands, double diameter_mm) {
    const double strands = num_strands == 0 ? 1.0 : static_cast<double>(num_strands);
    // Two strands keep 0.92 and five keep about 0.716; six would keep 0.659 and are floored to
    // 0.7. The result is efficiency times strands times the knotted strength of one strand.
    const double efficiency = floored_at(std::pow(0.92, strands - 1.0), 0.7);
    return efficiency * (larger_of(cord_mbs_kn, 0.0) * knot_strength_factor(knot, diameter_mm) * strands);
}

FormulaResult<double> cord_anchor_strength_kn(double cord_mbs_kn, std::string_view knot, std::uint32_t num_strands,
                                              double diameter_mm) {
    auto code = knot_type_or_error(knot);
    if (!code) return code.error();
    return cord_anchor_strength_kn(cord_mbs_kn, code.value(), num_strands, diameter_mm);
}

double dynamic_belay_factor(double climber_mass_kg, double belayer_mass_kg, BelayDevice device,
                            bool belayer_standing, bool soft_catch_technique) {
    const double mc = larger_of(climber_mass_kg, 1.0);
    const double mb = larger_of(belayer_mass_kg, 1.0);
    const double ratio = clamped(mc / mb, 0.2, 3.0);
    // How far the belayer is lifted, relative: a standing belayer moves freely,
    // a seated one about half as much; a soft catch adds a deliberate hop.
    double lift = (ratio - 0.2) * 0.5 / 0.8;
    // Example: a seated belayer at mass ratio 1 has lift 0.5 * 0.45 = 0.225.
    const double mobility = belayer_standing ? 1.0 : 0.45;
    lift = lift * mobility;
    if (soft_catch_technique) lift = lift + mobility * 0.55;
    lift = clamped(lift, 0.0, 1.5);
    // A weight too large for a double is infinite, and 0 lift times it, or one
    // infinite weight over the other, is NaN: that share counts as no share,
    // so the factor stays in its range and never claims a softer catch.
    const double q = capped_at(floored_at(lift * (mb * kGravity) / (4.0 * (mc * kGravity)), 0.0), 0.35);
    const double device_weight = soft_catch_technique ? 1.3 : 1.0;
    const double r = 1.0 - q - device_weight * at(device_reduction_table, static_cast<std::size_t>(device));
    // The square root of a value in [0.3, 1] lies in about [0.548, 1], so the outer clamp lifts
    // only the lowest end to 0.55.
    return clamped(std::sqrt(clamped(r, 0.3, 1.0)), 0.55, 1.0);
}

FormulaResult<double> dynamic_belay_factor(double climber_mass_kg, double belayer_mass_kg,
                                           std::string_view belay_device, bool belayer_standing,
                                           bool soft_catch_technique) {
    auto code = belay_device_or_error(belay_device);
    if (!code) return code.error();
    return dynamic_belay_factor(climber_mass_kg, belayer_mass_kg, code.value(), belayer_standing,
                                soft_catch_technique);
}

}  // namespace corvane::mechanics

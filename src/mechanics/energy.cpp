/*
 * Three independent formulas, in double precision. Each one clamps its friction input into a fixed
 * range before using it. Weights are mass times kGravity.
 */
#include "mechanics/energy.hpp"

#include <cmath>

#include "math/bounds.hpp"
#include "mechanics/fall.hpp"

namespace corvane::mechanics {

EnergyBudget energy_budget(double mass_kg, double fall_distance_m, double peak_force_kn, double rope_elongation_m,
                           double belay_friction) {
    const double mg = mass_kg * kGravity;
    // Potential energy counts the rope stretch as well as the drop; kinetic energy counts only the
    // drop.
    const double potential = (fall_distance_m + rope_elongation_m) * mg;
    const double kinetic = fall_distance_m * mg;
    // A linear spring: half the peak force (N) times the stretch.
    const double rope = peak_force_kn * 0.5 * 1000.0 * rope_elongation_m;
    const double belay = clamped(belay_friction, 0.0, 0.9) * potential * 0.5;
    return {potential, kinetic, rope, belay, floored_at(potential - rope - belay, 0.0)};
}

double rappel_load(double climber_mass_kg, double device_friction, double rappel_speed_mps, bool sudden_stop) {
    // Dividing by 1000 turns newtons into kN.
    double load = (clamped(device_friction, 0.0, 2.0) + 1.0) * (kGravity * climber_mass_kg / 1000.0);
    // An empirical stop time of 0.3 s for the momentum of the descent.
    if (sudden_stop) load += climber_mass_kg * rappel_speed_mps / 0.3 / 1000.0;
    return load;
}

HaulResult haul_system_force(double load_kg, HaulSystem system, double friction_loss) {
    // The enum's value indexes both tables, so their order must match the enum.
    const auto i = static_cast<std::size_t>(system);
    const double kept = 1.0 - clamped(friction_loss, 0.0, 0.5);
    const double stages = static_cast<double>(haul_stage_table[i]);
    // FiveToOne with 0.1 loss: 0.9^3 * 5 = 3.645. The floor of 1 keeps the effort from ever
    // exceeding the weight.
    const double actual = floored_at(std::pow(kept, stages) * haul_ratio_table[i], 1.0);
    const double weight = load_kg * kGravity;
    const double effort = weight / actual;
    return {haul_ratio_table[i], actual, effort, weight + effort};
}

}  // namespace corvane::mechanics

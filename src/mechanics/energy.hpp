#pragma once
// Energy budget of a fall, anchor load of a rappel, and forces in a
// mechanical-advantage haul system with friction at every redirect.
#include <array>
#include <cstddef>
#include <cstdint>

namespace corvane::mechanics {

// Where the energy of a fall goes, J.
struct EnergyBudget {
    double potential_energy_j;  // the whole drop, rope stretch included
    double kinetic_energy_j;    // when the rope comes taut
    double rope_absorption_j;
    double belay_device_j;
    double residual_j;          // what is left, never negative
};

// Partitions the energy of a fall; belay_friction is the fraction absorbed by
// the belay device (0 to 0.9 counts).
EnergyBudget energy_budget(double mass_kg, double fall_distance_m, double peak_force_kn, double rope_elongation_m,
                           double belay_friction);

// Anchor load (kN) during a rappel: body weight times (1 + device friction),
// plus, on a sudden stop, the momentum stopped in 0.3 s.
double rappel_load(double climber_mass_kg, double device_friction, double rappel_speed_mps, bool sudden_stop);

enum class HaulSystem : std::uint8_t { ThreeToOne, FiveToOne, SixToOne, Piggyback };

inline constexpr std::size_t kHaulSystemCount = 4;
// Ideal mechanical advantage and number of friction stages, by variant index.
inline constexpr std::array<double, kHaulSystemCount> haul_ratio_table{3.0, 5.0, 6.0, 9.0};
inline constexpr std::array<std::int32_t, kHaulSystemCount> haul_stage_table{2, 3, 3, 4};

constexpr double theoretical_ma(HaulSystem system) { return haul_ratio_table[static_cast<std::size_t>(system)]; }

struct HaulResult {
    double theoretical_ma;
    double actual_ma;  // after friction, at least 1
    double hauler_effort_n;
    double anchor_load_n;
};

// friction_loss is the fraction of force lost at each redirect (0 to 0.5 counts).
HaulResult haul_system_force(double load_kg, HaulSystem system, double friction_loss);

}  // namespace corvane::mechanics

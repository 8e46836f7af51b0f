#pragma once
// How a load hung on a climbing anchor is shared by its bolts.
//
// Positions are (x, y) in metres on the cliff face, x to the right and y up.
// A load angle is in degrees from straight down, positive to the right: a load
// at angle a pulls along (sin a, -cos a). Forces are in kN; per-bolt results
// follow the order of the input bolts.
#include <cstdint>
#include <span>
#include <tuple>
#include <utility>
#include <vector>

#include "mechanics/formula_result.hpp"

namespace corvane::mechanics {

using BoltPosition = std::tuple<double, double>;

// Self-equalising sliding X: each bolt carries load / (2 cos(theta / 2)), theta
// the angle between the sling legs, taken in [0, 170] degrees (NaN counts as 0).
std::pair<double, double> sliding_x_distribution(double load_kn, double angle_deg);

// Quad: a sliding X whose extension limiters, when tied, stop the legs from
// opening past 60 degrees.
std::pair<double, double> quad_anchor_distribution(double load_kn, double angle_deg, bool extension_limiter);

// Master point at the centroid of the bolts weighted by 1 / sling length
// (slings under 0.01 m count as 0.01 m); the load is shared by the bolts whose
// direction from the master point opposes it, in proportion to how squarely
// they oppose it, or evenly when none does.
FormulaResult<std::vector<double>> resolve_anchor_forces(std::span<const BoltPosition> bolt_positions,
                                                         std::span<const double> sling_lengths, double load_kn,
                                                         double load_angle_deg);

// A cordelette does not equalise: the bolts lying on the side the load pulls
// away from take the load by the square of their alignment with it, and every
// bolt keeps a floor weight of 0.1.
FormulaResult<std::vector<double>> cordelette_distribution(std::span<const BoltPosition> bolt_positions,
                                                           double load_kn, double load_angle_deg);

// resolve_anchor_forces with equal slings at `steps` load angles from
// angle_start_deg to angle_end_deg (one step samples the middle), flattened
// step-major into steps x bolts values. A result too large to hold throws
// std::bad_alloc before anything is allocated.
FormulaResult<std::vector<double>> anchor_load_sweep(std::span<const BoltPosition> bolt_positions, double load_kn,
                                                     double angle_start_deg, double angle_end_deg,
                                                     std::uint64_t steps);

}  // namespace corvane::mechanics

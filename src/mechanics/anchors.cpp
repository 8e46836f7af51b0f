/*
 * Works out how the bolts of an anchor share a load. The sliding X and the quad both go through
 * equalised_pair, which differ only in the cap on the leg angle. resolve_anchor_forces and
 * anchor_load_sweep both go through resolve_into, which appends its per-bolt forces to a vector
 * the caller owns, so the sweep can stack step after step into one flat buffer.
 * cordelette_distribution weights the bolts by itself. The public functions that take bolts return
 * a formula error on an empty list before doing any work.
 */
#include "mechanics/anchors.hpp"

#include <cmath>
#include <new>
#include <numbers>

#include "math/bounds.hpp"

namespace corvane::mechanics {

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kMaxLegAngleDeg = 170.0;
constexpr double kLimitedLegAngleDeg = 60.0;

double radians(double deg) { return deg * kPi / 180.0; }

std::pair<double, double> equalised_pair(double load_kn, double angle_deg, double cap_deg) {
    // The angle is clamped to [0, cap]. At 90 degrees each bolt takes load / (2 cos 45) = 0.707 of
    // the load; at the 170 degree cap it takes load / (2 cos 85), about 5.74 times the load.
    const double theta = capped_at(floored_at(angle_deg, 0.0), cap_deg);
    // The floor of 0.01 bounds each bolt at 50 times the load.
    const double c = floored_at(std::cos(radians(theta) * 0.5), 0.01);
    const double per_bolt = load_kn / (2.0 * c);
    return {per_bolt, per_bolt};
}

FormulaError empty_bolts() { return formula_error("bolt_positions must not be empty"); }

// Appends one force per bolt to `out`; the caller has checked that there is at
// least one bolt and one sling per bolt.
void resolve_into(std::span<const BoltPosition> bolts, std::span<const double> slings, double load_kn,
                  double load_angle_deg, std::vector<double>& out) {
    // Weighting by 1 / length pulls the master point toward shorter slings: bolts at x = 0 (1 m)
    // and x = 1 (0.5 m) have weights 1 and 2, so mx = 2 / 3.
    double weight_sum = 0.0;
    double mx = 0.0;
    double my = 0.0;
    for (std::size_t i = 0; i < bolts.size(); ++i) {
        const double length = floored_at(slings[i], 0.01);
        const auto [x, y] = bolts[i];
        weight_sum += 1.0 / length;
        mx += x / length;
        my += y / length;
    }
    mx /= weight_sum;
    my /= weight_sum;

    const double a = radians(load_angle_deg);
    const double sin_a = std::sin(a);
    const double cos_a = std::cos(a);
    // Only the entries this call appends are rescaled below; a sweep's earlier steps are already
    // in `out` and must stay untouched.
    const std::size_t first = out.size();
    double holding_sum = 0.0;
    for (const auto& [x, y] : bolts) {
        const double s = std::atan2(y - my, x - mx);
        // The dot product of the bolt's direction from the master point with the load direction
        // (sin a, -cos a). For a load straight down (a = 0) it is -sin s, so a bolt directly above
        // gives -1.
        const double along_load = std::cos(s) * sin_a - std::sin(s) * cos_a;
        // Only bolts pointing against the load hold it; this one gets weight 1.
        const double holding = larger_of(-along_load, 0.0);
        holding_sum += holding;
        out.push_back(holding);
    }
    // Rescales so the appended forces sum to load_kn. The threshold avoids dividing by a near-zero
    // sum, for example a lone bolt sitting on the master point, whose direction gives along_load
    // 0.
    if (holding_sum > 1e-9) {
        for (std::size_t i = first; i < out.size(); ++i) out[i] = out[i] * load_kn / holding_sum;
    } else {
        const double even = load_kn / static_cast<double>(bolts.size());
        for (std::size_t i = first; i < out.size(); ++i) out[i] = even;
    }
}

// steps x bolts as a vector size, or std::bad_alloc when no vector could hold it.
std::size_t sweep_size(std::uint64_t steps, std::size_t bolts) {
    std::uint64_t total = 0;
    // The product is checked for overflow and against the vector limit, so the reserve below never
    // gets a wrapped or impossible size.
    if (__builtin_mul_overflow(steps, static_cast<std::uint64_t>(bolts), &total) ||
        total > std::vector<double>().max_size()) {
        throw std::bad_alloc();
    }
    return static_cast<std::size_t>(total);
}

}  // namespace

std::pair<double, double> sliding_x_distribution(double load_kn, double angle_deg) {
    return equalised_pair(load_kn, angle_deg, kMaxLegAngleDeg);
}

std::pair<double, double> quad_anchor_distribution(double load_kn, double angle_deg, bool extension_limiter) {
    return equalised_pair(load_kn, angle_deg, extension_limiter ? kLimitedLegAngleDeg : kMaxLegAngleDeg);
}

FormulaResult<std::vector<double>> resolve_anchor_forces(std::span<const BoltPosition> bolt_positions,
                                                         std::span<const double> sling_lengths, double load_kn,
                                                         double load_angle_deg) {
    if (bolt_positions.empty()) return empty_bolts();
    if (sling_lengths.size() != bolt_positions.size()) {
        return formula_error("sling_lengths must have the same length as bolt_positions");
    }
    std::vector<double> forces;
    forces.reserve(bolt_positions.size());
    resolve_into(bolt_positions, sling_lengths, load_kn, load_angle_deg, forces);
    return forces;
}

FormulaResult<std::vector<double>> cordelette_distribution(std::span<const BoltPosition> bolt_positions,
                                                           double load_kn, double load_angle_deg) {
    if (bolt_positions.empty()) return empty_bolts();
    const double n = static_cast<double>(bolt_positions.size());
    double cx = 0.0;
    double cy = 0.0;
    for (const auto& [x, y] : bolt_positions) {
        cx += x;
        cy += y;
    }
    cx /= n;
    cy /= n;

    // The direction the load pulls away from: opposite (sin a, -cos a).
    const double reference = radians(load_angle_deg) + kPi / 2.0;
    std::vector<double> forces;
    forces.reserve(bolt_positions.size());
    double weight_sum = 0.0;
    for (const auto& [x, y] : bolt_positions) {
        // With a = 0 the reference points straight up: a bolt above the centroid gets alignment 1
        // (weight 1.1), a bolt level with it gets 0 (weight 0.1).
        const double alignment = larger_of(std::cos(std::atan2(y - cy, x - cx) - reference), 0.0);
        const double weight = alignment * alignment + 0.1;
        weight_sum += weight;
        forces.push_back(weight);
    }
    // weight_sum is at least 0.1 per bolt, so this division never divides by zero.
    for (double& f : forces) f = f * load_kn / weight_sum;
    return forces;
}

FormulaResult<std::vector<double>> anchor_load_sweep(std::span<const BoltPosition> bolt_positions, double load_kn,
                                                     double angle_start_deg, double angle_end_deg,
                                                     std::uint64_t steps) {
    if (steps == 0) return formula_error("steps must be > 0");
    if (bolt_positions.empty()) return empty_bolts();
    std::vector<double> out;
    out.reserve(sweep_size(steps, bolt_positions.size()));
    // Equal slings make the master point the plain centroid of the bolts.
    const std::vector<double> unit_slings(bolt_positions.size(), 1.0);
    const double span = angle_end_deg - angle_start_deg;
    for (std::uint64_t j = 0; j < steps; ++j) {
        // f runs from 0 to 1 inclusive: 3 steps give start, middle, end.
        const double f = steps == 1 ? 0.5 : static_cast<double>(j) / static_cast<double>(steps - 1);
        resolve_into(bolt_positions, unit_slings, load_kn, f * span + angle_start_deg, out);
    }
    return out;
}

}  // namespace corvane::mechanics

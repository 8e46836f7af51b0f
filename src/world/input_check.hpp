#pragma once
// What the world accepts. The builders take double-precision numbers and keep
// them in single precision; every argument has a range within which the
// engine steps the scene without any body, force or read-out turning NaN or
// infinite, and an argument outside its range is refused before anything is
// built. The check runs over the arguments in order and keeps the first
// refusal.
//
// The ranges, and why:
// - Coordinates (positions, vertices, edge contacts) within +-10000 m, where
//   single precision still resolves a millimetre (its step is 1/1024 m up
//   to 16384 m).
// - Masses up to 10^6 kg and lengths up to 10 m, down to 10^-6 kg and 0.01 m
//   (a link shorter than the rope is thick is no link): normal single-
//   precision numbers with room for what the engine derives from them
//   (inertias, their inverses, m x a). A mass of exactly 0 is accepted too
//   and means no mass (a dynamic body that no force moves); a link length of
//   0 is not, since it would make a rope of endless links.
// - |g| up to 1000 m/s^2: what the solver steps with the other ranges at
//   their extremes. dt from 1/480 s: a step is cut into solver substeps of
//   as near 1/6720 s as a whole number of them allows, and a shorter step
//   would need shorter ones, which soften the rope. dt up to 1 s: a step is
//   one call that nothing interrupts, its substeps growing with dt, and its
//   forces are means over all of it. Bending stiffness and damping of a
//   rope from 0 to 10^4, frictions from 0 to 100: non-negative, and no larger
//   than the solver keeps stable with the lightest and longest links.
// - Strengths within +-10^9 kN and placement qualities within +-10^6, so that
//   their product (the failure threshold) is finite; negative ones are
//   accepted, and fail the piece at once.
#include "math/real.hpp"
#include "world/records.hpp"
#include "world/refusal.hpp"

#include <cstdint>
#include <optional>
#include <string_view>

namespace corvane::world {

// Accepted values: lo to hi (both included), and exactly 0 (either sign)
// besides when `or_zero`. `unit` follows the numbers in a refusal's message.
struct Range {
    double lo;
    double hi;
    std::string_view unit;
    bool or_zero = false;

    bool holds(double v) const { return (v >= lo && v <= hi) || (or_zero && v == 0.0); }
};

inline constexpr Range kGravityRange{-1000, 1000, "m/s^2"};
inline constexpr Range kDtRange{1.0 / 480, 1, "s"};
inline constexpr Range kCoordinateRange{-10000, 10000, "m"};
// A direction's components; only its direction is kept.
inline constexpr Range kDirectionRange{-10000, 10000, ""};
inline constexpr Range kMassRange{1e-6, 1e6, "kg", true};
inline constexpr Range kMassPerMeterRange{1e-6, 1e6, "kg/m", true};
inline constexpr Range kLinkLengthRange{0.01, 10, "m"};
// Only the link count comes from it; 0 and below give two links.
inline constexpr Range kRopeLengthRange{-1e5, 1e5, "m"};
inline constexpr Range kStiffnessRange{0, 1e4, ""};
inline constexpr Range kDampingRange{0, 1e4, ""};
inline constexpr Range kFrictionRange{0, 100, ""};
inline constexpr Range kStrengthRange{-1e9, 1e9, "kN"};
inline constexpr Range kQualityRange{-1e6, 1e6, ""};
inline constexpr Range kLateralOffsetRange{-10000, 10000, "m"};

// `value` rounded to single precision, ±inf beyond its range (a conversion the
// language leaves undefined there).
Real to_single(double value);

// A step's dt in single precision, which the solver and the force read-outs
// divide by; refused outside its range, with the reason that fits the value
// (not a number, not above 0, too short, too long).
Outcome<Real> step_dt(double dt);

// The world's gravity; refused outside its range.
Outcome<> check_gravity(double g);

class InputCheck {
public:
    // `value` in single precision; refused outside `range`.
    Real in_range(std::string_view name, double value, const Range& range);

    // Each coordinate in single precision; refused when one is outside `range`.
    Vector3 point_in_range(std::string_view name, const Point3& p, const Range& range);

    // The same for vertex `index` of a list, the refusal naming the vertex
    // and its coordinates: in a list of thousands, which one is out.
    Vector3 vertex_in_range(std::string_view name, std::uint64_t index, const Point3& p, const Range& range);

    // Keeps `refusal` unless an earlier argument was refused already.
    void refuse(Refusal refusal);

    bool refused() const { return refusal_.has_value(); }
    const Refusal& refusal() const { return *refusal_; }

private:
    std::optional<Refusal> refusal_;
};

}  // namespace corvane::world

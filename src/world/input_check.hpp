#pragma once
// The world's builders take double-precision numbers and keep them in single
// precision. A number that is not finite there would spread NaN through every
// body it touches, so it is refused before anything is built. The check runs
// over the arguments in order and keeps the first refusal.
#include "math/real.hpp"
#include "world/records.hpp"
#include "world/refusal.hpp"

#include <optional>
#include <string_view>

namespace corvane::world {

// `value` rounded to single precision, ±inf beyond its range (a conversion the
// language leaves undefined there).
Real to_single(double value);

// A step's dt in single precision, which the solver and the force read-outs
// divide by. Refused unless it is finite and above zero there: a zero dt
// would make every clipped piece read +inf and fail, a negative one never.
Outcome<Real> step_dt(double dt);

class InputCheck {
public:
    // `value` in single precision: refused when it is not finite, or when it
    // overflows single precision.
    Real finite(std::string_view name, double value) { return finite(name, value, value); }

    // The same for a value the world derives from the caller's (such as kN
    // turned into N): `given` is tested, `stored` is converted and tested.
    Real finite(std::string_view name, double given, double stored);

    Vector3 finite_point(std::string_view name, const Point3& p);

    // A number the world uses only in double precision.
    void finite_double(std::string_view name, double value);

    // A mass: refused below zero (-0.0 is zero).
    void not_negative(std::string_view name, double value);

    // Keeps `refusal` unless an earlier argument was refused already.
    void refuse(Refusal refusal);

    bool refused() const { return refusal_.has_value(); }
    const Refusal& refusal() const { return *refusal_; }

private:
    std::optional<Refusal> refusal_;
};

}  // namespace corvane::world

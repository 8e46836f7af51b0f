#include "world/input_check.hpp"

#include <cmath>
#include <limits>
#include <string>
#include <utility>

namespace corvane::world {
namespace {

// The smallest magnitude that rounds to infinity in single precision: the
// largest finite single plus half its last place.
constexpr double kSingleOverflow = 0x1.ffffffp+127;

}  // namespace

Real to_single(double value) {
    constexpr Real kInf = std::numeric_limits<Real>::infinity();
    if (value >= kSingleOverflow) return kInf;
    if (value <= -kSingleOverflow) return -kInf;
    return static_cast<Real>(value);
}

Outcome<Real> step_dt(double dt) {
    InputCheck check;
    const Real dt32 = check.finite("dt", dt);
    if (check.refused()) return check.refusal();
    if (!(dt > 0.0)) return invalid_value("dt must be > 0");
    if (!(dt32 > 0.0f)) return invalid_value("dt is too small: it is 0 in single precision");
    return dt32;
}

Real InputCheck::finite(std::string_view name, double given, double stored) {
    const Real single = to_single(stored);
    if (!std::isfinite(given)) {
        refuse(invalid_value(std::string(name) + " must be finite"));
    } else if (!std::isfinite(single)) {
        refuse(invalid_value(std::string(name) + " is out of range"));
    }
    return single;
}

Vector3 InputCheck::finite_point(std::string_view name, const Point3& p) {
    return {finite(name, p[0]), finite(name, p[1]), finite(name, p[2])};
}

void InputCheck::finite_double(std::string_view name, double value) { finite(name, value, 0.0); }

void InputCheck::not_negative(std::string_view name, double value) {
    if (value < 0.0) refuse(invalid_value(std::string(name) + " must be >= 0"));
}

void InputCheck::refuse(Refusal refusal) {
    if (!refusal_) refusal_ = std::move(refusal);
}

}  // namespace corvane::world

/*
 * Checks the builders' double-precision arguments against their ranges and turns them into single
 * precision. An InputCheck is fed the arguments in order: each in_range, point_in_range or
 * vertex_in_range call returns the converted value whether or not it was accepted, and refuse
 * keeps only the first refusal, so a caller checks every argument and then asks refused() once
 * before building. step_dt and check_gravity check one argument each and return an Outcome
 * themselves.
 */
#include "world/input_check.hpp"

#include "platform/text_format.hpp"

#include <cmath>
#include <limits>
#include <string>
#include <utility>

namespace corvane::world {
namespace {

// The smallest magnitude that rounds to infinity in single precision: the
// largest finite single plus half its last place.
constexpr double kSingleOverflow = 0x1.ffffffp+127;

// "{what} must be between lo and hi unit", with "0 or " before the numbers
// when the range also takes 0.
Refusal out_of_range(std::string_view what, const Range& range) {
    std::string message = format("{} must be {}between {} and {}",
                                 {what, range.or_zero ? "0 or " : "", range.lo, range.hi});
    // A range with no unit, such as stiffness or friction, ends its message at hi.
    if (!range.unit.empty()) message.append(" ").append(range.unit);
    return invalid_value(std::move(message));
}

}  // namespace

Real to_single(double value) {
    constexpr Real kInf = std::numeric_limits<Real>::infinity();
    // At or past the overflow point the plain cast is not defined, so the infinities are returned
    // here; a value just below it rounds to the largest finite single.
    if (value >= kSingleOverflow) return kInf;
    if (value <= -kSingleOverflow) return -kInf;
    return static_cast<Real>(value);
}

Outcome<Real> step_dt(double dt) {
    // The reasons below are tried only for a refused dt.
    if (kDtRange.holds(dt)) return to_single(dt);
    // Each refusal gives the reason that applies to the value refused.
    if (std::isnan(dt)) return invalid_value("dt must be a number of seconds, from 1/480 s (0.0020833) to 1 s");
    // NaN fails this and every later comparison, so it must be caught above, or it would get the
    // "at most 1 s" reason; -0.0 compares equal to 0.0 and gets this one.
    if (dt == 0.0) {
        return invalid_value(
            "dt must be above 0: a step of 0 s advances nothing, and a step's forces are its impulses over dt; "
            "steps run from 1/480 s (0.0020833) to 1 s");
    }
    if (dt < 0.0) {
        return invalid_value(
            "dt must be above 0: the world does not step back in time; steps run from 1/480 s (0.0020833) to 1 s");
    }
    if (dt < kDtRange.lo) {
        return invalid_value(
            "dt must be at least 1/480 s (0.0020833): a step is cut into solver substeps of about 1/6720 s, to "
            "which the rope's joints are tuned, and a shorter step would cut shorter ones, which change how stiff "
            "the rope is (a hanging rope of 0.1 m links stretched 13 % at dt 1e-5 s against 2.2 % at 1/480 s)");
    }
    // Only a dt above 1 s is left here.
    return invalid_value(
        "dt must be at most 1 s: a step runs all its solver substeps (about 6720 per second of dt) in one call "
        "that Ctrl-C cannot stop before its end, and gives its forces only as means over all of it; take a longer "
        "time as several steps (step_n)");
}

Outcome<> check_gravity(double g) {
    InputCheck check;
    // The converted value is dropped; only the refusal matters.
    check.in_range("gravity", g, kGravityRange);
    if (check.refused()) return check.refusal();
    return {};
}

Real InputCheck::in_range(std::string_view name, double value, const Range& range) {
    // An out-of-range value is still converted and returned, so the caller can go on checking
    // later arguments.
    if (!range.holds(value)) refuse(out_of_range(name, range));
    return to_single(value);
}

Vector3 InputCheck::point_in_range(std::string_view name, const Point3& p, const Range& range) {
    // One message for the whole point, whichever coordinate is out.
    if (!(range.holds(p[0]) && range.holds(p[1]) && range.holds(p[2]))) {
        refuse(out_of_range(std::string(name) + " coordinates", range));
    }
    return {to_single(p[0]), to_single(p[1]), to_single(p[2])};
}

Vector3 InputCheck::vertex_in_range(std::string_view name, std::uint64_t index, const Point3& p, const Range& range) {
    // Only the first refusal is kept: a later vertex's message is not made.
    if (!refused() && !(range.holds(p[0]) && range.holds(p[1]) && range.holds(p[2]))) {
        Refusal refusal = out_of_range(std::string(name) + " coordinates", range);
        refusal.message += format(": vertex {} is ({}, {}, {})", {index, p[0], p[1], p[2]});
        refuse(std::move(refusal));
    }
    return {to_single(p[0]), to_single(p[1]), to_single(p[2])};
}

void InputCheck::refuse(Refusal refusal) {
    if (!refusal_) refusal_ = std::move(refusal);
}

}  // namespace corvane::world

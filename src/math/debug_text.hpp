#pragma once
// Debug text of numbers in the platform's standard form, for the messages of
// internal invariant failures.
#include "math/real.hpp"

#include <string>

namespace corvane {

// Shortest round-trip text of `x`: plain decimal with at least one fractional
// digit ("1.0", "-0.0", "0.001"), or exponent form without a plus sign or
// leading zeros ("1e-7", "3.4028235e38") when |x| < 1e-4 (x nonzero) or
// |x| >= 1e16; "NaN", "inf" and "-inf" otherwise.
void append_debug(std::string& out, Real x);

// "[x, y, z]", each component as above.
void append_debug(std::string& out, const Vector3& v);

}  // namespace corvane

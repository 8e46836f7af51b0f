#include "geometry/bounding_volume/aabb.hpp"

#include "math/debug_text.hpp"
#include "platform/failure.hpp"

namespace corvane::geometry {

Aabb Aabb::loosen(Real margin) const {
    // -0.0 passes (it is not below 0); NaN fails the comparison and stops.
    if (!(margin >= 0)) fail("The loosening margin must be positive.");
    const Vector3 m = Vector3::Constant(margin);
    return {mins - m, maxs + m};
}

std::string Aabb::debug_format() const {
    std::string out = "Aabb { mins: ";
    append_debug(out, mins);
    out += ", maxs: ";
    append_debug(out, maxs);
    out += " }";
    return out;
}

}  // namespace corvane::geometry

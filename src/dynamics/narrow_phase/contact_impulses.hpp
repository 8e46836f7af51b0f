#pragma once
#include "math/real.hpp"

#include <array>

namespace corvane::dynamics {

// The impulses the contact solver found for one manifold point, kept on the
// point from one step to the next for warm starting.
struct ContactImpulses {
    // The step's total friction impulse along the two tangents.
    std::array<Real, 2> tangent_impulse{};
    // The last friction impulse, the next step's warm start.
    std::array<Real, 2> warm_tangent_impulse{};
    // The step's total normal impulse.
    Real impulse = 0;
    // The last normal impulse, the next step's warm start.
    Real warm_impulse = 0;
};

}  // namespace corvane::dynamics

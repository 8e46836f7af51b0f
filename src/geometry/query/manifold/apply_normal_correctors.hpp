#pragma once
// Normal correction on both sides of a contact between parts of composite
// shapes: each side's corrector may pull its normal into the directions its
// part allows, and the other side's normal follows.
#include "geometry/shape/normal_corrector.hpp"
#include "math/pose.hpp"
#include "math/real.hpp"

namespace corvane::geometry {

// Shape 1's corrector first, then shape 2's (either may be null). False when
// a corrector rejects the contact; the normals may be rewritten either way.
bool apply_normal_correctors(const NormalCorrector* corrector1, const NormalCorrector* corrector2, const Pose& pos12,
                             Vector3& normal1, Vector3& normal2);

}  // namespace corvane::geometry

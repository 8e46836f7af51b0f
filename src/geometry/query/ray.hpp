#pragma once
#include "geometry/query/feature_id.hpp"
#include "math/real.hpp"

namespace corvane::geometry {

// A ray; `dir` need not be unit length, so times are in units of `dir`.
struct Ray {
    Vector3 origin = Vector3::Zero();
    Vector3 dir = Vector3::Zero();
};

struct RayHit {
    Real time_of_impact = 0;
    Vector3 normal = Vector3::Zero();
    FeatureId feature;
};

}  // namespace corvane::geometry

#pragma once
#include "math/real.hpp"
#include "math/simd4.hpp"

#include <array>

namespace corvane::geometry {

// Four rays in structure-of-arrays form, tested against a SimdAabb.
struct SimdRay {
    std::array<Simd4f, 3> origin;
    std::array<Simd4f, 3> dir;

    // The same ray in all four lanes, as the tree's ray walks use it.
    static SimdRay splat(const Vector3& origin, const Vector3& dir) {
        return {{Simd4f::splat(origin.x()), Simd4f::splat(origin.y()), Simd4f::splat(origin.z())},
                {Simd4f::splat(dir.x()), Simd4f::splat(dir.y()), Simd4f::splat(dir.z())}};
    }
};

}  // namespace corvane::geometry

#pragma once
// Four records' fields turned into lanes a row at a time: the four floats
// at each record's place loaded together and transposed, lane i of column k
// being record i's float k. A gather field by field costs a load and an
// insert per float; this costs a load per record and a transpose per four
// fields. Each place must have three more floats after it within its record.
#include "math/simd4.hpp"

#include <array>

namespace corvane::dynamics {

inline std::array<Simd4f, 4> lane_columns(const float* p0, const float* p1, const float* p2, const float* p3) {
#if CORVANE_SIMD4_SSE
    __m128 r0 = _mm_loadu_ps(p0), r1 = _mm_loadu_ps(p1), r2 = _mm_loadu_ps(p2), r3 = _mm_loadu_ps(p3);
    _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
    return {Simd4f(r0), Simd4f(r1), Simd4f(r2), Simd4f(r3)};
#else
    const auto column = [&](int k) { return Simd4f::set(p0[k], p1[k], p2[k], p3[k]); };
    return {column(0), column(1), column(2), column(3)};
#endif
}

}  // namespace corvane::dynamics

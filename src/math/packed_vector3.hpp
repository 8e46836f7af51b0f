#pragma once
// A 3-vector of one lane held in one four-lane register, lanes (x, y, z, 0):
// one instruction does the work of three. Every operation computes each
// component with the same operations in the same order as
// `LaneVector3<float>` (dot products summed (x + y) + z), so the results are
// bit for bit the same; the fourth lane is never read. On x86-64 it is one
// SSE register; elsewhere (or with CORVANE_SIMD4_SCALAR) three floats.
#include "math/lanes.hpp"
#include "math/real.hpp"
#include "math/simd4.hpp"

#if CORVANE_SIMD4_SSE
#include <xmmintrin.h>
#endif

namespace corvane {

#if CORVANE_SIMD4_SSE

class alignas(16) PackedVector3 {
public:
    PackedVector3() : v_(_mm_setzero_ps()) {}
    PackedVector3(const LaneVector3<float>& v) : v_(_mm_setr_ps(v.x, v.y, v.z, 0.0f)) {}

    // An engine vector's three floats, read without touching what follows
    // them in memory.
    static PackedVector3 load(const Vector3& v) {
        const float* p = v.data();
        const __m128 xy = _mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(p));
        return PackedVector3(_mm_movelh_ps(xy, _mm_load_ss(p + 2)));
    }
    void store(Vector3& out) const {
        float* p = out.data();
        _mm_storel_pi(reinterpret_cast<__m64*>(p), v_);
        _mm_store_ss(p + 2, _mm_movehl_ps(v_, v_));
    }

    operator LaneVector3<float>() const {
        alignas(16) float f[4];
        _mm_store_ps(f, v_);
        return {f[0], f[1], f[2]};
    }

    friend PackedVector3 operator+(PackedVector3 a, PackedVector3 b) { return PackedVector3(_mm_add_ps(a.v_, b.v_)); }
    friend PackedVector3 operator-(PackedVector3 a, PackedVector3 b) { return PackedVector3(_mm_sub_ps(a.v_, b.v_)); }
    // Flips the sign bits, as scalar negation does.
    friend PackedVector3 operator-(PackedVector3 a) { return PackedVector3(_mm_xor_ps(a.v_, _mm_set1_ps(-0.0f))); }
    friend PackedVector3 operator*(PackedVector3 a, float s) { return PackedVector3(_mm_mul_ps(a.v_, _mm_set1_ps(s))); }
    friend PackedVector3 component_mul(PackedVector3 a, PackedVector3 b) {
        return PackedVector3(_mm_mul_ps(a.v_, b.v_));
    }
    friend float dot(PackedVector3 a, PackedVector3 b) {
        const __m128 p = _mm_mul_ps(a.v_, b.v_);
        const __m128 y = _mm_shuffle_ps(p, p, _MM_SHUFFLE(1, 1, 1, 1));
        const __m128 z = _mm_movehl_ps(p, p);
        return _mm_cvtss_f32(_mm_add_ss(_mm_add_ss(p, y), z));
    }
    PackedVector3& operator+=(PackedVector3 b) { return *this = *this + b; }
    PackedVector3& operator-=(PackedVector3 b) { return *this = *this - b; }

private:
    explicit PackedVector3(__m128 v) : v_(v) {}

    __m128 v_;
};

#else

class PackedVector3 {
public:
    PackedVector3() = default;
    PackedVector3(const LaneVector3<float>& v) : v_(v) {}

    static PackedVector3 load(const Vector3& v) { return PackedVector3(to_lanes(v)); }
    void store(Vector3& out) const { out = from_lanes(v_); }

    operator LaneVector3<float>() const { return v_; }

    friend PackedVector3 operator+(PackedVector3 a, PackedVector3 b) { return PackedVector3(a.v_ + b.v_); }
    friend PackedVector3 operator-(PackedVector3 a, PackedVector3 b) { return PackedVector3(a.v_ - b.v_); }
    friend PackedVector3 operator-(PackedVector3 a) { return PackedVector3(-a.v_); }
    friend PackedVector3 operator*(PackedVector3 a, float s) { return PackedVector3(a.v_ * s); }
    friend PackedVector3 component_mul(PackedVector3 a, PackedVector3 b) {
        return PackedVector3(component_mul(a.v_, b.v_));
    }
    friend float dot(PackedVector3 a, PackedVector3 b) { return dot(a.v_, b.v_); }
    PackedVector3& operator+=(PackedVector3 b) { return *this = *this + b; }
    PackedVector3& operator-=(PackedVector3 b) { return *this = *this - b; }

private:
    LaneVector3<float> v_;
};

#endif

// The vector of the lane, as `scatter` gives it for lane vectors.
inline std::array<Vector3, 1> scatter(const PackedVector3& v) { return {from_lanes(LaneVector3<float>(v))}; }

}  // namespace corvane

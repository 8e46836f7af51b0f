#pragma once
// Four f32 lanes side by side, the register behind the four-wide boxes and the
// four-wide solver. On x86-64 it is one SSE register; elsewhere (or with
// CORVANE_SIMD4_SCALAR defined) four plain floats with the same semantics. The
// two builds live in different inline namespaces so both can be tested in one
// program.
//
// NaN rules. SSE minps/maxps compute `a < b ? a : b` and `a > b ? a : b`: when
// either lane is NaN they return the SECOND operand. `pick_min`/`pick_max`
// expose exactly that, and every caller documents which rule its operand order
// implements, e.g. `pick_max(near, tmin)` keeps `tmin` when `near` is NaN.
// Comparisons are ordered (false with a NaN operand) except `ne`, which is true
// with a NaN operand, as IEEE inequality is.
#include <array>
#include <cmath>

#if defined(__SSE2__) && !defined(CORVANE_SIMD4_SCALAR)
#define CORVANE_SIMD4_SSE 1
#include <emmintrin.h>
#else
#define CORVANE_SIMD4_SSE 0
#endif

namespace corvane {
#if CORVANE_SIMD4_SSE
inline namespace simd4_sse {
#else
inline namespace simd4_scalar {
#endif

#if CORVANE_SIMD4_SSE

// A four-lane mask: each lane all bits set (true) or all clear (false).
class Simd4Mask {
public:
    Simd4Mask() : v_(_mm_setzero_ps()) {}
    explicit Simd4Mask(__m128 v) : v_(v) {}
    static Simd4Mask splat(bool b) { return Simd4Mask(b ? _mm_castsi128_ps(_mm_set1_epi32(-1)) : _mm_setzero_ps()); }

    // Bit i set for a true lane i.
    unsigned bits() const { return static_cast<unsigned>(_mm_movemask_ps(v_)); }
    bool lane(unsigned i) const { return (bits() >> i) & 1u; }
    bool any() const { return bits() != 0; }
    bool all() const { return bits() == 0xF; }

    friend Simd4Mask operator&(Simd4Mask a, Simd4Mask b) { return Simd4Mask(_mm_and_ps(a.v_, b.v_)); }
    friend Simd4Mask operator|(Simd4Mask a, Simd4Mask b) { return Simd4Mask(_mm_or_ps(a.v_, b.v_)); }
    friend Simd4Mask operator~(Simd4Mask a) {
        return Simd4Mask(_mm_xor_ps(a.v_, _mm_castsi128_ps(_mm_set1_epi32(-1))));
    }

    __m128 raw() const { return v_; }

private:
    __m128 v_;
};

class alignas(16) Simd4f {
public:
    Simd4f() : v_(_mm_setzero_ps()) {}
    explicit Simd4f(__m128 v) : v_(v) {}
    static Simd4f splat(float x) { return Simd4f(_mm_set1_ps(x)); }
    // Lane 0 first.
    static Simd4f set(float l0, float l1, float l2, float l3) { return Simd4f(_mm_setr_ps(l0, l1, l2, l3)); }
    static Simd4f load(const std::array<float, 4>& a) { return Simd4f(_mm_loadu_ps(a.data())); }

    std::array<float, 4> lanes() const {
        std::array<float, 4> out;
        _mm_storeu_ps(out.data(), v_);
        return out;
    }

    friend Simd4f operator+(Simd4f a, Simd4f b) { return Simd4f(_mm_add_ps(a.v_, b.v_)); }
    friend Simd4f operator-(Simd4f a, Simd4f b) { return Simd4f(_mm_sub_ps(a.v_, b.v_)); }
    friend Simd4f operator*(Simd4f a, Simd4f b) { return Simd4f(_mm_mul_ps(a.v_, b.v_)); }
    friend Simd4f operator/(Simd4f a, Simd4f b) { return Simd4f(_mm_div_ps(a.v_, b.v_)); }
    // Flips the sign bit, as scalar negation does (NaN and zeros included).
    friend Simd4f operator-(Simd4f a) { return Simd4f(_mm_xor_ps(a.v_, _mm_set1_ps(-0.0f))); }

    friend Simd4f sqrt(Simd4f a) { return Simd4f(_mm_sqrt_ps(a.v_)); }
    // Clears the sign bit, as std::fabs does.
    friend Simd4f abs(Simd4f a) { return Simd4f(_mm_andnot_ps(_mm_set1_ps(-0.0f), a.v_)); }
    // The magnitude of `m` with the sign bit of `s`, as std::copysign.
    friend Simd4f copysign(Simd4f m, Simd4f s) {
        const __m128 sign = _mm_set1_ps(-0.0f);
        return Simd4f(_mm_or_ps(_mm_andnot_ps(sign, m.v_), _mm_and_ps(sign, s.v_)));
    }
    friend Simd4f pick_min(Simd4f a, Simd4f b) { return Simd4f(_mm_min_ps(a.v_, b.v_)); }
    friend Simd4f pick_max(Simd4f a, Simd4f b) { return Simd4f(_mm_max_ps(a.v_, b.v_)); }

    friend Simd4Mask lt(Simd4f a, Simd4f b) { return Simd4Mask(_mm_cmplt_ps(a.v_, b.v_)); }
    friend Simd4Mask le(Simd4f a, Simd4f b) { return Simd4Mask(_mm_cmple_ps(a.v_, b.v_)); }
    friend Simd4Mask eq(Simd4f a, Simd4f b) { return Simd4Mask(_mm_cmpeq_ps(a.v_, b.v_)); }
    friend Simd4Mask ne(Simd4f a, Simd4f b) { return Simd4Mask(_mm_cmpneq_ps(a.v_, b.v_)); }

    // Lane-wise `mask ? a : b`.
    friend Simd4f select(Simd4Mask mask, Simd4f a, Simd4f b) {
        const __m128 m = mask.raw();
        return Simd4f(_mm_or_ps(_mm_and_ps(m, a.v_), _mm_andnot_ps(m, b.v_)));
    }

private:
    __m128 v_;
};

#else

class Simd4Mask {
public:
    Simd4Mask() = default;
    static Simd4Mask splat(bool b) { return from([&](unsigned) { return b; }); }

    unsigned bits() const { return b_[0] | b_[1] << 1 | b_[2] << 2 | b_[3] << 3; }
    bool lane(unsigned i) const { return b_[i]; }
    bool any() const { return bits() != 0; }
    bool all() const { return bits() == 0xF; }

    friend Simd4Mask operator&(Simd4Mask a, Simd4Mask b) { return from([&](unsigned i) { return a.b_[i] && b.b_[i]; }); }
    friend Simd4Mask operator|(Simd4Mask a, Simd4Mask b) { return from([&](unsigned i) { return a.b_[i] || b.b_[i]; }); }
    friend Simd4Mask operator~(Simd4Mask a) { return from([&](unsigned i) { return !a.b_[i]; }); }

    template <class F>
    static Simd4Mask from(F f) {
        Simd4Mask m;
        for (unsigned i = 0; i < 4; ++i) m.b_[i] = f(i);
        return m;
    }

private:
    std::array<unsigned, 4> b_{};
};

class alignas(16) Simd4f {
public:
    Simd4f() = default;
    static Simd4f splat(float x) { return Simd4f(x, x, x, x); }
    static Simd4f set(float l0, float l1, float l2, float l3) { return Simd4f(l0, l1, l2, l3); }
    static Simd4f load(const std::array<float, 4>& a) { return Simd4f(a[0], a[1], a[2], a[3]); }

    std::array<float, 4> lanes() const { return v_; }

    friend Simd4f operator+(Simd4f a, Simd4f b) { return map(a, b, [](float x, float y) { return x + y; }); }
    friend Simd4f operator-(Simd4f a, Simd4f b) { return map(a, b, [](float x, float y) { return x - y; }); }
    friend Simd4f operator*(Simd4f a, Simd4f b) { return map(a, b, [](float x, float y) { return x * y; }); }
    friend Simd4f operator/(Simd4f a, Simd4f b) { return map(a, b, [](float x, float y) { return x / y; }); }
    friend Simd4f operator-(Simd4f a) { return map(a, a, [](float x, float) { return -x; }); }

    friend Simd4f sqrt(Simd4f a) { return map(a, a, [](float x, float) { return std::sqrt(x); }); }
    friend Simd4f abs(Simd4f a) { return map(a, a, [](float x, float) { return std::fabs(x); }); }
    friend Simd4f copysign(Simd4f m, Simd4f s) { return map(m, s, [](float x, float y) { return std::copysign(x, y); }); }
    friend Simd4f pick_min(Simd4f a, Simd4f b) { return map(a, b, [](float x, float y) { return x < y ? x : y; }); }
    friend Simd4f pick_max(Simd4f a, Simd4f b) { return map(a, b, [](float x, float y) { return x > y ? x : y; }); }

    friend Simd4Mask lt(Simd4f a, Simd4f b) { return test(a, b, [](float x, float y) { return x < y; }); }
    friend Simd4Mask le(Simd4f a, Simd4f b) { return test(a, b, [](float x, float y) { return x <= y; }); }
    friend Simd4Mask eq(Simd4f a, Simd4f b) { return test(a, b, [](float x, float y) { return x == y; }); }
    friend Simd4Mask ne(Simd4f a, Simd4f b) { return test(a, b, [](float x, float y) { return x != y; }); }

    friend Simd4f select(Simd4Mask mask, Simd4f a, Simd4f b) {
        Simd4f r;
        for (unsigned i = 0; i < 4; ++i) r.v_[i] = mask.lane(i) ? a.v_[i] : b.v_[i];
        return r;
    }

private:
    Simd4f(float l0, float l1, float l2, float l3) : v_{l0, l1, l2, l3} {}

    template <class F>
    static Simd4f map(Simd4f a, Simd4f b, F f) {
        Simd4f r;
        for (unsigned i = 0; i < 4; ++i) r.v_[i] = f(a.v_[i], b.v_[i]);
        return r;
    }
    template <class F>
    static Simd4Mask test(Simd4f a, Simd4f b, F f) {
        return Simd4Mask::from([&](unsigned i) { return f(a.v_[i], b.v_[i]); });
    }

    std::array<float, 4> v_{};
};

#endif

}  // namespace simd4_*
}  // namespace corvane

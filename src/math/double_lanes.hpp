#pragma once
// N doubles side by side, for stepping several independent double-precision
// computations at once: pairs of lanes are SSE2 registers (the compiler's
// vector extension; other targets get the same semantics from its generic
// lowering). Every operation is the IEEE operation of one lane, so a
// computation written once as a template over its lane type gives, lane by
// lane, the bits of the scalar computation with T = double.
//
// Comparisons give a DoubleLaneMask (all bits set in a true lane); they are
// ordered (false with a NaN operand) except !=. For T = double the same
// spellings give bool, and select(bool, a, b) is `m ? a : b`, so lane-generic
// code reads alike for both. The bounds of math/bounds.hpp have lane forms
// here with the same NaN readings.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "math/bounds.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Lane operations are small and many; inlined, a whole computation stays in
// registers instead of passing lanes through memory between calls.
#define CORVANE_LANE_OP [[gnu::always_inline]] inline

namespace corvane {

namespace lanes_detail {
typedef double Pair __attribute__((vector_size(16)));
typedef std::int64_t PairMask __attribute__((vector_size(16)));
}  // namespace lanes_detail

template <std::size_t N>
class DoubleLaneMask {
    static_assert(N % 2 == 0 && N <= 32, "lanes come in pairs; bits() holds at most 32");
    using PairMask = lanes_detail::PairMask;

public:
    DoubleLaneMask() : m_{} {}

    // Bit i set for a true lane i.
    std::uint32_t bits() const {
        std::uint32_t b = 0;
        for (std::size_t p = 0; p < N / 2; ++p) {
#if defined(__SSE2__)
            b |= static_cast<std::uint32_t>(_mm_movemask_pd(reinterpret_cast<__m128d>(m_[p]))) << (2 * p);
#else
            b |= static_cast<std::uint32_t>(m_[p][0] != 0) << (2 * p);
            b |= static_cast<std::uint32_t>(m_[p][1] != 0) << (2 * p + 1);
#endif
        }
        return b;
    }
    bool any() const { return bits() != 0; }

    CORVANE_LANE_OP friend DoubleLaneMask operator&(const DoubleLaneMask& a, const DoubleLaneMask& b) {
        DoubleLaneMask r;
        for (std::size_t p = 0; p < N / 2; ++p) r.m_[p] = a.m_[p] & b.m_[p];
        return r;
    }
    CORVANE_LANE_OP friend DoubleLaneMask operator|(const DoubleLaneMask& a, const DoubleLaneMask& b) {
        DoubleLaneMask r;
        for (std::size_t p = 0; p < N / 2; ++p) r.m_[p] = a.m_[p] | b.m_[p];
        return r;
    }

    // Lanes 2p and 2p + 1.
    PairMask& pair(std::size_t p) { return m_[p]; }
    const PairMask& pair(std::size_t p) const { return m_[p]; }

private:
    PairMask m_[N / 2];
};

template <std::size_t N>
class DoubleLanes {
    static_assert(N % 2 == 0, "lanes come in pairs");
    using Pair = lanes_detail::Pair;
    using PairMask = lanes_detail::PairMask;
    using Mask = DoubleLaneMask<N>;

public:
    static constexpr std::size_t size = N;

    DoubleLanes() : v_{} {}
    // Every lane x; implicit, so constants mix with lanes as with doubles.
    CORVANE_LANE_OP DoubleLanes(double x) {
        for (auto& p : v_) p = Pair{x, x};
    }

    // The first `count` lanes from src[0 .. count); the others are 0.
    static DoubleLanes load(const double* src, std::size_t count) {
        DoubleLanes r;
        if (count == N)
            std::memcpy(r.v_, src, sizeof r.v_);
        else
            for (std::size_t i = 0; i < count; ++i) r.set(i, src[i]);
        return r;
    }
    // Writes the first `count` lanes to dst[0 .. count).
    void store(double* dst, std::size_t count) const {
        if (count == N)
            std::memcpy(dst, v_, sizeof v_);
        else
            for (std::size_t i = 0; i < count; ++i) dst[i] = (*this)[i];
    }

    // Writes lane i of a, b and c to dst[3i], dst[3i + 1] and dst[3i + 2] for
    // the first `count` lanes: records of three, one per lane.
    CORVANE_LANE_OP friend void store_triples(const DoubleLanes& a, const DoubleLanes& b, const DoubleLanes& c,
                                              double* dst, std::size_t count) {
#if defined(__SSE2__)
        if (count == N) {
            for (std::size_t p = 0; p < N / 2; ++p, dst += 6) {
                _mm_storeu_pd(dst, _mm_unpacklo_pd(a.v_[p], b.v_[p]));
                _mm_storeu_pd(dst + 2, _mm_shuffle_pd(c.v_[p], a.v_[p], 0b10));
                _mm_storeu_pd(dst + 4, _mm_unpackhi_pd(b.v_[p], c.v_[p]));
            }
            return;
        }
#endif
        for (std::size_t i = 0; i < count; ++i, dst += 3) {
            dst[0] = a[i];
            dst[1] = b[i];
            dst[2] = c[i];
        }
    }

    double operator[](std::size_t i) const { return v_[i / 2][i % 2]; }
    void set(std::size_t i, double x) { v_[i / 2][i % 2] = x; }

    CORVANE_LANE_OP friend DoubleLanes operator+(const DoubleLanes& a, const DoubleLanes& b) {
        return map(a, b, [](Pair x, Pair y) { return x + y; });
    }
    CORVANE_LANE_OP friend DoubleLanes operator-(const DoubleLanes& a, const DoubleLanes& b) {
        return map(a, b, [](Pair x, Pair y) { return x - y; });
    }
    CORVANE_LANE_OP friend DoubleLanes operator*(const DoubleLanes& a, const DoubleLanes& b) {
        return map(a, b, [](Pair x, Pair y) { return x * y; });
    }
    CORVANE_LANE_OP friend DoubleLanes operator/(const DoubleLanes& a, const DoubleLanes& b) {
        return map(a, b, [](Pair x, Pair y) { return x / y; });
    }

    CORVANE_LANE_OP friend DoubleLanes sqrt(const DoubleLanes& a) {
        DoubleLanes r;
        for (std::size_t p = 0; p < N / 2; ++p) {
#if defined(__SSE2__)
            r.v_[p] = _mm_sqrt_pd(a.v_[p]);
#else
            r.v_[p] = Pair{std::sqrt(a.v_[p][0]), std::sqrt(a.v_[p][1])};
#endif
        }
        return r;
    }

    CORVANE_LANE_OP friend Mask operator<(const DoubleLanes& a, const DoubleLanes& b) {
        return test(a, b, [](Pair x, Pair y) { return x < y; });
    }
    CORVANE_LANE_OP friend Mask operator<=(const DoubleLanes& a, const DoubleLanes& b) {
        return test(a, b, [](Pair x, Pair y) { return x <= y; });
    }
    CORVANE_LANE_OP friend Mask operator>(const DoubleLanes& a, const DoubleLanes& b) {
        return test(a, b, [](Pair x, Pair y) { return x > y; });
    }
    CORVANE_LANE_OP friend Mask operator==(const DoubleLanes& a, const DoubleLanes& b) {
        return test(a, b, [](Pair x, Pair y) { return x == y; });
    }
    CORVANE_LANE_OP friend Mask operator!=(const DoubleLanes& a, const DoubleLanes& b) {
        return test(a, b, [](Pair x, Pair y) { return x != y; });
    }

    // Lane-wise `mask ? a : b`.
    CORVANE_LANE_OP friend DoubleLanes select(const Mask& mask, const DoubleLanes& a, const DoubleLanes& b) {
        DoubleLanes r;
        for (std::size_t p = 0; p < N / 2; ++p) {
#if defined(__SSE2__)
            const __m128d m = reinterpret_cast<__m128d>(mask.pair(p));
            r.v_[p] = _mm_or_pd(_mm_and_pd(m, a.v_[p]), _mm_andnot_pd(m, b.v_[p]));
#else
            const PairMask m = mask.pair(p);
            r.v_[p] = reinterpret_cast<Pair>((reinterpret_cast<PairMask>(a.v_[p]) & m) |
                                             (reinterpret_cast<PairMask>(b.v_[p]) & ~m));
#endif
        }
        return r;
    }

private:
    template <class F>
    CORVANE_LANE_OP static DoubleLanes map(const DoubleLanes& a, const DoubleLanes& b, F f) {
        DoubleLanes r;
        for (std::size_t p = 0; p < N / 2; ++p) r.v_[p] = f(a.v_[p], b.v_[p]);
        return r;
    }
    template <class F>
    CORVANE_LANE_OP static Mask test(const DoubleLanes& a, const DoubleLanes& b, F f) {
        Mask r;
        for (std::size_t p = 0; p < N / 2; ++p) r.pair(p) = f(a.v_[p], b.v_[p]);
        return r;
    }

    Pair v_[N / 2];
};

// The scalar form of select, for lane-generic code run with T = double.
inline double select(bool mask, double a, double b) { return mask ? a : b; }

// Lane forms of the bounds, each the scalar rule of math/bounds.hpp per lane.
template <std::size_t N>
CORVANE_LANE_OP DoubleLanes<N> floored_at(const DoubleLanes<N>& x, const DoubleLanes<N>& b) {
    return select(x > b, x, b);
}
template <std::size_t N>
CORVANE_LANE_OP DoubleLanes<N> raised_to(const DoubleLanes<N>& x, const DoubleLanes<N>& b) {
    return select(x < b, b, x);
}
template <std::size_t N>
CORVANE_LANE_OP DoubleLanes<N> clamped(const DoubleLanes<N>& x, const DoubleLanes<N>& lo, const DoubleLanes<N>& hi) {
    return select(x < lo, lo, select(x > hi, hi, x));
}
template <std::size_t N>
CORVANE_LANE_OP DoubleLanes<N> smaller_of(const DoubleLanes<N>& a, const DoubleLanes<N>& b) {
    // a where a < b or where b alone is NaN; else b (also where a is NaN).
    return select((a < b) | ((b != b) & (a == a)), a, b);
}

}  // namespace corvane

// The four-wide lanes compute, lane by lane, what the scalar lanes compute,
// and the scalar lanes what the engine's vectors compute.
#include "math/lanes.hpp"
#include "math/vector_ops.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <random>

namespace corvane {
namespace {

template <class F>
void expect_bits(F a, F b) {
    EXPECT_EQ(std::bit_cast<std::uint32_t>(a), std::bit_cast<std::uint32_t>(b)) << a << " vs " << b;
}

void expect_bits(const Vector3& a, const Vector3& b) {
    for (int k = 0; k < 3; ++k) expect_bits(a[k], b[k]);
}

// The computation under test, written once.
template <class L>
struct Sample {
    LaneVector3<L> sum, crossed, turned;
    L dotted, clamped, root;
};

template <class L>
Sample<L> compute(const LaneVector3<L>& a, const LaneVector3<L>& b, const LaneSymmetricMatrix3<L>& m) {
    Sample<L> s;
    s.sum = (a + b) * dot(a, b) - component_mul(a, b);
    s.crossed = cross(a, -b);
    s.turned = m * a;
    s.dotted = dot(a, b);
    s.clamped = select(lt(s.dotted, splat<L>(0)), pick_max(a.x, b.x), pick_min(a.y, b.y));
    s.root = lane_sqrt(a.z * a.z);
    return s;
}

TEST(Lanes, FourWideMatchesScalarLaneByLaneAndScalarMatchesTheEngine) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> u(-3, 3);
    const auto vec = [&] { return Vector3(u(rng), u(rng), u(rng)); };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (int round = 0; round < 50; ++round) {
        std::array<Vector3, 4> a, b;
        std::array<SymmetricMatrix3, 4> m;
        for (int i = 0; i < 4; ++i) {
            a[i] = vec();
            b[i] = vec();
            m[i] = {u(rng), u(rng), u(rng), u(rng), u(rng), u(rng)};
        }
        // NaN operands follow the same pick rule in both forms.
        if (round == 0) a[1].x() = nan, b[2].y() = nan;

        const Sample<Simd4f> wide = compute(gather(a), gather(b), gather(m));
        const auto sum = scatter(wide.sum), crossed = scatter(wide.crossed), turned = scatter(wide.turned);
        for (int i = 0; i < 4; ++i) {
            const Sample<float> one = compute(to_lanes(a[i]), to_lanes(b[i]), to_lanes(m[i]));
            expect_bits(sum[i], from_lanes(one.sum));
            expect_bits(crossed[i], from_lanes(one.crossed));
            expect_bits(turned[i], from_lanes(one.turned));
            expect_bits(wide.dotted.lanes()[i], one.dotted);
            expect_bits(wide.clamped.lanes()[i], one.clamped);
            expect_bits(wide.root.lanes()[i], one.root);

            expect_bits(one.dotted, corvane::dot(a[i], b[i]));
            expect_bits(from_lanes(one.crossed), corvane::cross(a[i], Vector3(-b[i])));
            expect_bits(from_lanes(one.turned), m[i] * a[i]);
        }
    }
}

}  // namespace
}  // namespace corvane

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

// Compares bit patterns rather than values, so a NaN matches a NaN with the same bits, and 0.0 and
// -0.0 count as different. The `std::uint32_t` cast only compiles for four-byte `F`, such as
// `float`.
template <class F>
void expect_bits(F a, F b) {
    EXPECT_EQ(std::bit_cast<std::uint32_t>(a), std::bit_cast<std::uint32_t>(b)) << a << " vs " << b;
}

// Applies the bit comparison component by component, so a failure names the single component that
// differs.
void expect_bits(const Vector3& a, const Vector3& b) {
    for (int k = 0; k < 3; ++k) expect_bits(a[k], b[k]);
}

// The computation under test, written once.
template <class L>
struct Sample {
    // One field for each output of `compute`. The same struct, instantiated with `Simd4f` and with
    // `float`, can then be compared field by field.
    LaneVector3<L> sum, crossed, turned;
    L dotted, clamped, root;
};

// Both lane types run exactly the same sequence of operations, so any bit difference comes from
// the lane type and not from the test. The sequence covers arithmetic, `cross`, a symmetric-matrix
// product, compare-and-select and square root.
template <class L>
Sample<L> compute(const LaneVector3<L>& a, const LaneVector3<L>& b, const LaneSymmetricMatrix3<L>& m) {
    Sample<L> s;
    s.sum = (a + b) * dot(a, b) - component_mul(a, b);
    s.crossed = cross(a, -b);
    s.turned = m * a;
    s.dotted = dot(a, b);
    // Where the dot product is negative the lane takes the larger x, otherwise the smaller y. This
    // puts `lt`, `select`, `pick_max` and `pick_min` in one path.
    s.clamped = select(lt(s.dotted, splat<L>(0)), pick_max(a.x, b.x), pick_min(a.y, b.y));
    s.root = lane_sqrt(a.z * a.z);
    return s;
}

TEST(Lanes, FourWideMatchesScalarLaneByLaneAndScalarMatchesTheEngine) {
    // The fixed seed makes all 50 rounds reproducible; every component is drawn from [-3, 3).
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

        // Lane i of each gathered value holds element i of the array, and `scatter` returns it to
        // index i. So `sum[i]` belongs to `a[i]` and `b[i]`.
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

            // These checks compare the scalar lanes with the engine's own operations, also bit for
            // bit. `-b[i]` matches the `cross(a, -b)` in `compute`.
            expect_bits(one.dotted, corvane::dot(a[i], b[i]));
            expect_bits(from_lanes(one.crossed), corvane::cross(a[i], Vector3(-b[i])));
            expect_bits(from_lanes(one.turned), m[i] * a[i]);
        }
    }
}

// Quaternion and pose lanes: the four-wide forms match the scalar lanes bit
// for bit; the scalar lanes rotate and give axes exactly as the engine's
// `rotate` and `toRotationMatrix`, and multiply as Eigen does up to rounding.
TEST(Lanes, QuaternionsAndPosesMatchLaneByLaneAndTheEngine) {
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> u(-3, 3);
    const auto vec = [&] { return Vector3(u(rng), u(rng), u(rng)); };
    // Four uniform draws are normalised into a rotation, so each round uses a different
    // orientation.
    const auto rot = [&] { return Rotation(u(rng), u(rng), u(rng), u(rng)).normalized(); };
    for (int round = 0; round < 50; ++round) {
        std::array<Pose, 4> a, b;
        std::array<Vector3, 4> v;
        for (int i = 0; i < 4; ++i) {
            a[i] = {rot(), vec()};
            b[i] = {rot(), vec()};
            v[i] = vec();
        }
        const LanePose<Simd4f> wide = gather(a) * gather(b);
        const auto wide_rot = scatter(wide.rotation);
        const auto wide_t = scatter(wide.translation);
        const auto wide_turned = scatter(rotate(gather(a).rotation, gather(v)));
        const auto wide_axes = gather(a).rotation.axes();
        const Simd4f wide_dot = dot(gather(a).rotation, gather(b).rotation.conjugate());
        for (int i = 0; i < 4; ++i) {
            const LanePose<float> one = to_lanes(a[i]) * to_lanes(b[i]);
            // Quaternions have no `expect_bits` overload, so their four coefficients are compared
            // one at a time.
            for (int k = 0; k < 4; ++k) expect_bits(wide_rot[i].coeffs()[k], from_lanes(one.rotation).coeffs()[k]);
            expect_bits(wide_t[i], from_lanes(one.translation));
            expect_bits(wide_turned[i], from_lanes(rotate(to_lanes(a[i].rotation), to_lanes(v[i]))));
            expect_bits(wide_dot.lanes()[i], dot(to_lanes(a[i].rotation), to_lanes(b[i].rotation).conjugate()));

            expect_bits(from_lanes(rotate(to_lanes(a[i].rotation), to_lanes(v[i]))), rotate(a[i].rotation, v[i]));
            expect_bits(from_lanes(one.translation), (a[i] * b[i]).translation);
            // Each column of the rotation matrix is the image of one unit axis. Both the scalar
            // and the four-wide `axes()` must reproduce every column exactly.
            const Matrix3 m = a[i].rotation.toRotationMatrix();
            const auto axes = to_lanes(a[i].rotation).axes();
            for (int c = 0; c < 3; ++c) {
                expect_bits(from_lanes(axes[c]), Vector3(m.col(c)));
                expect_bits(scatter(wide_axes[c])[i], Vector3(m.col(c)));
            }
            // Eigen's `isApprox` here uses a relative precision of 1e-6.
            EXPECT_TRUE(from_lanes(one.rotation).isApprox(a[i].rotation * b[i].rotation, 1e-6f));
        }
    }
}

}  // namespace
}  // namespace corvane

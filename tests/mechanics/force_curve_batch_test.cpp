// Curves stepped side by side must be, to the bit, the curves integrated one
// at a time, whichever lane each one lands in and whenever its neighbours end.
#include "mechanics/force_curve_batch.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <new>
#include <vector>

#include "mechanics/fall.hpp"

namespace corvane::mechanics {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

bool bit_identical(const SampleList& a, const SampleList& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

SampleList alone(const ForceCurveParams& p) {
    return integrate_force_curve(p.mass_kg, p.fall_distance_m, p.rope_out_m, p.stiffness_kn, p.damping_ratio,
                                 p.timestep_ms);
}

// Catches that end at different steps (rebounds after 1,400 to 15,000
// samples, an overdamped one at its 3000-sample limit), next to odd inputs
// whose arithmetic runs through NaN and infinities.
std::vector<ForceCurveParams> mixed_catches() {
    std::vector<ForceCurveParams> params;
    for (int i = 0; i < 21; ++i) {
        params.push_back({55.0 + 3 * i, 0.5 + 0.3 * i, 4.0 + i % 5, 15.0 + i % 7, 0.07 * (i % 5), 0.1 + 0.1 * (i % 3)});
    }
    params.push_back({80, 1, 10, 20, 2.0, 1.0});      // overdamped: runs to the step limit
    params.push_back({80, 4, 10, kNaN, 0.1, 1.0});    // NaN spring
    params.push_back({80, kInf, 10, 20, 0.1, 1.0});   // infinite fall
    params.push_back({80, 4, 10, 20, -0.5, 0.5});     // negative damping
    params.push_back({kNaN, kNaN, kNaN, 20, 0.1, 1.0});
    params.push_back({80, 4, 10, 20, 0.1, 0.7});
    return params;
}

TEST(IntegrateForceCurves, EachCurveAsIfIntegratedAlone) {
    const auto params = mixed_catches();
    std::vector<SampleList> expected;
    for (const auto& p : params) expected.push_back(alone(p));
    for (std::size_t width = 1; width <= kSideBySideCatches; ++width) {
        std::vector<SampleList> curves(params.size());
        CurveQueue queue(params.size());
        integrate_force_curves(params, curves, queue, width);
        for (std::size_t i = 0; i < params.size(); ++i)
            EXPECT_TRUE(bit_identical(curves[i], expected[i])) << "curve " << i << " with " << width << " side by side";
    }
}

TEST(IntegrateForceCurves, NothingToDo) {
    std::vector<SampleList> none;
    CurveQueue queue(0);
    integrate_force_curves({}, none, queue);
    EXPECT_FALSE(queue.take().has_value());
}

TEST(IntegrateForceCurves, AQueueGivenUpStartsNoCurve) {
    const auto params = mixed_catches();
    std::vector<SampleList> curves(params.size());
    CurveQueue queue(params.size());
    queue.give_up();
    integrate_force_curves(params, curves, queue);
    EXPECT_TRUE(queue.out_of_memory());
    for (const SampleList& c : curves) EXPECT_TRUE(c.empty());
}

TEST(SampleList, RoomThatCannotBeHadLeavesTheListAsItWas) {
    SampleList list;
    list.push_back(1.5);
    const std::size_t unaddressable = std::size_t{1} << 62;
    EXPECT_FALSE(list.try_reserve(unaddressable));
    EXPECT_EQ(list.try_extend(unaddressable), nullptr);
    EXPECT_THROW(list.reserve(unaddressable), std::bad_alloc);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0], 1.5);
    double* more = list.try_extend(3);
    ASSERT_NE(more, nullptr);
    EXPECT_EQ(list.size(), 4u);
}

}  // namespace
}  // namespace corvane::mechanics

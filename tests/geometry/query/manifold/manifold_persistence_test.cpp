/*
 * Tests the helpers that let a contact manifold survive between steps. try_reuse_points moves
 * shape 2's points by the new pose and projects them onto shape 1's normal. It refuses when a
 * point slides more than 1 mm sideways, crosses from separated to penetrating, or the normals turn
 * past about one degree. prune_deep_points drops points by their depth relative to a reference
 * depth. carry_over_solver_data copies solver data from old points to fresh ones that match their
 * feature pair. replace_points installs a fresh list of points.
 */
#include "geometry/query/manifold/manifold_persistence.hpp"

#include "geometry/query/manifold/manifold_test_support.hpp"
#include "geometry/query/query_test_support.hpp"
#include "geometry/query/test_manifold.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace corvane::geometry {
namespace {

using qt::about;
using qt::expect_near;

// Builds a point from its two sides and its separation; features and solver data keep their
// defaults.
TestPoint point_at(const Vector3& p1, const Vector3& p2, Real dist) {
    TestPoint p;
    p.point1 = p1;
    p.point2 = p2;
    p.dist = dist;
    return p;
}

// Shape 2 sits 1 above shape 1 with opposite normals; its two points touch
// shape 1's top at y = 0.5 with the given separations.
TestManifold resting_pair(Real dist_a, Real dist_b) {
    TestManifold m;
    m.normal1 = {0, 1, 0};
    m.normal2 = {0, -1, 0};
    // Shape 2's side is given in its own frame: at a pose raised by 1 it maps to y = 0.5 + dist,
    // dist above point1.
    m.points.push_back(point_at({-0.5f, 0.5f, 0}, {-0.5f, -0.5f + dist_a, 0}, dist_a));
    m.points.push_back(point_at({0.5f, 0.5f, 0}, {0.5f, -0.5f + dist_b, 0}, dist_b));
    return m;
}

// The lateral limit is a squared slide of 1e-6. A slide of 5e-4 gives 2.5e-7 and is kept, while
// 2e-3 gives 4e-6 and is refused. Pressing deeper changes only the depth. A point at +0.01 that
// becomes -0.01 flips sign and is refused. A point at exactly 0 multiplies to 0, which is not a
// flip, so it is kept.
TEST(TryReusePoints, KeepsOrRefusesThePoints) {
    struct Case {
        const char* what;
        Pose pos12;
        Real dist_a;
        bool reused;
    };
    const Vector3 up(0, 1, 0);
    const Case cases[] = {
        {"still", Pose::from_translation(up), -0.01f, true},
        {"slid 5e-4 sideways", Pose::from_translation({5e-4f, 1, 0}), -0.01f, true},
        {"slid 2e-3 sideways", Pose::from_translation({2e-3f, 1, 0}), -0.01f, false},
        {"pressed 0.05 deeper", Pose::from_translation({0, 0.95f, 0}), -0.01f, true},
        // Half a degree about x swings the points 4e-3 sideways.
        {"tilted half a degree", {about({1, 0, 0}, 0.5f * kPi / 180), up}, -0.01f, false},
        // The normals stay opposite, but the points slide 4e-3.
        {"turned half a degree about the normal", {about({0, 1, 0}, 0.5f * kPi / 180), up}, -0.01f, false},
        {"a separated point now penetrates", Pose::from_translation({0, 0.98f, 0}), 0.01f, false},
        {"a point at exactly 0 now penetrates", Pose::from_translation({0, 0.98f, 0}), 0.0f, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestManifold m = resting_pair(c.dist_a, -0.01f);
        EXPECT_EQ(try_reuse_points(m, c.pos12), c.reused);
    }
}

// A turn about z at shape 2's origin leaves that point in place; the y offset of 0.49 keeps its
// depth at -0.01.
TEST(TryReusePoints, NormalsMayTurnLessThanOneDegree) {
    // The point sits at shape 2's origin, so a turn does not move it: only
    // the angle between the normals decides.
    struct Case {
        Real degrees;
        bool reused;
    };
    for (const Case c : {Case{0.9f, true}, Case{1.1f, false}, Case{-0.95f, true}, Case{-1.05f, false}}) {
        SCOPED_TRACE(c.degrees);
        TestManifold m;
        m.normal1 = {0, 1, 0};
        m.normal2 = {0, -1, 0};
        m.points.push_back(point_at({0, 0.5f, 0}, {0, 0, 0}, -0.01f));
        EXPECT_EQ(try_reuse_points(m, {about({0, 0, 1}, c.degrees * kPi / 180), {0, 0.49f, 0}}), c.reused);
    }
}

// The slide of 3e-4 squares to 9e-8, well inside the limit, so both points are refreshed in place.
TEST(TryReusePoints, UpdatesSeparationsAndProjections) {
    TestManifold m = resting_pair(-0.01f, -0.01f);
    m.points[0].data.impulse = 3;
    ASSERT_TRUE(try_reuse_points(m, Pose::from_translation({3e-4f, 0.98f, 0})));
    // Shape 2's point (-0.5, -0.51) is now at (-0.4997, 0.47): 0.03 deep.
    expect_near(m.points[0].point1, {-0.4997f, 0.5f, 0});
    EXPECT_NEAR(m.points[0].dist, -0.03f, 1e-6f);
    EXPECT_NEAR(m.points[1].dist, -0.03f, 1e-6f);
    // Reuse rewrites position and depth only; solver data such as the impulse is kept.
    EXPECT_EQ(m.points[0].data.impulse, 3);
    // Shape 2's side is never rewritten.
    expect_near(m.points[0].point2, {-0.5f, -0.51f, 0});
}

// Points are tested four at a time: every point of any count, the one that
// fails and everything after it, must come out as one point after another
// leaves them, to the bit.
TEST(TryReusePoints, EveryPointAsTestedOneAfterAnother) {
    // A small turn and shift that moves every non-displaced point well inside the slide limit.
    const Pose pos12{about({0.3f, 1, -0.2f}, 0.05f * kPi / 180), {1e-4f, 0.987f, -2e-4f}};
    for (std::size_t count = 1; count <= 9; ++count) {
        for (std::size_t failing = 0; failing <= count; ++failing) {
            SCOPED_TRACE(testing::Message() << count << " points, point " << failing << " slid away");
            TestManifold m;
            m.normal1 = {0, 1, 0};
            m.normal2 = {0, -1, 0};
            for (std::size_t k = 0; k < count; ++k) {
                // Points spaced 0.1 along x, with z stepping through 0, 0.03 and 0.06 to spread
                // them off one line.
                const Real x = -0.4f + 0.1f * Real(k), z = 0.03f * Real(k % 3);
                // Point `failing` sits 3 mm aside of its partner: too far.
                const Real aside = k == failing ? 3e-3f : 0.0f;
                m.points.push_back(point_at({x + aside, 0.5f, z}, {x, -0.49f, z}, -0.01f));
            }
            // The reference walk: each point is updated in turn, and the walk stops at the first
            // failure. Points before it stay updated and the rest are left as they were.
            std::vector<TestPoint> expected = m.points;
            bool expected_reuse = true;
            for (TestPoint& p : expected) {
                const Vector3 moved = pos12.transform_point(p.point2);
                const Real d = dot(moved - p.point1, m.normal1);
                const Vector3 q = moved - m.normal1 * d;
                // The same rule as tested above: a sign flip of the depth, or a squared sideways
                // slide over 1e-6, refuses reuse.
                if (p.dist * d < 0 || norm_squared(q - p.point1) > 1e-6f) {
                    expected_reuse = false;
                    break;
                }
                p.point1 = q;
                p.dist = d;
            }
            EXPECT_EQ(try_reuse_points(m, pos12), expected_reuse);
            // failing == count puts no point aside, so reuse must succeed only then.
            EXPECT_EQ(expected_reuse, failing == count);
            for (std::size_t k = 0; k < count; ++k) {
                SCOPED_TRACE(k);
                // A byte comparison, so the depths and projections must match exactly, not just
                // nearly.
                EXPECT_EQ(std::memcmp(&m.points[k], &expected[k], sizeof(TestPoint)), 0);
            }
        }
    }
}

// Refused even though nothing moved: an empty list gives nothing to reuse.
TEST(TryReusePoints, AnEmptyManifoldIsNeverReused) {
    TestManifold m;
    m.normal1 = {0, 1, 0};
    m.normal2 = {0, -1, 0};
    EXPECT_FALSE(try_reuse_points(m, Pose::identity()));
}

// With reference -0.1 the limit is 5 x -0.1 = -0.5: -0.5 stays, while -0.50001, -2.0 and NaN go. A
// reference of 0 or above keeps every point, NaN included. A reference of -1 sets the limit at -5
// and drops only NaN. A NaN reference keeps only 0.2 and 0.0. Kept points stay in their order.
TEST(PruneDeepPoints, DropsPointsBeyondFiveTimesTheReference) {
    const Real nan = std::numeric_limits<Real>::quiet_NaN();
    const Real dists[] = {0.2f, -0.05f, -0.5f, -0.50001f, -2.0f, 0.0f, nan};
    struct Case {
        Real reference;
        std::vector<Real> kept;
    };
    const Case cases[] = {
        {-0.1f, {0.2f, -0.05f, -0.5f, 0.0f}},
        {0.0f, {0.2f, -0.05f, -0.5f, -0.50001f, -2.0f, 0.0f, nan}},
        {0.3f, {0.2f, -0.05f, -0.5f, -0.50001f, -2.0f, 0.0f, nan}},
        {-1.0f, {0.2f, -0.05f, -0.5f, -0.50001f, -2.0f, 0.0f}},
        {nan, {0.2f, 0.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reference);
        TestManifold m;
        for (Real d : dists) m.points.push_back(point_at(Vector3::Zero(), Vector3::Zero(), d));
        prune_deep_points(m, c.reference);
        ASSERT_EQ(m.points.size(), c.kept.size());
        for (std::size_t k = 0; k < c.kept.size(); ++k) {
            if (std::isnan(c.kept[k])) {
                EXPECT_TRUE(std::isnan(m.points[k].dist));
            } else {
                EXPECT_EQ(m.points[k].dist, c.kept[k]) << k;
            }
        }
    }
}

// Matches need both features in order, so (2, 1) is not (1, 2). Old (1, 2) appears twice and the
// later impulse 30 wins. Fresh (3, 5) has no match and keeps 0. The tangent impulse travels with
// the impulse.
TEST(CarryOver, ByFeaturePairWithTheLastMatchWinning) {
    auto with = [](std::uint32_t f1, std::uint32_t f2, Real impulse) {
        TestPoint p;
        p.feature1 = {f1};
        p.feature2 = {f2};
        p.data.impulse = impulse;
        p.data.tangent_impulse = {impulse, -impulse};
        return p;
    };
    const std::vector<TestPoint> old = {with(1, 2, 10), with(3, 4, 20), with(1, 2, 30), with(2, 1, 40)};
    std::vector<TestPoint> fresh = {with(1, 2, 0), with(2, 1, 0), with(3, 5, 0), with(3, 4, 0)};
    carry_over_solver_data(fresh, old);
    EXPECT_EQ(fresh[0].data.impulse, 30);
    EXPECT_EQ(fresh[0].data.tangent_impulse[1], -30);
    EXPECT_EQ(fresh[1].data.impulse, 40);
    // Same first feature, other second feature: a new contact.
    EXPECT_EQ(fresh[2].data.impulse, 0);
    EXPECT_EQ(fresh[3].data.impulse, 20);
}

// The old point with feature1 7 passes its warm impulse to the fresh point that shares its
// features. The fresh vector is left empty.
TEST(CarryOver, ReplacePointsInstallsTheFreshList) {
    TestManifold m;
    m.points.resize(3);
    m.points[1].feature1 = {7};
    m.points[1].data.warm_impulse = 5;
    std::vector<TestPoint> fresh(1);
    fresh[0].feature1 = {7};
    fresh[0].dist = -1;
    replace_points(m, fresh);
    ASSERT_EQ(m.points.size(), 1u);
    EXPECT_EQ(m.points[0].dist, -1);
    EXPECT_EQ(m.points[0].data.warm_impulse, 5);
    EXPECT_TRUE(fresh.empty());
}

}  // namespace
}  // namespace corvane::geometry

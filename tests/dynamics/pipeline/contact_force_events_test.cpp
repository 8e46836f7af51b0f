// The threshold and total of contact-force events.
#include "dynamics/pipeline/contact_force_events.hpp"

#include "dynamics/collider/collider_builder.hpp"
#include "dynamics/narrow_phase/contact_manifold.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <vector>

namespace corvane::dynamics {
namespace {

// A collider asking for force events above `threshold`, or not asking.
Collider collider(bool asks, Real threshold) {
    // Every case uses the same unit cube; asking means the force-event flag, and not asking sets
    // only the collision flag.
    Collider c = ColliderBuilder::cuboid(1, 1, 1).build();
    c.event_flags = asks ? kEventContactForces : kEventCollisions;
    // The threshold is stored even when the collider does not ask, so the cases can check that it
    // is ignored then: "neither asks" with 1 and 2 gives kMaxReal.
    c.contact_force_event_threshold = threshold;
    return c;
}

// The pair threshold is the smaller of the asking colliders' thresholds, or kMaxReal when neither
// asks. A NaN threshold gives way to the other's number or to its none, and the result is NaN only
// when both ask with NaN.
TEST(ContactForceEvents, PairThresholdIsTheSmallerOfTheAskingColliders) {
    const Real nan = std::numeric_limits<Real>::quiet_NaN();
    struct Case {
        const char* name;
        Collider c1, c2;
        Real expected;  // NaN: expected NaN
    };
    const Case cases[] = {
        {"neither asks", collider(false, 1), collider(false, 2), kMaxReal},
        {"the first asks", collider(true, 30), collider(false, 2), 30},
        {"the second asks", collider(false, 1), collider(true, 40), 40},
        {"both ask", collider(true, 50), collider(true, 40), 40},
        {"a negative threshold", collider(true, -1), collider(false, 0), -1},
        {"a NaN threshold yields to the other", collider(true, nan), collider(true, 7), 7},
        {"a NaN threshold yields to the other's none", collider(true, nan), collider(false, 7), kMaxReal},
        {"NaN on both sides", collider(true, nan), collider(true, nan), nan},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Real t = contact_force_event_threshold(c.c1, c.c2);
        // NaN never compares equal to NaN, so EXPECT_EQ would fail even on a matching NaN; a NaN
        // result is checked with isnan instead.
        if (std::isnan(c.expected)) {
            EXPECT_TRUE(std::isnan(t));
        } else {
            EXPECT_EQ(t, c.expected);
        }
    }
}

// The total is the sum of the points' normal impulses times inv_dt: (0.5 + 0.25 + 0.125) * 240 =
// 0.875 * 240 = 210. A zero inv_dt or no manifolds gives 0.
TEST(ContactForceEvents, TotalIsTheNormalImpulsesOverTheStep) {
    std::vector<ContactManifold> manifolds(2);
    manifolds[0].points.resize(2);
    manifolds[0].points[0].data.impulse = 0.5f;
    manifolds[0].points[1].data.impulse = 0.25f;
    manifolds[1].points.resize(1);
    manifolds[1].points[0].data.impulse = 0.125f;
    // Friction impulses are no part of it.
    manifolds[1].points[0].data.tangent_impulse = {3, 4};
    EXPECT_EQ(contact_force_total(manifolds, 240), (0.5f + 0.25f + 0.125f) * 240);
    EXPECT_EQ(contact_force_total(manifolds, 0), 0);
    EXPECT_EQ(contact_force_total({}, 240), 0);
}

// A total is reported only when it is strictly above the pair threshold, returned as an optional.
TEST(ContactForceEvents, ReportedOnlyAboveTheThreshold) {
    const Real nan = std::numeric_limits<Real>::quiet_NaN();
    std::vector<ContactManifold> manifolds(1);
    manifolds[0].points.resize(1);
    manifolds[0].points[0].data.impulse = 0.25f;
    const Real total = 0.25f * 240;  // 60 N
    struct Case {
        const char* name;
        Collider c1, c2;
        Real inv_dt;
        std::optional<Real> expected;
    };
    // 59 < 60 reports. Thresholds of 60 and 61 do not. A kMaxReal threshold means none. NaN on
    // both sides compares false, and a NaN inv_dt makes the total NaN, which is not above 0.
    const Case cases[] = {
        {"above", collider(true, 59), collider(false, 0), 240, total},
        {"equal: not reported", collider(true, total), collider(false, 0), 240, std::nullopt},
        {"below", collider(false, 0), collider(true, 61), 240, std::nullopt},
        {"nobody asks", collider(false, -5), collider(false, -5), 240, std::nullopt},
        {"the largest finite threshold is no threshold", collider(true, kMaxReal), collider(false, 0), 240,
         std::nullopt},
        {"NaN thresholds on both sides", collider(true, nan), collider(true, nan), 240, std::nullopt},
        {"NaN total is not above", collider(true, 0), collider(false, 0), nan, std::nullopt},
        // With dt = 0 every total is 0: only a negative threshold reports.
        {"zero step, threshold 0", collider(true, 0), collider(false, 0), 0, std::nullopt},
        {"zero step, negative threshold", collider(true, -1), collider(false, 0), 0, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // EXPECT_EQ on optionals checks both presence and value.
        EXPECT_EQ(contact_force_to_report(c.c1, c.c2, manifolds, c.inv_dt), c.expected);
    }
}

}  // namespace
}  // namespace corvane::dynamics

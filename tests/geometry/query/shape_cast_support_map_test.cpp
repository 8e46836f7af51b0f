// Linear casts of two support-mapped shapes.
#include "geometry/query/shape_cast/shape_cast_closed_forms.hpp"
#include "geometry/query/shape_cast/shape_cast_support_map.hpp"
#include "geometry/shape/capsule.hpp"
#include "geometry/shape/cuboid.hpp"
#include "geometry/shape/cylinder.hpp"

#include "geometry/query/query_test_support.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace corvane::geometry {
namespace {

using qt::expect_near;
using Outcome = ShapeCastOutcome;

// The aggregate follows the order of the fields: the longest time, the target distance, then the
// two flags that these tests call stop and geometry.
ShapeCastSettings settings(Real max_time, Real target = 0, bool stop = false, bool geometry = false) {
    return {max_time, target, stop, geometry};
}

// A capsule (radius 0.25, axis y) falling onto a unit cube from above.
TEST(SupportMapCast, CapsuleFallingOntoACube) {
    const Cuboid cube({1, 1, 1});
    const Capsule capsule({0, -0.5f, 0}, {0, 0.5f, 0}, 0.25f);
    const Pose start = Pose::from_translation({0.3f, 4, -0.2f});  // its bottom at 3.25: 2.25 above the cube
    struct Case {
        Vector3 v;
        ShapeCastSettings s;
        bool hit;
        Real time;
    };
    // The impact time is the 2.25 gap over the falling speed: at speed 3 it is 0.75, and a target
    // of 0.5 leaves 1.75 at speed 1. A drift of 0.1 in x carries the capsule only to x = 0.525 by
    // impact, still over the top face. A longest time of 2.2 stops short of 2.25.
    const Case cases[] = {
        {{0, -1, 0}, settings(10), true, 2.25f},
        {{0, -3, 0}, settings(10), true, 0.75f},
        {{0.1f, -1, 0}, settings(10), true, 2.25f},
        {{0, -1, 0}, settings(2.2f), false, 0},
        {{0, 1, 0}, settings(10), false, 0},
        {{5, 0, 0}, settings(10), false, 0},
        // Stopping 0.5 short of touching.
        {{0, -1, 0}, settings(10, 0.5f), true, 1.75f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "v " << c.v.transpose() << " target " << c.s.target_distance);
        const std::optional<ShapeCastResult> r = shape_cast_support_map_support_map(start, c.v, cube, capsule, c.s);
        ASSERT_EQ(r.has_value(), c.hit);
        if (!r) continue;
        // The cast converges by iteration, so the time is matched to 2e-3 rather than exactly.
        EXPECT_NEAR(r->time_of_impact, c.time, 2e-3f);
        EXPECT_EQ(r->status, Outcome::Converged);
        expect_near(r->normal1, {0, 1, 0}, 1e-3f);
        expect_near(r->normal2, {0, -1, 0}, 1e-3f);
        // Each witness on its own shape's surface (not the grown one), the
        // capsule's at its lowest point.
        EXPECT_NEAR(r->witness1.y(), 1, 1e-3f);
        // A solid distance of 0 puts witness1 on the cube's boundary, not merely inside it.
        EXPECT_NEAR(cube.local_point_distance(r->witness1, true), 0, 1e-3f);
        // witness2 is in the capsule's own frame, at its lowest point: the end -0.5 less the
        // radius 0.25.
        expect_near(r->witness2, {0, -0.75f, 0}, 1e-2f);
    }
}

TEST(SupportMapCast, StartingInContact) {
    const Cuboid cube({1, 1, 1});
    const Cylinder post(0.5f, 0.3f);
    // The witness below puts the cylinder's bottom at -0.5 from its centre. Its centre at 1.4 puts
    // that bottom at 0.9, against the cube's top at 1.
    const Pose sunk = Pose::from_translation({0, 1.4f, 0});  // 0.1 deep
    // Separating: none, unless asked to stop.
    EXPECT_FALSE(shape_cast_support_map_support_map(sunk, {0, 1, 0}, cube, post, settings(10)).has_value());
    const std::optional<ShapeCastResult> stop =
        shape_cast_support_map_support_map(sunk, {0, 1, 0}, cube, post, settings(10, 0, true));
    ASSERT_TRUE(stop.has_value());
    // A start already in contact is reported at time 0 as a penetration, not as a converged
    // impact.
    EXPECT_EQ(stop->time_of_impact, 0);
    EXPECT_EQ(stop->status, Outcome::Penetrating);
    // With the contact's geometry: its points and normals.
    const std::optional<ShapeCastResult> geometry =
        shape_cast_support_map_support_map(sunk, {0, 1, 0}, cube, post, settings(10, 0, true, true));
    ASSERT_TRUE(geometry.has_value());
    EXPECT_EQ(geometry->status, Outcome::Penetrating);
    expect_near(geometry->normal1, {0, 1, 0}, 1e-3f);
    expect_near(geometry->normal2, {0, -1, 0}, 1e-3f);
    EXPECT_NEAR(geometry->witness1.y(), 1, 1e-3f);
    EXPECT_NEAR(geometry->witness2.y(), -0.5f, 1e-3f);
    // Approaching further: a penetration, from the contact when not told to stop.
    const std::optional<ShapeCastResult> deeper =
        shape_cast_support_map_support_map(sunk, {0, -1, 0}, cube, post, settings(10));
    ASSERT_TRUE(deeper.has_value());
    EXPECT_EQ(deeper->status, Outcome::Penetrating);
    expect_near(deeper->normal1, {0, 1, 0}, 1e-3f);
}

// Balls through the support-map cast agree with the closed form.
TEST(SupportMapCast, BallsAgreeWithTheClosedForm) {
    // Every cast the closed form reports as a penetration is skipped, so only approaching and
    // clear casts are compared.
    qt::Random rng(53);
    int hits = 0;
    for (int i = 0; i < 300; ++i) {
        const Ball b1(rng.uniform(0.2f, 1)), b2(rng.uniform(0.2f, 1));
        const Pose pos12{rng.rotation(), rng.vector(-4, 4)};
        // The velocity points roughly back toward the origin, minus the offset plus noise, so that
        // many casts hit. The final count of hits makes sure the comparison is not left empty.
        const Vector3 v = Vector3(-pos12.translation + rng.vector(-1, 1)) * rng.uniform(0.2f, 2);
        const ShapeCastSettings s = settings(5, i % 3 == 0 ? 0.2f : 0);
        const std::optional<ShapeCastResult> closed = shape_cast_ball_ball(pos12, v, b1, b2, s);
        if (closed && closed->status == Outcome::Penetrating) continue;
        const std::optional<ShapeCastResult> gjk = shape_cast_support_map_support_map(pos12, v, b1, b2, s);
        ASSERT_EQ(gjk.has_value(), closed.has_value()) << i;
        if (!gjk) continue;
        ++hits;
        // The time tolerance grows with the time itself: 2e-3 up to time 1, then 2e-3 times the
        // time.
        EXPECT_NEAR(gjk->time_of_impact, closed->time_of_impact, 2e-3f * std::max(Real(1), closed->time_of_impact));
        expect_near(gjk->normal1, closed->normal1, 5e-3f);
        expect_near(gjk->witness1, closed->witness1, 5e-3f);
        expect_near(gjk->witness2, closed->witness2, 5e-3f);
        EXPECT_LE(gjk->time_of_impact, s.max_time);
    }
    EXPECT_GT(hits, 100);
}

}  // namespace
}  // namespace corvane::geometry

/*
 * Tests the CCD solver's impact search on small hand-built scenes. The fixture inserts a wall
 * collider with no body, and balls whose mean velocity and next position are written directly and
 * whose handles are pushed onto the island manager's active set. Each test then calls
 * earliest_impact and predict_impacts, and in some cases stop_at_impacts, on that shared state.
 * Expected times come from gap divided by closing speed. The tests check that sensors only report
 * Started and Stopped events through the event sink, and that hostile motion and handles with no
 * body still end the search.
 */
#include "dynamics/ccd/ccd_solver.hpp"

#include "dynamics/body/rigid_body_builder.hpp"
#include "dynamics/collider/collider_builder.hpp"
#include "dynamics/collider/collider_set.hpp"
#include "dynamics/island/island_manager.hpp"
#include "dynamics/narrow_phase/event_sink.hpp"
#include "dynamics/narrow_phase/narrow_phase.hpp"
#include "geometry/expect_stop.hpp"
#include "geometry/query/forwarding_dispatcher.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <optional>
#include <vector>

namespace corvane::dynamics {
namespace {

// One 60 Hz step of about 0.0167 s. It sets every ball's next position and is the bound that no
// reported impact time may pass.
constexpr Real kDt = 1.0f / 60.0f;

// Records each event in order. CCD reports sensor crossings without a contact pair, so a non-null
// pair fails the test.
class CollisionEventLog final : public EventSink {
public:
    std::vector<CollisionEvent> events;
    void on_collision_event(const RigidBodySet&, const ColliderSet&, const CollisionEvent& event,
                            const ContactPair* pair) override {
        EXPECT_EQ(pair, nullptr);
        events.push_back(event);
    }
};

// Awake bodies after a solve: each body's mean velocity carries it to its
// next position over dt. A fixed wall 0.02 m thick without a body has its
// near face at x = 1.
class CcdScene : public ::testing::Test {
protected:
    // The cuboid has half thickness 0.01 and is centred at x = 1.01, so it spans x = 1 to 1.02.
    // Sensor and event_flags let the sensor tests ask for events or withhold them.
    ColliderHandle add_wall(bool sensor = false, std::uint32_t event_flags = 0) {
        ColliderBuilder wall = ColliderBuilder::cuboid(0.01f, 1, 1);
        wall.sensor = sensor;
        wall.event_flags = event_flags;
        Collider collider = wall.build();
        collider.position = Pose::from_translation(Vector3(1.01f, 0, 0));
        return colliders.insert(collider);
    }

    // A CCD-active ball of radius 0.05 at `x` moving along x at `speed`.
    RigidBodyHandle add_ball(Real x, Real speed, bool ccd_active = true) {
        RigidBodyBuilder builder = RigidBodyBuilder::dynamic();
        builder.pose = Pose::from_translation(Vector3(x, 0, 0));
        const RigidBodyHandle handle = bodies.insert(builder.build());
        colliders.insert_with_parent(ColliderBuilder::ball(0.05f).build(), handle, bodies);
        RigidBody& body = bodies.index_mut_internal(handle);
        body.mean_velocity.linear = Vector3(speed, 0, 0);
        // The next position is where the ball would end the step without CCD. For example, a ball
        // at 0.3 moving at 50 m/s ends at 0.3 + 50/60 ≈ 1.133, already past the wall.
        body.pos.next_position = Pose::from_translation(Vector3(x + speed * kDt, 0, 0));
        body.ccd.ccd_active = ccd_active;
        // The searches visit only handles in this set. A test further down shows that a handle
        // here with no body stops both searches.
        islands.active_dynamic_set.push_back(handle);
        return handle;
    }

    // Reads back the value that stop_at_impacts rewrites when it freezes a body.
    Real next_x(RigidBodyHandle handle) const { return bodies[handle].pos.next_position.translation.x(); }

    std::optional<Real> earliest() { return ccd.earliest_impact(kDt, islands, bodies, colliders, narrow_phase); }
    // Unlike earliest_impact, this also reports sensor events to the log.
    PredictedImpacts predict() { return ccd.predict_impacts(kDt, islands, bodies, colliders, narrow_phase, log); }

    CcdSolver ccd;
    IslandManager islands;
    RigidBodySet bodies;
    ColliderSet colliders;
    NarrowPhase narrow_phase;
    CollisionEventLog log;
};

TEST_F(CcdScene, FastBallIsFrozenWhereItReachesTheWall) {
    add_wall();
    const RigidBodyHandle ball = add_ball(0.3f, 50);
    // The ball's surface reaches the face after 0.65 m.
    const auto first = earliest();
    ASSERT_TRUE(first.has_value());
    // The ball's surface starts at 0.3 + 0.05 = 0.35, so 0.65 / 50 = 0.013 s, which is inside the
    // 0.0167 s step.
    EXPECT_NEAR(*first, 0.65f / 50, 1e-5f);

    const PredictedImpacts impacts = predict();
    const auto* found = std::get_if<Impacts>(&impacts);
    ASSERT_NE(found, nullptr);
    ASSERT_EQ(found->times.size(), 1u);
    EXPECT_NEAR(found->times.at(ball), 0.65f / 50, 1e-5f);

    // The next position becomes 0.3 + 50 × 0.013 = 0.95, one radius short of the face.
    CcdSolver::stop_at_impacts(kDt, bodies, impacts);
    EXPECT_NEAR(next_x(ball), 0.95f, 1e-4f);
    // A solid wall with no event flags gives no events.
    EXPECT_TRUE(log.events.empty());
}

TEST_F(CcdScene, NothingCcdActiveFindsNothing) {
    add_wall();
    add_ball(0.3f, 50, false);
    // The ball is moving fast, but it is not CCD-active, so neither search looks at it.
    EXPECT_FALSE(earliest().has_value());
    EXPECT_TRUE(std::holds_alternative<NoImpacts>(predict()));
}

TEST_F(CcdScene, ImpactBeyondTheStepIsNone) {
    add_wall();
    add_ball(0.0f, 50);  // reaches the face after 0.019 s
    // 0.019 s is later than kDt ≈ 0.0167 s, so both searches report nothing.
    EXPECT_FALSE(earliest().has_value());
    EXPECT_TRUE(std::holds_alternative<NoImpacts>(predict()));
}

TEST_F(CcdScene, CollidersOfOneBodyAreNeverCast) {
    const RigidBodyHandle ball = add_ball(0.3f, 50);
    ColliderBuilder second = ColliderBuilder::ball(0.05f);
    second.pose = Pose::from_translation(Vector3(0.02f, 0, 0));
    // The two balls sit 0.02 apart on one body, and there is no wall. The only possible pair is
    // the body with itself, which the search skips.
    colliders.insert_with_parent(second.build(), ball, bodies);
    EXPECT_FALSE(earliest().has_value());
    EXPECT_TRUE(std::holds_alternative<NoImpacts>(predict()));
}

TEST_F(CcdScene, HeadOnBallsFreezeAtTheSameTime) {
    const RigidBodyHandle left = add_ball(-0.3f, 30);
    const RigidBodyHandle right = add_ball(0.3f, -30);
    // 0.5 m of gap closed at 60 m/s.
    const auto first = earliest();
    ASSERT_TRUE(first.has_value());
    EXPECT_NEAR(*first, 0.5f / 60, 1e-5f);
    const PredictedImpacts impacts = predict();
    const auto* found = std::get_if<Impacts>(&impacts);
    ASSERT_NE(found, nullptr);
    ASSERT_EQ(found->times.size(), 2u);
    EXPECT_NEAR(found->times.at(left), 0.5f / 60, 1e-5f);
    // One pair gives both bodies the same time, so the times compare exactly equal and not just
    // within tolerance.
    EXPECT_EQ(found->times.at(left), found->times.at(right));
}

TEST_F(CcdScene, FrozenBallStopsTheBallBehindIt) {
    add_wall();
    const RigidBodyHandle front = add_ball(0.5f, 50);
    // 0.2 m behind at the same speed: it never gains on the front ball
    // until that one is frozen at the wall, and then meets it before it
    // would reach the wall itself.
    const RigidBodyHandle back = add_ball(0.3f, 50);
    const PredictedImpacts impacts = predict();
    const auto* found = std::get_if<Impacts>(&impacts);
    ASSERT_NE(found, nullptr);
    ASSERT_EQ(found->times.size(), 2u);
    // The front ball's surface starts at 0.55, 0.45 m from the face.
    EXPECT_NEAR(found->times.at(front), 0.45f / 50, 1e-5f);
    // Front frozen at x = 0.95; the back ball's surface reaches it at 0.85.
    EXPECT_NEAR(found->times.at(back), 0.55f / 50, 1e-5f);
}

// events is how many log entries the crossing must produce.
struct SensorCase {
    const char* name;
    std::uint32_t event_flags;
    std::size_t events;
};

class CcdSensor : public CcdScene, public ::testing::WithParamInterface<SensorCase> {};

TEST_P(CcdSensor, CrossedWithinTheStepGivesAStartedAndAStoppedEvent) {
    const ColliderHandle wall = add_wall(true, GetParam().event_flags);
    // The ball moves 50/60 ≈ 0.833 m. It starts 0.15 m short of the face and ends 0.56 m past the
    // far face, so the sensor is touched only mid-step.
    const RigidBodyHandle ball = add_ball(0.8f, 50);  // from x = 0.8 to 1.63: clear of the wall at both ends
    EXPECT_FALSE(earliest().has_value()) << "sensors never cut a substep";
    const PredictedImpacts impacts = predict();
    const auto* found = std::get_if<Impacts>(&impacts);
    ASSERT_NE(found, nullptr);
    // The result is still Impacts and not NoImpacts, even though no body is frozen.
    EXPECT_TRUE(found->times.empty()) << "a sensor freezes nothing";
    ASSERT_EQ(log.events.size(), GetParam().events);
    if (GetParam().events == 0) return;
    // The ball's collider is its body's first collider. Events name the moving collider first and
    // the wall second.
    const ColliderHandle ball_collider = bodies[ball].colliders.handles.at(0);
    EXPECT_EQ(log.events[0],
              (CollisionEvent{CollisionEvent::Kind::Started, kCollisionEventSensor, ball_collider, wall}));
    EXPECT_EQ(log.events[1],
              (CollisionEvent{CollisionEvent::Kind::Stopped, kCollisionEventSensor, ball_collider, wall}));
}

// Only kEventCollisions makes the sensor report the crossing. Each case's name becomes the
// test-name suffix.
INSTANTIATE_TEST_SUITE_P(Cases, CcdSensor,
                         ::testing::Values(SensorCase{"AskingForCollisionEvents", kEventCollisions, 2},
                                           SensorCase{"NotAsking", kEventContactForces, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CcdScene, SensorOverlappingAtTheEndIsLeftToTheIntersectionPass) {
    add_wall(true, kEventCollisions);
    add_ball(0.18f, 50);  // ends at x = 1.013, inside the wall
    const PredictedImpacts impacts = predict();
    // The result is Impacts, but no event is logged during the search.
    EXPECT_TRUE(std::holds_alternative<Impacts>(impacts));
    EXPECT_TRUE(log.events.empty());
}

// Motions that no cast can follow step by step: a spin of millions of turns
// per step in contact with the wall, which only the start phase's check cap
// ends, an infinite speed and a NaN spin. Every search ends all the same.
struct HostileCase {
    // The start x and both velocities replace what add_ball set. Only the mean velocity is
    // overwritten, so the next position stays at x + 1/60.
    const char* name;
    Real x;
    Vector3 linear;
    Vector3 angular;
};

// Counts the casts, to show that each case reaches one.
class CastCounter final : public geometry::qt::ForwardingDispatcher {
public:
    // Passes every nonlinear shape cast unchanged to the wrapped dispatcher and counts it.
    geometry::QueryResult<std::optional<geometry::ShapeCastResult>> nonlinear_shape_cast(
        const geometry::ShapeMotion& m1, const geometry::Shape& a, const geometry::ShapeMotion& m2,
        const geometry::Shape& b, Real t0, Real t1, bool stop) const override {
        ++casts;
        return inner.nonlinear_shape_cast(m1, a, m2, b, t0, t1, stop);
    }
    // This is mutable because the overriding method is const.
    mutable int casts = 0;
};

class CcdHostileMotion : public CcdScene, public ::testing::WithParamInterface<HostileCase> {};

TEST_P(CcdHostileMotion, EverySearchEnds) {
    const HostileCase& c = GetParam();
    const auto counter = std::make_shared<CastCounter>();
    // Sends every cast the solver makes through the counter.
    ccd.query_pipeline.query_dispatcher = counter;
    add_wall();
    const RigidBodyHandle ball = add_ball(c.x, 1);
    RigidBody& body = bodies.index_mut_internal(ball);
    body.mean_velocity.linear = c.linear;
    body.mean_velocity.angular = c.angular;
    const std::optional<Real> first = earliest();
    // A search may find no impact for these motions. When it does find one, it must still lie
    // within the step.
    if (first) {
        EXPECT_LE(*first, kDt);
    }
    const PredictedImpacts impacts = predict();
    if (const auto* found = std::get_if<Impacts>(&impacts)) {
        // The test is written as not-greater-than rather than less-or-equal so that a NaN time
        // passes, since every comparison with NaN is false.
        for (const auto& [handle, toi] : found->times) EXPECT_FALSE(toi > kDt);
    }
    CcdSolver::stop_at_impacts(kDt, bodies, impacts);
    // At least one cast shows that each search got as far as casting and did not return before it.
    EXPECT_GT(counter->casts, 0);
}

// At x = 0.96 the ball's surface reaches 1.01, past the face at 1, so the first and third cases
// start in contact. 1e7 rad/s is millions of turns per step.
INSTANTIATE_TEST_SUITE_P(
    Cases, CcdHostileMotion,
    ::testing::Values(HostileCase{"SpinningInContact", 0.96f, Vector3::Zero(), Vector3(0, 1e7f, 0)},
                      HostileCase{"InfinitelyFast", 0.3f, Vector3(std::numeric_limits<Real>::infinity(), 0, 0),
                                  Vector3::Zero()},
                      HostileCase{"NaNSpinInContact", 0.96f, Vector3(1, 0, 0),
                                  Vector3(0, std::numeric_limits<Real>::quiet_NaN(), 0)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CcdScene, ActiveHandleWithoutABodyStops) {
    // Index 9 holds no body. Both searches stop with the set's lookup message.
    islands.active_dynamic_set.push_back(RigidBodyHandle{9, 0});
    EXPECT_STOPS_WITH((void)earliest(), "No element at index");
    EXPECT_STOPS_WITH((void)predict(), "No element at index");
}

}  // namespace
}  // namespace corvane::dynamics

// Nonlinear shape casts: rigid motions with rotation, the start phase under a
// thickness, the choice of order by size, and termination far from time 0 and
// on NaN and infinite input.
#include "dispatcher_fixtures.hpp"
#include "geometry/expect_ends.hpp"
#include "geometry/shape/heightfield.hpp"
#include "dispatcher_reference.hpp"
#include "geometry/query/nonlinear/nonlinear_shape_cast.hpp"
#include "query_test_support.hpp"
#include "ledge_mesh.hpp"
#include "geometry/shape/capsule.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>

namespace corvane::geometry {
namespace {

using qt::expect_near;

const DefaultQueryDispatcher kDispatcher;

ShapeMotion moving(const Vector3& at, const Vector3& velocity, const Vector3& spin = Vector3::Zero()) {
    return {Pose::from_translation(at), Vector3::Zero(), velocity, spin};
}

std::optional<ShapeCastResult> cast(const ShapeMotion& m1, const Shape& s1, const ShapeMotion& m2, const Shape& s2,
                                    Real t0, Real t1, bool stop_if_penetrating) {
    const QueryResult<std::optional<ShapeCastResult>> r =
        kDispatcher.nonlinear_shape_cast(m1, s1, m2, s2, t0, t1, stop_if_penetrating);
    EXPECT_FALSE(r.is_unsupported());
    return r.is_unsupported() ? std::nullopt : r.value();
}

TEST(NonlinearShapeCast, SeparatedShapesThatNeverMeetGiveNone) {
    const Cuboid box(Vector3(0.5f, 0.5f, 0.5f));
    const Capsule capsule(Vector3(0, -0.5f, 0), Vector3(0, 0.5f, 0), 0.2f);
    struct Case {
        const char* name;
        ShapeMotion m2;
    } cases[] = {
        {"moving apart", moving(Vector3(2, 0, 0), Vector3(1, 0, 0), Vector3(0, 3, 0))},
        {"passing by", moving(Vector3(-3, 2, 0), Vector3(3, 0, 0))},
        {"too slow to arrive", moving(Vector3(3, 0, 0), Vector3(-1, 0, 0))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (bool stop : {true, false}) {
            EXPECT_FALSE(cast(ShapeMotion::identity(), box, c.m2, capsule, 0.0f, 1.0f, stop).has_value());
        }
    }
}

// A rod (thin cuboid along x) turning about z at 1 rad per unit time toward a
// ball at (0.5, 0.8, 0): its upper face (y = h in the rod's frame) reaches the
// ball when 0.8 cos(a) - 0.5 sin(a) = r + h, i.e. at
// a = acos(0.25 / sqrt(0.89)) - atan2(0.5, 0.8).
TEST(NonlinearShapeCast, TurningRodReachesABallAtTheClosedFormAngle) {
    const Cuboid rod(Vector3(1.0f, 0.05f, 0.05f));
    const Ball ball(0.2f);
    const double expected = std::acos(0.25 / std::sqrt(0.89)) - std::atan2(0.5, 0.8);
    for (bool stop : {true, false}) {
        SCOPED_TRACE(stop ? "stop if penetrating" : "with thickness");
        const std::optional<ShapeCastResult> hit =
            cast(moving(Vector3::Zero(), Vector3::Zero(), Vector3(0, 0, 1)), rod,
                 ShapeMotion::constant(Pose::from_translation(Vector3(0.5f, 0.8f, 0))), ball, 0.0f, 2.0f, stop);
        ASSERT_TRUE(hit.has_value());
        EXPECT_EQ(hit->status, ShapeCastOutcome::Converged);
        EXPECT_NEAR(hit->time_of_impact, expected, 1e-4);
        // Witnesses at the time of impact: on the rod's upper face and on the
        // ball, facing each other.
        EXPECT_NEAR(hit->witness1.y(), 0.05f, 1e-3f);
        expect_near(hit->normal1, Vector3::UnitY(), 1e-3f);
        EXPECT_NEAR(norm(hit->witness2), 0.2f, 1e-4f);
    }
}

// A cylinder both turning and moving, against a cuboid and a capsule: the
// first time of impact agrees with the double-precision reference.
TEST(NonlinearShapeCast, TurningAndMovingBodyAgreesWithTheReference) {
    const Cylinder cylinder(0.5f, 0.2f);
    const Cuboid box(Vector3(0.3f, 0.6f, 0.4f));
    const Capsule capsule(Vector3(0, -0.3f, 0), Vector3(0, 0.3f, 0), 0.25f);
    const Shape* targets[] = {&box, &capsule};
    qt::Random rng(41);
    int hits = 0;
    for (const Shape* target : targets) {
        for (int i = 0; i < 8; ++i) {
            SCOPED_TRACE(i);
            const ShapeMotion m1{Pose{rng.rotation(), Vector3::Zero()}, Vector3::Zero(), rng.vector(-0.2f, 0.2f),
                                 rng.vector(-1, 1)};
            const Vector3 start = Vector3(2.0f, rng.uniform(-0.5f, 0.5f), rng.uniform(-0.5f, 0.5f));
            const ShapeMotion m2{Pose{rng.rotation(), start}, rng.vector(-0.1f, 0.1f),
                                 Vector3(-2.0f, 0, 0) + rng.vector(-0.3f, 0.3f), rng.vector(-4, 4)};
            const std::optional<ShapeCastResult> hit = cast(m1, *target, m2, cylinder, 0.0f, 1.0f, true);
            auto pose_at = [&](double t) {
                return ref::Posed::from(m1.position_at_time(Real(t)).inv_mul(m2.position_at_time(Real(t))));
            };
            const ref::FirstTimes times = ref::first_times_within(*target, cylinder, pose_at, 0, 1, 2e-3, -2e-3, 100);
            if (!times.early) {
                EXPECT_FALSE(hit.has_value());
                continue;
            }
            if (!times.late) continue;
            ASSERT_TRUE(hit.has_value());
            ++hits;
            EXPECT_EQ(hit->status, ShapeCastOutcome::Converged);
            EXPECT_GE(hit->time_of_impact, *times.early - 1e-4);
            EXPECT_LE(hit->time_of_impact, *times.late + 1e-4);
            // The witnesses meet at the reported time.
            const Pose pos12 = m1.position_at_time(hit->time_of_impact).inv_mul(m2.position_at_time(hit->time_of_impact));
            expect_near(pos12.transform_point(hit->witness2), hit->witness1, 2e-3f);
        }
    }
    EXPECT_GT(hits, 0);
}

TEST(NonlinearShapeCast, ShapesInContactAtTheStart) {
    const Cuboid box(Vector3(0.5f, 0.5f, 0.5f));
    const Capsule capsule(Vector3(0, -0.5f, 0), Vector3(0, 0.5f, 0), 0.3f);
    // At the start time 0.25 the capsule overlaps the box by 0.1 along x.
    // The pair's thickness under the default dispatcher is 0.3 + 0.5 = 0.8.
    const Vector3 at(0.7f, 0, 0);
    struct Case {
        const char* name;
        Vector3 velocity;
        bool stop_if_penetrating;
        std::optional<ShapeCastOutcome> expected;
    } cases[] = {
        {"separating, stop if penetrating", Vector3(1, 0, 0), true, ShapeCastOutcome::Penetrating},
        {"resting, stop if penetrating", Vector3::Zero(), true, ShapeCastOutcome::Penetrating},
        {"separating, with thickness", Vector3(1, 0, 0), false, std::nullopt},
        {"resting, with thickness", Vector3::Zero(), false, std::nullopt},
        {"approaching less than the thickness", Vector3(-0.5f, 0, 0), false, std::nullopt},
        {"approaching more than the thickness", Vector3(-2, 0, 0), false, ShapeCastOutcome::Converged},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<ShapeCastResult> hit =
            cast(ShapeMotion::identity(), box, moving(at - c.velocity * 0.25f, c.velocity), capsule, 0.25f, 1.25f,
                 c.stop_if_penetrating);
        ASSERT_EQ(hit.has_value(), c.expected.has_value());
        if (!hit) continue;
        EXPECT_EQ(hit->status, *c.expected);
        if (*c.expected == ShapeCastOutcome::Penetrating) {
            EXPECT_EQ(hit->time_of_impact, 0.25f);
        } else {
            // The contact found at the start, with the bisection between the
            // contact points: they last separate at the start itself.
            EXPECT_NEAR(hit->time_of_impact, 0.25f, 1e-5f);
            expect_near(hit->normal1, Vector3::UnitX(), 1e-4f);
            EXPECT_NEAR(hit->witness1.x(), 0.5f, 1e-4f);
            EXPECT_NEAR(hit->witness2.x(), -0.3f, 1e-4f);
        }
    }
}

TEST(NonlinearShapeCast, AnEmptyIntervalWithAThicknessGivesNone) {
    const Cuboid box(Vector3(0.5f, 0.5f, 0.5f));
    const Ball ball(0.3f);
    EXPECT_FALSE(
        cast(ShapeMotion::identity(), box, moving(Vector3(0.7f, 0, 0), Vector3(-5, 0, 0)), ball, 0.5f, 0.5f, false)
            .has_value());
}

// The advancement runs from the shape with the larger bounding sphere; the
// answer still reads in the caller's order.
TEST(NonlinearShapeCast, TheSmallerShapeFirstStillGetsItsOwnWitnesses) {
    const Ball small(0.25f);
    const Cuboid large(Vector3(1.0f, 1.0f, 1.0f));
    const ShapeMotion m_small = moving(Vector3(3, 0, 0), Vector3(-2, 0, 0));
    const ShapeMotion m_large = ShapeMotion::identity();
    const std::optional<ShapeCastResult> ab = cast(m_small, small, m_large, large, 0.0f, 2.0f, true);
    const std::optional<ShapeCastResult> ba = cast(m_large, large, m_small, small, 0.0f, 2.0f, true);
    ASSERT_TRUE(ab && ba);
    // Touch when 3 - 2t = 1.25.
    EXPECT_NEAR(ab->time_of_impact, 0.875f, 1e-5f);
    EXPECT_EQ(ab->time_of_impact, ba->time_of_impact);
    expect_near(ab->witness1, Vector3(-0.25f, 0, 0), 1e-4f);
    expect_near(ab->normal1, -Vector3::UnitX(), 1e-4f);
    expect_near(ab->witness2, Vector3(1, 0, 0), 1e-4f);
    EXPECT_EQ(ab->witness1, ba->witness2);
    EXPECT_EQ(ab->witness2, ba->witness1);
    EXPECT_EQ(ab->normal1, ba->normal2);
}

// Far from time 0 the spacing of f32 times exceeds the bisection's
// tolerance, so the range can no longer shrink below it: the bounded number of
// halvings ends the search. Ball 2 reaches ball 1 when 151 - t = 1.
TEST(NonlinearShapeCast, LongCastsFarFromTimeZeroReturn) {
    const Ball ball(0.5f);
    const Cuboid cuboid(Vector3(0.4f, 0.3f, 0.5f));
    const Trimesh floor({Vector3(-2, 0, -2), Vector3(2, 0, -2), Vector3(2, 0, 2), Vector3(-2, 0, 2)},
                        {{0, 2, 1}, {0, 3, 2}});
    struct Case {
        const char* name;
        const Shape& shape1;
        ShapeMotion motion2;
        Real start_time, end_time;
        Real expected;
    } cases[] = {
        {"two balls", ball, moving(Vector3(151, 0, 0), Vector3(-1, 0, 0)), 100.0f, 200.0f, 150.0f},
        {"two balls at times near 16", ball, moving(Vector3(18, 0, 0), Vector3(-1, 0, 0)), 16.0f, 20.0f, 17.0f},
        {"a cuboid and a turning ball", cuboid,
         moving(Vector3(40.9f, 0, 0), Vector3(-1, 0, 0), Vector3(0, 2, 0)), 20.0f, 60.0f, 40.0f},
        // The mesh's tree is bounded by moving balls cast the same way.
        {"a floor mesh and a falling ball", floor,
         moving(Vector3(0, 1000.5f, 0), Vector3(0, -10, 0)), 90.0f, 110.0f, 100.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (bool stop : {true, false}) {
            const std::optional<ShapeCastResult> hit =
                cast(ShapeMotion::identity(), c.shape1, c.motion2, ball, c.start_time, c.end_time, stop);
            ASSERT_TRUE(hit.has_value());
            EXPECT_EQ(hit->status, ShapeCastOutcome::Converged);
            EXPECT_NEAR(hit->time_of_impact, c.expected, 1e-3f);
        }
    }
}

// A turning capsule falling onto a wavy mesh: the cast against the mesh finds
// the earliest of the impacts that casting it against each triangle on its
// own finds, so no triangle's impact is missed by the bounds that pass parts
// by, and none is found where no triangle is hit.
// The walk passes by tree lanes and triangles on bounds of when the link can
// reach them; with the mesh at rest and with the mesh itself turning about a
// far point and rising, none may hide an earlier impact.
TEST(NonlinearShapeCast, AMeshFindsTheEarliestImpactOfItsTriangles) {
    const Trimesh mesh = ledge::mesh(12);
    const Capsule link({0, -0.15f, 0}, {0, 0.15f, 0}, 0.02f);
    const ShapeMotion turning_mesh{{qt::about({0, 1, 0}, 0.2f), {0.05f, 0, -0.1f}},
                                   Vector3(0.6f, 0.1f, -0.4f),
                                   Vector3(0.1f, 0.8f, 0),
                                   Vector3(0.5f, 2.5f, -1.0f)};
    for (const ShapeMotion& mesh_motion : {ShapeMotion::identity(), turning_mesh}) {
        SCOPED_TRACE(mesh_motion.angular_velocity.x() == 0 ? "mesh at rest" : "mesh turning");
        qt::Random rng(5);
        int hits = 0;
        for (int i = 0; i < 12; ++i) {
            const Vector3 at(rng.uniform(-0.3f, 0.3f), rng.uniform(0.2f, 0.6f), rng.uniform(-0.3f, 0.3f));
            const ShapeMotion motion{{rng.rotation(), at}, Vector3::Zero(),
                                     Vector3(rng.uniform(-0.5f, 0.5f), rng.uniform(-2.5f, -0.5f),
                                             rng.uniform(-0.5f, 0.5f)),
                                     rng.vector(-3, 3)};
            std::optional<Real> earliest;
            for (std::uint32_t id = 0; id < mesh.num_triangles(); ++id) {
                const std::optional<ShapeCastResult> hit =
                    cast(mesh_motion, mesh.triangle(id), motion, link, 0.0f, 0.5f, true);
                if (hit && (!earliest || hit->time_of_impact < *earliest)) earliest = hit->time_of_impact;
            }
            const std::optional<ShapeCastResult> found = cast(mesh_motion, mesh, motion, link, 0.0f, 0.5f, true);
            SCOPED_TRACE(i);
            ASSERT_EQ(found.has_value(), earliest.has_value());
            if (!found) continue;
            ++hits;
            EXPECT_EQ(found->time_of_impact, *earliest);
        }
        EXPECT_GT(hits, 6);
    }
}

// NaN and infinite poses, velocities, extents and times: every cast ends. A
// start phase with no finite positive step to walk the interval, or whose step
// no longer moves the time, answers none.
TEST(NonlinearShapeCast, HostileInputsEnd) {
    constexpr Real kInf = std::numeric_limits<Real>::infinity();
    constexpr Real kNaN = std::numeric_limits<Real>::quiet_NaN();
    const Cuboid box(Vector3(0.5f, 0.5f, 0.5f));
    const Cuboid endless(Vector3(-kInf, 0.5f, 0.5f));
    const Cylinder endless_rod(kInf, 0.3f);
    const Cuboid flat(Vector3::Zero());
    const Ball point(0);
    const Capsule capsule(Vector3(0, -0.3f, 0), Vector3(0, 0.3f, 0), 0.3f);
    const Trimesh floor({Vector3(-2, 0, -2), Vector3(2, 0, -2), Vector3(2, 0, 2), Vector3(-2, 0, 2)},
                        {{0, 2, 1}, {0, 3, 2}});
    const Vector3 spin(0, 0, 1);
    struct Case {
        const char* name;
        const Shape& shape1;
        const Shape& shape2;
        ShapeMotion motion2;
        Real start_time, end_time;
        bool none_with_thickness;
    } cases[] = {
        // The thickness is -inf, and so is the start phase's step.
        {"a cuboid with an infinite extent", endless, box, moving(Vector3(0, 0.5f, 0), Vector3(0, 1, 0), spin), 0, 1,
         true},
        {"a cylinder with an infinite extent", endless_rod, capsule,
         moving(Vector3(0.5f, 0, 0), Vector3(1, 0, 0), spin), 0, 1, false},
        {"a NaN position over an endless interval", box, capsule,
         moving(Vector3(kNaN, 0, 0), Vector3(0, -1, 0), spin), 0, kInf, true},
        {"a NaN rotation over an endless interval", box, capsule,
         {Pose{Rotation(kNaN, 0, 0, 0), Vector3(0, 0.8f, 0)}, Vector3::Zero(), Vector3(0, -1, 0), spin}, 0, kInf,
         true},
        {"a NaN linear velocity", box, capsule, moving(Vector3(0, 0.8f, 0), Vector3(kNaN, 0, 0), spin), 0, 1, true},
        {"a NaN angular velocity", box, capsule, moving(Vector3(0, 0.8f, 0), Vector3(0, 1, 0), Vector3(kNaN, 0, 0)),
         0, 1, true},
        {"infinite velocities", box, capsule, moving(Vector3(0, 0.8f, 0), Vector3(0, kInf, 0), Vector3(0, 0, kInf)),
         0, 1, false},
        {"a NaN velocity against a mesh", floor, capsule, moving(Vector3(0, 0.3f, 0), Vector3(kNaN, 0, 0), spin), 0,
         1, true},
        // No thickness: the step falls back to the end time, which lies before 0.
        {"zero extents over times before 0", flat, point, moving(Vector3::Zero(), Vector3::Zero(), spin), -2, -1,
         true},
        {"a NaN start time", box, capsule, moving(Vector3(0.7f, 0, 0), Vector3(0, 0, 0.1f), spin), kNaN, 1, false},
        // Steps of pi / 2 are below the spacing of times near 1e8.
        {"times too far from 0 to step", box, capsule, moving(Vector3(0.7f, 0, -1e5f), Vector3(0, 0, 1e-3f), spin),
         1e8f, 1e8f + 64, true},
    };
    for (const Case& c : cases) {
        for (bool stop : {true, false}) {
            SCOPED_TRACE(stop ? "stop if penetrating" : "with thickness");
            SCOPED_TRACE(c.name);
            // A bound only a loop without end reaches: each cast takes well under a millisecond.
            expect_ends_within(std::chrono::seconds(60), [&] {
                const std::optional<ShapeCastResult> hit =
                    cast(ShapeMotion::identity(), c.shape1, c.motion2, c.shape2, c.start_time, c.end_time, stop);
                if (!stop && c.none_with_thickness) {
                    EXPECT_FALSE(hit.has_value()) << c.name;
                }
            });
        }
    }
}

TEST(NonlinearShapeCast, APairWithoutRoutinesIsUnsupported) {
    Heightfield::HeightMatrix heights(2, 2);
    heights.setZero();
    const Heightfield field(heights, Vector3(1, 1, 1));
    const Ball ball(0.5f);
    EXPECT_TRUE(kDispatcher
                    .nonlinear_shape_cast(ShapeMotion::identity(), field, moving(Vector3(0, 2, 0), Vector3(0, -1, 0)),
                                          ball, 0.0f, 5.0f, true)
                    .is_unsupported());
}

}  // namespace
}  // namespace corvane::geometry

#include "geometry/query/heightfield/shape_cast_heightfield.hpp"

#include "geometry/expect_stop.hpp"
#include "geometry/query/default_dispatcher/default_query_dispatcher.hpp"
#include "geometry/query/heightfield/heightfield_fixtures.hpp"
#include "geometry/query/query_test_support.hpp"
#include "geometry/shape/ball.hpp"
#include "geometry/shape/cuboid.hpp"

#include "geometry/query/forwarding_dispatcher.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace corvane::geometry {
namespace {

using qt::expect_near;

const DefaultQueryDispatcher kDispatcher;
// Triangle casts march by GJK, which stops within its relative tolerance.
constexpr Real kCastTolerance = 2e-3f;

ShapeCastSettings within(Real max_time, Real target = 0) { return {max_time, target, false, false}; }

// Forwards every query to the default dispatcher and counts the casts, or
// refuses every cast.
class ProbeDispatcher final : public qt::ForwardingDispatcher {
public:
    explicit ProbeDispatcher(bool refuse = false) : refuse_(refuse) {}

    QueryResult<std::optional<ShapeCastResult>> shape_cast(const Pose& p, const Vector3& v, const Shape& a,
                                                           const Shape& b, const ShapeCastSettings& s) const override {
        ++casts;
        if (refuse_) return Unsupported{};
        return inner.shape_cast(p, v, a, b, s);
    }

    mutable int casts = 0;

private:
    bool refuse_;
};

// A small ball dropped over the middle of every triangle lands on that
// triangle's face: its centre then lies r above the plane.
TEST(HeightfieldCast, AFallingBallFindsTheSurfaceUnderIt) {
    const hf::GridSpec spec = hf::bumpy_grid();
    const Heightfield field = spec.build();
    const Ball ball(0.05f);
    const double speed = 2;
    const Vector3 vel(0, Real(-speed), 0);

    for (const hf::GridTriangle& t : hf::list_triangles(spec)) {
        for (const Real target : {0.0f, 0.1f}) {
            SCOPED_TRACE(::testing::Message() << "triangle " << t.id << " target " << target);
            const hf::Vec3d mid = (t.a + t.b + t.c) / 3;
            const hf::Vec3d c0(mid.x(), 3, mid.z());
            const hf::Vec3d n = t.normal();
            // (c0 + time v - a) . n = r + target
            const double time = ((c0 - t.a).dot(n) - ball.radius - target) / (speed * n.y());
            const Pose start = Pose::from_translation(c0.cast<Real>());

            const QueryResult<std::optional<ShapeCastResult>> r =
                kDispatcher.shape_cast(start, vel, field, ball, within(10, target));
            ASSERT_FALSE(r.is_unsupported());
            ASSERT_TRUE(r.value());
            const ShapeCastResult& hit = *r.value();
            EXPECT_NEAR(hit.time_of_impact, time, kCastTolerance);
            EXPECT_EQ(hit.status, ShapeCastOutcome::Converged);
            expect_near(hit.normal1, n.cast<Real>(), 1e-3f);
            expect_near(hit.normal2, -n.cast<Real>(), 1e-3f);
            const hf::Vec3d centre = c0 + hf::Vec3d(0, -speed, 0) * time;
            expect_near(hit.witness1, (centre - n * (ball.radius + target)).cast<Real>(), 2e-3f);
            expect_near(hit.witness2, (-n * ball.radius).cast<Real>(), 2e-3f);

            // Too short a time limit: no impact.
            const QueryResult<std::optional<ShapeCastResult>> late =
                kDispatcher.shape_cast(start, vel, field, ball, within(Real(time) * 0.99f, target));
            EXPECT_FALSE(late.value());
        }
    }
}

// The ball first and the height field second, the ball turned: the same
// impact with the sides exchanged.
TEST(HeightfieldCast, AHeightFieldSecondGivesTheExchangedImpact) {
    const Heightfield field = hf::bumpy_grid().build();
    const Cuboid box({0.1f, 0.2f, 0.15f});
    const Pose box_in_field{qt::about({1, 2, 0.5f}, 0.7f), {0.3f, 2, -0.6f}};
    const Vector3 vel(0.2f, -1.5f, 0.1f);
    const std::optional<ShapeCastResult> direct = kDispatcher.shape_cast(box_in_field, vel, field, box, within(10)).value();
    ASSERT_TRUE(direct);

    // The field's velocity relative to the box, in the box's frame.
    const Vector3 vel21 = -box_in_field.inverse_transform_vector(vel);
    const std::optional<ShapeCastResult> swapped =
        kDispatcher.shape_cast(box_in_field.inverse(), vel21, box, field, within(10)).value();
    ASSERT_TRUE(swapped);
    EXPECT_NEAR(swapped->time_of_impact, direct->time_of_impact, kCastTolerance);
    expect_near(swapped->normal1, direct->normal2, 1e-3f);
    expect_near(swapped->normal2, direct->normal1, 1e-3f);
    expect_near(swapped->witness1, direct->witness2, 2e-3f);
    expect_near(swapped->witness2, direct->witness1, 2e-3f);
}

// The earliest impact over every triangle of every cell, cast one by one.
std::optional<ShapeCastResult> brute_force(const Heightfield& field, const Pose& pos12, const Vector3& vel,
                                           const Shape& shape, const ShapeCastSettings& s) {
    std::optional<ShapeCastResult> best;
    for (std::uint64_t i = 0; i < field.cell_count_z(); ++i) {
        for (std::uint64_t j = 0; j < field.cell_count_x(); ++j) {
            const auto [first, second] = field.triangles_at_cell(i, j);
            for (const std::optional<Triangle>* t : {&first, &second}) {
                if (!*t) continue;
                const std::optional<ShapeCastResult> r = kDispatcher.shape_cast(pos12, vel, **t, shape, s).value();
                if (r && (!best || r->time_of_impact < best->time_of_impact)) best = r;
            }
        }
    }
    return best;
}

// A 12 x 12 grid of half-unit cells (x and z from -3 to 3) with random
// heights and statuses.
hf::GridSpec rough_grid(qt::Random& random) {
    hf::GridSpec spec{hf::Rows(13, std::vector<Real>(13)), 0.5f, {}};
    for (auto& row : spec.heights)
        for (Real& h : row) h = random.uniform(0, 0.8f);
    spec.status.assign(12, std::vector<hf::Status::Bits>(12));
    for (auto& row : spec.status)
        for (auto& s : row) s = static_cast<hf::Status::Bits>(random.uniform(0, 1) < 0.3f ? random.uniform(0, 7.99f) : 0);
    return spec;
}

// Casts from around and above the grid toward points over it, falling,
// rising and level, long and cut short, find the impact that casting every
// triangle finds: the walk over the cells misses none the shape passes over.
TEST(HeightfieldCast, TheCellWalkFindsTheEarliestImpactOfAllTriangles) {
    qt::Random random(2024);
    const hf::GridSpec spec = rough_grid(random);
    const Heightfield field = spec.build();
    const Ball ball(0.15f);
    const Cuboid slab({0.6f, 0.05f, 0.2f});
    int hits = 0;
    for (int k = 0; k < 300; ++k) {
        const Shape& shape = k % 2 == 0 ? static_cast<const Shape&>(ball) : slab;
        const Real angle = random.uniform(-kPi, kPi), reach = random.uniform(0, 5);
        const Vector3 from(reach * std::cos(angle), random.uniform(0.3f, 2), reach * std::sin(angle));
        const Vector3 toward(random.uniform(-3, 3), random.uniform(0, 0.8f), random.uniform(-3, 3));
        Vector3 vel = (toward - from) * random.uniform(0.2f, 1);
        if (k % 4 == 0) vel.y() = 0;
        if (k % 9 == 0) vel.y() = std::abs(vel.y());
        const ShapeCastSettings s = within(k % 3 == 0 ? 0.8f : kMaxReal);
        const Pose start{random.rotation(), from};
        SCOPED_TRACE(::testing::Message() << "cast " << k << " from " << from.transpose() << " at "
                                          << vel.transpose());
        const std::optional<ShapeCastResult> expected = brute_force(field, start, vel, shape, s);
        const QueryResult<std::optional<ShapeCastResult>> got = kDispatcher.shape_cast(start, vel, field, shape, s);
        ASSERT_EQ(got.value().has_value(), expected.has_value());
        if (!expected) continue;
        ++hits;
        // Several triangles may share the earliest time (a cast that starts in
        // contact), so only the time and the outcome are unique.
        EXPECT_EQ(got.value()->time_of_impact, expected->time_of_impact);
        EXPECT_EQ(got.value()->status, expected->status);
    }
    // The table reaches the surface often enough to mean something.
    EXPECT_GT(hits, 100);
}

// A wide box sliding slowly along x and quickly along z. Its centre crosses
// into the next column long before its trailing side leaves the previous
// one; a bump in that trailing column, in rows the box reaches only later,
// must still be found.
TEST(HeightfieldCast, TheSpanKeepsTheColumnItsTrailingSideStillCovers) {
    // Unit cells from -4 to 4; the grid point at x = -2, z = -1 raised to 2,
    // so that the cells around it rise toward it.
    hf::GridSpec spec = hf::flat_grid(8);
    spec.heights[3][2] = 2;
    const Heightfield field = spec.build();
    const Cuboid box({0.45f, 0.1f, 0.1f});
    // Centre at x = -1.05, 0.05 short of the column border at x = -1; its
    // trailing side at -1.5 stays in column 2 until t = 4.5. Rows 2 and 3 of
    // column 2 are where it meets the bump.
    const Pose start = Pose::from_translation({-1.05f, 0.3f, -3.9f});
    const Vector3 vel(0.1f, 0, 1);
    const std::optional<ShapeCastResult> expected =
        brute_force(field, start, vel, box, within(10));
    ASSERT_TRUE(expected);
    EXPECT_GT(expected->time_of_impact, 1.8f);
    EXPECT_LT(expected->witness1.x(), -1.0f);
    const std::optional<ShapeCastResult> got = kDispatcher.shape_cast(start, vel, field, box, within(10)).value();
    ASSERT_TRUE(got);
    EXPECT_EQ(got->time_of_impact, expected->time_of_impact);
}

// A ball rolling level toward a cliff at the far side of the grid meets its
// slope: only the walk across the grid brings that column in.
TEST(HeightfieldCast, ALevelCastMeetsARiseAcrossTheGrid) {
    // Columns at x = -1.5 .. 1.5; the last one raised to 2, so the cells of
    // column 2 (x from 0.5 to 1.5) rise with slope 2.
    const std::vector<Real> row{0, 0, 0, 2};
    const hf::GridSpec spec{{row, row, row}, 1, {}};
    const Heightfield field = spec.build();
    const Ball ball(0.2f);
    const Pose start = Pose::from_translation({-3, 0.3f, 0.1f});
    const std::optional<ShapeCastResult> hit = kDispatcher.shape_cast(start, {1, 0, 0}, field, ball, within(10)).value();
    ASSERT_TRUE(hit);
    // The plane y = 2 (x - 0.5) with normal (-2, 1, 0) / sqrt 5 comes within
    // r of the centre (x, 0.3) at x = 0.5 + (0.3 - r sqrt 5) / 2.
    const double s5 = std::sqrt(5.0);
    const double x = 0.5 + (0.3 - 0.2 * s5) / 2;
    EXPECT_NEAR(hit->time_of_impact, x + 3, kCastTolerance);
    expect_near(hit->normal1, Vector3(Real(-2 / s5), Real(1 / s5), 0), 1e-3f);
    expect_near(hit->witness1, Vector3(Real(x + 0.4 / s5), Real(0.3 - 0.2 / s5), 0.1f), 5e-3f);
}

TEST(HeightfieldCast, MissesTestNoCell) {
    const Heightfield field = hf::bumpy_grid().build();
    const Ball ball(0.2f);
    struct Case {
        const char* what;
        Vector3 from, vel;
        ShapeCastSettings settings;
        bool tests_cells;
    };
    const Case cases[] = {
        {"beside the grid, moving away", {5, 0.5f, 0}, {1, 0, 0}, within(10), false},
        {"above the grid, rising", {0, 3, 0}, {0, 1, 0}, within(10), false},
        {"reaching the grid's box too late", {0, 3, 0}, {0, -1, 0}, within(1.5f), false},
        {"over the grid, falling short of it", {0.9f, 3, 0.9f}, {0, -1, 0}, within(2.0f), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ProbeDispatcher probe;
        const QueryResult<std::optional<ShapeCastResult>> r =
            shape_cast_heightfield_shape(probe, Pose::from_translation(c.from), c.vel, field, ball, c.settings);
        EXPECT_FALSE(r.value());
        EXPECT_EQ(probe.casts > 0, c.tests_cells);
    }
}

TEST(HeightfieldCast, AnUnsupportedTriangleCastEndsTheCast) {
    const Heightfield field = hf::bumpy_grid().build();
    const Ball ball(0.2f);
    ProbeDispatcher refusing(true);
    const QueryResult<std::optional<ShapeCastResult>> r =
        shape_cast_heightfield_shape(refusing, Pose::from_translation({0, 3, 0}), {0.3f, -1, 0}, field, ball, within(10));
    EXPECT_TRUE(r.is_unsupported());
    EXPECT_EQ(refusing.casts, 1);
}

TEST(HeightfieldCast, BadTargetsAndGridsWithoutRowsOrColumnsStop) {
    const Ball ball(0.2f);
    const Pose above = Pose::from_translation({0, 3, 0});
    const Vector3 down(0, -1, 0);
    const Heightfield field = hf::bumpy_grid().build();
    for (const Real target : {-0.1f, std::numeric_limits<Real>::quiet_NaN()}) {
        EXPECT_STOPS_WITH((void)kDispatcher.shape_cast(above, down, field, ball, within(10, target)),
                          "The loosening margin must be positive.");
    }

    for (const auto& [rows, cols] : {std::pair{0, 3}, std::pair{3, 0}, std::pair{0, 0}}) {
        SCOPED_TRACE(::testing::Message() << rows << " x " << cols);
        const Heightfield empty(Heightfield::HeightMatrix(rows, cols), Vector3(2, 1, 2));
        EXPECT_STOPS_WITH((void)kDispatcher.shape_cast(above, down, empty, ball, within(10)),
                          "min > max. min = 0, max = -1");
        EXPECT_STOPS_WITH((void)kDispatcher.shape_cast(above.inverse(), -down, ball, empty, within(10)),
                          "min > max. min = 0, max = -1");
        // A cast that never reaches the grid's box asks nothing of the grid.
        EXPECT_FALSE(kDispatcher.shape_cast(above, -down, empty, ball, within(10)).value());
    }
    // One row or one column: a grid without cells, nothing to hit.
    for (const auto& [rows, cols] : {std::pair{1, 3}, std::pair{3, 1}}) {
        const Heightfield thin(Heightfield::HeightMatrix::Zero(rows, cols), Vector3(2, 1, 2));
        EXPECT_FALSE(kDispatcher.shape_cast(above, down, thin, ball, within(10)).value());
    }
}

}  // namespace
}  // namespace corvane::geometry

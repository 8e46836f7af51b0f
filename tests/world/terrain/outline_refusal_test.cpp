// Polygons the terrain cannot lay, refused with their real cause and what
// to change, and outlines as measured that it lays.
#include "world/terrain/outline_refusal.hpp"
#include "world/world.hpp"
#include "world/world_test_support.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace corvane::world {
namespace {

using test::expect_refused;
using test::WorldCounts;

// A level polygon at y = 10 through the corners (x, z).
std::vector<Point3> level(std::initializer_list<std::array<double, 2>> corners) {
    std::vector<Point3> points;
    for (const auto& [x, z] : corners) points.push_back({x, 10, z});
    return points;
}

struct Refused {
    const char* name;
    std::vector<Point3> polygon;
    std::string message;
};

// Each refused before anything changes, with its own cause: none of them
// is rock laid over rock already there.
TEST(OutlineRefusal, EachSaysItsCauseAndWhatToChange) {
    const std::string fanned =
        "; a ledge or rock face is fanned from its first vertex, which must see the whole outline, each vertex round "
        "it past the one before";
    const std::vector<Refused> cases{
        {"a quad listed across its corners", level({{0, 0}, {2, 2}, {2, 0}, {0, 2}}),
         "vertices: the polygon crosses itself: its side from vertex 0 to vertex 1 crosses its side from vertex 2 "
         "to vertex 3; list its corners in their order round it"},
        // An L listed from the far end of a side at its inner corner: the
        // fan from there reaches across the notch.
        {"an L listed from the wrong corner", level({{2, 1}, {1, 1}, {1, 2}, {0, 2}, {0, 0}, {2, 0}}),
         "vertices: the fan of triangles from vertex 0 folds over itself: its triangle of vertices 0, 1, 2 turns the "
         "other way round from the rest, vertex 2 lying 1000.0 mm behind the line from vertex 0 through vertex 1" +
             fanned + ": vertex 1 sees the whole outline; list the same vertices starting from it"},
        // A U: no corner sees both its arms.
        {"a U", level({{3, 2}, {2, 2}, {2, 1}, {1, 1}, {1, 2}, {0, 2}, {0, 0}, {3, 0}}),
         "vertices: the fan of triangles from vertex 0 folds over itself: its triangle of vertices 0, 2, 3 turns the "
         "other way round from the rest, vertex 3 lying 707.1 mm behind the line from vertex 0 through vertex 2" +
             fanned +
             ": no vertex of it sees the whole outline; split it into parts that one of their vertices each sees "
             "whole (an L into two rectangles), and add each on its own"},
        {"a square listed round twice",
         level({{0, 0}, {1, -1}, {1, 1}, {-1, 1}, {-1, -1}, {1, -1}, {1, 1}, {-1, 1}, {-1, -1}, {1, -1}}),
         "vertices: the polygon goes round its first vertex more than once: its triangle of vertices 0, 5, 6 lies "
         "on its own triangle of vertices 0, 1, 2 across an edge they share, rock laid over itself; list the outline "
         "once round"},
    };
    for (const Refused& c : cases) {
        SCOPED_TRACE(c.name);
        World w(9.81);
        const WorldCounts before(w);
        expect_refused(w.add_static_mesh(c.polygon, 0.5), Refusal::Kind::InvalidValue, c.message);
        EXPECT_EQ(WorldCounts(w), before);
        EXPECT_EQ(w.terrain.surfaces().triangle_count(), 0u);
    }
}

TEST(OutlineRefusal, FewerThanThreeVerticesSayWhatAPolygonIs) {
    World w(9.81);
    expect_refused(w.add_static_mesh(level({{0, 0}, {1, 0}}), 0.5), Refusal::Kind::InvalidValue,
                   "A triangle mesh must contain at least one triangle. vertices: a ledge or rock face is one "
                   "polygon of at least 3 vertices, fanned from its first into triangles; 2 given");
}

// Points a few micrometres apart along a straight lip are one point to the
// terrain, and the slivers round them fold onto each other.
TEST(OutlineRefusal, PointsWeldedTogetherAreNamed) {
    std::vector<Point3> top{{-3, 10, -2}, {0, 10, -2}};
    for (int k = 1; k <= 3; ++k) top.push_back({0, 10, -2 + 7e-6 * k});
    top.push_back({0, 10, 2});
    top.push_back({-3, 10, 2});
    World w(9.81);
    const Outcome<ColliderHandle> added = w.add_static_mesh(top, 0.5);
    ASSERT_FALSE(added.ok());
    const std::string& message = added.refusal().message;
    EXPECT_EQ(message.rfind("vertices: vertices ", 0), 0u) << message;
    EXPECT_NE(message.find("within 10 um of each other in every coordinate, and are taken as one point"),
              std::string::npos)
        << message;
}

// A fine outline jittered across the rays from its first vertex (x and z
// each moved by up to 2 mm) has points that swap their order as seen from
// there: refused naming them and the noise; the same noise along the rays
// or out of the plane is laid as given.
TEST(OutlineRefusal, JitterAcrossTheRaysIsNamedAndNoiseAlongThemIsLaid) {
    // Points 2 mm and 3 mm apart, the first few enough to be searched for a
    // crossing.
    for (const auto& [n, radius] : {std::pair{1500, 0.5}, std::pair{10000, 5.0}}) {
        SCOPED_TRACE(n);
        std::mt19937 rng(66);
        std::uniform_real_distribution<double> noise(-0.002, 0.002);
        std::vector<Point3> across{{0, 10, 0}}, along{{0, 10, 0}}, up{{0, 10, 0}};
        for (int j = 0; j <= n; ++j) {
            const double turn = 2 * std::numbers::pi * (j % n) / n;
            const double c = std::cos(turn), s = std::sin(turn);
            across.push_back({radius * c + noise(rng), 10, radius * s + noise(rng)});
            const double r = radius + noise(rng);
            along.push_back({r * c, 10, r * s});
            up.push_back({radius * c, 10 + noise(rng), radius * s});
        }
        // The ring closes on its first rim point exactly.
        across.back() = across[1];
        along.back() = along[1];
        up.back() = up[1];
        World w(9.81);
        const Outcome<ColliderHandle> refused = w.add_static_mesh(across, 0.5);
        ASSERT_FALSE(refused.ok());
        const std::string& message = refused.refusal().message;
        EXPECT_EQ(message.rfind("vertices: the fan of triangles from vertex 0 folds over itself", 0), 0u) << message;
        EXPECT_NE(message.find("swap their order as seen from vertex 0, as the noise of a measured outline does across "
                               "the rays from it"),
                  std::string::npos)
            << message;
        EXPECT_EQ(w.terrain.surfaces().triangle_count(), 0u);
        EXPECT_TRUE(w.add_static_mesh(along, 0.5).ok());
        World other(9.81);
        EXPECT_TRUE(other.add_static_mesh(up, 0.5).ok());
    }
}

// The thinning a refusal names: `count` vertices, vertex 0, then vertex 1
// and one in every `step` after it (closed on vertex 1 again where the
// outline was); nullopt where it names none.
struct NamedThinning {
    std::size_t count = 0, step = 0;
};

std::optional<NamedThinning> named_thinning(const std::string& message) {
    const std::string count_at = "the same outline in ", step_at = "one in every ";
    const std::size_t c = message.find(count_at), k = message.find(step_at);
    if (c == std::string::npos || k == std::string::npos) return std::nullopt;
    return NamedThinning{std::stoull(message.substr(c + count_at.size())),
                         std::stoull(message.substr(k + step_at.size()))};
}

std::vector<Point3> thinned_as_named(const std::vector<Point3>& points, std::size_t step) {
    std::vector<Point3> kept{points[0]};
    std::size_t last = 0;
    for (std::size_t j = 1; j < points.size(); j += step) kept.push_back(points[j]), last = j;
    if (last != points.size() - 1 && points.back() == points[1]) kept.push_back(points.back());
    return kept;
}

struct NoisyOutline {
    const char* name;
    int points;
    double radius;
    // Uniform noise across the plane (x and z each) and out of it, m.
    double across, out;
    // Where the refusal says what it is.
    const char* cause;
};

// Noise over points much closer together than it, out of the plane (more
// than a measured top's, graded_cut.hpp) or across the rays from the
// middle: refused naming the outline thinned to a count, and the outline
// thinned so is laid at once and steps.
TEST(OutlineRefusal, NoiseFinerThanThePointsNamesACountThatIsLaid) {
    const std::vector<NoisyOutline> cases{
        // More than a measuring device's noise for their size: rock off
        // flat, fanned as given.
        {"5 mm out of the plane of 0.3 m, points 0.1 mm apart", 20000, 0.3, 0, 0.005, "near upright"},
        {"2 cm out of the plane of 3 m, points 0.3 mm apart", 60000, 3, 0, 0.02, "near upright"},
        {"2 mm across the rays, points 3 mm apart", 10000, 5, 0.002, 0, "swap their order"},
        {"2 mm across the rays, points 2 mm apart", 1500, 0.5, 0.002, 0, "swap their order"},
    };
    for (const NoisyOutline& c : cases) {
        SCOPED_TRACE(c.name);
        std::mt19937 rng(66);
        std::uniform_real_distribution<double> u(-1, 1);
        std::vector<Point3> disc{{0, 0, 0}};
        for (int j = 0; j < c.points; ++j) {
            const double turn = 2 * std::numbers::pi * j / c.points;
            const double x = c.radius * std::cos(turn) + c.across * u(rng);
            const double z = c.radius * std::sin(turn) + c.across * u(rng);
            disc.push_back({x, c.out * u(rng), z});
        }
        disc.push_back(disc[1]);
        World w(9.81);
        const Outcome<ColliderHandle> refused = w.add_static_mesh(disc, 0.5);
        ASSERT_FALSE(refused.ok());
        const std::string& message = refused.refusal().message;
        EXPECT_NE(message.find(c.cause), std::string::npos) << message;
        const std::optional<NamedThinning> named = named_thinning(message);
        ASSERT_TRUE(named) << message;
        ASSERT_LT(named->count, disc.size()) << message;
        const std::vector<Point3> thinned = thinned_as_named(disc, named->step);
        ASSERT_EQ(thinned.size(), named->count) << message;
        ASSERT_TRUE(w.add_static_mesh(thinned, 0.5).ok()) << message;
        for (int k = 0; k < 40; ++k) ASSERT_TRUE(w.step(1.0 / 240).ok());
    }
}

// A polygon off flat is laid as given, its fan following its points: a
// measured top is never flat, and its triangles are the rock.
TEST(OutlineRefusal, APolygonOffFlatIsLaidAsItsFanFollowsIt) {
    World w(9.81);
    ASSERT_TRUE(w.add_static_mesh({{-3, 10, -2}, {0, 10.05, -2}, {0, 10, 2}, {-3, 9.9, 2}}, 0.5).ok());
    EXPECT_EQ(w.terrain.surfaces().triangle_count(), 2u);
    EXPECT_NEAR(w.terrain.surfaces().triangle(0).corners[1].y(), 10.05, 1e-6);
}

}  // namespace
}  // namespace corvane::world

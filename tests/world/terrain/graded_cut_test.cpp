// A fine flat polygon, or one measured off a plane, is cut into graded
// triangles that cover exactly what its fan covers, keep its outline, and
// leave only a few triangles where the fan's slivers all met, whichever
// vertex it is listed from; anything else keeps its fan.
#include "world/terrain/graded_cut.hpp"
#include "world/terrain/measured_outlines.hpp"
#include "world/world.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <numbers>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace corvane::world {
namespace {

using Vec3d = std::array<double, 3>;

Vec3d d3(const Vector3& p) { return {double(p.x()), double(p.y()), double(p.z())}; }
Vec3d minus(const Vec3d& a, const Vec3d& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
Vec3d cross(const Vec3d& a, const Vec3d& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
double dot(const Vec3d& a, const Vec3d& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// Twice the area vector of triangle t of `points`.
Vec3d area2(const std::vector<Vector3>& points, const FanTriangle& t) {
    return cross(minus(d3(points[t[1]]), d3(points[t[0]])), minus(d3(points[t[2]]), d3(points[t[0]])));
}

std::vector<Vector3> single(const std::vector<Point3>& points) {
    std::vector<Vector3> out;
    for (const Point3& p : points) out.push_back(Vector3(Real(p[0]), Real(p[1]), Real(p[2])));
    return out;
}

// A generated outline, laid in a plane turned (and perhaps mirrored) in
// space: how it is shaped, its first vertex (the apex of its fan), and the
// rim after it.
struct Outline {
    std::string name;
    std::vector<Vector3> points;
};

// `rim(j, N)` gives rim point j's (radius, angle) in the plane; the apex is
// at the origin or, with `apex_on_rim`, rim point 0 itself.
template <class Rim>
Outline laid(std::string name, std::uint32_t seed, std::size_t n, bool apex_on_rim, bool mirrored, Rim rim) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(-1, 1);
    // A random turn (unit quaternion) and a place within 200 m.
    double q[4] = {u(rng), u(rng), u(rng), u(rng)};
    const double ql = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
    for (double& c : q) c /= ql;
    const auto turn = [&](Vec3d v) {
        const double w = q[0], x = q[1], y = q[2], z = q[3];
        const double m[3][3] = {{1 - 2 * (y * y + z * z), 2 * (x * y - w * z), 2 * (x * z + w * y)},
                                {2 * (x * y + w * z), 1 - 2 * (x * x + z * z), 2 * (y * z - w * x)},
                                {2 * (x * z - w * y), 2 * (y * z + w * x), 1 - 2 * (x * x + y * y)}};
        return Vec3d{m[0][0] * v[0] + m[0][1] * v[1] + m[0][2] * v[2], m[1][0] * v[0] + m[1][1] * v[1] + m[1][2] * v[2],
                     m[2][0] * v[0] + m[2][1] * v[1] + m[2][2] * v[2]};
    };
    const Vec3d place{200 * u(rng), 200 * u(rng), 200 * u(rng)};
    Outline o{std::move(name), {}};
    const auto add = [&](double x, double z) {
        const Vec3d p = turn({mirrored ? -x : x, 0, z});
        o.points.push_back(Vector3(Real(place[0] + p[0]), Real(place[1] + p[1]), Real(place[2] + p[2])));
    };
    if (!apex_on_rim) add(0, 0);
    for (std::size_t j = 0; j < n; ++j) {
        const auto [r, a] = rim(j, n, rng);
        add(r * std::cos(a), r * std::sin(a));
    }
    if (!apex_on_rim) o.points.push_back(o.points[1]);
    return o;
}

std::vector<Outline> outlines() {
    const double tau = 2 * std::numbers::pi;
    std::vector<Outline> all;
    for (const std::size_t n : {100u, 2000u, 20000u}) {
        for (const double noise : {0.0, 0.001, 0.005}) {
            all.push_back(laid("disc " + std::to_string(n) + " noise " + std::to_string(noise), std::uint32_t(n + 7),
                               n, false, n == 2000, [=](std::size_t j, std::size_t N, std::mt19937& g) {
                                   std::uniform_real_distribution<double> e(-noise, noise);
                                   return std::pair{3 + e(g), tau * double(j) / double(N)};
                               }));
        }
    }
    all.push_back(laid("star", 11, 3000, false, false, [=](std::size_t j, std::size_t N, std::mt19937& g) {
        std::uniform_real_distribution<double> r(1.5, 4);
        return std::pair{r(g), tau * double(j) / double(N)};
    }));
    all.push_back(laid("wavy", 12, 5000, false, true, [=](std::size_t j, std::size_t N, std::mt19937& g) {
        std::uniform_real_distribution<double> e(-0.003, 0.003);
        const double a = tau * double(j) / double(N);
        return std::pair{2.5 + 0.4 * std::sin(9 * a) + e(g), a};
    }));
    // A fine arc fanned from a vertex of its own outline: the rays span
    // less than a half turn, from a few centimetres long to 6 m.
    all.push_back(laid("arc from its rim", 13, 400, true, false, [=](std::size_t j, std::size_t N, std::mt19937&) {
        return std::pair{3.0, 1.2 * std::numbers::pi * double(j) / double(N - 1)};
    }));
    // Outlines listed from a vertex of their own rim, no middle point: a
    // disc's, and a rounded rectangle's from a corner and from a point on a
    // straight side (its neighbours on one line with it), level, tilted,
    // turned and 200 m out, exact or with noise along the rays.
    const std::vector<test::Plane> poses{test::posed_plane({0, 0, 0}, 0, 0), test::posed_plane({0, 3, 0}, 30, 0),
                                         test::posed_plane({5, 0, -2}, 60, 35),
                                         test::posed_plane({200, 20, -150}, 30, 35)};
    for (std::size_t k = 0; k < poses.size(); ++k) {
        const std::string pose = " pose " + std::to_string(k);
        const auto from_rim = [&](std::string name, std::vector<test::Flat2> rim, double along) {
            all.push_back(Outline{name + pose, single(test::listed(poses[k], test::measured(std::move(rim), along, 0, 3),
                                                                   test::Listed::FromRim))});
        };
        from_rim("disc from its rim", test::disc_rim(20000, 3), 0);
        from_rim("rounded rectangle from a corner", test::rounded_rectangle_rim(20000, 6, 11, 1, 2.5), 0);
        from_rim("rounded rectangle from a side", test::rounded_rectangle_rim(20001, 6, 11, 1, 0), 0);
        from_rim("noisy rounded rectangle from a side", test::rounded_rectangle_rim(2000, 6, 11, 1, 0), 0.002);
    }
    return all;
}

// Measured tops: rims with noise out of their plane (and along the rays),
// listed from the middle or from the rim, in any pose.
struct MeasuredTop {
    std::string name;
    std::vector<Vector3> points;
    test::Plane plane;
};

std::vector<MeasuredTop> measured_tops() {
    std::vector<MeasuredTop> all;
    const std::vector<test::Plane> poses{test::posed_plane({0, 0, 0}, 0, 0), test::posed_plane({1, 2, 3}, 60, 20),
                                         test::posed_plane({-200, 30, 180}, 30, 110)};
    std::uint32_t seed = 20;
    for (const test::Plane& plane : poses) {
        for (const int count : {1000, 5000}) {
            for (const double out : {0.001, 0.005}) {
                const std::string name = std::to_string(count) + " points " + std::to_string(out * 1e3) +
                                         " mm out of the plane, pose " + std::to_string(&plane - poses.data());
                const auto add = [&](std::string what, std::vector<test::Flat2> rim, double along, test::Listed how) {
                    all.push_back(MeasuredTop{
                        what + name, single(test::listed(plane, test::measured(std::move(rim), along, out, ++seed), how)),
                        plane});
                };
                add("slab from its middle, ", test::rounded_rectangle_rim(count, 6, 11, 1), 0.005,
                    test::Listed::FromMiddle);
                add("slab from its rim, ", test::rounded_rectangle_rim(count, 6, 11, 1, 1.2), 0, test::Listed::FromRim);
                add("wavy rim, ", test::wavy_rim(count * 4, 10, 200, 0.05), 0.015, test::Listed::FromMiddle);
            }
        }
    }
    return all;
}

// The cut of `points` keeps them as given, covers what their fan covers,
// every triangle wound as the fan is, its free edges the outline's, each
// the way it runs; where the fan's slivers all met (the first vertex, or
// the middle point added), only a few triangles meet; and the same points give the same cut.
void expect_graded_cut_of(const std::vector<Vector3>& points, const PolygonCut& cut) {
    ASSERT_FALSE(cut.is_fan);
    ASSERT_EQ(cut.given, points.size());
    for (std::size_t i = 0; i < points.size(); ++i) ASSERT_EQ(cut.points[i], points[i]);

    const std::vector<FanTriangle> fan = fan_triangles(points.size());
    Vec3d fan_area{0, 0, 0};
    for (const FanTriangle& t : fan) {
        const Vec3d a = area2(points, t);
        fan_area = Vec3d{fan_area[0] + a[0], fan_area[1] + a[1], fan_area[2] + a[2]};
    }
    const double whole = std::sqrt(dot(fan_area, fan_area));
    double covered = 0;
    for (const FanTriangle& t : cut.triangles) {
        const double along = dot(area2(cut.points, t), fan_area) / whole;
        ASSERT_GT(along, 0);
        covered += along;
    }
    EXPECT_NEAR(covered, whole, 1e-6 * whole);

    std::map<std::pair<std::uint32_t, std::uint32_t>, int> uses;
    for (const FanTriangle& t : cut.triangles) {
        for (int k = 0; k < 3; ++k) {
            const std::uint32_t a = t[k], b = t[(k + 1) % 3];
            if (uses.count({b, a})) {
                if (--uses[{b, a}] == 0) uses.erase({b, a});
            } else {
                ++uses[{a, b}];
            }
        }
    }
    const std::uint32_t n = std::uint32_t(points.size());
    ASSERT_EQ(uses.size(), n);
    for (std::uint32_t i = 0; i < n; ++i) EXPECT_EQ(uses.count({i, (i + 1) % n}), 1u) << i;

    // The middle the cut is made from: the first vertex, or a point added
    // after the given ones; it is the first corner of the cut's last
    // triangle, of the few round it.
    const std::uint32_t middle = cut.triangles.back()[0];
    EXPECT_TRUE(middle == 0 || middle == n);
    std::size_t meeting = 0;
    for (const FanTriangle& t : cut.triangles) meeting += (t[0] == middle || t[1] == middle || t[2] == middle);
    EXPECT_LE(meeting, 32u);
    EXPECT_EQ(cut_polygon(points).points, cut.points);
    EXPECT_EQ(cut_polygon(points).triangles, cut.triangles);
}

TEST(GradedCut, CoversWhatTheFanCoversWithTheSameOutline) {
    for (const Outline& o : outlines()) {
        SCOPED_TRACE(o.name);
        expect_graded_cut_of(o.points, cut_polygon(o.points));
    }
}

// A measured top is cut as the plane it measures: its rim where given, the
// rings' points on the plane, so that only a narrow band along the rim
// leans off it, where its fan's slivers leaned across the whole face, and
// no sliver folded off it reaches across the face.
TEST(GradedCut, AMeasuredTopIsCutAsThePlaneItMeasures) {
    for (const MeasuredTop& top : measured_tops()) {
        SCOPED_TRACE(top.name);
        const PolygonCut cut = cut_polygon(top.points);
        expect_graded_cut_of(top.points, cut);
        const Vec3d normal{top.plane.normal[0], top.plane.normal[1], top.plane.normal[2]};
        const Vec3d origin{top.plane.origin[0], top.plane.origin[1], top.plane.origin[2]};
        // The rings' points within the rim's noise of the plane.
        double noise = 0;
        for (std::size_t i = 1; i < cut.given; ++i) {
            noise = std::max(noise, std::abs(dot(minus(d3(cut.points[i]), origin), normal)));
        }
        for (std::size_t i = cut.given; i < cut.points.size(); ++i) {
            ASSERT_LE(std::abs(dot(minus(d3(cut.points[i]), origin), normal)), noise + 0.0005) << i;
        }
        // No ridge: a triangle folded off the plane as far as the terrain
        // takes for a fold is a small one along the rim, never a sliver
        // reaching across the face.
        for (const FanTriangle& t : cut.triangles) {
            const Vec3d a = area2(cut.points, t);
            if (std::abs(dot(a, normal)) >= 0.999 * std::sqrt(dot(a, a))) continue;
            double longest = 0;
            for (int k = 0; k < 3; ++k) {
                const Vec3d e = minus(d3(cut.points[t[(k + 1) % 3]]), d3(cut.points[t[k]]));
                longest = std::max(longest, std::sqrt(dot(e, e)));
            }
            EXPECT_LE(longest, 0.2) << t[0] << " " << t[1] << " " << t[2];
        }
        const auto leaning_share = [&](const std::vector<Vector3>& points, const std::vector<FanTriangle>& triangles) {
            double all = 0, leaning = 0;
            for (const FanTriangle& t : triangles) {
                const Vec3d a = area2(points, t);
                const double size = std::sqrt(dot(a, a));
                all += size;
                // More than a degree off the plane.
                if (std::abs(dot(a, normal)) < std::cos(std::numbers::pi / 180) * size) leaning += size;
            }
            return leaning / all;
        };
        EXPECT_LE(leaning_share(cut.points, cut.triangles), 0.03);
        EXPECT_GE(leaning_share(top.points, fan_triangles(top.points.size())), 0.25);
    }
}

TEST(GradedCut, KeepsTheFanOfWhatItCannotCutSoundly) {
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> e(-0.04, 0.04);
    const double tau = 2 * std::numbers::pi;
    std::vector<Vector3> coarse{{0, 0, 0}}, off_flat{{0, 0, 0}}, folded{{0, 0, 0}}, cone{{0, 0.05f, 0}},
        small{{0, 0, 0}};
    for (int j = 0; j < 40; ++j) coarse.push_back(Vector3(Real(3 * std::cos(tau * j / 40)), 0, Real(3 * std::sin(tau * j / 40))));
    for (int j = 0; j < 2000; ++j) {
        const double a = tau * j / 2000;
        // 4 cm of noise out of the plane is rock off flat, not a
        // measurement of a flat top.
        off_flat.push_back(Vector3(Real(3 * std::cos(a)), Real(e(rng)), Real(3 * std::sin(a))));
        // Round one and a half times: the fan folds over itself.
        folded.push_back(Vector3(Real(3 * std::cos(1.5 * a)), 0, Real(3 * std::sin(1.5 * a))));
        // A low cone fanned from its tip, 5 cm up: the apex is meant.
        cone.push_back(Vector3(Real(3 * std::cos(a)), 0, Real(3 * std::sin(a))));
        // 5 mm of noise on a polygon 20 cm across is its shape.
        small.push_back(Vector3(Real(0.1 * std::cos(a)), Real(e(rng) / 8), Real(0.1 * std::sin(a))));
    }
    for (auto* closed : {&off_flat, &cone, &small}) closed->push_back((*closed)[1]);
    for (const auto& [name, points] : {std::pair{"40 vertices", coarse}, std::pair{"4 cm off flat", off_flat},
                                       std::pair{"folded", folded}, std::pair{"a cone from its tip", cone},
                                       std::pair{"a small polygon off flat", small}}) {
        SCOPED_TRACE(name);
        const PolygonCut cut = cut_polygon(points);
        EXPECT_TRUE(cut.is_fan);
        EXPECT_EQ(cut.points, points);
        EXPECT_EQ(cut.triangles, fan_triangles(points.size()));
    }
}

// Through the world: a rope laid on a fine disc rests on it as on a quad,
// a copy of the disc is refused naming the user's triangle, and a rope
// laid through it is refused naming where.
TEST(GradedCut, AWorldBuildsOnTheCutAndNamesItsTriangles) {
    const double tau = 2 * std::numbers::pi;
    std::vector<Point3> disc{{0, 5, 0}};
    for (int j = 0; j < 5000; ++j) disc.push_back({3 * std::cos(tau * j / 5000), 5, 3 * std::sin(tau * j / 5000)});
    disc.push_back(disc[1]);

    World w(9.81);
    ASSERT_TRUE(w.add_static_mesh(disc, 0.5));
    const auto copy = w.add_static_mesh(disc, 0.5);
    ASSERT_FALSE(copy);
    EXPECT_NE(copy.refusal().message.find("the mesh's triangle of vertices 0, "), std::string::npos) << copy.refusal().message;

    const auto through = w.add_rope({0.3, 5.5, 0.2}, {0.3, 4.5, 0.2}, 1.0, 0.065, 0.1, 50, 5);
    ASSERT_FALSE(through);
    EXPECT_NE(through.refusal().message.find("polygon round ("), std::string::npos) << through.refusal().message;

    const auto links = w.add_rope({-1.5, 5.0055, 0.01}, {1.5, 5.0055, 0.01}, 3.0, 0.065, 0.1, 50, 5).value();
    for (int k = 0; k < 240; ++k) ASSERT_TRUE(w.step(1.0 / 240));
    for (const RigidBodyHandle link : links) EXPECT_NEAR(w.bodies.get(link)->translation().y(), 5.005, 0.002);
}


// An exact rounded rectangle listed from a point on one of its straight
// sides (its neighbours on one line with it) or from a corner, or a disc
// from its rim, in any pose: laid, cut from a middle point rather than
// fanned from the first vertex, and a rope laid across its middle rests on
// it.
TEST(GradedCut, AnOutlineListedFromItsRimIsLaidInAnyPose) {
    const std::vector<test::Plane> poses{test::posed_plane({0, 5, 0}, 0, 0), test::posed_plane({0, 5, 0}, 30, 0),
                                         test::posed_plane({0, 5, 0}, 30, 35),
                                         test::posed_plane({200, 5, -150}, 30, 35)};
    const std::pair<const char*, std::vector<test::Flat2>> outlines[] = {
        {"rounded rectangle from a side", test::rounded_rectangle_rim(5001, 6, 11, 1, 0)},
        {"rounded rectangle from a corner", test::rounded_rectangle_rim(5000, 6, 11, 1, 2.3)},
        {"disc from its rim", test::disc_rim(5000, 3)}};
    // Each pose with the outlines in turn.
    for (std::size_t k = 0; k < 6; ++k) {
        const auto& [name, rim] = outlines[k % 3];
        SCOPED_TRACE(std::string(name) + " pose " + std::to_string(k));
        const test::Plane& plane = poses[k % poses.size()];
        World w(9.81);
        ASSERT_TRUE(w.add_static_mesh(test::listed(plane, test::measured(rim, 0, 0, 1), test::Listed::FromRim), 0.5)
                        .ok());
        EXPECT_TRUE(w.terrain.surfaces().graded(0));
        const auto links =
            w.add_rope(plane.at(-1.5, 0.01, 0.0055), plane.at(1.5, 0.01, 0.0055), 3.0, 0.065, 0.1, 50, 5).value();
        for (int i = 0; i < 40; ++i) ASSERT_TRUE(w.step(1.0 / 240).ok());
        for (const RigidBodyHandle link : links) {
            const Vector3 p = w.bodies.get(link)->translation();
            const Point3 o = plane.origin;
            const double over = (double(p.x()) - o[0]) * plane.normal[0] + (double(p.y()) - o[1]) * plane.normal[1] +
                                (double(p.z()) - o[2]) * plane.normal[2];
            EXPECT_NEAR(over, 0.005, 0.002);
        }
    }
}

// A lead fall onto a slab whose top is given as measured, its rim of 1,000
// to 5,000 points 1 to 5 mm either side of the slab's plane: the climber
// lands and slides on the face the rim measures, and the bolt catches him
// as over the same slab given as one quad.
TEST(GradedCut, ALeadFallOntoAMeasuredSlabCatchesAsOntoOneQuad) {
    const auto fall = [](const std::vector<Point3>& top) {
        World w(9.81);
        const RigidBodyHandle bolt = test::furnish_slab_fall(w, top);
        double peak = 0, lowest = 1e9;
        // The catch peaks about 1.3 s after he lets go.
        for (int i = 0; i < 400; ++i) {
            EXPECT_TRUE(w.step(1.0 / 240).ok());
            peak = std::max(peak, double(w.get_force_at_gear(bolt)));
            lowest = std::min(lowest, w.climber_position()[1]);
        }
        return std::pair{peak, lowest};
    };
    const auto [quad_peak, quad_lowest] = fall(test::slab_top(0, 0, 0));
    // A catch, not a slide to a stop: well over his weight.
    ASSERT_GT(quad_peak, 3 * 80 * 9.81);
    for (const auto& [points, out] : {std::pair{1000, 0.005}, std::pair{1250, 0.001}, std::pair{5000, 0.001},
                                      std::pair{5000, 0.005}}) {
        SCOPED_TRACE(std::to_string(points) + " points, " + std::to_string(out * 1e3) + " mm out of the plane");
        const auto [peak, lowest] = fall(test::slab_top(points, 0.005, out));
        EXPECT_NEAR(peak, quad_peak, 0.05 * quad_peak);
        EXPECT_NEAR(lowest, quad_lowest, 0.01);
    }
}

}  // namespace
}  // namespace corvane::world

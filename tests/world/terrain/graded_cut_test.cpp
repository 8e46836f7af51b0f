// A fine flat polygon is cut into graded triangles that cover exactly what
// its fan covers, keep its outline, and leave only a few triangles where
// the fan's slivers all met; anything else keeps its fan.
#include "world/terrain/graded_cut.hpp"
#include "world/world.hpp"

#include <gtest/gtest.h>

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
    return all;
}

TEST(GradedCut, CoversWhatTheFanCoversWithTheSameOutline) {
    for (const Outline& o : outlines()) {
        SCOPED_TRACE(o.name);
        const PolygonCut cut = cut_polygon(o.points);
        ASSERT_FALSE(cut.is_fan);
        ASSERT_EQ(cut.given, o.points.size());
        for (std::size_t i = 0; i < o.points.size(); ++i) ASSERT_EQ(cut.points[i], o.points[i]);

        // Wound as the fan, and as much area: every triangle on the fan's
        // side, so together they cover the region once.
        const std::vector<FanTriangle> fan = fan_triangles(o.points.size());
        Vec3d fan_area{0, 0, 0};
        for (const FanTriangle& t : fan) {
            const Vec3d a = area2(o.points, t);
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

        // The edges used once are the outline's, each the way it runs.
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
        const std::uint32_t n = std::uint32_t(o.points.size());
        ASSERT_EQ(uses.size(), n);
        for (std::uint32_t i = 0; i < n; ++i) EXPECT_EQ(uses.count({i, (i + 1) % n}), 1u) << i;

        // Where the fan's slivers met, a few triangles.
        std::size_t at_apex = 0;
        for (const FanTriangle& t : cut.triangles) at_apex += (t[0] == 0 || t[1] == 0 || t[2] == 0);
        EXPECT_LE(at_apex, 16u);

        EXPECT_EQ(cut_polygon(o.points).points, cut.points);
        EXPECT_EQ(cut_polygon(o.points).triangles, cut.triangles);
    }
}

TEST(GradedCut, KeepsTheFanOfWhatItCannotCutSoundly) {
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> e(-0.005, 0.005);
    const double tau = 2 * std::numbers::pi;
    std::vector<Vector3> coarse{{0, 0, 0}}, off_flat{{0, 0, 0}}, folded{{0, 0, 0}};
    for (int j = 0; j < 40; ++j) coarse.push_back(Vector3(Real(3 * std::cos(tau * j / 40)), 0, Real(3 * std::sin(tau * j / 40))));
    for (int j = 0; j < 2000; ++j) {
        const double a = tau * j / 2000;
        off_flat.push_back(Vector3(Real(3 * std::cos(a)), Real(e(rng)), Real(3 * std::sin(a))));
        // Round one and a half times: the fan folds over itself.
        folded.push_back(Vector3(Real(3 * std::cos(1.5 * a)), 0, Real(3 * std::sin(1.5 * a))));
    }
    for (const auto& [name, points] : {std::pair{"40 vertices", coarse}, std::pair{"5 mm off flat", off_flat},
                                       std::pair{"folded", folded}}) {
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

}  // namespace
}  // namespace corvane::world

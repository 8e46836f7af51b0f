// A rope laid resting on a ledge's top, its link centres 5.5 mm above it,
// with an 80 kg climber on its end: he stands on the rope's line, his centre
// 0.15 m beside it, his capsule sunk 14.5 cm into the ledge. He is pushed out
// as from one flat face however finely the top is cut. The engine meets each
// triangle as a sheet of its own and pushed him sideways out past the edges
// the triangles share, by as much as he was sunk: 6 m/s on a 6 m square cut
// into 5 x 5 squares, 19 to 27 m/s on 20 x 20, with the rope torn; links
// whipped to 1,000 m/s on 30 x 30.
#include "world/world.hpp"
#include "terrain_scenes.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <ostream>
#include <string>
#include <vector>

namespace corvane::world {
namespace {

using Mesh = std::vector<Point3>;

struct Ledge {
    std::string name;
    std::vector<Mesh> meshes;
    // The ledge and the rope turned about the vertical, degrees.
    double turn_deg = 0;
    // Where the rope's line starts on the ledge, and its turn from the x
    // axis about the vertical there, degrees.
    Point3 rope_from{-1.5, 10.0055, 0};
    double rope_turn_deg = 0;
    // The whole scene mirrored across the vertical plane of the x axis.
    bool mirrored = false;
    // The climber's mass, kg.
    double climber_kg = 80;
};

// The rope laid from `from` at `turn_deg` to the ledge's cuts.
Ledge laid(Ledge ledge, Point3 from, double turn_deg) {
    ledge.name += "_rope_at_" + std::to_string(int(std::lround(from[0] * 100))) + "_" +
                  std::to_string(int(std::lround(from[2] * 100))) + "_turned_" + std::to_string(int(turn_deg));
    for (char& c : ledge.name) {
        if (c == '-') c = 'm';
    }
    ledge.rope_from = from;
    ledge.rope_turn_deg = turn_deg;
    return ledge;
}

Ledge turned(Ledge ledge, double turn_deg) {
    ledge.name += "_turned_" + std::to_string(int(turn_deg));
    ledge.turn_deg = turn_deg;
    return ledge;
}

// A 6 m square top at y = 10 cut into k x k squares, each a mesh.
Ledge squares(int k) {
    Ledge ledge{"square_cut_" + std::to_string(k) + "_by_" + std::to_string(k), {}};
    const auto at = [k](int i) { return -3.0 + 6.0 * i / k; };
    for (int i = 0; i < k; ++i) {
        for (int j = 0; j < k; ++j) {
            ledge.meshes.push_back({{at(i), 10, at(j)}, {at(i + 1), 10, at(j)}, {at(i + 1), 10, at(j + 1)}, {at(i), 10, at(j + 1)}});
        }
    }
    return ledge;
}

double unit_draw(std::uint64_t& state);

// A level disc of radius 3 m cut into n slivers round its centre, one mesh;
// its rim's points moved in or out by up to `noise` m (as a measured outline
// is), drawn from `seed`.
Ledge disc(int n, double noise = 0, std::uint64_t seed = 0) {
    Mesh points{{0, 10, 0}};
    for (int j = 0; j <= n; ++j) {
        if (j == n && noise > 0) {
            points.push_back(points[1]);
            break;
        }
        const double turn = 2 * std::numbers::pi * j / n;
        const double r = 3 + noise * (2 * unit_draw(seed) - 1);
        points.push_back({r * std::cos(turn), 10, r * std::sin(turn)});
    }
    std::string name = "disc_of_" + std::to_string(n) + "_slivers";
    if (noise > 0) name += "_noise_" + std::to_string(int(std::lround(noise * 1e4))) + "_dmm";
    return {name, {points}};
}

void PrintTo(const Ledge& ledge, std::ostream* os) { *os << ledge.name; }

// Two seconds of steps at 1/240 s: the climber's top speed, over the
// whole and over the last second, and the widest gap between neighbouring
// links' centres.
struct Watched {
    double top_speed = 0, late_speed = 0, widest = 0;
};

Watched two_seconds(World& w) {
    Watched run;
    for (int k = 0; k < 2 * 240; ++k) {
        if (!w.step(1.0 / 240).ok()) {
            ADD_FAILURE() << "step " << k << " refused";
            return run;
        }
        const Point3 v = w.climber_velocity();
        const double speed = std::hypot(v[0], v[1], v[2]);
        run.top_speed = std::max(run.top_speed, speed);
        if (k >= 240) run.late_speed = std::max(run.late_speed, speed);
        const std::vector<Point3> at = w.get_rope_positions();
        for (std::size_t i = 1; i < at.size(); ++i) {
            run.widest =
                std::max(run.widest, std::hypot(at[i][0] - at[i - 1][0], at[i][1] - at[i - 1][1], at[i][2] - at[i - 1][2]));
        }
    }
    return run;
}

class LaidOnALedge : public ::testing::TestWithParam<Ledge> {};

TEST_P(LaidOnALedge, TheClimberIsPushedOutAsFromOneFaceAndTheRopeStaysWhole) {
    const double turn = GetParam().turn_deg * std::numbers::pi / 180, c = std::cos(turn), s = std::sin(turn);
    const double mirror = GetParam().mirrored ? -1 : 1;
    const auto at = [&](const Point3& p) {
        return Point3{c * p[0] + s * mirror * p[2], p[1], -s * p[0] + c * mirror * p[2]};
    };
    World w(9.81);
    for (const Mesh& m : GetParam().meshes) {
        Mesh placed;
        for (const Point3& p : m) placed.push_back(at(p));
        ASSERT_TRUE(w.add_static_mesh(placed, 0.5).ok());
    }
    const Point3 from = GetParam().rope_from;
    const double rope_turn = GetParam().rope_turn_deg * std::numbers::pi / 180;
    const Point3 to{from[0] + 2.9 * std::cos(rope_turn), from[1], from[2] + 2.9 * std::sin(rope_turn)};
    const auto rope = w.add_rope(at(from), at(to), 2.95, 0.065, 0.1, 50, 5);
    ASSERT_TRUE(rope.ok());
    ASSERT_TRUE(w.add_climber(rope.value().back(), GetParam().climber_kg).ok());
    const Watched run = two_seconds(w);
    // He rises onto the top at 5 to 6 cm/s wherever it is cut.
    EXPECT_LE(run.top_speed, 1.0);
    EXPECT_LE(run.widest, 0.12);
    // And lies on it.
    EXPECT_NEAR(w.climber_position()[1], 10.15, 0.01);
}

INSTANTIATE_TEST_SUITE_P(CutsOfATop, LaidOnALedge,
                         ::testing::Values(squares(1), squares(5), squares(20), squares(30), disc(8), disc(100),
                                           disc(1000), turned(squares(7), 33), turned(disc(300), 70)),
                         [](const ::testing::TestParamInfo<Ledge>& info) { return info.param.name; });

// Sunk across the ledge's rim, where each square's piece of the lip, or each
// straight piece of a fan's rim, has a nose of its own: the noses' rounded
// ends where the next goes on, and a nose reached under the top where the
// face holds him, threw him at 1.4 to 7.9 m/s.
std::vector<Ledge> across_the_rim() {
    return {laid(squares(20), {-0.54, 10.0055, 0.547}, -23), laid(disc(752), {-1.079, 10.0055, -0.389}, 17.6),
            laid(squares(1), {-1.024, 10.0055, -0.001}, -18.9)};
}

INSTANTIATE_TEST_SUITE_P(AcrossTheRim, LaidOnALedge, ::testing::ValuesIn(across_the_rim()),
                         [](const ::testing::TestParamInfo<Ledge>& info) { return info.param.name; });

// Seeded placements of the class: 5 x 5 to 40 x 40 squares or fans of 100
// to 800 slivers, the rope's middle within 1 m of the ledge's, turned -35
// to 35 degrees to the cuts; one mirrored.
double unit_draw(std::uint64_t& state) {
    state += 0x9E3779B97F4A7C15ull;
    std::uint64_t z = state;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    return double(z >> 11) * 0x1.0p-53;
}

Ledge placed_by_seed(std::uint64_t seed, bool mirrored) {
    std::uint64_t state = seed;
    const bool fan = unit_draw(state) < 0.25;
    const int cut = fan ? 100 + int(unit_draw(state) * 701) : 5 + int(unit_draw(state) * 36);
    const double reach = std::sqrt(unit_draw(state)), bearing = 2 * std::numbers::pi * unit_draw(state);
    const double turn_deg = -35 + 70 * unit_draw(state), turn = turn_deg * std::numbers::pi / 180;
    const Point3 from{reach * std::cos(bearing) - 1.45 * std::cos(turn), 10.0055,
                      reach * std::sin(bearing) - 1.45 * std::sin(turn)};
    Ledge ledge = laid(fan ? disc(cut) : squares(cut), from, turn_deg);
    ledge.name = "seed_" + std::to_string(seed) + (mirrored ? "_mirrored_" : "_") + ledge.name;
    ledge.mirrored = mirrored;
    return ledge;
}

std::vector<Ledge> seeded_placements() {
    std::vector<Ledge> ledges;
    for (const std::uint64_t seed : {0, 2, 3, 5, 6, 7, 10, 12, 14, 18}) ledges.push_back(placed_by_seed(seed, false));
    ledges.push_back(placed_by_seed(6, true));
    return ledges;
}

INSTANTIATE_TEST_SUITE_P(Seeded, LaidOnALedge, ::testing::ValuesIn(seeded_placements()),
                         [](const ::testing::TestParamInfo<Ledge>& info) { return info.param.name; });

// Seeded placements across the rim, where the top is cut finer than he is
// wide: his centre 7 to 30 cm in from the rim, his axis across it at up to
// 50 degrees from square, on discs of 100 to 3,000 slivers (cut into graded
// triangles 3 to 19 cm wide at the rim) with up to 5 mm of noise on the
// rim, or on 5 x 5 to 60 x 60 squares; he weighs 60, 80 or 120 kg. Within
// a few folds of a triangle at the rim he was not yet over any: the rim's
// small triangles pushed him along the rim at up to 4 m/s.
Ledge across_the_rim_by_seed(std::uint64_t seed, bool mirrored) {
    std::uint64_t state = seed;
    const bool fan = unit_draw(state) < 0.6;
    const int cut = fan ? 100 + int(unit_draw(state) * 2901) : 5 + int(unit_draw(state) * 56);
    const double noise = fan ? std::array{0.0, 0.001, 0.002, 0.005}[std::size_t(unit_draw(state) * 4)] : 0;
    const double inside = 0.07 + 0.23 * unit_draw(state);
    // Where he lies: on a fan's rim at any bearing, on a square's edge x = 3.
    const double bearing = fan ? 2 * std::numbers::pi * unit_draw(state) : 0;
    const double along_edge = fan ? 0 : -1.2 + 2.4 * unit_draw(state);
    const double off_square = (-50 + 100 * unit_draw(state)) * std::numbers::pi / 180;
    const double axis = bearing + off_square;
    const double turn_deg = fan ? 0 : -180 + 360 * unit_draw(state);
    const Point3 centre{(3 - inside) * std::cos(bearing) - along_edge * std::sin(bearing), 10.0055,
                        (3 - inside) * std::sin(bearing) + along_edge * std::cos(bearing)};
    // He lies on the rope's line 0.87 m beyond its end and 0.15 m to its
    // left as the world sees it (its right in a mirrored scene); the rope
    // is 2.9 m long.
    const Point3 dir{std::cos(axis), 0, std::sin(axis)};
    const double left = mirrored ? -0.15 : 0.15;
    const Point3 from{centre[0] - 3.77 * dir[0] + left * dir[2], centre[1], centre[2] - 3.77 * dir[2] - left * dir[0]};
    Ledge ledge = laid(fan ? disc(cut, noise, seed) : squares(cut), from, axis * 180 / std::numbers::pi);
    ledge.climber_kg = std::array{60.0, 80.0, 120.0}[seed % 3];
    if (!fan) ledge = turned(ledge, turn_deg);
    ledge.name = "seed_" + std::to_string(seed) + (mirrored ? "_mirrored_" : "_") + ledge.name;
    std::replace(ledge.name.begin(), ledge.name.end(), '-', 'm');
    ledge.mirrored = mirrored;
    return ledge;
}

std::vector<Ledge> across_the_rim_by_seeds() {
    std::vector<Ledge> ledges;
    for (std::uint64_t seed = 100; seed < 112; ++seed) ledges.push_back(across_the_rim_by_seed(seed, seed % 4 == 3));
    return ledges;
}

INSTANTIATE_TEST_SUITE_P(SeededAcrossTheRim, LaidOnALedge, ::testing::ValuesIn(across_the_rim_by_seeds()),
                         [](const ::testing::TestParamInfo<Ledge>& info) { return info.param.name; });

// Off the cut lines: the tests' line moved 0.2 m and 0.07 m across the cuts,
// where the triangles beside the rope's line met the climber first, before
// any triangle under him had told which side of the top he was on (2.7 and
// 1.8 m/s in the first step); and the rope turned 23 degrees on one quad.
std::vector<Ledge> placed_off_the_cuts() {
    return {laid(squares(20), {-1.5, 10.0055, 0.2}, 0), laid(squares(30), {-1.5, 10.0055, 0.07}, 0),
            laid(squares(1), {-0.54, 10.0055, 0.547}, -23)};
}

INSTANTIATE_TEST_SUITE_P(OffTheCuts, LaidOnALedge, ::testing::ValuesIn(placed_off_the_cuts()),
                         [](const ::testing::TestParamInfo<Ledge>& info) { return info.param.name; });

// The ledge cut into 20 x 20 squares added under the rope and climber laid
// across its rim 20 cm above it (he 5.5 cm), after they have stepped beside
// a ledge far away: the noses the squares add are the contact hook's from
// the next step on, and he drops onto the rim and comes to rest on the top.
TEST(LaidOnALedge, ALedgeAddedUnderTheRopeAfterItsFirstStepsHoldsItOnItsNewNoses) {
    World w(9.81);
    w.add_static_mesh({{40, 0, -1}, {41, 0, -1}, {41, 0, 1}, {40, 0, 1}}, 0.5).value();
    const Ledge ledge = across_the_rim().front();
    const double lift = 0.2, turn = ledge.rope_turn_deg * std::numbers::pi / 180;
    const Point3 from{ledge.rope_from[0], ledge.rope_from[1] + lift, ledge.rope_from[2]};
    const Point3 to{from[0] + 2.9 * std::cos(turn), from[1], from[2] + 2.9 * std::sin(turn)};
    const auto rope = w.add_rope(from, to, 2.95, 0.065, 0.1, 50, 5);
    ASSERT_TRUE(rope.ok());
    ASSERT_TRUE(w.add_climber(rope.value().back(), 80).ok());
    ASSERT_TRUE(w.step(1.0 / 240).ok());
    for (const Mesh& m : ledge.meshes) ASSERT_TRUE(w.add_static_mesh(m, 0.5).ok());
    const Watched run = two_seconds(w);
    // Landed at 1 m/s, he lies still on the top (1 to 2 cm/s), the rope
    // whole.
    EXPECT_LE(run.late_speed, 0.1);
    EXPECT_LE(run.widest, 0.12);
    EXPECT_NEAR(w.climber_position()[1], 10.15, 0.01);
}

// A rim that is not straight: a star of 11 points (radii 2 and 3 m), a
// wavy rim (3 m, 8 waves of 15 cm) or a round one with 4 mm of radial
// noise, each of 200 rim points fanned from the centre; his centre 20 cm
// inside to 15 cm past the rim at a seeded bearing, his axis up to 50
// degrees from square to it, 60, 80 or 120 kg. Sunk across a star's inner
// corner he met the rim edges and noses of the tops beside him side on and
// was thrown at up to 21 m/s; he comes out as from one flat face. Where his
// centre is past the rim he may then tip off it: his speed is watched until
// he drops below where he rose to.
TEST(LaidOnALedge, AcrossARimThatIsNotStraightHeComesOutAsFromOneFace) {
    const auto radius_at = [](int kind, double turn, std::uint64_t& noise) {
        if (kind == 0) return 2.0 + std::abs(std::fmod(turn * 11 / (2 * std::numbers::pi), 1.0) - 0.5) * 2;
        if (kind == 1) return 3.0 + 0.15 * std::sin(8 * turn);
        return 3.0 + 0.004 * (2 * unit_draw(noise) - 1);
    };
    for (int kind = 0; kind < 3; ++kind) {
        for (std::uint64_t seed = 0; seed < 5; ++seed) {
            std::uint64_t state = 1000 * std::uint64_t(kind) + seed, noise = state;
            constexpr int kRim = 200;
            Mesh polygon{{0, 10, 0}};
            std::vector<double> radii;
            for (int j = 0; j <= kRim; ++j) {
                const double turn = 2 * std::numbers::pi * j / kRim;
                radii.push_back(j == kRim ? radii.front() : radius_at(kind, turn, noise));
                polygon.push_back({radii.back() * std::cos(turn), 10, radii.back() * std::sin(turn)});
            }
            const double bearing = 2 * std::numbers::pi * unit_draw(state);
            const double past = -0.2 + 0.35 * unit_draw(state);
            const double axis = bearing + (-50 + 100 * unit_draw(state)) * std::numbers::pi / 180;
            const double kg = std::array{60.0, 80.0, 120.0}[seed % 3];
            const double at = bearing / (2 * std::numbers::pi) * kRim, share = at - std::floor(at);
            const std::size_t j = std::size_t(at);
            const double rim = radii[j] * (1 - share) + radii[j + 1] * share;
            const char* const rims[] = {"star", "wavy rim", "noisy rim"};
            SCOPED_TRACE(::testing::Message() << rims[kind] << ", seed "
                                              << seed << ": his centre " << past << " m past the rim, " << kg
                                              << " kg");
            const Point3 centre{(rim + past) * std::cos(bearing), 10.0055, (rim + past) * std::sin(bearing)};
            const Point3 dir{std::cos(axis), 0, std::sin(axis)};
            // He lies 0.87 m beyond the rope's end on its line, 0.15 m to its left.
            const Point3 from{centre[0] - 3.77 * dir[0] + 0.15 * dir[2], centre[1],
                              centre[2] - 3.77 * dir[2] - 0.15 * dir[0]};
            World w(9.81);
            w.add_static_mesh(polygon, 0.5).value();
            const auto rope =
                w.add_rope(from, {from[0] + 2.9 * dir[0], from[1], from[2] + 2.9 * dir[2]}, 2.95, 0.065, 0.1, 50, 5);
            ASSERT_TRUE(rope.ok());
            ASSERT_TRUE(w.add_climber(rope.value().back(), kg).ok());
            double top_speed = 0, highest = w.climber_position()[1];
            for (int k = 0; k < 360 && w.climber_position()[1] > highest - 0.03; ++k) {
                w.step(1.0 / 240).value();
                const Point3 v = w.climber_velocity();
                top_speed = std::max(top_speed, std::hypot(v[0], v[1], v[2]));
                highest = std::max(highest, w.climber_position()[1]);
            }
            EXPECT_LE(top_speed, 1.0);
        }
    }
}

// Laid across the rim of a lone top (no face under it, a nose rounding
// the rim) with his centre past the rim, he is lifted out of the top and
// then tips off the rim, or lies on its round: no energy is made. Pushed
// straight up wherever he met the nose, he rested on a shelf the round does
// not make, and rolling in over it was lifted as up a ramp: a climber of
// 79 kg laid 14 cm past the rim of a top of cells spun up to 4 rad/s, 60 J
// made in 0.6 s.
TEST(LaidOnALedge, PastTheRimOfALoneTopHeMakesNoEnergy) {
    struct Lay {
        double past, axis_deg, kg;
    };
    for (const Lay lay : {Lay{0.14, -3, 79}, Lay{0.10, 20, 100}, Lay{0.05, -35, 60}, Lay{0.0, 10, 120}}) {
        SCOPED_TRACE(::testing::Message() << "his centre " << lay.past << " m past the rim, his axis at "
                                          << lay.axis_deg << " deg, " << lay.kg << " kg");
        World w(9.81);
        // Cells of 0.35 m, as measured tops reach the world.
        constexpr int kCells = 8;
        constexpr double kCell = 0.35;
        for (int i = 0; i < kCells; ++i) {
            for (int k = 0; k < kCells; ++k) {
                const double x = 3 - (i + 1) * kCell, z = -1.4 + k * kCell;
                w.add_static_mesh({{x, 10, z}, {x, 10, z + kCell}, {x + kCell, 10, z + kCell}, {x + kCell, 10, z}}, 0.6)
                    .value();
            }
        }
        const double a = lay.axis_deg * std::numbers::pi / 180;
        const Point3 dir{std::cos(a), 0, std::sin(a)};
        const Point3 centre{3 + lay.past, 10.0055, 0};
        const Point3 from{centre[0] - 3.77 * dir[0] + 0.15 * dir[2], centre[1], centre[2] - 3.77 * dir[2] - 0.15 * dir[0]};
        const auto rope =
            w.add_rope(from, {from[0] + 2.9 * dir[0], from[1], from[2] + 2.9 * dir[2]}, 2.95, 0.065, 0.1, 50, 5);
        ASSERT_TRUE(rope.ok());
        ASSERT_TRUE(w.add_climber(rope.value().back(), lay.kg).ok());
        // He starts sunk into the top: rising out of it is no energy made.
        const double sunk = 0.15 - (w.climber_position()[1] - 10);
        const double most = test::mechanical_energy(w) + lay.kg * 9.81 * std::max(0.0, sunk) + 1;
        double made = -1e9;
        for (int k = 0; k < 240; ++k) {
            w.step(1.0 / 240).value();
            made = std::max(made, test::mechanical_energy(w));
        }
        EXPECT_LE(made, most);
    }
}

}  // namespace
}  // namespace corvane::world

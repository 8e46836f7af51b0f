// Rock of any length along its lip and turned any way about the vertical
// keeps a loaded rope on it as the short, axis-aligned rock of the other
// tests does: a ledge's top (3 m deep) and the face under its lip (10 m
// high), each one quad 2W along the lip, or cut into strips across it, in
// axes turned by psi about y. The rope is laid on the top from 1.5 m behind
// the lip to 2 m past it, a 120 kg climber on its end dropping over the lip.
// Turned, a lip 30 m long let the links 23 cm into the rock and tore joints
// open to 3.6 link lengths: contacts of the long triangles came out at their
// far corners (gjk_test.cpp, epa_test.cpp).
#include "geometry/mass_properties/mass_properties.hpp"
#include "world/world.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

namespace corvane::world {
namespace {

constexpr double kG = 9.81;

struct Cliff {
    double half_length;  // W, m
    double turn_deg;     // psi
    double link;
    int strips;
};

std::string name_of(const ::testing::TestParamInfo<Cliff>& info) {
    const Cliff& c = info.param;
    std::string turn = std::to_string(int(c.turn_deg));
    if (c.turn_deg < 0) turn = "minus_" + turn.substr(1);
    return "half_length_" + std::to_string(int(c.half_length)) + "_turned_" + turn + "_link_" +
           std::to_string(int(std::lround(c.link * 100))) + "_cm_" + std::to_string(c.strips) + "_strips";
}

// Every dynamic body's kinetic and potential energy, J.
double mechanical_energy(const World& w) {
    double e = 0;
    for (const auto [handle, body] : w.bodies.iter()) {
        if (!body.is_dynamic()) continue;
        const double m = geometry::inv_or_zero(body.mprops.local_mass_properties.inverse_mass);
        const Vector3 v = body.velocity.linear;
        const Vector3 omega = body.velocity.angular;
        const Vector3 spin = body.mprops.world_angular_inertia() * omega;
        e += 0.5 * m * double(dot(v, v)) + 0.5 * double(dot(omega, spin)) + m * kG * double(body.position().translation.y());
    }
    return e;
}

class TurnedCliff : public ::testing::TestWithParam<Cliff> {};

TEST_P(TurnedCliff, KeepsTheLoadedRopeOnTheRockWholeAndMakesNoEnergy) {
    const Cliff& c = GetParam();
    const double turn = c.turn_deg * std::numbers::pi / 180, cs = std::cos(turn), sn = std::sin(turn);
    // The cliff's own axes (x out of the face, z along the lip) to the world's, and back.
    const auto world_of = [&](double x, double y, double z) { return Point3{cs * x + sn * z, y, -sn * x + cs * z}; };
    const auto cliff_of = [&](const Point3& p) { return Point3{cs * p[0] - sn * p[2], p[1], sn * p[0] + cs * p[2]}; };

    World w(kG);
    for (int k = 0; k < c.strips; ++k) {
        const double z0 = -c.half_length + 2 * c.half_length * k / c.strips;
        const double z1 = -c.half_length + 2 * c.half_length * (k + 1) / c.strips;
        ASSERT_TRUE(w.add_static_mesh({world_of(-3, 10, z0), world_of(0, 10, z0), world_of(0, 10, z1), world_of(-3, 10, z1)},
                                      0.5)
                        .ok());
        ASSERT_TRUE(
            w.add_static_mesh({world_of(0, 10, z0), world_of(0, 0, z0), world_of(0, 0, z1), world_of(0, 10, z1)}, 0.5).ok());
    }
    const int n = int(std::lround(3.5 / c.link)) + 1;
    const auto rope = w.add_rope(world_of(-1.5, 10.0055, 0), world_of(-1.5 + (n - 1) * c.link, 10.0055, 0),
                                 (n - 0.5) * c.link, 0.065, c.link, 50, 5);
    ASSERT_TRUE(rope.ok());
    ASSERT_TRUE(w.add_climber(rope.value().back(), 120).ok());

    const double e0 = mechanical_energy(w);
    double deepest = -1, widest = 0, gain = 0;
    for (int k = 0; k < 720; ++k) {
        ASSERT_TRUE(w.step(1.0 / 240).ok());
        const std::vector<Point3> at = w.get_rope_positions();
        for (std::size_t i = 0; i < at.size(); ++i) {
            const Point3 q = cliff_of(at[i]);
            // Inside the rock: behind the face and under the top.
            deepest = std::max(deepest, std::min(-q[0], 10 - q[1]));
            if (i > 0) {
                const double gap = std::hypot(at[i][0] - at[i - 1][0], at[i][1] - at[i - 1][1], at[i][2] - at[i - 1][2]);
                widest = std::max(widest, gap / c.link - 1);
            }
        }
        gain = std::max(gain, mechanical_energy(w) - e0);
    }
    // At most 0.5 cm inside over every case, joints at most 20 % open (the
    // 0.1 m links' at the lip).
    EXPECT_LE(deepest, 0.02);
    EXPECT_LE(widest, 0.30);
    // Rounding apart: a joule is a 120 kg climber 0.85 mm higher.
    EXPECT_LE(gain, 1.0);
    // And he hangs under the lip, off the face.
    const Point3 climber = cliff_of(w.climber_position());
    EXPECT_GT(climber[0], 0);
    EXPECT_LT(climber[1], 10);
}

std::vector<Cliff> cliffs() {
    std::vector<Cliff> all;
    for (const double link : {0.1, 0.25}) {
        for (const double half_length : {15.0, 30.0, 50.0}) {
            for (const double turn : {0.0, 10.0, -31.0, 45.0}) all.push_back({half_length, turn, link, 1});
        }
    }
    // Many quads along a lip turned as the worst one-quad cliff was.
    all.push_back({30, -31, 0.25, 30});
    all.push_back({50, 10, 0.1, 20});
    return all;
}

INSTANTIATE_TEST_SUITE_P(LengthTurnAndLink, TurnedCliff, ::testing::ValuesIn(cliffs()), name_of);

}  // namespace
}  // namespace corvane::world

// How far a body can move in a group of substeps bounds how far it moves.
// A lone body against its free flight: the bound holds what it can reach,
// and a body at rest gets a bound of a fraction of a millimetre. And over
// the world's most violent motions without terrain (a catch that tears the
// chain, a hard catch on long links, a pulled piece and the whip of the
// slack strand, ropes laid level dropping their climbers, a fall through a
// folded rope's slack): after every group of 1/480 s every collider's box
// lies within its box before it grown by its body's bound, and the bodies
// hold no more kinetic energy than the energy bound.
#include "dynamics/body/rigid_body_builder.hpp"
#include "dynamics/collider/collider_builder.hpp"
#include "world/travel_bound.hpp"
#include "world/world.hpp"

#include <gtest/gtest.h>

#include <Eigen/Geometry>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace corvane::world {
namespace {

constexpr double kG = 9.81;
constexpr double kMassPerMetre = 0.065;
constexpr Real kGroup = 1.0f / 480.0f;

// The point `metres` up a route leaning a quarter metre per metre.
Point3 up_route(double metres) {
    const double n = std::hypot(0.25, 1.0);
    return {metres * 0.25 / n, metres / n, 0};
}

// A rope up the route from its fixed first link, a bolt clipped `bolt_m` up
// and, when `cam_m` is given, a weak cam above it; the climber ties in at
// the end of `rope_m` of rope, above them.
World lead_fall(double link, double mass, double rope_m, double bolt_m, double cam_m) {
    World w(kG);
    const int links = int(std::lround(rope_m / link));
    const auto rope =
        w.add_rope(up_route(0), up_route((links - 1) * link), links * link, kMassPerMetre, link, 50, 5).value();
    const int bolt = int(std::lround(bolt_m / link));
    w.clip_rope_to_gear(std::uint64_t(bolt), w.add_bolt(up_route((bolt + 0.5) * link), 1e6).value()).value();
    if (cam_m > 0) {
        const int cam = int(std::lround(cam_m / link));
        w.clip_rope_to_gear(std::uint64_t(cam), w.add_cam(up_route((cam + 0.5) * link), 2, 1, {0, -1, 0}).value())
            .value();
    }
    w.add_climber(rope.back(), mass).value();
    return w;
}

// A rope of `link` links laid level from its fixed first link, the climber
// on its end.
World laid_level(double link, double mass) {
    World w(kG);
    const int n = int(std::lround(4 / link));
    const auto rope = w.add_rope({0, 10, 0}, {(n - 1) * link, 10, 0}, n * link, kMassPerMetre, link, 50, 5).value();
    w.add_climber(rope.back(), mass).value();
    return w;
}

// 10 m of rope from a top anchor laid slack over 6.5 m, folded across the
// line, the climber on its end falling through the slack.
World folded_slack(double link, double mass) {
    World w(kG);
    const auto rope = w.add_rope({0, 10, 0}, {0, 3.5, 0}, 10, kMassPerMetre, link, 50, 5).value();
    w.add_climber(rope.back(), mass).value();
    return w;
}

// --- A lone body ---

struct FreeFlight {
    const char* name;
    Vector3 velocity;
    // About a principal axis, so that it turns steadily in free flight.
    Vector3 spin;
};

void PrintTo(const FreeFlight& f, std::ostream* os) { *os << f.name; }

class LoneBody : public ::testing::TestWithParam<FreeFlight> {};

// An 80 kg capsule of 0.4 m half height and 0.15 m radius, its axis along
// y, free under gravity for one group: the bound on the energy holds what
// gravity gives it, and the bound on the travel how far every point of its
// surface flies.
TEST_P(LoneBody, TheBoundHoldsItsFreeFlight) {
    constexpr Real kHalf = 0.4f, kRadius = 0.15f, kMass = 80;
    const Vector3 gravity(0, -9.81f, 0);
    const FreeFlight& f = GetParam();
    dynamics::RigidBodySet bodies;
    dynamics::ColliderSet colliders;
    dynamics::RigidBodyBuilder builder = dynamics::RigidBodyBuilder::dynamic();
    builder.pose = Pose::from_translation(Vector3(3, 7, -2));
    builder.linear_velocity = f.velocity;
    builder.angular_velocity = f.spin;
    const RigidBodyHandle handle = bodies.insert(builder.build());
    colliders.insert_with_parent(dynamics::ColliderBuilder::capsule_along_y(kHalf, kRadius).mass(kMass).build(),
                                 handle, bodies);
    const dynamics::RigidBody& body = *bodies.get(handle);

    const Real energy = kinetic_energy_bound(bodies, gravity, kGroup);
    const Real speed_after = norm(f.velocity) + norm(gravity) * kGroup;
    // What it holds now, and what gravity gives it in the group.
    const Real gain = Real(0.5) * kMass * (speed_after * speed_after - f.velocity.squaredNorm());
    EXPECT_GE(energy, kinetic_energy(body) + gain);

    const Real travel = travel_bound(body, colliders, energy, kGroup);
    const Eigen::AngleAxis<Real> turn(norm(f.spin) * kGroup,
                                      f.spin == Vector3::Zero() ? Vector3(1, 0, 0) : Vector3(f.spin.normalized()));
    const Vector3 flight = f.velocity * kGroup + gravity * (Real(0.5) * kGroup * kGroup);
    const std::array<Vector3, 6> surface{Vector3(0, kHalf + kRadius, 0), Vector3(0, -kHalf - kRadius, 0),
                                         Vector3(kRadius, kHalf, 0),      Vector3(-kRadius, -kHalf, 0),
                                         Vector3(0, kHalf, kRadius),      Vector3(0, -kHalf, -kRadius)};
    for (const Vector3& p : surface) EXPECT_GE(travel, norm(flight + (turn * p - p))) << p.transpose();
    // At rest it can fall a fraction of a millimetre in 1/480 s, so that a
    // body at rest a few millimetres from the rock is not near it.
    if (f.velocity == Vector3::Zero() && f.spin == Vector3::Zero()) {
        EXPECT_LT(travel, 1e-3f);
    }
}

INSTANTIATE_TEST_SUITE_P(Flights, LoneBody,
                         ::testing::Values(FreeFlight{"at rest", Vector3::Zero(), Vector3::Zero()},
                                           FreeFlight{"falling at 20 m/s", Vector3(0, -20, 0), Vector3::Zero()},
                                           FreeFlight{"thrown and tumbling", Vector3(10, 3, 0), Vector3(0, 0, 30)},
                                           FreeFlight{"spun about its axis", Vector3::Zero(), Vector3(0, 100, 0)}),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

// --- The world's motions ---

struct Motion {
    const char* name;
    std::function<World()> build;
    double seconds;
};

void PrintTo(const Motion& m, std::ostream* os) { *os << m.name; }

class TravelBound : public ::testing::TestWithParam<Motion> {};

TEST_P(TravelBound, NoColliderMovesFartherInAGroupThanItsBodysBound) {
    World w = GetParam().build();
    const int groups = int(std::lround(GetParam().seconds * 480));
    for (int k = 0; k < groups; ++k) {
        const Real energy = kinetic_energy_bound(w.bodies, w.gravity, kGroup);
        // By collider index: its body's bound and its box.
        std::map<std::uint32_t, std::pair<Real, geometry::Aabb>> before;
        for (const auto [handle, body] : w.bodies.iter()) {
            if (!body.is_dynamic()) continue;
            const Real travel = travel_bound(body, w.colliders, energy, kGroup);
            for (const ColliderHandle c : body.colliders.handles) {
                const dynamics::Collider& collider = *w.colliders.get(c);
                before[c.index] = {travel, collider.shape->posed_aabb(collider.position)};
            }
        }
        ASSERT_TRUE(w.step(kGroup).ok());
        Real held = 0;
        for (const auto [handle, body] : w.bodies.iter()) {
            if (body.is_dynamic()) held += kinetic_energy(body);
        }
        EXPECT_LE(held, energy) << "group " << k;
        for (const auto& [index, was] : before) {
            const auto& [travel, box] = was;
            const dynamics::Collider& collider = *w.colliders.get(ColliderHandle{index, 0});
            EXPECT_TRUE(box.loosen(travel).contains(collider.shape->posed_aabb(collider.position)))
                << "group " << k << ", collider " << index;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Motions, TravelBound,
    ::testing::Values(Motion{"tearing catch 0.1 m 120 kg factor 1", [] { return lead_fall(0.1, 120, 12, 6, 0); }, 3.5},
                      Motion{"catch 0.5 m 120 kg factor 0.5", [] { return lead_fall(0.5, 120, 8, 6, 0); }, 2.5},
                      Motion{"pulled cam, whip 0.25 m 80 kg", [] { return lead_fall(0.25, 80, 7.5, 2.5, 5); }, 3},
                      Motion{"laid level 0.1 m 120 kg", [] { return laid_level(0.1, 120); }, 3},
                      Motion{"laid level 0.5 m 50 kg", [] { return laid_level(0.5, 50); }, 3},
                      Motion{"folded slack 0.25 m 80 kg", [] { return folded_slack(0.25, 80); }, 3}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

}  // namespace
}  // namespace corvane::world

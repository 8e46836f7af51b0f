// How far a body can move in a group of substeps bounds how far it moves.
// A lone body against its free flight: the bound holds what it can reach,
// and a body at rest gets a bound of a fraction of a millimetre. Over the
// world's most violent motions without terrain (a catch that tears the
// chain, a hard catch on long links, a pulled piece and the whip of the
// slack strand, ropes laid level dropping their climbers, a fall through a
// folded rope's slack) and over seeded ropes of every kind (rope_scenes.hpp),
// weightless ones among them, which only their joints' springs move: after
// every group of 1/480 s every collider's box lies within its box before
// grown by its body's bound, and the bodies hold no more kinetic energy
// than the energy bound. And a stiff rope springing straight from a fold
// meets a rock patch just beyond a link's reach as it does with its contacts
// found afresh at every substep.
#include "dynamics/body/rigid_body_builder.hpp"
#include "dynamics/collider/collider_builder.hpp"
#include "motion_bounds.hpp"
#include "rope_scenes.hpp"
#include "world/travel_bound.hpp"
#include "world/world.hpp"

#include <gtest/gtest.h>

#include <Eigen/Geometry>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace corvane::world {
namespace {

constexpr double kG = 9.81;
constexpr double kMassPerMetre = 0.065;
using test::kGroup;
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
    const dynamics::ImpulseJointSet joints;
    const dynamics::NarrowPhase contacts;
    const dynamics::StepParameters params;
    dynamics::RigidBodyBuilder builder = dynamics::RigidBodyBuilder::dynamic();
    builder.pose = Pose::from_translation(Vector3(3, 7, -2));
    builder.linear_velocity = f.velocity;
    builder.angular_velocity = f.spin;
    const RigidBodyHandle handle = bodies.insert(builder.build());
    colliders.insert_with_parent(dynamics::ColliderBuilder::capsule_along_y(kHalf, kRadius).mass(kMass).build(),
                                 handle, bodies);
    const dynamics::RigidBody& body = *bodies.get(handle);

    const Real energy = kinetic_energy_bound({bodies, colliders, joints, contacts, params, gravity}, kGroup);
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

using Motion = test::BoundedMotion;

class TravelBound : public ::testing::TestWithParam<Motion> {};

TEST_P(TravelBound, NoColliderMovesFartherInAGroupThanItsBodysBound) {
    World w = GetParam().build();
    test::expect_motion_within_bounds(w, int(std::lround(GetParam().seconds * 480)));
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

// --- Seeded ropes ---

class SeededRope : public ::testing::TestWithParam<std::uint32_t> {};

// The first half second of each: a fold springing straight, a climber
// swinging down, falling or caught.
TEST_P(SeededRope, NoColliderMovesFartherInAGroupThanItsBodysBound) {
    const test::RopeScene scene = test::rope_scene(GetParam());
    SCOPED_TRACE(scene.name());
    World w = scene.build();
    test::expect_motion_within_bounds(w, 240);
}

// Chosen to cover every lay, weightless and under up to 100 m/s^2, on links
// of 0.1 to 10 m, bending stiffness 50 to 10,000, with and without damping.
INSTANTIATE_TEST_SUITE_P(Ropes, SeededRope,
                         ::testing::Values(63u, 106u, 153u, 24u, 39u, 65u, 6u, 5u, 68u, 4u, 67u, 22u, 0u, 12u, 7u,
                                           19u, 96u),
                         [](const auto& info) { return "seed" + std::to_string(info.param); });

// --- A stiff rope springing straight ---

// Five links of 10 m laid folded over 20 m of line, bending stiffness 10,000
// and no damping, weightless: the motors spring the rope straight, and the
// last link's end swings out 4 cm in the first 1/480 s.
World stiff_fold() {
    World w(0);
    w.add_rope({0, 0, 0}, {0, -20, 0}, 50, kMassPerMetre, 10, 10000, 0).value();
    return w;
}

geometry::Aabb link_box(const World& w, std::size_t link) {
    const dynamics::Collider& c = *w.colliders.get(w.bodies.get(w.rope_links.at(link))->colliders.handles.at(0));
    return c.shape->posed_aabb(c.position);
}

// A 0.1 m square of rock 15 mm beyond the box of the link that moves out
// farthest in the first group, square to the way it moves, centred on the
// link's end as the first group leaves it. With nothing counting what the
// motors hold, every group ran as one engine step, its contacts found before
// it, and the link's box went 3 m past the patch within eight groups (1/60
// s). Stepped as it is, the world does as the same world with its contacts
// found afresh at every substep (a kinematic body, whose motion takes no
// energy, makes every group so), bit for bit, and the patch holds the link.
TEST(StiffFold, APatchBeyondALinksReachHoldsItAsWithContactsFoundAtEverySubstep) {
    World probe = stiff_fold();
    std::vector<geometry::Aabb> start;
    for (std::size_t i = 0; i < probe.rope_links.size(); ++i) start.push_back(link_box(probe, i));
    ASSERT_TRUE(probe.step(kGroup).ok());
    std::size_t link = 0;
    int axis = 0;
    Real side = 1, farthest = -1;
    for (std::size_t i = 0; i < start.size(); ++i) {
        const geometry::Aabb now = link_box(probe, i);
        for (int a = 0; a < 3; ++a) {
            for (const Real s : {Real(1), Real(-1)}) {
                const Real out = s > 0 ? now.maxs[a] - start[i].maxs[a] : start[i].mins[a] - now.mins[a];
                if (out > farthest) std::tie(farthest, link, axis, side) = std::tuple(out, i, a, s);
            }
        }
    }
    ASSERT_GT(farthest, 0.03f);
    const dynamics::RigidBody& moved = *probe.bodies.get(probe.rope_links[link]);
    const Vector3 top = moved.position().transform_point(Vector3(0, 5, 0));
    const Vector3 bottom = moved.position().transform_point(Vector3(0, -5, 0));
    const Vector3 end = top[axis] * side > bottom[axis] * side ? top : bottom;
    const Real plane = (side > 0 ? start[link].maxs[axis] : start[link].mins[axis]) + side * 0.015f;
    const int u = (axis + 1) % 3, v = (axis + 2) % 3;
    std::vector<Point3> patch;
    for (const auto& [du, dv] : {std::pair(-1, -1), std::pair(1, -1), std::pair(1, 1), std::pair(-1, 1)}) {
        Point3 p;
        p[axis] = plane;
        p[u] = end[u] + 0.05 * du;
        p[v] = end[v] + 0.05 * dv;
        patch.push_back(p);
    }

    World stepped = stiff_fold(), fresh = stiff_fold();
    for (World* w : {&stepped, &fresh}) w->add_static_mesh(patch, 0.5).value();
    dynamics::RigidBodyBuilder kinematic =
        dynamics::RigidBodyBuilder::of_type(dynamics::RigidBodyType::KinematicVelocityBased);
    kinematic.pose = Pose::from_translation(Vector3(1000, 1000, 1000));
    fresh.bodies.insert(kinematic.build());
    for (int k = 0; k < 24; ++k) {
        ASSERT_TRUE(stepped.step(kGroup).ok());
        ASSERT_TRUE(fresh.step(kGroup).ok());
        if (k < 8) {
            const geometry::Aabb box = link_box(fresh, link);
            EXPECT_LT(side > 0 ? box.maxs[axis] - plane : plane - box.mins[axis], 0.01f) << "group " << k;
        }
    }
    const std::vector<Point3> a = stepped.get_rope_positions(), b = fresh.get_rope_positions();
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) EXPECT_EQ(a[i], b[i]) << "link " << i;
}

}  // namespace
}  // namespace corvane::world

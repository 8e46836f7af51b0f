// Terrain costs only where the bodies meet it. A world whose rope and
// climber stay far from every ledge and face steps bit for bit as the same
// world without them: each group of substeps one engine step. A group runs
// as one engine step only when no body comes within contact reach of the
// terrain in it: checked after every group, against every triangle and
// nose, while a climber falls 20 m onto a ledge and while a zipper
// pulls two pieces and whips the rope down a face onto a ledge; both switch
// to fresh contacts before they reach the rock and land on it. And no link
// moves farther in a group than the bound by which the rock counts as near
// it, while the rope bobs, swings and falls onto a ledge.
#include "dynamics/collider/collider.hpp"
#include "geometry/shape/trimesh.hpp"
#include "world/motion_bounds.hpp"
#include "world/world.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <numbers>
#include <ostream>
#include <string>
#include <vector>

namespace corvane::world {
namespace {

constexpr double kG = 9.81;
constexpr double kMassPerMetre = 0.065;

using Mesh = std::vector<Point3>;

// --- Far from the terrain ---

// A rope of 40 links of 0.1 m hanging plumb from its fixed first link at
// (0, 4, 0), an 80 kg climber on its end.
void hang_rope(World& w) {
    const auto rope = w.add_rope({0, 4, 0}, {0, 0.1, 0}, 4, kMassPerMetre, 0.1, 50, 5).value();
    w.add_climber(rope.back(), 80).value();
}

// A rope of 16 links of 0.25 m laid level from its fixed first link at
// (0, 10, 0), its climber swinging down from its end.
void lay_rope_level(World& w) {
    const auto rope = w.add_rope({0, 10, 0}, {3.75, 10, 0}, 4, kMassPerMetre, 0.25, 50, 5).value();
    w.add_climber(rope.back(), 80).value();
}

// A level ledge of 1 m x 1 m centred at (x, y, 0).
void small_ledge(World& w, double x, double y) {
    w.add_static_mesh({{x - 0.5, y, -0.5}, {x + 0.5, y, -0.5}, {x + 0.5, y, 0.5}, {x - 0.5, y, 0.5}}, 0.5).value();
}

// A rock face 10 m high and 100 m along its foot, cut into 2 m strips,
// turned 45 degrees about the vertical, its plane 5 m from the plumb rope:
// the rope hangs inside the face's box, far from every triangle.
void long_turned_face(World& w) {
    const double c = std::cos(std::numbers::pi / 4), s = std::sin(std::numbers::pi / 4);
    const auto at = [&](double along, double y) { return Point3{5 * c + along * s, y, 5 * s - along * c}; };
    for (int k = 0; k < 50; ++k) {
        const double z = -50 + 2 * k;
        w.add_static_mesh({at(z, 10), at(z, -5), at(z + 2, -5), at(z + 2, 10)}, 0.5).value();
    }
}

struct Far {
    const char* name;
    std::function<void(World&)> rope;
    std::function<void(World&)> terrain;
    int steps;
};

void PrintTo(const Far& f, std::ostream* os) { *os << f.name; }

class FarFromTerrain : public ::testing::TestWithParam<Far> {};

TEST_P(FarFromTerrain, AWorldStepsBitForBitAsWithoutIt) {
    const Far& f = GetParam();
    World with(kG), without(kG);
    f.terrain(with);
    ASSERT_GT(with.terrain.surfaces().triangle_count(), 0u);
    f.rope(with);
    f.rope(without);
    const Point3 start = with.climber_position();
    for (int i = 0; i < f.steps; ++i) {
        ASSERT_TRUE(with.step(1.0 / 240).ok());
        ASSERT_TRUE(without.step(1.0 / 240).ok());
    }
    const std::vector<Point3> a = with.get_rope_positions(), b = without.get_rope_positions();
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t k = 0; k < a.size(); ++k) EXPECT_EQ(a[k], b[k]) << "link " << k;
    EXPECT_EQ(with.climber_velocity(), without.climber_velocity());
    // It moved: the rope bobbed or swung.
    EXPECT_NE(with.climber_position(), start);
}

INSTANTIATE_TEST_SUITE_P(
    Scenes, FarFromTerrain,
    ::testing::Values(Far{"hanging, a small ledge 50 m away", hang_rope, [](World& w) { small_ledge(w, 50, 2); }, 480},
                      Far{"hanging, a small ledge 3 m beside", hang_rope, [](World& w) { small_ledge(w, 3, 0.5); },
                          480},
                      Far{"hanging, a long face turned 45 degrees 5 m away", hang_rope, long_turned_face, 480},
                      Far{"swinging, a small ledge 50 m away", lay_rope_level,
                          [](World& w) { small_ledge(w, 50, 2); }, 480}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

// --- Near it, and coming near it fast ---

// Whether a collider of a dynamic body lies within contact reach of the
// terrain: its box, grown by its margin and the prediction distance, meets
// the box of a mesh's triangle or of a nose.
bool within_contact_reach(const World& w) {
    const Real reach = w.params.scaled_prediction_distance();
    std::vector<geometry::Aabb> rock;
    for (const auto [handle, collider] : w.colliders.iter()) {
        if (collider.parent || !collider.is_enabled()) continue;
        const auto* mesh = collider.shape->downcast<geometry::Trimesh>();
        if (!mesh) {
            rock.push_back(collider.shape->posed_aabb(collider.position).loosen(collider.aabb_margin));
            continue;
        }
        for (const auto& tri : mesh->indices()) {
            geometry::Aabb box = geometry::Aabb::new_empty();
            for (const std::uint32_t v : tri) {
                const Vector3 p = collider.position.transform_point(mesh->vertices()[v]);
                box = box.merged({p, p});
            }
            rock.push_back(box.loosen(collider.aabb_margin));
        }
    }
    for (const auto [handle, body] : w.bodies.iter()) {
        if (!body.is_dynamic()) continue;
        for (const ColliderHandle c : body.colliders.handles) {
            const dynamics::Collider& collider = *w.colliders.get(c);
            const geometry::Aabb box =
                collider.shape->posed_aabb(collider.position).loosen(collider.aabb_margin + reach);
            for (const geometry::Aabb& r : rock) {
                if (box.intersects(r)) return true;
            }
        }
    }
    return false;
}

// The point `metres` up a route leaning a quarter metre per metre.
Point3 up_route(double metres) {
    const double n = std::hypot(0.25, 1.0);
    return {metres * 0.25 / n, metres / n, 0};
}

struct Approach {
    const char* name;
    std::function<World()> build;
    double seconds;
    // The ledge's top, m.
    double ledge_y;
    // He comes to rest in the end; a climber landing at speed may roll on
    // along the ledge.
    bool rests;
};

void PrintTo(const Approach& a, std::ostream* os) { *os << a.name; }

class NearTerrain : public ::testing::TestWithParam<Approach> {};

TEST_P(NearTerrain, AGroupIsOneEngineStepOnlyWhileNoBodyComesWithinContactReach) {
    const Approach& a = GetParam();
    World w = a.build();
    // The step's own question, asked of a reach of the test's own.
    TerrainReach reach;
    int as_one = 0, fresh = 0;
    double lowest_climber = 1e9, lowest_link = 1e9;
    for (int k = 0; k < int(std::lround(a.seconds * 480)); ++k) {
        // The step's own question, from the state at the group's start.
        reach.follow(w.colliders, w.params.scaled_prediction_distance());
        const bool near = reach.within_reach(test::energy_sources(w), test::kGroup);
        ASSERT_TRUE(w.step(1.0 / 480).ok());
        ++(near ? fresh : as_one);
        if (!near) {
            ASSERT_FALSE(within_contact_reach(w)) << "group " << k;
        }
        lowest_climber = std::min(lowest_climber, w.climber_position()[1]);
        for (const Point3& p : w.get_rope_positions()) lowest_link = std::min(lowest_link, p[1]);
    }
    // Both kinds ran: far at the start, near where they meet the rock.
    EXPECT_GT(as_one, 0);
    EXPECT_GT(fresh, 0);
    // He lands on the ledge and lies on it (his radius 0.15 m), never
    // deeper than 2 cm in; no link centre more than 2 cm below its top.
    EXPECT_NEAR(w.climber_position()[1], a.ledge_y + 0.15, 0.01);
    EXPECT_GT(lowest_climber, a.ledge_y + 0.15 - 0.02);
    EXPECT_GT(lowest_link, a.ledge_y - 0.02);
    if (a.rests) {
        const Point3 v = w.climber_velocity();
        EXPECT_LT(std::hypot(v[0], v[1], v[2]), 0.05);
    }
}

// An 80 kg climber on a slack rope of 0.25 m links from an anchor 24 m up
// falls 20 m onto a level ledge at y = 0, reaching 19 m/s.
World drop_onto_ledge() {
    World w(kG);
    w.add_static_mesh({{-4, 0, -4}, {4, 0, -4}, {4, 0, 4}, {-4, 0, 4}}, 0.5).value();
    const auto rope = w.add_rope({0, 24, 0}, {0, 20, 0}, 28, kMassPerMetre, 0.25, 50, 5).value();
    w.add_climber(rope.back(), 80).value();
    return w;
}

// A lead fall on 0.25 m links up a route in front of a rock face (z =
// -0.15), a ledge 1 m below the belay: both pieces fail at once, the
// climber falls past them, the freed pieces and the whipping rope after
// him, onto the ledge.
World zipper() {
    World w(kG);
    const double link = 0.25;
    const auto rope = w.add_rope(up_route(0), up_route(29 * link), 7.5, kMassPerMetre, link, 50, 5).value();
    for (const int at : {10, 20}) {
        const RigidBodyHandle piece = w.add_bolt(up_route((at + 0.5) * link), 1e6).value();
        w.clip_rope_to_gear(std::uint64_t(at), piece).value();
    }
    w.add_static_mesh({{-20, -20, -0.15}, {20, -20, -0.15}, {20, 30, -0.15}, {-20, 30, -0.15}}, 0.5).value();
    w.add_static_mesh({{-10, -1, -10}, {10, -1, -10}, {10, -1, 10}, {-10, -1, 10}}, 0.5).value();
    w.add_climber(rope.back(), 80).value();
    for (GearPiece& piece : w.gear) piece.strength_n = 1;
    return w;
}

INSTANTIATE_TEST_SUITE_P(Scenes, NearTerrain,
                         ::testing::Values(Approach{"a climber falls 20 m onto a ledge", drop_onto_ledge, 4, 0, true},
                                           Approach{"a zipper down a face onto a ledge", zipper, 4, -1, false}),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

// --- How near is near ---

using NearBy = test::BoundedMotion;

class HowNear : public ::testing::TestWithParam<NearBy> {};

// How far from a rope's links the terrain counts as near in a group of
// 1/480 s: the bound of the links' travel grows with the energy the bodies
// and their joints hold, not with how fast each link moves; and no link
// moves farther in a group than it.
TEST_P(HowNear, NoLinkMovesFartherInAGroupThanItsBound) {
    World w = GetParam().build();
    test::expect_motion_within_bounds(w, int(std::lround(GetParam().seconds * 480)));
}

World hanging() {
    World w(kG);
    hang_rope(w);
    return w;
}

World swinging() {
    World w(kG);
    lay_rope_level(w);
    return w;
}

INSTANTIATE_TEST_SUITE_P(
    Scenes, HowNear,
    ::testing::Values(NearBy{"0.1 m links bobbing under 80 kg", hanging, 2},
                      NearBy{"0.25 m links swinging 80 kg down from level", swinging, 2},
                      // Until he reaches 18 m/s, just above the ledge.
                      NearBy{"0.25 m links falling with 80 kg", drop_onto_ledge, 1.85}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

}  // namespace
}  // namespace corvane::world

#include "dynamics/broad_phase/broad_phase_multi_sap.hpp"

#include "dynamics/body/rigid_body_builder.hpp"
#include "dynamics/broad_phase/broad_phase_scene.hpp"
#include "geometry/expect_stop.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace corvane::dynamics {
namespace {

using testing::BroadPhaseScene;
using Kind = BroadPhasePairEvent::Kind;

std::size_t count(const std::vector<BroadPhasePairEvent>& events, Kind kind) {
    std::size_t n = 0;
    for (const auto& e : events) n += e.kind == kind;
    return n;
}

TEST(BroadPhase, SizeClassesOfACubeAndARopeLink) {
    BroadPhaseScene s;
    const ColliderHandle cube = s.add_cuboid({0.5f, 0.5f, 0.5f}, {0, 0, 0});
    const ColliderHandle link = s.add(ColliderBuilder::capsule_along_y(0.05f, 0.005f), {3, 0, 0});
    s.update();
    EXPECT_EQ(s.proxy(cube).layer_depth, 2);
    EXPECT_EQ(s.proxy(link).layer_depth, 0);
    EXPECT_EQ(s.bp.layers[s.proxy(cube).layer_id].region_width, 25);
    EXPECT_EQ(s.bp.layers[s.proxy(link).layer_id].region_width, 1);
}

TEST(BroadPhase, TouchingCollidersArePairedOnArrival) {
    BroadPhaseScene s;
    s.add_cuboid({0.5f, 0.5f, 0.5f}, {0, 0, 0});
    s.add_cuboid({0.5f, 0.5f, 0.5f}, {0, 1.002f, 0});  // loosened boxes touch on y
    s.update();
    EXPECT_EQ(s.active, (std::set<BroadPhaseScene::Pair>{{0, 1}}));
}

// Colliders attached to no body never move by themselves; two whose groups
// keep them apart can never touch, and are never paired however many
// overlap or however they are moved by hand. A collider on a body is paired
// as ever: its groups are the narrow phase's to test.
TEST(BroadPhase, CollidersOnNoBodyThatTheirGroupsKeepApartAreNeverPaired) {
    BroadPhaseScene s;
    const CollisionGroups apart{1, ~1u};
    const auto add_apart = [&](const Vector3& at) {
        ColliderBuilder b = ColliderBuilder::cuboid(0.5f, 0.5f, 0.5f);
        b.collision_groups = apart;
        return s.add(b, at);
    };
    for (int k = 0; k < 20; ++k) add_apart({Real(0.05) * Real(k), 0, 0});
    const ColliderHandle open = s.add_cuboid({0.5f, 0.5f, 0.5f}, {0, 0.5f, 0});
    ColliderBuilder carried = ColliderBuilder::cuboid(0.5f, 0.5f, 0.5f);
    carried.collision_groups = apart;
    const RigidBodyHandle body = s.bodies.insert(RigidBodyBuilder::fixed().build());
    const ColliderHandle on_body = s.colliders.insert_with_parent(carried.build(), body, s.bodies);
    s.modified.push_back(on_body);
    s.update();
    // Each of the twenty with the open one and with the one on a body, and
    // those two with each other.
    EXPECT_EQ(s.active.size(), 41u);
    for (const auto& [a, b] : s.active) EXPECT_TRUE(a >= 20 || b >= 20) << a << " " << b;
    // Moved by hand across the others: still none.
    const ColliderHandle moved = add_apart({-3, 0, 0});
    s.update();
    for (int i = 0; i <= 60; ++i) {
        s.move_to(moved, Vector3(-3 + Real(0.1) * Real(i), 0, 0));
        for (const BroadPhasePairEvent& e : s.update()) {
            EXPECT_TRUE(e.pair.collider1 == open || e.pair.collider2 == open || e.pair.collider1 == on_body ||
                        e.pair.collider2 == on_body);
        }
    }
}

TEST(BroadPhase, ABoxJumpingOverAnotherInOneUpdateIsNotPaired) {
    BroadPhaseScene s;
    s.add_cuboid({0.5f, 0.5f, 0.5f}, {0, 0, 0});
    const ColliderHandle jumper = s.add_cuboid({0.5f, 0.5f, 0.5f}, {-3, 0, 0});
    s.update();
    s.move_to(jumper, Vector3(3, 0, 0));
    EXPECT_EQ(count(s.update(), Kind::AddPair), 0u);
    EXPECT_TRUE(s.active.empty());
}

// A cube slides along a long box, across the cells of its own layer, and
// past the long box's end. Entering a region anew may report the pair again
// as added; it is never ended while the boxes overlap.
TEST(BroadPhase, ASlidingCubeStaysPairedAcrossCellsUntilItPassesTheEnd) {
    BroadPhaseScene s;
    const ColliderHandle long_box = s.add_cuboid({25, 0.5f, 0.5f}, {25, 0, 0});
    const ColliderHandle cube = s.add_cuboid({0.25f, 0.25f, 0.25f}, {20, 0, 0});
    EXPECT_EQ(s.update().size(), 1u);
    EXPECT_EQ(s.active.size(), 1u);
    const SapLayer& layer = s.bp.layers[s.proxy(cube).layer_id];
    ASSERT_EQ(layer.region_width, 5);

    int deleted_at = -1;
    for (int i = 1; i <= 320; ++i) {
        const Real x = 20 + Real(0.1) * Real(i);
        s.move_to(cube, Vector3(x, 0, 0));
        const auto& events = s.update();
        const bool overlap = s.box_of(s.collider(cube)).intersects(s.box_of(s.collider(long_box)));
        if (overlap) {
            EXPECT_EQ(count(events, Kind::DeletePair), 0u) << x;
            EXPECT_EQ(s.active.size(), 1u) << x;
        } else if (count(events, Kind::DeletePair) > 0) {
            EXPECT_EQ(deleted_at, -1) << x;
            EXPECT_EQ(count(events, Kind::DeletePair), 1u) << x;
            deleted_at = i;
        }
    }
    EXPECT_EQ(deleted_at, 303);  // x = 50.3: the cube's min x 50.049 passes the long box's max x 50.001
    EXPECT_TRUE(s.active.empty());
    // Only the cells the cube covers now keep regions in its layer.
    const geometry::Aabb now = s.box_of(s.collider(cube));
    std::size_t covered = 0;
    s.bp.layers[s.proxy(cube).layer_id].regions.for_each([&](const CellKey& key, std::uint32_t) {
        EXPECT_TRUE(region_bounds(key, 5).intersects(now)) << key.x << " " << key.y << " " << key.z;
        ++covered;
    });
    EXPECT_EQ(covered, 4u);
}

TEST(BroadPhase, RemovingAColliderEndsItsPairsAndFreesItsProxyForTheNext) {
    BroadPhaseScene s;
    const ColliderHandle a = s.add_cuboid({0.5f, 0.5f, 0.5f}, {0, 0, 0});
    s.add_cuboid({0.5f, 0.5f, 0.5f}, {0.5f, 0, 0});
    s.add_cuboid({0.5f, 0.5f, 0.5f}, {-0.5f, 0, 0});
    s.update();
    EXPECT_EQ(s.active.size(), 3u);

    const std::uint32_t freed = s.proxy_of(a);
    s.disable(a);
    EXPECT_EQ(count(s.update(), Kind::DeletePair), 2u);
    EXPECT_EQ(s.active, (std::set<BroadPhaseScene::Pair>{{1, 2}}));
    EXPECT_EQ(s.proxy_of(a), kNoProxy);
    EXPECT_EQ(s.bp.proxies.first_free, freed);

    const ColliderHandle d = s.add_cuboid({0.5f, 0.5f, 0.5f}, {9, 0, 0});
    s.update();
    EXPECT_EQ(s.proxy_of(d), freed);

    s.enable(a);
    s.update();
    EXPECT_NE(s.proxy_of(a), kNoProxy);
    EXPECT_EQ(s.active.size(), 3u);
}

TEST(BroadPhase, AGrowingShapeMovesToACoarserLayerAndAShrinkingOneStays) {
    BroadPhaseScene s;
    const ColliderHandle c = s.add_cuboid({0.05f, 0.05f, 0.05f}, {0, 0, 0});
    const ColliderHandle other = s.add_cuboid({0.05f, 0.05f, 0.05f}, {0.9f, 0, 0});
    s.update();
    EXPECT_EQ(s.proxy(c).layer_depth, 0);

    s.set_shape(c, geometry::SharedShape::cuboid(1, 1, 1));
    s.update();
    EXPECT_EQ(s.proxy(c).layer_depth, 2);
    EXPECT_EQ(s.active, (std::set<BroadPhaseScene::Pair>{{c.index, other.index}}));

    s.set_shape(c, geometry::SharedShape::cuboid(0.05f, 0.05f, 0.05f));
    s.update();
    EXPECT_EQ(s.proxy(c).layer_depth, 2);
    EXPECT_TRUE(s.active.empty());
}

TEST(BroadPhase, ABoxWithANonFiniteSideLeavesTheProxyAsItWas) {
    BroadPhaseScene s;
    const ColliderHandle c = s.add_cuboid({0.5f, 0.5f, 0.5f}, {0, 0, 0});
    s.add_cuboid({0.5f, 0.5f, 0.5f}, {0.5f, 0, 0});
    s.update();
    const geometry::Aabb before = s.proxy(c).aabb();
    s.move_to(c, Vector3(std::numeric_limits<Real>::infinity(), 0, 0));
    EXPECT_TRUE(s.update().empty());
    EXPECT_EQ(s.proxy(c).aabb().mins, before.mins);
    EXPECT_EQ(s.active.size(), 1u);
}

TEST(BroadPhase, ANegativeOrNaNMarginStops) {
    for (const Real margin : {-0.01f, std::numeric_limits<Real>::quiet_NaN()}) {
        BroadPhaseScene s;
        ColliderBuilder builder = ColliderBuilder::cuboid(0.5f, 0.5f, 0.5f);
        builder.aabb_margin = margin;
        s.add(builder, {0, 0, 0});
        EXPECT_STOPS_WITH(s.update(), "The loosening margin must be positive.");
    }
}

// Finite coordinates far beyond a layer's grid: the boxes go to layers wide
// enough out there, pairs are still found, and nothing stops.
TEST(BroadPhase, CollidersFarOutArePairedAndNeverStopTheStep) {
    for (const Real far : {1e30f, -1e30f}) {
        BroadPhaseScene s;
        const Vector3 places[] = {{far, 0, 0}, {0, far, 0}, {far, far, far}, {far, -far, 2}};
        for (const Vector3& at : places) {
            s.add_cuboid({0.5f, 0.5f, 0.5f}, at);
            s.add(ColliderBuilder::capsule_along_y(0.05f, 0.005f), at);
        }
        s.add_cuboid({0.5f, 0.5f, 0.5f}, {0, 0, 0});
        s.update();
        EXPECT_EQ(s.active, (std::set<BroadPhaseScene::Pair>{{0, 1}, {2, 3}, {4, 5}, {6, 7}})) << far;
    }
}

// Far out a thin box has no thickness in f32; crossing the grid in one step it
// is registered where it was and where it is, not over every cell between.
TEST(BroadPhase, AFlatBoxCrossingTheGridInOneStep) {
    BroadPhaseScene s;
    const ColliderHandle flat = s.add_cuboid({0.5f, 0.001f, 0.5f}, {-5e6f, 1e6f, 0});
    s.add_cuboid({0.5f, 0.5f, 0.5f}, {5e6f, 1e6f, 0.5f});
    s.update();
    EXPECT_EQ(s.proxy(flat).aabb().mins.y(), s.proxy(flat).aabb().maxs.y());
    s.move_to(flat, Vector3(5e6f, 1e6f, 0));
    s.update();
    EXPECT_EQ(s.active, (std::set<BroadPhaseScene::Pair>{{0, 1}}));
    // Two colliders and the few regions they ever needed.
    EXPECT_LT(s.bp.proxies.size(), 50u);
}

TEST(BroadPhase, AColliderTravellingToATrillionMetresAndBack) {
    BroadPhaseScene s;
    s.add_cuboid({0.5f, 0.5f, 0.5f}, {0, 0, 0});
    const ColliderHandle traveller = s.add_cuboid({0.5f, 0.5f, 0.5f}, {0.2f, 0, 0});
    // Long enough on x that its ends stay apart in f32 at 1e12.
    s.add_cuboid({1e6f, 0.5f, 0.5f}, {1e12f, 0.3f, 0});
    s.update();
    EXPECT_EQ(s.active, (std::set<BroadPhaseScene::Pair>{{0, 1}}));

    // Out in growing strides, then in one jump back and out again.
    for (Real x = 1; x < 1e12f; x *= 3) {
        s.move_to(traveller, Vector3(x, 0, 0));
        s.update();
    }
    s.move_to(traveller, Vector3(1e12f, 0, 0));
    s.update();
    EXPECT_EQ(s.active, (std::set<BroadPhaseScene::Pair>{{1, 2}}));
    s.move_to(traveller, Vector3(0.2f, 0, 0));
    s.update();
    EXPECT_EQ(s.active, (std::set<BroadPhaseScene::Pair>{{0, 1}}));
    s.move_to(traveller, Vector3(1e12f, 0, 0));
    s.update();
    EXPECT_EQ(s.active, (std::set<BroadPhaseScene::Pair>{{1, 2}}));
}

}  // namespace
}  // namespace corvane::dynamics

// What a rope's plan counts as the overlaps its links add to the next step
// is what that step finds: the pairs the broad phase reports for the world
// with the rope, less those it reported without it and the rope's neighbour
// pairs, and the mesh triangles the narrow phase keeps a manifold for.
#include "dynamics/broad_phase/broad_phase_multi_sap.hpp"
#include "dynamics/collider/collider_builder.hpp"
#include "geometry/shape/trimesh.hpp"
#include "world/start_overlaps.hpp"
#include "world/world.hpp"
#include "world_test_support.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <numbers>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace corvane::world {
namespace {

using test::fan;

// The pairs of boxes the broad phase reports when every collider of `w` is
// new to it, as at a world's first step. A pair whose boxes meet in two of
// its regions may be reported twice: the narrow phase keeps one.
std::uint64_t broad_phase_pairs(const World& w) {
    dynamics::ColliderSet colliders = w.colliders;
    colliders.renew_all();
    dynamics::BroadPhaseMultiSap broad_phase;
    std::vector<dynamics::BroadPhasePairEvent> events;
    broad_phase.update(w.params.dt, w.params.scaled_prediction_distance(), colliders, w.bodies,
                       colliders.modified_colliders(), {}, events);
    std::set<std::pair<std::uint32_t, std::uint32_t>> pairs;
    for (const auto& e : events) {
        const auto key = std::minmax(e.pair.collider1.index, e.pair.collider2.index);
        if (e.kind == dynamics::BroadPhasePairEvent::Kind::AddPair) {
            pairs.insert(key);
        } else {
            pairs.erase(key);
        }
    }
    return pairs.size();
}

struct RopeArgs {
    Point3 start, end;
    double length_m, link_length_m;
};

void hang(World& w, const RopeArgs& r) {
    w.add_rope(r.start, r.end, r.length_m, 0.065, r.link_length_m, 50, 5).value();
}

struct Scene {
    std::string name;
    std::function<void(World&)> furnish;
    RopeArgs rope;
    // The rope's own pairs but neighbours, where they follow from its layout.
    std::int64_t own = -1;
    // Whether it overlaps what the world holds.
    bool meets_world = false;
};

std::uint64_t planned_pairs(const World& w, const RopeArgs& r) {
    const Outcome<RopePlan> plan = w.plan_rope(r.start, r.end, r.length_m, 0.065, r.link_length_m, 50, 5);
    EXPECT_TRUE(plan.ok()) << plan.refusal().message;
    return plan ? plan.value().need.pairs : 0;
}

TEST(StartOverlaps, ArePairsTheBroadPhaseFindsWhenTheRopeFirstSteps) {
    const auto nothing = [](World&) {};
    const RopeArgs down{{0, 0, 0}, {0, -249.75, 0}, 250, 0.25};
    const std::vector<Scene> scenes = {
        // One link length apart only neighbours' boxes meet.
        {"a hanging rope", nothing, down, 0, false},
        // A link of 0.01 m is shorter than its box's margins: links two
        // apart overlap too, and most three apart.
        {"short links", nothing, {{0, 0, 0}, {0, -9.99, 0}, 10, 0.01}, 1910, false},
        {"on a point", nothing, {{0, 0, 0}, {0, 0, 0}, 11, 0.25}, -1, false},
        // Folded across a tenth of its reach, links two apart overlap.
        {"folded tight", nothing, {{0, 0, 0}, {0, -2, 0}, 20, 0.1}, -1, false},
        {"along another rope", [&](World& w) { hang(w, down); }, down, 0, true},
        {"beside another rope, 3 mm off", [&](World& w) { hang(w, down); },
         {{0.003, 0, 0}, {0.003, -249.75, 0}, 250, 0.25}, 0, true},
        {"beside another rope, 3 cm off", [&](World& w) { hang(w, down); },
         {{0.03, 0, 0}, {0.03, -249.75, 0}, 250, 0.25}, 0, false},
        {"through a bundle of crossing ropes",
         [](World& w) {
             for (int i = 0; i < 50; ++i) hang(w, {{-2, -0.5 * i, 0}, {1.75, -0.5 * i, 0}, 4, 0.25});
         },
         down, 0, true},
        {"from a bolt above a ledge",
         [](World& w) {
             w.add_bolt({0, 0, 0}, 25).value();
             w.add_static_mesh({{-50, -300, -50}, {50, -300, -50}, {50, -300, 50}, {-50, -300, 50}}, 0.6).value();
         },
         down, 0, true},
        // 4 mm over it: laid 4 mm under it, the rope would pass through the
        // nose under its rim, which the world refuses.
        {"across a fan", [](World& w) { w.add_static_mesh(fan({0, -10, 0}, 300), 0.6).value(); },
         {{-3, -9.996, 0}, {3, -9.996, 0}, 6.25, 0.25}, 0, true},
    };
    for (const Scene& s : scenes) {
        SCOPED_TRACE(s.name);
        const std::uint64_t own = planned_pairs(World(9.81), s.rope);
        if (s.own >= 0) {
            EXPECT_EQ(own, std::uint64_t(s.own));
        }
        World w(9.81);
        s.furnish(w);
        const std::uint64_t before = broad_phase_pairs(w);
        const Outcome<RopePlan> plan = w.plan_rope(s.rope.start, s.rope.end, s.rope.length_m, 0.065,
                                                   s.rope.link_length_m, 50, 5);
        ASSERT_TRUE(plan.ok()) << plan.refusal().message;
        const std::uint64_t links = plan.value().links;
        w.build_rope(plan.value()).value();
        EXPECT_EQ(plan.value().need.pairs, broad_phase_pairs(w) - before - (links - 1));
        EXPECT_EQ(plan.value().need.pairs > own, s.meets_world);
        EXPECT_EQ(w.unstepped.pairs, plan.value().need.pairs);
    }
}

// The sum over the pairs of a link and a mesh of the manifolds the narrow
// phase keeps, one for each triangle it searches.
std::uint64_t mesh_manifolds(const World& w) {
    std::uint64_t manifolds = 0;
    const auto& graph = w.narrow_phase.contact_graph().graph;
    for (std::uint32_t e = 0; e < graph.edge_count(); ++e) {
        const dynamics::ContactPair& pair = graph.edge_weight(e);
        const auto is_mesh = [&](dynamics::ColliderHandle c) {
            return w.colliders[c].shape->downcast<geometry::Trimesh>() != nullptr;
        };
        const bool mesh = is_mesh(pair.collider1) || is_mesh(pair.collider2);
        if (mesh) manifolds += pair.manifolds.size();
    }
    return manifolds;
}

TEST(StartOverlaps, CountTheMeshTrianglesTheStepSearchesUnderEachLinkWhereItLands) {
    struct Case {
        std::string name;
        std::vector<Point3> mesh;
        RopeArgs rope;
        // Steps until every link has landed.
        int steps;
    };
    // Slivers fanned from one corner: each link lies over many whose boxes
    // reach under it. The ropes lie on the meshes but for their fixed first
    // link, as a fixed link keeps no manifold with a mesh.
    std::vector<Point3> slivers = {{-1, 0, -1}};
    for (int k = 0; k <= 100; ++k) slivers.push_back({-1 + 0.6 * k, 0, 1});
    // 401 vertices fanned from the centre of a 2 m disc, each sliver's box
    // as wide as it is long.
    std::vector<Point3> disc = {{0, 0, 0}};
    for (int k = 0; k < 400; ++k) {
        const double a = 2 * std::numbers::pi * k / 400;
        disc.push_back({std::cos(a), 0, std::sin(a)});
    }
    const std::vector<Case> cases = {
        {"along a ledge of slivers", slivers, {{-2, 0.004, 0}, {47.75, 0.004, 0}, 50, 0.25}, 1},
        {"across a fan", fan({0, 0, 0}, 300), {{-3, 0.004, 0.2}, {3, 0.004, 0.2}, 6.25, 0.25}, 1},
        {"over a quad",
         {{-60, 0, -1}, {60, 0, -1}, {60, 0, 1}, {-60, 0, 1}},
         {{-61, 0.004, 0}, {-11.25, 0.004, 0}, 50, 0.25},
         1},
        // Folded 5 cm above the disc's centre, where every sliver meets: the
        // step that lands it finds thousands of triangles that none of its
        // boxes met before.
        {"falling onto the centre of a disc of slivers", disc, {{-0.5, 0.05, 0}, {0.5, 0.05, 0}, 10, 0.1}, 30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        World w(9.81);
        w.add_static_mesh(c.mesh, 0.6).value();
        w.add_rope(c.rope.start, c.rope.end, c.rope.length_m, 0.065, c.rope.link_length_m, 50, 5).value();
        const std::uint64_t parts = w.beneath.mesh_parts;
        EXPECT_GT(parts, 0u);
        for (int k = 0; k < c.steps; ++k) w.step(1.0 / 240).value();
        // Where the links come to rest straight below where they were laid.
        if (c.steps == 1) {
            EXPECT_EQ(mesh_manifolds(w), parts);
        } else {
            EXPECT_GE(mesh_manifolds(w), parts * 9 / 10);
            EXPECT_LE(mesh_manifolds(w), parts);
        }
    }
}

// The counting stops once it is past a cap, with a count past that cap.
TEST(StartOverlaps, StopPastTheirCaps) {
    World w(9.81);
    dynamics::Collider link = dynamics::ColliderBuilder::capsule_along_y(0.125f, 0.005f).build();
    // 100 links on one point: 4,851 pairs but neighbours.
    const std::vector<Pose> on_a_point(100, Pose::identity());
    const Real prediction = w.params.scaled_prediction_distance();
    const StartOverlaps all = count_start_overlaps(link, on_a_point, w.colliders, prediction, -1, 1u << 20, 1ull << 40);
    EXPECT_EQ(all.own, 4851u);
    EXPECT_FALSE(all.stopped);
    const StartOverlaps own = count_start_overlaps(link, on_a_point, w.colliders, prediction, -1, 1000, 1ull << 40);
    EXPECT_TRUE(own.stopped);
    EXPECT_GT(own.own, 1000u);
    EXPECT_LT(own.own, 4851u);
    const StartOverlaps bytes =
        count_start_overlaps(link, on_a_point, w.colliders, prediction, -1, 1u << 20, 100 * kOverlapPairBytes);
    EXPECT_TRUE(bytes.stopped);
    EXPECT_GT(bytes.own, 100u);
    EXPECT_LT(bytes.own, 4851u);
}

}  // namespace
}  // namespace corvane::world

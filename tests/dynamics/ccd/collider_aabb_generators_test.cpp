/*
 * Tests the generators that produce the swept collider boxes the CCD tree is built from, on a
 * scene with a still cube, a cube on a moving body and a disabled cube on that same body.
 * PredictedColliderAabbs sweeps each enabled collider's box over the motion its body is predicted
 * to make over a time span, from velocity and forces. NextPositionColliderAabbs sweeps to the
 * body's stored next pose instead. A ColliderQbvh is rebuilt from either generator and queried
 * through for_each_ccd_candidate. CcdPairsSeen is checked as an unordered pair set that ignores
 * generations.
 */
#include "dynamics/ccd/collider_aabb_generators.hpp"

#include "dynamics/body/rigid_body_builder.hpp"
#include "dynamics/ccd/ccd_candidates.hpp"
#include "dynamics/ccd/ccd_solver.hpp"
#include "dynamics/collider/collider_builder.hpp"
#include "dynamics/dynamics_test_support.hpp"
#include "geometry/expect_stop.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace corvane::dynamics {
namespace {

using geometry::Aabb;
using ColliderHandles = std::vector<ColliderHandle>;

// Checks both corners, each component within tol.
void expect_box(const Aabb& box, const Vector3& mins, const Vector3& maxs, Real tol = 1e-6f) {
    test::expect_near(box.mins, mins, tol);
    test::expect_near(box.maxs, maxs, tol);
}

// A unit cube left alone at x = 5, a unit cube 1 m above a moving body's
// origin, and a disabled cube on the same body.
class SweptScene : public ::testing::Test {
protected:
    // The tests expect the generators to yield the parentless cube first and the attached cube
    // second.
    void SetUp() override {
        Collider still = ColliderBuilder::cuboid(0.5f, 0.5f, 0.5f).build();
        still.position.translation = Vector3(5, 0, 0);
        parentless = colliders.insert(still);

        RigidBodyBuilder moving = RigidBodyBuilder::dynamic();
        moving.linear_velocity = Vector3(1, 0, 0);
        body = bodies.insert(moving.build());
        ColliderBuilder cube = ColliderBuilder::cuboid(0.5f, 0.5f, 0.5f);
        // The cube is offset 1 m up, so its box at rest spans y 0.5 to 1.5.
        cube.pose.translation = Vector3(0, 1, 0);
        attached = colliders.insert_with_parent(cube.build(), body, bodies);
        ColliderBuilder off = ColliderBuilder::cuboid(0.5f, 0.5f, 0.5f);
        off.enabled = false;
        disabled = colliders.insert_with_parent(off.build(), body, bodies);
    }

    // Keeps the pairs in the order for_each yields them.
    std::vector<std::pair<ColliderHandle, Aabb>> yielded(const auto& generator) {
        std::vector<std::pair<ColliderHandle, Aabb>> pairs;
        generator.for_each([&](const ColliderHandle& h, const Aabb& box) { pairs.emplace_back(h, box); });
        return pairs;
    }

    RigidBodySet bodies;
    ColliderSet colliders;
    RigidBodyHandle body;
    ColliderHandle parentless, attached, disabled;
};

TEST_F(SweptScene, PredictedBoxesSweepOverTheVelocityAndTheForces) {
    // A 1 kg body pushed down by 10 N for half a second: v = (1, -5, 0).
    RigidBody& pushed = bodies.index_mut_internal(body);
    pushed.mprops.effective_inv_mass = Vector3(1, 1, 1);
    pushed.forces.force = Vector3(0, -10, 0);
    const PredictedColliderAabbs generator{colliders, bodies, 0.5f};
    // count() includes the disabled collider, but for_each below yields only the two enabled ones.
    EXPECT_EQ(generator.count(), 3u);

    const auto pairs = yielded(generator);
    ASSERT_EQ(pairs.size(), 2u);
    EXPECT_EQ(pairs[0].first, parentless);
    expect_box(pairs[0].second, Vector3(4.5f, -0.5f, -0.5f), Vector3(5.5f, 0.5f, 0.5f));
    EXPECT_EQ(pairs[1].first, attached);
    // The start box spans x −0.5..0.5 and y 0.5..1.5. The end box is shifted by v·t = (0.5, −2.5,
    // 0), so the union spans x −0.5..1.0 and y −2.0..1.5. The still cube's box is unswept.
    expect_box(pairs[1].second, Vector3(-0.5f, -2.0f, -0.5f), Vector3(1.0f, 1.5f, 0.5f));
}

TEST_F(SweptScene, NextPositionBoxesSweepToTheStoredPoseWithoutIntegrating) {
    RigidBody& moved = bodies.index_mut_internal(body);
    moved.pos.next_position.translation = Vector3(0, 0, 3);
    moved.forces.force = Vector3(0, -1000, 0);  // ignored here
    const auto pairs = yielded(NextPositionColliderAabbs{bodies, colliders});
    ASSERT_EQ(pairs.size(), 2u);
    EXPECT_EQ(pairs[1].first, attached);
    // The cube, offset (0, 1, 0) on a body whose next pose is (0, 0, 3), ends at z = 3. Its box
    // stretches from z −0.5 to 3.5, and neither the velocity nor the force moves it.
    expect_box(pairs[1].second, Vector3(-0.5f, 0.5f, -0.5f), Vector3(0.5f, 1.5f, 3.5f));
}

TEST_F(SweptScene, TheSolversTreeHoldsTheEnabledCollidersByProxySlot) {
    CcdSolver solver;
    ColliderQbvh& tree = solver.query_pipeline.tree;
    tree.rebuild(PredictedColliderAabbs{colliders, bodies, 1.0f}, true, solver.query_pipeline.dilation_factor);

    ASSERT_EQ(tree.proxies().size(), 3u);
    EXPECT_EQ(tree.proxies()[parentless.index].data, parentless);
    EXPECT_EQ(tree.proxies()[attached.index].data, attached);
    // The disabled collider keeps its proxy slot but gets no leaf, which is why there are only two
    // lanes.
    EXPECT_TRUE(tree.proxies()[disabled.index].is_detached());
    // Each side moved out by 1 % of the box's extent on that axis.
    const auto lanes = tree.collect_leaf_lanes();
    ASSERT_EQ(lanes.size(), 2u);
    // Swept over 1 s at 1 m/s, the box spans x −0.5..1.5, y 0.5..1.5 and z −0.5..0.5. Its extents
    // are 2, 1 and 1, giving margins of 0.02, 0.01 and 0.01.
    expect_box(lanes[1].second, Vector3(-0.52f, 0.49f, -0.51f), Vector3(1.52f, 1.51f, 0.51f));
}

TEST_F(SweptScene, AStaleParentStopsTheBuild) {
    Collider orphan = ColliderBuilder::cuboid(1, 1, 1).build();
    // Same index as the body but generation 4, which the set does not hold, so looking up the
    // parent fails during the build.
    orphan.parent = ColliderParent{RigidBodyHandle{body.index, 4}, Pose()};
    colliders.insert(orphan);
    ColliderQbvh tree;
    EXPECT_STOPS_WITH(tree.rebuild(NextPositionColliderAabbs{bodies, colliders}, true, 0), "No element at index");
}

TEST_F(SweptScene, CandidatesAreEveryColliderWhoseSweptBoxMeetsTheQuery) {
    ColliderQbvh tree;
    // A dilation of 0 keeps each leaf equal to its swept box.
    tree.rebuild(PredictedColliderAabbs{colliders, bodies, 1.0f}, true, 0);

    ColliderHandles offered;
    auto keep_all = [&](const ColliderHandle& h) {
        offered.push_back(h);
        return true;
    };
    // Touching the swept cube's end face only (closed test).
    for_each_ccd_candidate(tree, Aabb{Vector3(1.5f, 1, 0), Vector3(2, 1, 0)}, keep_all);
    // The swept attached box ends at x = 1.5, the query's lower face. The still cube starts at x =
    // 4.5.
    EXPECT_EQ(offered, ColliderHandles{attached});

    offered.clear();
    for_each_ccd_candidate(tree, Aabb{Vector3(-10, -10, -10), Vector3(10, 10, 10)}, keep_all);
    // The traversal order is not part of the contract, so the results are sorted before comparing.
    std::sort(offered.begin(), offered.end(), [](auto a, auto b) { return a.index < b.index; });
    EXPECT_EQ(offered, (ColliderHandles{parentless, attached}));

    // A callback that says stop ends the walk at the first leaf datum.
    std::size_t calls = 0;
    for_each_ccd_candidate(tree, Aabb{Vector3(-10, -10, -10), Vector3(10, 10, 10)},
                           [&](const ColliderHandle&) { return ++calls == 0; });
    EXPECT_EQ(calls, 1u);
}

TEST(CcdPairsSeen, APairIsTheSameFromEitherSideAndAcrossGenerations) {
    CcdPairsSeen seen;
    // Returns true only when the pair is new.
    EXPECT_TRUE(seen.insert(ColliderHandle{3, 0}, ColliderHandle{8, 0}));
    EXPECT_FALSE(seen.insert(ColliderHandle{8, 0}, ColliderHandle{3, 0}));
    // The first handle's generation differs, and the pair still matches.
    EXPECT_TRUE(seen.contains(ColliderHandle{3, 2}, ColliderHandle{8, 0}));
    EXPECT_FALSE(seen.contains(ColliderHandle{3, 0}, ColliderHandle{9, 0}));
    seen.clear();
    // After clear() the same pair counts as new again.
    EXPECT_TRUE(seen.insert(ColliderHandle{3, 0}, ColliderHandle{8, 0}));
}

}  // namespace
}  // namespace corvane::dynamics

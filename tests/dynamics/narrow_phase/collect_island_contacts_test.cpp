#include "dynamics/narrow_phase/scene.hpp"

#include "geometry/expect_stop.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace corvane::dynamics {
namespace {

using T = RigidBodyType;
using Indices = std::vector<std::size_t>;
using Edges = std::vector<std::uint32_t>;

// Two boxes resting on a static slab (no body), far apart, and a third box
// on top of the second.
struct Shelf : test::Scene {
    Shelf() {
        slab = add_static(ColliderBuilder::cuboid(10, 0.5f, 10));
        left = cube(T::Dynamic, Vector3(-5, 0.99f, 0));
        right = cube(T::Dynamic, Vector3(5, 0.99f, 0));
        top = cube(T::Dynamic, Vector3(5, 1.98f, 0));
        pair(slab, left);   // edge 0
        pair(slab, right);  // edge 1
        pair(right, top);   // edge 2
        detect();
        for (ColliderHandle c : {left, right, top}) islands.wake_up(bodies, parent_of(c), true);
    }
    void update(std::size_t min_island_size) {
        islands.update_active_set(test::kDt, 1, bodies, colliders, narrow_phase, joints, multibodies,
                                  min_island_size);
    }
    ColliderHandle slab, left, right, top;
};

TEST(CollectIslandContacts, AStaticDynamicManifoldGoesToTheDynamicBodysIsland) {
    Shelf s;
    s.update(1);
    ASSERT_EQ(s.islands.num_islands(), 2u);
    test::Scene::Collected c = s.collect();
    EXPECT_EQ(c.force_event_pairs, (Edges{0, 1, 2}));
    ASSERT_EQ(c.manifolds.size(), 3u);
    EXPECT_EQ(c.manifolds[0], &s.contact(s.slab, s.left).manifolds[0]);
    EXPECT_EQ(c.manifolds[2], &s.contact(s.right, s.top).manifolds[0]);
    const std::size_t left_island = s.rb(s.parent_of(s.left)).ids.active_island_id;
    EXPECT_EQ(c.island_manifolds[left_island], Indices{0});
    EXPECT_EQ(c.island_manifolds[1 - left_island], (Indices{1, 2}));
}

TEST(CollectIslandContacts, ManifoldsWithoutImpulsesOrWithASleepingPartnerGoNowhere) {
    Shelf s;
    s.co(s.left).solver_groups = {0x2, 0x2};
    s.co(s.slab).solver_groups = {0x1, 0x1};
    s.touch(s.left);
    s.detect();
    s.update(128);
    // The top box sleeps on its awake neighbour: their manifold belongs to
    // no island, while the slab's still goes to the right box's.
    s.rb(s.parent_of(s.top)).activation.sleeping = true;
    test::Scene::Collected c = s.collect();
    EXPECT_EQ(c.force_event_pairs, Edges{1});
    ASSERT_EQ(c.manifolds.size(), 1u);
    EXPECT_EQ(c.island_manifolds[0], Indices{0});

    // The sleeping side first: body 2 takes it only when awake.
    s.rb(s.parent_of(s.top)).activation.sleeping = false;
    s.rb(s.parent_of(s.right)).activation.sleeping = true;
    c = s.collect();
    EXPECT_EQ(c.force_event_pairs, Edges{2});
}

TEST(CollectIslandContacts, EmptiesItsListsFirstAndStopsWhenThereAreTooFew) {
    Shelf s;
    s.update(128);
    test::Scene::Collected c;
    c.island_manifolds = {{7, 8}, {9}};
    s.narrow_phase.collect_island_contacts(s.islands, s.bodies, c.force_event_pairs, c.manifolds,
                                           c.island_manifolds);
    EXPECT_EQ(c.island_manifolds[0], (Indices{0, 1, 2}));
    // Lists beyond the island count are not the narrow phase's.
    EXPECT_EQ(c.island_manifolds[1], Indices{9});

    c.island_manifolds.clear();
    EXPECT_STOPS_WITH(s.narrow_phase.collect_island_contacts(s.islands, s.bodies, c.force_event_pairs, c.manifolds,
                                                             c.island_manifolds),
                      "index out of bounds: the len is 0 but the index is 1");
}

}  // namespace
}  // namespace corvane::dynamics

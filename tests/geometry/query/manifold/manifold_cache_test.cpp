/*
 * Checks the manifold cache kinds. Each of the five kinds reports its own tag, in a fixed order,
 * and a type id that no other kind shares, and downcasts only to itself. New caches start empty,
 * and clone_cache copies deeply. The get-or-create helpers reuse a slot that already holds their
 * kind and replace any other kind with a fresh cache.
 */
#include "geometry/query/manifold/manifold_cache.hpp"

#include <gtest/gtest.h>

#include <set>

namespace corvane::geometry {
namespace {

TEST(ManifoldCache, FiveKindsWithTheirOwnIdentityAndTag) {
    // The order of this array follows the tag values, since the loop expects the tag of kinds[k]
    // to equal k.
    std::unique_ptr<ManifoldCache> kinds[] = {
        std::make_unique<TrimeshShapeCache>(), std::make_unique<HeightfieldShapeCache>(),
        std::make_unique<HeightfieldCompositeShapeCache>(), std::make_unique<CompositeShapeCompositeShapeCache>(),
        std::make_unique<CompositeShapeShapeCache>()};
    // Each kind adds the two halves of its type id as one pair, so five distinct pairs mean no two
    // kinds share an identity.
    std::set<std::pair<std::uint64_t, std::uint64_t>> ids;
    for (int k = 0; k < 5; ++k) {
        const TaggedCacheRef ref = kinds[k]->tagged_ref();
        EXPECT_EQ(static_cast<int>(ref.tag), k);
        EXPECT_EQ(ref.cache, kinds[k].get());
        ids.insert({kinds[k]->type_id().high, kinds[k]->type_id().low});
    }
    EXPECT_EQ(ids.size(), 5u);
    // A downcast yields null for a different kind and the object itself only for its own kind.
    EXPECT_EQ(kinds[0]->downcast<CompositeShapeShapeCache>(), nullptr);
    EXPECT_EQ(kinds[3]->downcast<HeightfieldCompositeShapeCache>(), nullptr);
    EXPECT_NE(kinds[4]->downcast<CompositeShapeShapeCache>(), nullptr);
}

TEST(ManifoldCache, NewCachesHoldNothing) {
    const TrimeshShapeCache mesh;
    EXPECT_TRUE(mesh.triangle_ids.empty());
    // The empty box contains no box at all.
    EXPECT_FALSE(mesh.enlarged_aabb.contains(Aabb{Vector3::Zero(), Vector3::Zero()}));
    const CompositeShapeShapeCache map;
    EXPECT_TRUE(map.sub_manifolds.empty());
    // A fresh map cache starts with its timestamp false.
    EXPECT_FALSE(map.timestamp);
}

TEST(ManifoldCache, ClonesAreDeep) {
    TrimeshShapeCache mesh;
    mesh.triangle_ids = {3, 1};
    mesh.enlarged_aabb = {Vector3::Zero(), Vector3::Ones()};
    std::unique_ptr<ManifoldCache> copy = mesh.clone_cache();
    // Growing the source after cloning must leave the copy's two ids as they were.
    mesh.triangle_ids.push_back(9);
    auto* mesh_copy = copy->downcast<TrimeshShapeCache>();
    ASSERT_NE(mesh_copy, nullptr);
    EXPECT_EQ(mesh_copy->triangle_ids, (std::vector<std::uint32_t>{3, 1}));
    EXPECT_EQ(mesh_copy->enlarged_aabb.maxs, Vector3::Ones());

    CompositeShapeCompositeShapeCache pairs;
    // The entry {5, true} sets index 5 and timestamp true.
    pairs.sub_manifolds[{1, 2}] = {5, true};
    pairs.timestamp = true;
    std::unique_ptr<ManifoldCache> pairs_copy = pairs.clone_cache();
    // Clearing the source's map after cloning shows that the copy holds entries of its own.
    pairs.sub_manifolds.clear();
    auto* typed = pairs_copy->downcast<CompositeShapeCompositeShapeCache>();
    ASSERT_NE(typed, nullptr);
    EXPECT_TRUE(typed->timestamp);
    ASSERT_EQ(typed->sub_manifolds.count({1, 2}), 1u);
    EXPECT_EQ(typed->sub_manifolds.at({1, 2}).index, 5u);
}

TEST(ManifoldCache, GetOrCreateKeepsItsKindAndReplacesOthers) {
    std::unique_ptr<ManifoldCache> slot;
    TrimeshShapeCache& created = trimesh_shape_cache_get_or_create(slot);
    created.triangle_ids = {4};
    // A second call on a slot that already holds this kind returns the same object with its
    // contents kept.
    TrimeshShapeCache& again = trimesh_shape_cache_get_or_create(slot);
    EXPECT_EQ(&again, &created);
    EXPECT_EQ(again.triangle_ids, (std::vector<std::uint32_t>{4}));

    // A slot holding another kind gets a new, empty cache of the requested kind, and the slot now
    // owns it.
    CompositeShapeShapeCache& replaced = composite_shape_shape_cache_get_or_create(slot);
    EXPECT_TRUE(replaced.sub_manifolds.empty());
    EXPECT_EQ(slot.get(), &replaced);
    CompositeShapeCompositeShapeCache& pair_kind = composite_composite_cache_get_or_create(slot);
    EXPECT_EQ(slot->tagged_ref().tag, ManifoldCacheTag::CompositeShapeCompositeShape);
    EXPECT_EQ(slot.get(), &pair_kind);
}

}  // namespace
}  // namespace corvane::geometry

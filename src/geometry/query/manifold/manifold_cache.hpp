#pragma once
// The per-pair memory of the composite manifold generators: which
// sub-manifold of a pair's list belongs to which part (or pair of parts), so
// that contacts and their solver impulses survive from one step to the next.
// The narrow phase keeps one cache slot per pair without knowing the kind; a
// generator recognises its own kind and replaces any other.
#include "geometry/bounding_volume/aabb.hpp"
#include "geometry/bounding_volume/bounding_sphere.hpp"
#include "math/pose.hpp"
#include "math/real.hpp"

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

namespace corvane::geometry {

// The 128-bit identity of a cache kind.
struct CacheTypeId {
    std::uint64_t high = 0;
    std::uint64_t low = 0;

    friend constexpr bool operator==(const CacheTypeId&, const CacheTypeId&) = default;
};

enum class ManifoldCacheTag : std::uint8_t {
    TrimeshShape = 0,
    HeightfieldShape = 1,
    HeightfieldCompositeShape = 2,
    CompositeShapeCompositeShape = 3,
    CompositeShapeShape = 4,
};

class ManifoldCache;

struct TaggedCacheRef {
    ManifoldCacheTag tag;
    ManifoldCache* cache;
};

class ManifoldCache {
public:
    virtual ~ManifoldCache() = default;

    virtual CacheTypeId type_id() const = 0;
    virtual TaggedCacheRef tagged_ref() = 0;
    // A deep copy of the same kind.
    virtual std::unique_ptr<ManifoldCache> clone_cache() const = 0;

    // The cache as kind T, or null when it is of another kind.
    template <class T>
    T* downcast() {
        return type_id() == T::kTypeId ? static_cast<T*>(this) : nullptr;
    }

protected:
    ManifoldCache() = default;
    ManifoldCache(const ManifoldCache&) = default;
    ManifoldCache& operator=(const ManifoldCache&) = default;
};

namespace detail {

// The identity, tag and copy of a concrete kind, from its constants.
template <class Derived>
class ManifoldCacheKind : public ManifoldCache {
public:
    CacheTypeId type_id() const override { return Derived::kTypeId; }
    TaggedCacheRef tagged_ref() override { return {Derived::kTag, this}; }
    std::unique_ptr<ManifoldCache> clone_cache() const override {
        return std::make_unique<Derived>(static_cast<const Derived&>(*this));
    }
};

// Distinct per kind; the values mean nothing else.
inline constexpr CacheTypeId kCacheTypeIds[5] = {
    {0x8f1c3a5e2b7d4c61ull, 0x9e0a6b3f5d2c7e18ull}, {0x4d7e2a9c1f6b3e85ull, 0x2c9f7a1e6b4d3a07ull},
    {0xb3a6e1d7c9f24058ull, 0x71e4c8a2f0b9d36cull}, {0x5e92d0f4a7c31b6dull, 0xc6f1b8e3a4d7290eull},
    {0x1a7f6c3e9d05b2a4ull, 0xe83d5b1c7a9f4062ull},
};

struct PartPairHash {
    std::size_t operator()(const std::pair<std::uint32_t, std::uint32_t>& key) const noexcept {
        return std::hash<std::uint64_t>{}((std::uint64_t{key.first} << 32) | key.second);
    }
};

}  // namespace detail

// The triangles of a mesh that overlap an enlarged box around the other
// shape, in the order of the pair's manifold list.
class TrimeshShapeCache final : public detail::ManifoldCacheKind<TrimeshShapeCache> {
public:
    static constexpr ManifoldCacheTag kTag = ManifoldCacheTag::TrimeshShape;
    static constexpr CacheTypeId kTypeId = detail::kCacheTypeIds[0];

    std::vector<std::uint32_t> triangle_ids;
    // Only filled while the list is rebuilt.
    std::vector<std::uint32_t> previous_triangle_ids;
    // Empty, so that it contains nothing, until the first collection.
    Aabb enlarged_aabb = Aabb::new_empty();

    // Beside each id, a lower bound of how far the triangle lies from the
    // other shape, less how far any point of that shape had moved since it
    // stood at `bound_pose` (its pose in the mesh's frame then); -infinity
    // where nothing is known. Valid for the shape whose bounding sphere is
    // `bound_sphere`.
    std::vector<Real> separation_bounds;
    Pose bound_pose;
    BoundingSphere bound_sphere;

    // The triangles near enough to be due soon, each as (its place in the
    // id list, its manifold's place in the manifold list), in list order,
    // and a bound no other triangle's separation bound lies below: while
    // the motion leaves that clear, only these need a look. Kept between
    // updates while `near_kept` is set.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> near_triangles;
    Real least_far_bound = 0;
    bool near_kept = false;
};

// Where a part's sub-manifold sits in the pair's list, and the call that
// last used it.
struct SubManifoldRef {
    std::uint64_t index = 0;
    bool timestamp = false;
};

// One entry per part (or pair of parts) that overlapped in the last call.
// The flag flips once per call; entries left with the old value are stale.
template <ManifoldCacheTag Tag, class Key, class Hash = std::hash<Key>>
class SubManifoldMapCache final : public detail::ManifoldCacheKind<SubManifoldMapCache<Tag, Key, Hash>> {
public:
    static constexpr ManifoldCacheTag kTag = Tag;
    static constexpr CacheTypeId kTypeId = detail::kCacheTypeIds[static_cast<int>(Tag)];

    std::unordered_map<Key, SubManifoldRef, Hash> sub_manifolds;
    bool timestamp = false;
};

using PartPair = std::pair<std::uint32_t, std::uint32_t>;
using HeightfieldShapeCache = SubManifoldMapCache<ManifoldCacheTag::HeightfieldShape, std::uint32_t>;
using HeightfieldCompositeShapeCache =
    SubManifoldMapCache<ManifoldCacheTag::HeightfieldCompositeShape, PartPair, detail::PartPairHash>;
using CompositeShapeCompositeShapeCache =
    SubManifoldMapCache<ManifoldCacheTag::CompositeShapeCompositeShape, PartPair, detail::PartPairHash>;
using CompositeShapeShapeCache = SubManifoldMapCache<ManifoldCacheTag::CompositeShapeShape, std::uint32_t>;

// The slot's cache as kind T: kept when it is one, else replaced by a new one
// (the old cache released).
template <class T>
T& cache_get_or_create(std::unique_ptr<ManifoldCache>& slot) {
    if (slot) {
        if (T* cache = slot->template downcast<T>()) return *cache;
    }
    auto fresh = std::make_unique<T>();
    T& out = *fresh;
    slot = std::move(fresh);
    return out;
}

inline TrimeshShapeCache& trimesh_shape_cache_get_or_create(std::unique_ptr<ManifoldCache>& slot) {
    return cache_get_or_create<TrimeshShapeCache>(slot);
}
inline CompositeShapeShapeCache& composite_shape_shape_cache_get_or_create(std::unique_ptr<ManifoldCache>& slot) {
    return cache_get_or_create<CompositeShapeShapeCache>(slot);
}
inline CompositeShapeCompositeShapeCache& composite_composite_cache_get_or_create(
    std::unique_ptr<ManifoldCache>& slot) {
    return cache_get_or_create<CompositeShapeCompositeShapeCache>(slot);
}

}  // namespace corvane::geometry

#pragma once
// Four boxes side by side, the node record of the four-wide tree. Every
// operation runs on whole four-lane vectors without per-lane branches.
#include "geometry/bounding_volume/aabb.hpp"
#include "geometry/bounding_volume/simd_ray.hpp"
#include "math/simd4.hpp"

#include <array>
#include <cstddef>
#include <utility>

namespace corvane::geometry {

struct SimdAabb {
    // mins.x, mins.y, mins.z and maxs.x, maxs.y, maxs.z; lane i is box i.
    std::array<Simd4f, 3> mins;
    std::array<Simd4f, 3> maxs;

    static SimdAabb new_empty() { return splat(Aabb::new_empty()); }
    static SimdAabb splat(const Aabb& box);
    static SimdAabb from_aabbs(const std::array<Aabb, 4>& boxes);

    // The box of lane i; i above 3 stops with the index failure.
    Aabb extract_lane(std::size_t i) const;

    // The box around all four lanes; a NaN lane value is skipped.
    Aabb enclosing_aabb() const;

    // Lane i: box i of both overlaps or touches (a NaN makes the lane false).
    Simd4Mask intersects(const SimdAabb& other) const;
    // Lane i: box i contains box i of `other`.
    Simd4Mask contains(const SimdAabb& other) const;

    // Each lane grown by its margin, unchecked.
    void loosen(Simd4f margin);
    // Each non-empty lane grown on both sides by its extent times its factor.
    void enlarge_relative(Simd4f factor);

    // Distance from the origin to each box, 0 where the box holds the origin.
    // On a Minkowski difference of two boxes it is the distance between them.
    Simd4f distance_to_origin() const;
    // Distance from point i (lane i of x, y, z) to box i, 0 inside.
    Simd4f point_distances(Simd4f x, Simd4f y, Simd4f z) const;

    // Slab test of ray i against box i within [0, max_time]: the hit mask and
    // the entry times (0 for an origin inside; meaningful on hit lanes only).
    std::pair<Simd4Mask, Simd4f> ray_slab_test(const SimdRay& ray, Simd4f max_time) const;
};

}  // namespace corvane::geometry

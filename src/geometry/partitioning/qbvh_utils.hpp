#pragma once
// The split rule shared by the full build and the rebalancing build: ids are
// split in place at the mean of their box centres, along the two axes of
// greatest spread.
#include "geometry/bounding_volume/aabb.hpp"
#include "math/real.hpp"

#include <array>
#include <cstdint>
#include <span>

namespace corvane::geometry {

// The mean of the ids' box centres and the two axes to split along: the axis
// of least variance is kept whole, the other two follow it in cyclic order.
struct QbvhSplitPlan {
    Vector3 mean = Vector3::Zero();
    std::array<int, 2> axes{};
};

// Needs at least two ids (the variance divides by n - 1).
QbvhSplitPlan plan_split(std::span<const std::uint32_t> ids, std::span<const Aabb> boxes);

// Reorders `ids` so that those whose box centre is not greater than `point`
// along `axis` come first; returns the split position. With
// `half_split_fallback` a split that would leave one side empty falls back
// to n / 2.
std::size_t split_indices_at_mean(std::span<std::uint32_t> ids, std::span<const Aabb> boxes,
                                  const Vector3& point, int axis, bool half_split_fallback);

// Splits along axes[0], then each half along axes[1] against the same point:
// (first-first, first-second, second-first, second-second). A split that
// would leave all ids in one part falls back to halving even without
// `half_split_fallback`, so a build over equal centres ends.
std::array<std::span<std::uint32_t>, 4> split_into_four(std::span<std::uint32_t> ids,
                                                        std::span<const Aabb> boxes,
                                                        const Vector3& point, std::array<int, 2> axes,
                                                        bool half_split_fallback);

}  // namespace corvane::geometry

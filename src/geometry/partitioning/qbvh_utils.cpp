#include "geometry/partitioning/qbvh_utils.hpp"

#include "math/bounds.hpp"
#include "platform/failure.hpp"

#include <utility>

namespace corvane::geometry {

namespace {

Vector3 centre_of(std::span<const Aabb> boxes, std::uint32_t id) {
    const Aabb& box = at(boxes, id);
    return (box.mins + box.maxs) * Real(0.5);
}

}  // namespace

QbvhSplitPlan plan_split(std::span<const std::uint32_t> ids, std::span<const Aabb> boxes) {
    // Both passes add in list order, so a given list always splits the same way.
    const Real r = Real(1) / static_cast<Real>(ids.size());
    QbvhSplitPlan plan;
    for (const std::uint32_t id : ids) plan.mean += centre_of(boxes, id) * r;

    const Real s = Real(1) / static_cast<Real>(ids.size() - 1);
    Vector3 variance = Vector3::Zero();
    for (const std::uint32_t id : ids) {
        const Vector3 d = centre_of(boxes, id) - plan.mean;
        variance += d.cwiseProduct(d) * s;
    }

    // Ties choose the lower axis: x before y before z.
    int least = 2;
    if (smaller_of(variance.y(), variance.x()) <= variance.z()) least = variance.x() > variance.y() ? 1 : 0;
    plan.axes = {(least + 1) % 3, (least + 2) % 3};
    return plan;
}

std::size_t split_indices_at_mean(std::span<std::uint32_t> ids, std::span<const Aabb> boxes,
                                  const Vector3& point, int axis, bool half_split_fallback) {
    const std::size_t n = ids.size();
    std::size_t front = 0;
    std::size_t end = n;
    for (std::size_t step = 0; step < n; ++step) {
        // An unordered comparison counts as not greater.
        if (centre_of(boxes, ids[front])[axis] > point[axis]) {
            --end;
            std::swap(ids[front], ids[end]);
        } else {
            ++front;
        }
    }
    if (half_split_fallback && (front == 0 || front == n)) front = n / 2;
    return front;
}

std::array<std::span<std::uint32_t>, 4> split_into_four(std::span<std::uint32_t> ids,
                                                        std::span<const Aabb> boxes,
                                                        const Vector3& point, std::array<int, 2> axes,
                                                        bool half_split_fallback) {
    const std::size_t mid = split_indices_at_mean(ids, boxes, point, axes[0], half_split_fallback);
    const auto first = ids.first(mid);
    const auto second = ids.subspan(mid);
    const std::size_t mid1 = split_indices_at_mean(first, boxes, point, axes[1], half_split_fallback);
    const std::size_t mid2 = split_indices_at_mean(second, boxes, point, axes[1], half_split_fallback);
    // Without the fallback, ids with equal centres all land in one part, and
    // building that part would split it the same way forever: halve instead.
    const std::size_t n = ids.size();
    const bool stuck = (mid == n && (mid1 == 0 || mid1 == n)) || (mid == 0 && (mid2 == 0 || mid2 == n));
    if (stuck && n > 1) return split_into_four(ids, boxes, point, axes, true);
    return {first.first(mid1), first.subspan(mid1), second.first(mid2), second.subspan(mid2)};
}

}  // namespace corvane::geometry

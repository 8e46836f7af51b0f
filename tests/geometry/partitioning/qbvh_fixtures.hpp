#pragma once
// Small helpers shared by the tree tests: boxes, a build source over a list
// of pairs, and readers that look at the tree's records directly.
#include "geometry/partitioning/qbvh.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

namespace corvane::geometry::test {

inline Aabb box(Vector3 lo, Vector3 hi) { return {lo, hi}; }

// The cube of half extent `h` around `c`.
inline Aabb cube(Vector3 c, Real h = 1) { return {c - Vector3::Constant(h), c + Vector3::Constant(h)}; }

struct PairList {
    std::vector<std::pair<std::uint32_t, Aabb>> pairs;
    std::size_t declared_count = 0;

    std::size_t count() const { return declared_count; }
    template <class F>
    void for_each(F&& sink) const {
        for (const auto& [d, b] : pairs) sink(d, b);
    }
};

// Data 0..n-1 with the given boxes.
inline PairList dense(const std::vector<Aabb>& boxes) {
    PairList list;
    for (std::uint32_t i = 0; i < boxes.size(); ++i) list.pairs.emplace_back(i, boxes[i]);
    list.declared_count = boxes.size();
    return list;
}

inline std::array<std::uint32_t, 4> lanes(std::uint32_t a, std::uint32_t b = kQbvhNone,
                                          std::uint32_t c = kQbvhNone, std::uint32_t d = kQbvhNone) {
    return {a, b, c, d};
}

inline void expect_box_eq(const Aabb& actual, const Aabb& expected) {
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(actual.mins[k], expected.mins[k]) << "mins axis " << k;
        EXPECT_EQ(actual.maxs[k], expected.maxs[k]) << "maxs axis " << k;
    }
}

// (datum, lane box) of every datum the proxies place in the tree, read
// straight from the records.
template <class T>
std::vector<std::pair<T, Aabb>> placed_lanes(const Qbvh<T>& tree) {
    std::vector<std::pair<T, Aabb>> out;
    for (const auto& proxy : tree.proxies()) {
        if (proxy.node.index >= tree.nodes().size()) continue;
        out.emplace_back(proxy.data, tree.nodes()[proxy.node.index].simd_aabb.extract_lane(proxy.node.lane));
    }
    return out;
}

template <class T>
std::vector<T> sorted(std::vector<T> v) {
    std::sort(v.begin(), v.end());
    return v;
}

}  // namespace corvane::geometry::test

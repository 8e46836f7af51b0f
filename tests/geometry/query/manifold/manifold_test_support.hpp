#pragma once
// Helpers of the manifold tests: a stand-in for the solver that stamps
// impulses on points, lookups by feature pair, and a corrector that turns
// every normal to one direction.
#include "geometry/query/ledge_mesh.hpp"
#include "geometry/query/test_manifold.hpp"
#include "geometry/shape/normal_corrector.hpp"
#include "geometry/shape/trimesh.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace corvane::geometry::mt {

// What the solver would leave on the points between two steps: impulse
// base + k on the k-th point.
inline void stamp_impulses(TestManifold& m, Real base) {
    for (std::size_t k = 0; k < m.points.size(); ++k) m.points[k].data.impulse = base + static_cast<Real>(k);
}

using FeaturePair = std::pair<std::uint32_t, std::uint32_t>;

inline FeaturePair features_of(const TestPoint& p) { return {p.feature1.value, p.feature2.value}; }

inline const TestPoint* find_point(const TestManifold& m, FeaturePair features) {
    for (const TestPoint& p : m.points) {
        if (features_of(p) == features) return &p;
    }
    return nullptr;
}

// Replaces every normal it is asked about by `direction`, or rejects it.
class FixedNormalCorrector final : public NormalCorrector {
public:
    explicit FixedNormalCorrector(std::optional<Vector3> direction) : direction_(std::move(direction)) {}

    bool constrain_normal(Vector3& normal) const override {
        if (!direction_) return false;
        normal = *direction_;
        return true;
    }

private:
    std::optional<Vector3> direction_;
};

// Leaves every normal as it is.
class AcceptingCorrector final : public NormalCorrector {
public:
    bool constrain_normal(Vector3&) const override { return true; }
};

// A flat square grid in the plane y = 0 with `n` x `n` cells of side `cell`
// from (x0, z0): cell (i along x, k along z) holds triangles 2 (i n + k) and
// 2 (i n + k) + 1, split along the diagonal from its low corner to its high
// corner, both facing +y. The first lies on the side z - z_cell >= x - x_cell.
inline Trimesh grid_mesh(int n, Real cell, Real x0, Real z0) {
    return ledge::grid(n, [&](int i, int k) { return Vector3(x0 + cell * Real(i), 0, z0 + cell * Real(k)); });
}

}  // namespace corvane::geometry::mt

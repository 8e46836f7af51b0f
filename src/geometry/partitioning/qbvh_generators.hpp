#pragma once
// Build sources of the four-wide tree that the geometry owns. The collider
// sources of the engine's trees follow the same shape: a count, then every
// (datum, box) pair through for_each.
#include "geometry/bounding_volume/aabb.hpp"
#include "math/vector_ops.hpp"
#include "platform/failure.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace corvane::geometry {

// One pair per triangle in index order: the triangle's position as datum (so
// proxy ids are dense) and the tight box of its three vertices.
struct TrimeshTriangleAabbs {
    std::span<const Vector3> vertices;
    std::span<const std::array<std::uint32_t, 3>> indices;

    std::size_t count() const { return indices.size(); }

    template <class Sink>
    void for_each(Sink&& sink) const {
        for (std::size_t i = 0; i < indices.size(); ++i) {
            const auto& tri = indices[i];
            const Vector3& a = at(vertices, tri[0]);
            const Vector3& b = at(vertices, tri[1]);
            const Vector3& c = at(vertices, tri[2]);
            // A NaN coordinate gives way to the other operand.
            sink(static_cast<std::uint32_t>(i), Aabb{min_each(min_each(a, b), c), max_each(max_each(a, b), c)});
        }
    }
};

}  // namespace corvane::geometry

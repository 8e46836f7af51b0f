#include "geometry/shape/heightfield.hpp"

#include "math/vector_ops.hpp"
#include "platform/failure.hpp"

#include <array>

namespace corvane::geometry {

namespace {

Vector3 unit(const Vector3& v) { return v / norm(v); }

std::optional<Vector3> unit_normal(const Triangle& tri) {
    return tri.normal_at_feature(FeatureId::face(0), Vector3::Zero());
}

}  // namespace

std::optional<Triangle> Heightfield::triangle_across(std::uint64_t i, std::uint64_t j, CellEdge edge,
                                                     bool second) const {
    // Whatever the diagonal, a cell's low column edge lies in its first
    // triangle and its high column edge in its second; which triangle holds a
    // row edge depends on the diagonal.
    switch (edge) {
        case CellEdge::LowColumn:
            if (j == 0) return std::nullopt;
            return triangles_at_cell(i, j - 1).second;
        case CellEdge::HighColumn:
            return triangles_at_cell(i, j + 1).first;
        case CellEdge::LowRow: {
            if (i == 0) return std::nullopt;
            const auto [first, other] = triangles_at_cell(i - 1, j);
            if (!first && !other) return std::nullopt;
            return (status_at(i - 1, j) & HeightfieldCellStatus::MAIN_DIAGONAL) ? first : other;
        }
        case CellEdge::HighRow: {
            const auto [first, other] = triangles_at_cell(i + 1, j);
            if (!first && !other) return std::nullopt;
            return (status_at(i + 1, j) & HeightfieldCellStatus::MAIN_DIAGONAL) ? other : first;
        }
        case CellEdge::Diagonal: {
            const auto [first, other] = triangles_at_cell(i, j);
            return second ? first : other;
        }
    }
    return std::nullopt;
}

std::optional<TrianglePseudoNormals> Heightfield::triangle(std::uint32_t id) const {
    if (!(flags_ & HeightfieldFlags::EDGE_NORMALS)) return std::nullopt;
    const std::uint64_t half = triangle_count_ / 2;
    const bool second = id >= half;
    const std::uint64_t k = id - (second ? half : 0);
    const std::uint64_t rows = cell_count_z();
    if (rows == 0) fail("attempt to divide by zero");
    const std::uint64_t i = k % rows, j = k / rows;

    const bool main = status_at(i, j) & HeightfieldCellStatus::MAIN_DIAGONAL;
    const auto [first_tri, second_tri] = triangles_at_cell(i, j);
    const std::optional<Triangle>& tri = second ? second_tri : first_tri;
    if (!tri) return std::nullopt;
    const std::optional<Vector3> n = unit_normal(*tri);
    if (!n) return std::nullopt;

    // Each triangle's edges in its vertex order (a, b), (b, c), (c, a), and the
    // horizontal direction out of the triangle across each, by diagonal and
    // by first or second triangle.
    using E = CellEdge;
    static constexpr E kEdges[2][2][3] = {
        {{E::LowColumn, E::Diagonal, E::LowRow}, {E::HighRow, E::HighColumn, E::Diagonal}},
        {{E::LowColumn, E::HighRow, E::Diagonal}, {E::Diagonal, E::HighColumn, E::LowRow}},
    };
    const auto outward = [&](E edge) -> Vector3 {
        switch (edge) {
            case E::LowColumn: return {-1, 0, 0};
            case E::HighColumn: return {1, 0, 0};
            case E::LowRow: return {0, 0, -1};
            case E::HighRow: return {0, 0, 1};
            case E::Diagonal: break;
        }
        const Real sx = second ? -1 : 1;
        return {sx, 0, main ? -sx : sx};
    };

    std::array<Vector3, 3> edges;
    for (int e = 0; e < 3; ++e) {
        const E edge = kEdges[main][second][e];
        Vector3 m;
        if (const std::optional<Triangle> across = triangle_across(i, j, edge, second)) {
            m = unit_normal(*across).value_or(*n);
        } else {
            // Nothing across: lean toward the open side, along the face.
            const Vector3 d = outward(edge);
            m = unit(d - *n * dot(d, *n));
        }
        edges[e] = unit((*n + m) * Real(0.5));
    }
    return TrianglePseudoNormals(*n, edges);
}

}  // namespace corvane::geometry

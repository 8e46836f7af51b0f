#pragma once
// Small height fields for the height-field query tests, and an independent
// listing of their triangles in double precision: grid points, diagonals,
// removed triangles and ids written out from the grid's definition, so that
// expected values do not come from the height field's own code.
#include "geometry/shape/heightfield.hpp"
#include "geometry/shape/trimesh.hpp"

#include <Eigen/Core>

#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

namespace corvane::geometry::hf {

using Vec3d = Eigen::Vector3d;
using Status = HeightfieldCellStatus;
using Rows = std::vector<std::vector<Real>>;

// A grid with square cells of side `cell`, centred on the origin; rows[i][j]
// is the height at row i (along z) and column j (along x).
struct GridSpec {
    Rows heights;
    Real cell = 1;
    // One status per cell (rows - 1 by columns - 1); empty: all 0.
    std::vector<std::vector<Status::Bits>> status;

    int rows() const { return static_cast<int>(heights.size()); }
    int cols() const { return heights.empty() ? 0 : static_cast<int>(heights[0].size()); }
    Status::Bits status_at(int i, int j) const { return status.empty() ? 0 : status[i][j]; }

    Heightfield build(HeightfieldFlags::Bits flags = 0) const {
        Heightfield::HeightMatrix h(rows(), cols());
        for (int i = 0; i < rows(); ++i)
            for (int j = 0; j < cols(); ++j) h(i, j) = heights[i][j];
        Heightfield::StatusMatrix s(rows() - 1, cols() - 1);
        for (int i = 0; i + 1 < rows(); ++i)
            for (int j = 0; j + 1 < cols(); ++j) s(i, j) = status_at(i, j);
        const Vector3 scale(cell * Real(cols() - 1), 1, cell * Real(rows() - 1));
        return Heightfield(h, scale, s, flags);
    }

    Vec3d point(int i, int j) const {
        const double c = cell;
        return {(j - 0.5 * (cols() - 1)) * c, heights[i][j], (i - 0.5 * (rows() - 1)) * c};
    }
};

struct GridTriangle {
    std::uint32_t id;
    Vec3d a, b, c;

    Vec3d normal() const { return (b - a).cross(c - a).normalized(); }
    // Whether (x, z) lies over the triangle (borders included), and the
    // surface height there.
    std::optional<double> height_over(double x, double z) const {
        const auto cross2 = [](const Vec3d& p, const Vec3d& q, double px, double pz) {
            return (q.x() - p.x()) * (pz - p.z()) - (q.z() - p.z()) * (px - p.x());
        };
        const double d1 = cross2(a, b, x, z), d2 = cross2(b, c, x, z), d3 = cross2(c, a, x, z);
        const bool neg = d1 < -1e-12 || d2 < -1e-12 || d3 < -1e-12;
        const bool pos = d1 > 1e-12 || d2 > 1e-12 || d3 > 1e-12;
        if (neg && pos) return std::nullopt;
        const Vec3d n = (b - a).cross(c - a);
        return a.y() - (n.x() * (x - a.x()) + n.z() * (z - a.z())) / n.y();
    }
};

// Every present triangle, cell by cell: first (p00, p10, p01) and second
// (p10, p11, p01) split along p10-p01, or first (p00, p10, p11) and second
// (p00, p11, p01) with the main diagonal; the first of cell (i, j) has id
// i + j (rows - 1), the second that plus the number of cells.
inline std::vector<GridTriangle> list_triangles(const GridSpec& g) {
    std::vector<GridTriangle> out;
    const std::uint32_t cells = static_cast<std::uint32_t>((g.rows() - 1) * (g.cols() - 1));
    for (int j = 0; j + 1 < g.cols(); ++j) {
        for (int i = 0; i + 1 < g.rows(); ++i) {
            const Status::Bits s = g.status_at(i, j);
            const Vec3d p00 = g.point(i, j), p10 = g.point(i + 1, j), p01 = g.point(i, j + 1),
                        p11 = g.point(i + 1, j + 1);
            const std::uint32_t id = static_cast<std::uint32_t>(i + j * (g.rows() - 1));
            const bool main = s & Status::MAIN_DIAGONAL;
            if (!(s & Status::FIRST_REMOVED)) out.push_back({id, p00, p10, main ? p11 : p01});
            if (!(s & Status::SECOND_REMOVED)) {
                out.push_back(main ? GridTriangle{id + cells, p00, p11, p01} : GridTriangle{id + cells, p10, p11, p01});
            }
        }
    }
    return out;
}

// The triangle over (x, z) and the surface height there.
struct SurfacePoint {
    GridTriangle triangle;
    double height;
};

inline std::optional<SurfacePoint> surface_at(const std::vector<GridTriangle>& triangles, double x, double z) {
    for (const GridTriangle& t : triangles) {
        if (const std::optional<double> h = t.height_over(x, z)) return SurfacePoint{t, *h};
    }
    return std::nullopt;
}

// The same triangles as a mesh; mesh triangle k is grid triangle ids[k].
struct EquivalentMesh {
    Trimesh mesh;
    std::vector<std::uint32_t> ids;
};

inline EquivalentMesh equivalent_mesh(const std::vector<GridTriangle>& triangles) {
    std::vector<Vector3> vertices;
    std::vector<TrimeshTriangleIndices> indices;
    std::vector<std::uint32_t> ids;
    for (const GridTriangle& t : triangles) {
        const auto k = static_cast<std::uint32_t>(vertices.size());
        for (const Vec3d* p : {&t.a, &t.b, &t.c}) vertices.push_back(p->cast<Real>());
        indices.push_back({k, k + 1, k + 2});
        ids.push_back(t.id);
    }
    return {Trimesh(std::move(vertices), std::move(indices)), std::move(ids)};
}

// 5 x 5 points a unit apart, x and z from -2 to 2, with a flat cell (row 0,
// column 3: x in [1, 2], z in [-2, -1], at height 0.2) among slopes.
inline GridSpec bumpy_grid() {
    return {{{0.0f, 0.2f, 0.1f, 0.2f, 0.2f},
             {0.1f, 0.5f, 0.4f, 0.2f, 0.2f},
             {0.0f, 0.3f, 0.9f, 0.4f, 0.1f},
             {0.2f, 0.1f, 0.2f, 0.6f, 0.0f},
             {0.3f, 0.0f, 0.1f, 0.2f, 0.4f}},
            1,
            {}};
}

// A flat `n` x `n` grid of unit cells at height 0.
inline GridSpec flat_grid(int n) { return {Rows(n + 1, std::vector<Real>(n + 1, 0.0f)), 1, {}}; }

}  // namespace corvane::geometry::hf

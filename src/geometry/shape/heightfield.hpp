#pragma once
// Terrain as a regular grid of heights over the x-z plane. Row i of the height
// matrix lies at z_i and column j at x_j; the grid spans scale.x along x and
// scale.z along z, centred on the origin, and heights are multiplied by
// scale.y. Each cell is split by one diagonal into two triangles, either of
// which the cell's status can remove.
//
// Counts are unsigned 64-bit and wrap like the grid arithmetic they come from:
// a grid with no rows or columns has no valid status index, so every lookup
// into it stops with "Matrix index out of bounds." instead of reading outside.
#include "geometry/shape/shape.hpp"
#include "geometry/shape/triangle.hpp"
#include "geometry/shape/trimesh_pseudo_normals.hpp"

#include <Eigen/Core>

#include <cstdint>
#include <optional>
#include <utility>

namespace corvane::geometry {

// Option bits of one cell.
struct HeightfieldCellStatus {
    using Bits = std::uint8_t;
    // Split along p(i, j) to p(i+1, j+1) instead of p(i+1, j) to p(i, j+1).
    static constexpr Bits MAIN_DIAGONAL = 0x01;
    static constexpr Bits FIRST_REMOVED = 0x02;
    static constexpr Bits SECOND_REMOVED = 0x04;
};

struct HeightfieldFlags {
    using Bits = std::uint8_t;
    // Triangles carry pseudo-normals that keep contact normals off inner edges.
    static constexpr Bits EDGE_NORMALS = 0x01;
};

class Heightfield final : public Shape {
public:
    static constexpr ShapeType kShapeType = ShapeType::Heightfield;

    // Column-major: element (i, j) at position j R + i.
    using HeightMatrix = Eigen::Matrix<Real, Eigen::Dynamic, Eigen::Dynamic>;
    using StatusMatrix = Eigen::Matrix<HeightfieldCellStatus::Bits, Eigen::Dynamic, Eigen::Dynamic>;

    // Every cell keeps both triangles, split along its second diagonal.
    Heightfield(HeightMatrix heights, const Vector3& scale, HeightfieldFlags::Bits flags = 0);
    // `cell_status` is indexed per cell like `heights`; a cell without an entry
    // stops any lookup of it.
    Heightfield(HeightMatrix heights, const Vector3& scale, StatusMatrix cell_status, HeightfieldFlags::Bits flags);

    const HeightMatrix& heights() const { return heights_; }
    const StatusMatrix& cell_status() const { return cell_status_; }
    const Vector3& scale() const { return scale_; }
    HeightfieldFlags::Bits flags() const { return flags_; }
    // Two ids per cell.
    std::uint64_t triangle_count() const { return triangle_count_; }

    // At least two rows and two columns: a grid without them has no triangle.
    bool has_cells() const { return heights_.rows() > 1 && heights_.cols() > 1; }
    std::uint64_t cell_count_x() const { return static_cast<std::uint64_t>(heights_.cols()) - 1; }
    std::uint64_t cell_count_z() const { return static_cast<std::uint64_t>(heights_.rows()) - 1; }
    // (width, count) of a cell in normalised coordinates, where the grid spans
    // -0.5 to 0.5.
    std::pair<Real, std::uint64_t> cell_width_x() const;
    std::pair<Real, std::uint64_t> cell_width_z() const;
    // The cell holding normalised coordinate `u`, clamped to [0, count - 1];
    // the ceiling form clamps to [0, count] and serves as an exclusive end.
    static std::uint64_t cell_at_floor(Real u, Real width, std::uint64_t count);
    static std::uint64_t cell_at_ceil(Real u, Real width, std::uint64_t count);

    // i + j (R - 1) for the first triangle; the second ones follow all firsts.
    std::uint32_t triangle_id(std::uint64_t i, std::uint64_t j, bool first) const;
    // Both absent for a cell outside the grid; each absent when removed.
    std::pair<std::optional<Triangle>, std::optional<Triangle>> triangles_at_cell(std::uint64_t i,
                                                                                  std::uint64_t j) const;
    // Calls visitor(id, triangle) for every present triangle of every cell under
    // `box` (in this shape's frame): columns outer, rows inner, first triangle
    // before second. A cell whose four corners all lie above or all below the
    // box is rejected before any triangle is built.
    template <class Visitor>
    void visit_triangles_in_aabb(const Aabb& box, Visitor&& visitor) const;
    // The pseudo-normals of triangle `id`, for keeping contact normals off its
    // inner edges: absent without EDGE_NORMALS, for a removed triangle and for
    // a degenerate one.
    std::optional<TrianglePseudoNormals> triangle(std::uint32_t id) const;

    CORVANE_SHAPE_QUERY_SLOTS

    // The grid's horizontal span and the range of its scaled heights.
    Aabb local_aabb() const override;
    BoundingSphere local_bounding_sphere() const override { return local_aabb().bounding_sphere(); }
    std::unique_ptr<Shape> clone_shape() const override { return std::make_unique<Heightfield>(*this); }
    Aabb posed_aabb(const Pose& pose) const override { return local_aabb().transform_by(pose); }
    // A surface: no volume, no mass.
    MassProperties mass_properties(Real) const override { return MassProperties::zero(); }

    ShapeType shape_type() const override { return kShapeType; }
    Real ccd_thickness() const override { return 0; }
    Real ccd_angle() const override { return kQuarterPi; }
    bool is_convex() const override { return false; }
    const SupportMap* as_support_map() const override { return nullptr; }
    // Reached through its own query branches, not as a composite shape.
    const CompositeShape* as_composite_shape() const override { return nullptr; }
    FeatureSupportView as_feature_support_map() const override { return {}; }
    std::optional<Vector3> normal_at_feature(FeatureId, const Vector3&) const override { return std::nullopt; }

private:
    // Cells [i_begin, i_end) x [j_begin, j_end); empty when the box misses.
    struct CellRange {
        std::uint64_t i_begin = 0, i_end = 0, j_begin = 0, j_end = 0;
    };

    // Checked element access: "Matrix index out of bounds." outside the matrix.
    Real height_at(std::uint64_t i, std::uint64_t j) const;
    HeightfieldCellStatus::Bits status_at(std::uint64_t i, std::uint64_t j) const;

    // The four borders of a cell and its diagonal.
    enum class CellEdge : std::uint8_t { LowColumn, HighColumn, LowRow, HighRow, Diagonal };

    CellRange cells_under(const Aabb& box) const;
    // The triangle on the other side of `edge` of cell (i, j)'s first or second
    // triangle; absent at the grid's border and where that triangle is removed.
    std::optional<Triangle> triangle_across(std::uint64_t i, std::uint64_t j, CellEdge edge, bool second) const;
    // Grid point p(i, j) with raw height h.
    Vector3 grid_point(std::uint64_t i, std::uint64_t j, Real h) const;
    // The cell's two triangles from its corners, by the status's diagonal.
    static Triangle first_of(const Vector3& p00, const Vector3& p10, const Vector3& p01, const Vector3& p11,
                             HeightfieldCellStatus::Bits status);
    static Triangle second_of(const Vector3& p00, const Vector3& p10, const Vector3& p01, const Vector3& p11,
                              HeightfieldCellStatus::Bits status);

    HeightMatrix heights_;
    StatusMatrix cell_status_;
    Vector3 scale_;
    std::uint64_t triangle_count_;
    HeightfieldFlags::Bits flags_;
};

template <class Visitor>
void Heightfield::visit_triangles_in_aabb(const Aabb& box, Visitor&& visitor) const {
    const CellRange cells = cells_under(box);
    const Real lo = box.mins.y() / scale_.y();
    const Real hi = box.maxs.y() / scale_.y();
    for (std::uint64_t j = cells.j_begin; j < cells.j_end; ++j) {
        for (std::uint64_t i = cells.i_begin; i < cells.i_end; ++i) {
            const HeightfieldCellStatus::Bits status = status_at(i, j);
            const bool keep_first = !(status & HeightfieldCellStatus::FIRST_REMOVED);
            const bool keep_second = !(status & HeightfieldCellStatus::SECOND_REMOVED);
            if (!keep_first && !keep_second) continue;
            const Real h00 = height_at(i, j), h10 = height_at(i + 1, j);
            const Real h01 = height_at(i, j + 1), h11 = height_at(i + 1, j + 1);
            if (hi < h00 && hi < h10 && hi < h01 && hi < h11) continue;
            if (lo > h00 && lo > h10 && lo > h01 && lo > h11) continue;
            const Vector3 p00 = grid_point(i, j, h00), p10 = grid_point(i + 1, j, h10);
            const Vector3 p01 = grid_point(i, j + 1, h01), p11 = grid_point(i + 1, j + 1, h11);
            if (keep_first) visitor(triangle_id(i, j, true), first_of(p00, p10, p01, p11, status));
            if (keep_second) visitor(triangle_id(i, j, false), second_of(p00, p10, p01, p11, status));
        }
    }
}

}  // namespace corvane::geometry

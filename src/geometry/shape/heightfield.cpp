/*
 * Builds a height field's cell status matrix and triangle count, maps normalised coordinates to
 * cells and cells to triangles, and computes the local bounds. grid_point places column j along x
 * and row i along z. first_of and second_of split a cell's four corners by its diagonal, and
 * triangles_at_cell combines them with the status bits. cells_under turns a box into the half-open
 * cell range that visit_triangles_in_aabb walks. Every element read goes through height_at or
 * status_at, which stop on an index outside the matrix.
 */
#include "geometry/shape/heightfield.hpp"

#include "math/bounds.hpp"
#include "math/vector_ops.hpp"
#include "platform/failure.hpp"

#include <cmath>

namespace corvane::geometry {

namespace {

// Rows and columns less one, floored at 0: the cells a fresh status matrix covers.
Eigen::Index cells_along(Eigen::Index points) { return points > 1 ? points - 1 : 0; }

// A positive float as u64, saturating at the largest value.
std::uint64_t saturating_u64(Real d) {
    // Converting a float of 2^64 or more to u64 is undefined, hence the cap; both callers pass
    // only positive values.
    constexpr Real kTwoTo64 = 18446744073709551616.0f;
    return d >= kTwoTo64 ? UINT64_MAX : static_cast<std::uint64_t>(d);
}

}  // namespace

Heightfield::Heightfield(HeightMatrix heights, const Vector3& scale, HeightfieldFlags::Bits flags)
    : Heightfield(std::move(heights), scale, StatusMatrix(), flags) {
    // The delegated constructor has already moved `heights` into heights_, so the size comes from
    // heights_; a 3 by 4 grid gets a 2 by 3 all-zero status matrix.
    cell_status_ = StatusMatrix::Zero(cells_along(heights_.rows()), cells_along(heights_.cols()));
}

Heightfield::Heightfield(HeightMatrix heights, const Vector3& scale, StatusMatrix cell_status,
                         HeightfieldFlags::Bits flags)
    : heights_(std::move(heights)),
      cell_status_(std::move(cell_status)),
      scale_(scale),
      triangle_count_(0),
      flags_(flags) {
    // A 3 by 4 height matrix has 2 rows and 3 columns of cells, so 12 triangles.
    triangle_count_ = 2 * cell_count_z() * cell_count_x();
}

std::pair<Real, std::uint64_t> Heightfield::cell_width_x() const {
    const std::uint64_t n = cell_count_x();
    return {Real(1) / static_cast<Real>(n), n};
}

std::pair<Real, std::uint64_t> Heightfield::cell_width_z() const {
    const std::uint64_t n = cell_count_z();
    return {Real(1) / static_cast<Real>(n), n};
}

std::uint64_t Heightfield::cell_at_floor(Real u, Real width, std::uint64_t count) {
    // Shifts u from [-0.5, 0.5] to [0, 1] before dividing: u = 0.1 with width 0.25 gives 2.4, so
    // cell 2.
    const Real d = std::floor((u + Real(0.5)) / width);
    // The negated test also sends NaN to cell 0.
    if (!(d > 0)) return 0;
    return saturating_u64(smaller_of(d, static_cast<Real>(count - 1)));
}

std::uint64_t Heightfield::cell_at_ceil(Real u, Real width, std::uint64_t count) {
    // For the same u = 0.1 and width 0.25, the ceiling of 2.4 is 3, one past the last cell
    // touched.
    const Real d = std::ceil((u + Real(0.5)) / width);
    if (!(d > 0)) return 0;
    return saturating_u64(smaller_of(d, static_cast<Real>(count)));
}

std::uint32_t Heightfield::triangle_id(std::uint64_t i, std::uint64_t j, bool first) const {
    // Cells are numbered down each column: with 2 rows of cells and 12 triangles, cell (1, 2) has
    // first id 5 and second id 11.
    const std::uint64_t id = i + j * cell_count_z() + (first ? 0 : triangle_count_ / 2);
    return static_cast<std::uint32_t>(id);
}

Real Heightfield::height_at(std::uint64_t i, std::uint64_t j) const {
    if (i >= static_cast<std::uint64_t>(heights_.rows()) || j >= static_cast<std::uint64_t>(heights_.cols()))
        fail("Matrix index out of bounds.");
    return heights_(static_cast<Eigen::Index>(i), static_cast<Eigen::Index>(j));
}

HeightfieldCellStatus::Bits Heightfield::status_at(std::uint64_t i, std::uint64_t j) const {
    if (i >= static_cast<std::uint64_t>(cell_status_.rows()) || j >= static_cast<std::uint64_t>(cell_status_.cols()))
        fail("Matrix index out of bounds.");
    return cell_status_(static_cast<Eigen::Index>(i), static_cast<Eigen::Index>(j));
}

Vector3 Heightfield::grid_point(std::uint64_t i, std::uint64_t j, Real h) const {
    // j = 0 gives x = -0.5 scale.x, and j = cell_count_x gives 0.5 scale.x.
    const Real x = (static_cast<Real>(j) / static_cast<Real>(cell_count_x()) - Real(0.5)) * scale_.x();
    const Real z = (static_cast<Real>(i) / static_cast<Real>(cell_count_z()) - Real(0.5)) * scale_.z();
    return {x, scale_.y() * h, z};
}

Triangle Heightfield::first_of(const Vector3& p00, const Vector3& p10, const Vector3& p01, const Vector3& p11,
                               HeightfieldCellStatus::Bits status) {
    // With the main diagonal the two triangles share edge p00 to p11; otherwise they share p10 to
    // p01.
    if (status & HeightfieldCellStatus::MAIN_DIAGONAL) return {p00, p10, p11};
    return {p00, p10, p01};
}

Triangle Heightfield::second_of(const Vector3& p00, const Vector3& p10, const Vector3& p01, const Vector3& p11,
                                HeightfieldCellStatus::Bits status) {
    if (status & HeightfieldCellStatus::MAIN_DIAGONAL) return {p00, p11, p01};
    return {p10, p11, p01};
}

std::pair<std::optional<Triangle>, std::optional<Triangle>> Heightfield::triangles_at_cell(std::uint64_t i,
                                                                                          std::uint64_t j) const {
    // This bounds test runs before status_at, so triangle_across can probe a neighbour one past
    // the grid and get both triangles absent instead of stopping.
    if (i >= cell_count_z() || j >= cell_count_x()) return {};
    const HeightfieldCellStatus::Bits status = status_at(i, j);
    const bool keep_first = !(status & HeightfieldCellStatus::FIRST_REMOVED);
    const bool keep_second = !(status & HeightfieldCellStatus::SECOND_REMOVED);
    if (!keep_first && !keep_second) return {};
    const Vector3 p00 = grid_point(i, j, height_at(i, j)), p10 = grid_point(i + 1, j, height_at(i + 1, j));
    const Vector3 p01 = grid_point(i, j + 1, height_at(i, j + 1));
    const Vector3 p11 = grid_point(i + 1, j + 1, height_at(i + 1, j + 1));
    std::pair<std::optional<Triangle>, std::optional<Triangle>> out;
    if (keep_first) out.first = first_of(p00, p10, p01, p11, status);
    if (keep_second) out.second = second_of(p00, p10, p01, p11, status);
    return out;
}

Heightfield::CellRange Heightfield::cells_under(const Aabb& box) const {
    const Real ax0 = box.mins.x() / scale_.x(), az0 = box.mins.z() / scale_.z();
    const Real ax1 = box.maxs.x() / scale_.x(), az1 = box.maxs.z() / scale_.z();
    // A box that only touches the grid's border is outside.
    if (Real(0.5) <= ax0 || Real(0.5) <= az0 || ax1 <= Real(-0.5) || az1 <= Real(-0.5)) return {};
    const auto [wx, nx] = cell_width_x();
    const auto [wz, nz] = cell_width_z();
    // Rows run along z and columns along x, so the z bounds give the i range and the x bounds give
    // the j range.
    return {cell_at_floor(az0, wz, nz), cell_at_ceil(az1, wz, nz), cell_at_floor(ax0, wx, nx),
            cell_at_ceil(ax1, wx, nx)};
}

Aabb Heightfield::local_aabb() const {
    Real lo = 0, hi = 0;
    if (heights_.size() != 0) {
        // PropagateNumbers skips NaN heights unless all of them are NaN; an empty matrix keeps the
        // range 0 to 0.
        lo = heights_.minCoeff<Eigen::PropagateNumbers>();
        hi = heights_.maxCoeff<Eigen::PropagateNumbers>();
    }
    const Vector3 a(Real(-0.5) * scale_.x(), lo * scale_.y(), Real(-0.5) * scale_.z());
    const Vector3 b(Real(0.5) * scale_.x(), hi * scale_.y(), Real(0.5) * scale_.z());
    // A negative scale component swaps a and b on that axis, so each axis is sorted here.
    return {min_each(a, b), max_each(a, b)};
}

}  // namespace corvane::geometry

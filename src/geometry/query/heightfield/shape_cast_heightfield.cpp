#include "geometry/query/heightfield/shape_cast_heightfield.hpp"

#include "geometry/query/ray_cast/ray_aabb.hpp"
#include "platform/failure.hpp"

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

namespace corvane::geometry {

namespace {

using Cell = std::int64_t;
constexpr Cell kCellMax = std::numeric_limits<Cell>::max();
constexpr Cell kCellMin = std::numeric_limits<Cell>::min();

// A float as a cell index, saturating at the limits; NaN gives 0.
Cell saturating_cell(Real d) {
    constexpr Real kTwoTo63 = 9223372036854775808.0f;
    if (std::isnan(d)) return 0;
    if (d >= kTwoTo63) return kCellMax;
    if (d < -kTwoTo63) return kCellMin;
    return static_cast<Cell>(d);
}

// a + step for a step of -1, 0 or 1, held at the limits.
Cell shifted(Cell a, Cell step) {
    if ((step > 0 && a == kCellMax) || (step < 0 && a == kCellMin)) return a;
    return a + step;
}

// Cells [begin, end) along one axis. The bounds follow the box and are not
// held within the grid.
struct CellSpan {
    Cell begin;
    Cell end;

    CellSpan shifted_by(Cell step) const { return {shifted(begin, step), shifted(end, step)}; }
    // The cell that a step brings in on the leading side, as a span.
    CellSpan entering(Cell step) const {
        const Cell cell = step > 0 ? end - 1 : begin;
        return {cell, shifted(cell, 1)};
    }
};

// One horizontal axis of the grid and the box's motion along it.
struct GridAxis {
    Real scale;
    // Of a cell, in normalised coordinates where the grid spans -0.5 to 0.5.
    Real width;
    // Signed, so that a grid without points along the axis shows -1.
    Cell cells;
    // 1, -1 or 0; a NaN velocity never steps.
    Cell step;

    static GridAxis of(Real scale, Real width, Eigen::Index points, Real velocity) {
        return {scale, width, static_cast<Cell>(points) - 1, velocity > 0 ? 1 : (velocity < 0 ? -1 : 0)};
    }

    Real normalised(Real x) const { return (x / scale + Real(0.5)) / width; }
    Cell floor_cell(Real x) const { return saturating_cell(std::floor(normalised(x))); }
    // The coordinate of the border between cells k - 1 and k.
    Real border(Cell k) const { return (static_cast<Real>(k) * width - Real(0.5)) * scale; }
    // A range bound held within the grid; a grid without points has no range.
    Cell clamp(Cell k) const {
        if (cells < 0) fail("min > max. min = 0, max = " + std::to_string(cells));
        return k < 0 ? 0 : (k > cells ? cells : k);
    }

    // The cells under [lo, hi]. Along a moving axis the span reaches one cell
    // further on both sides: ahead, so that the box's leading side stays
    // inside it until its centre crosses the next border, and behind, so
    // that the trailing side, which may cross a border later than the
    // centre, is not dropped too early.
    CellSpan covering(Real lo, Real hi) const {
        const CellSpan span{floor_cell(lo), saturating_cell(std::ceil(normalised(hi)))};
        return step == 0 ? span : CellSpan{shifted(span.begin, -1), shifted(span.end, 1)};
    }
    // Whether the next step brings in a strip within the grid. An axis that
    // no longer does so stops stepping: its span then keeps trailing cells
    // the box has left, which add no impact, and the walk takes no more
    // steps than the grid has cells along the axes still open.
    bool open(CellSpan span) const {
        if (step > 0) return span.end < cells;
        if (step < 0) return span.begin > 0;
        return false;
    }
    // A span that misses the grid and does not move toward it.
    bool lost(CellSpan span) const {
        if (span.end <= 0) return step <= 0;
        if (span.begin >= cells) return step >= 0;
        return false;
    }
};

class HeightfieldCaster {
public:
    HeightfieldCaster(const QueryDispatcher& dispatcher, const Pose& pos12, const Vector3& vel,
                      const Heightfield& field, const Shape& other, const ShapeCastSettings& settings)
        : dispatcher_(dispatcher), pos12_(pos12), vel_(vel), field_(field), other_(other), settings_(settings) {}

    // Every cell of the span product, rows outer; false when a triangle cast
    // is unsupported.
    bool test_cells(const GridAxis& x_axis, CellSpan columns, const GridAxis& z_axis, CellSpan rows) {
        const Cell i_end = z_axis.clamp(rows.end), j_end = x_axis.clamp(columns.end);
        for (Cell i = z_axis.clamp(rows.begin); i < i_end; ++i) {
            for (Cell j = x_axis.clamp(columns.begin); j < j_end; ++j) {
                if (!test_cell(static_cast<std::uint64_t>(i), static_cast<std::uint64_t>(j))) return false;
            }
        }
        return true;
    }

    // Follows the centre of the box, which starts at `start` and is first
    // tested at `centre`, across cell borders: each crossing moves the spans
    // by one cell and tests the strips they bring in, until the spans leave
    // the grid or the next crossing comes after the time limit. False when a
    // triangle cast is unsupported.
    bool walk(const GridAxis& x_axis, CellSpan columns, const GridAxis& z_axis, CellSpan rows, const Vector3& start,
              const Vector3& centre) {
        Cell column = x_axis.floor_cell(centre.x());
        Cell row = z_axis.floor_cell(centre.z());
        // When the centre reaches the next border of its cell along an axis.
        const auto next_border_time = [](const GridAxis& axis, Cell cell, Real from, Real v) {
            return (axis.border(axis.step > 0 ? shifted(cell, 1) : cell) - from) / v;
        };
        while (!x_axis.lost(columns) && !z_axis.lost(rows)) {
            const bool x_open = x_axis.open(columns);
            const bool z_open = z_axis.open(rows);
            const Real tx = x_open ? next_border_time(x_axis, column, start.x(), vel_.x()) : kMaxReal;
            const Real tz = z_open ? next_border_time(z_axis, row, start.z(), vel_.z()) : kMaxReal;
            if (tx > settings_.max_time && tz > settings_.max_time) return true;
            // Both on a tie; a negative time (a border behind the start)
            // steps nothing.
            const bool step_x = x_open && tx >= 0 && tx <= tz;
            const bool step_z = z_open && tz >= 0 && tz <= tx;
            if (!step_x && !step_z) return true;
            CellSpan row_columns = columns;
            if (step_x) {
                column = shifted(column, x_axis.step);
                columns = columns.shifted_by(x_axis.step);
                // On a diagonal step the corner cell is tested with the column.
                row_columns = x_axis.step > 0 ? CellSpan{columns.begin, columns.end - 1}
                                              : CellSpan{shifted(columns.begin, 1), columns.end};
            }
            if (step_z) {
                row = shifted(row, z_axis.step);
                rows = rows.shifted_by(z_axis.step);
            }
            if (step_x && !test_cells(x_axis, columns.entering(x_axis.step), z_axis, rows)) return false;
            if (step_z && !test_cells(x_axis, row_columns, z_axis, rows.entering(z_axis.step))) return false;
        }
        return true;
    }

    std::optional<ShapeCastResult> best() const {
        if (!found_) return std::nullopt;
        return best_;
    }

private:
    bool test_cell(std::uint64_t i, std::uint64_t j) {
        const auto [first, second] = field_.triangles_at_cell(i, j);
        for (const std::optional<Triangle>* triangle : {&first, &second}) {
            if (!*triangle) continue;
            const QueryResult<std::optional<ShapeCastResult>> hit =
                dispatcher_.shape_cast(pos12_, vel_, **triangle, other_, settings_);
            if (hit.is_unsupported()) return false;
            const std::optional<ShapeCastResult>& result = hit.value();
            // Earlier than the best so far, which starts at the largest time.
            if (result && result->time_of_impact < best_.time_of_impact) {
                best_ = *result;
                found_ = true;
            }
        }
        return true;
    }

    const QueryDispatcher& dispatcher_;
    const Pose& pos12_;
    const Vector3& vel_;
    const Heightfield& field_;
    const Shape& other_;
    const ShapeCastSettings& settings_;
    ShapeCastResult best_{.time_of_impact = kMaxReal};
    bool found_ = false;
};

}  // namespace

QueryResult<std::optional<ShapeCastResult>> shape_cast_heightfield_shape(const QueryDispatcher& dispatcher,
                                                                         const Pose& pos12,
                                                                         const Vector3& local_vel12,
                                                                         const Heightfield& field,
                                                                         const Shape& other,
                                                                         const ShapeCastSettings& settings) {
    const Aabb box = other.posed_aabb(pos12).loosen(settings.target_distance);
    const Vector3 start = box.center();
    const Vector3 half = box.half_extents();

    // The centre of the shape's box against the grid's box grown by the
    // shape's half extents: when the two boxes first meet.
    const Aabb field_box = field.local_aabb();
    const Aabb grown{field_box.mins - half, field_box.maxs + half};
    const std::optional<Real> entry = ray_aabb_slab(grown, Ray{start, local_vel12}, settings.max_time, true);
    if (!entry) return std::optional<ShapeCastResult>();
    const Vector3 moved_by = local_vel12 * *entry;

    const Vector3& scale = field.scale();
    const GridAxis x_axis =
        GridAxis::of(scale.x(), field.cell_width_x().first, field.heights().cols(), local_vel12.x());
    const GridAxis z_axis =
        GridAxis::of(scale.z(), field.cell_width_z().first, field.heights().rows(), local_vel12.z());
    const Vector3 lo = box.mins + moved_by, hi = box.maxs + moved_by;
    const CellSpan columns = x_axis.covering(lo.x(), hi.x());
    const CellSpan rows = z_axis.covering(lo.z(), hi.z());

    HeightfieldCaster caster(dispatcher, pos12, local_vel12, field, other, settings);
    if (!caster.test_cells(x_axis, columns, z_axis, rows) ||
        !caster.walk(x_axis, columns, z_axis, rows, start, start + moved_by)) {
        return Unsupported{};
    }
    return caster.best();
}

}  // namespace corvane::geometry

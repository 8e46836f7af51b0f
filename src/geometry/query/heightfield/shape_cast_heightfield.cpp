#include "geometry/query/heightfield/shape_cast_heightfield.hpp"

#include "geometry/query/ray_cast/ray_aabb.hpp"
#include "math/bounds.hpp"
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

// 1, -1 or 0 (zero or NaN velocity: the axis never steps).
Cell step_of(Real v) { return v > 0 ? 1 : (v < 0 ? -1 : 0); }

// One horizontal axis of the grid: its extent, its cell width in normalised
// coordinates, and its number of cells, signed so that a grid without points
// along the axis shows -1.
struct GridAxis {
    Real scale;
    Real width;
    Cell cells;

    Real normalised(Real x) const { return (x / scale + Real(0.5)) / width; }
    Cell floor_cell(Real x) const { return saturating_cell(std::floor(normalised(x))); }
    Cell ceil_cell(Real x) const { return saturating_cell(std::ceil(normalised(x))); }
    // The coordinate of the border between cells k - 1 and k.
    Real border(Cell k) const { return (static_cast<Real>(k) * width - Real(0.5)) * scale; }
    // A range bound held within the grid; a grid without points has no range.
    Cell clamp(Cell k) const {
        if (cells < 0) fail("min > max. min = 0, max = " + std::to_string(cells));
        return k < 0 ? 0 : (k > cells ? cells : k);
    }
};

// Cells [begin, end) along one axis; the bounds follow the box and are not
// held within the grid.
struct CellSpan {
    Cell begin;
    Cell end;

    CellSpan shifted_by(Cell step) const { return {shifted(begin, step), shifted(end, step)}; }
};

class HeightfieldCaster {
public:
    HeightfieldCaster(const QueryDispatcher& dispatcher, const Pose& pos12, const Vector3& vel,
                      const Heightfield& field, const Shape& other, const ShapeCastSettings& settings)
        : dispatcher_(dispatcher), pos12_(pos12), vel_(vel), field_(field), other_(other), settings_(settings) {}

    // False when a triangle cast is unsupported.
    bool test_cells(const GridAxis& x_axis, CellSpan columns, const GridAxis& z_axis, CellSpan rows) {
        const Cell i_end = z_axis.clamp(rows.end), j_end = x_axis.clamp(columns.end);
        for (Cell i = z_axis.clamp(rows.begin); i < i_end; ++i) {
            for (Cell j = x_axis.clamp(columns.begin); j < j_end; ++j) {
                if (!test_cell(i, j)) return false;
            }
        }
        return true;
    }

    std::optional<ShapeCastResult> best() const {
        if (!found_) return std::nullopt;
        return best_;
    }

private:
    bool test_cell(Cell i, Cell j) {
        const auto [first, second] = field_.triangles_at_cell(static_cast<std::uint64_t>(i),
                                                              static_cast<std::uint64_t>(j));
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
    // shape's half extents: the time the two boxes first meet.
    const Aabb field_box = field.local_aabb();
    const Aabb grown{field_box.mins - half, field_box.maxs + half};
    const std::optional<Real> entry = ray_aabb_slab(grown, Ray{start, local_vel12}, settings.max_time, true);
    if (!entry) return std::optional<ShapeCastResult>();
    const Vector3 moved_by = local_vel12 * *entry;
    const Aabb moved{box.mins + moved_by, box.maxs + moved_by};

    const Vector3& scale = field.scale();
    const GridAxis x_axis{scale.x(), field.cell_width_x().first, static_cast<Cell>(field.heights().cols()) - 1};
    const GridAxis z_axis{scale.z(), field.cell_width_z().first, static_cast<Cell>(field.heights().rows()) - 1};
    const Cell step_x = step_of(local_vel12.x());
    const Cell step_z = step_of(local_vel12.z());

    // The cells under the moved box, one more ahead where the box moves on.
    CellSpan columns{x_axis.floor_cell(moved.mins.x()), x_axis.ceil_cell(moved.maxs.x())};
    CellSpan rows{z_axis.floor_cell(moved.mins.z()), z_axis.ceil_cell(moved.maxs.z())};
    (step_x > 0 ? columns.end : columns.begin) = shifted(step_x > 0 ? columns.end : columns.begin, step_x);
    (step_z > 0 ? rows.end : rows.begin) = shifted(step_z > 0 ? rows.end : rows.begin, step_z);

    HeightfieldCaster caster(dispatcher, pos12, local_vel12, field, other, settings);
    if (!caster.test_cells(x_axis, columns, z_axis, rows)) return Unsupported{};

    // Moving sideways only, the shape stays level: it meets the grid within
    // the cells it covers on arrival or not at all.
    if (local_vel12.y() != 0) {
        const Vector3 centre = start + moved_by;
        Cell column = x_axis.floor_cell(centre.x());
        Cell row = z_axis.floor_cell(centre.z());
        // When the starting centre reaches the next border along an axis.
        const auto next_border_time = [](const GridAxis& axis, Cell cell, Cell step, Real from, Real v) {
            return (axis.border(step > 0 ? shifted(cell, 1) : cell) - from) / v;
        };
        // An axis is open while it moves and the strip it would bring in next
        // lies within the grid. A closed axis stops stepping: its span then
        // keeps trailing cells that the box has left, which add no impact,
        // and the walk takes no more steps than the grid has cells along the
        // open axes, however far the box reaches.
        const auto open = [](const GridAxis& axis, CellSpan span, Cell step) {
            if (step > 0) return span.end < axis.cells;
            if (step < 0) return span.begin > 0;
            return false;
        };
        // A span that misses the grid and does not move toward it never
        // brings a cell of the grid in.
        const auto lost = [](const GridAxis& axis, CellSpan span, Cell step) {
            if (span.end <= 0) return step <= 0;
            if (span.begin >= axis.cells) return step >= 0;
            return false;
        };
        while (!lost(x_axis, columns, step_x) && !lost(z_axis, rows, step_z)) {
            const bool x_open = open(x_axis, columns, step_x);
            const bool z_open = open(z_axis, rows, step_z);
            const Real tx = x_open ? next_border_time(x_axis, column, step_x, start.x(), local_vel12.x()) : kMaxReal;
            const Real tz = z_open ? next_border_time(z_axis, row, step_z, start.z(), local_vel12.z()) : kMaxReal;
            if (tx > settings.max_time && tz > settings.max_time) break;
            // A negative time (a border behind the start) steps nothing.
            const bool advance_x = x_open && tx >= 0 && tx <= tz;
            const bool advance_z = z_open && tz >= 0 && tz <= tx;
            if (!advance_x && !advance_z) break;
            if (advance_x) {
                column = shifted(column, step_x);
                columns = columns.shifted_by(step_x);
            }
            if (advance_z) {
                row = shifted(row, step_z);
                rows = rows.shifted_by(step_z);
            }
            // The strips that entered on the leading sides; on a diagonal
            // step the corner cell belongs to the entering column only.
            CellSpan row_columns = columns;
            if (advance_x) {
                const Cell entering = step_x > 0 ? columns.end - 1 : columns.begin;
                if (!caster.test_cells(x_axis, {entering, shifted(entering, 1)}, z_axis, rows)) return Unsupported{};
                (step_x > 0 ? row_columns.end : row_columns.begin) = step_x > 0 ? entering : shifted(entering, 1);
            }
            if (advance_z) {
                const Cell entering = step_z > 0 ? rows.end - 1 : rows.begin;
                if (!caster.test_cells(x_axis, row_columns, z_axis, {entering, shifted(entering, 1)})) {
                    return Unsupported{};
                }
            }
        }
    }
    return caster.best();
}

}  // namespace corvane::geometry

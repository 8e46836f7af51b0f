/*
 * Clips an unbounded line to a box by intersecting its three slabs. It also tracks which face sets
 * the latest entry and which sets the earliest exit, so callers can name the face the line enters
 * and leaves by.
 */
#include "geometry/query/ray_cast/clip_aabb_line.hpp"

#include "math/vector_ops.hpp"

#include <cmath>

namespace corvane::geometry {

std::optional<ClippedLine> clip_aabb_line(const Aabb& box, const Vector3& origin, const Vector3& dir) {
    // Both bounds start unbounded, so an origin inside the box gives a negative entry time.
    Real tmin = -kMaxReal;
    Real tmax = kMaxReal;
    int entry_side = 0, exit_side = 0;
    bool entry_tie = false, exit_tie = false;
    for (int i = 0; i < 3; ++i) {
        const Real o = origin[i];
        // A zero component keeps the line parallel to this slab: it is inside for all time or
        // never.
        if (dir[i] == 0) {
            if (o < box.mins[i] || o > box.maxs[i]) return std::nullopt;
            continue;
        }
        const Real inv = Real(1) / dir[i];
        const Real t1 = (box.mins[i] - o) * inv;
        const Real t2 = (box.maxs[i] - o) * inv;
        // Example: origin x 5, dir x -1, box [0, 2]: t1 = 5, t2 = 3, so the entry is at 3 through
        // side -1, the maxs face.
        const bool mins_first = t1 <= t2;
        const Real near = mins_first ? t1 : t2;
        const Real far = mins_first ? t2 : t1;
        const int axis = i + 1;
        if (near > tmin) {
            tmin = near;
            entry_side = mins_first ? axis : -axis;
            entry_tie = false;
        } else if (near == tmin) {
            // An equal entry from another axis means an edge or corner is crossed; a later
            // strictly larger entry clears the tie.
            entry_tie = true;
        }
        if (far < tmax) {
            tmax = far;
            exit_side = mins_first ? -axis : axis;
            exit_tie = false;
        } else if (far == tmax) {
            exit_tie = true;
        }
        // A negative exit puts the whole box behind the origin.
        if (tmax < 0 || tmin > tmax) return std::nullopt;
    }

    const auto axis_normal = [](int side, Real sign_for_positive_side) {
        Vector3 n = Vector3::Zero();
        if (side != 0) n[std::abs(side) - 1] = side > 0 ? sign_for_positive_side : -sign_for_positive_side;
        return n;
    };
    const Vector3 against_dir = -dir / norm(dir);
    ClippedLine line;
    line.entry_time = tmin;
    line.entry_side = entry_side;
    // Side +i is the mins face, whose outward normal is -e_i, hence -1 here and +1 for the inward
    // exit normal.
    line.entry_normal = entry_tie ? against_dir : axis_normal(entry_side, Real(-1));
    line.exit_time = tmax;
    line.exit_side = exit_side;
    line.exit_normal = exit_tie ? against_dir : axis_normal(exit_side, Real(1));
    return line;
}

}  // namespace corvane::geometry

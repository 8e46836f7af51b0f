/*
 * Projects a point onto a box: a clamp on each axis outside the box, and for a hollow box a move
 * from inside to the nearest face.
 */
#include "geometry/query/point/point_aabb.hpp"

#include "math/bounds.hpp"

namespace corvane::geometry {

AabbProjection project_point_on_aabb(const Aabb& aabb, const Vector3& p, bool solid) {
    Vector3 shift;
    for (int i = 0; i < 3; ++i) {
        // A NaN difference moves nothing on its axis.
        shift[i] = larger_of(aabb.mins[i] - p[i], Real(0)) - larger_of(p[i] - aabb.maxs[i], Real(0));
    }
    if (shift.x() != 0 || shift.y() != 0 || shift.z() != 0) return {{p + shift, false}, shift};
    if (solid) return {{p, true}, Vector3::Zero()};

    Real best = -kMaxReal;
    int best_axis = -1;
    bool to_maxs = false;
    for (int i = 0; i < 3; ++i) {
        const Real lo = aabb.mins[i] - p[i];
        const Real hi = p[i] - aabb.maxs[i];
        // Inside, lo and hi are both at most 0, and the one nearer 0 marks the nearer face: in [0,
        // 10] at 2, lo = -2 beats hi = -8, so the point shifts by -2.
        const bool maxs_face = hi > lo;
        const Real candidate = maxs_face ? hi : lo;
        if (candidate > best) {
            best = candidate;
            best_axis = i;
            to_maxs = maxs_face;
        }
    }
    shift = Vector3::Zero();
    if (best_axis >= 0) shift[best_axis] = to_maxs ? -best : best;
    return {{p + shift, true}, shift};
}

}  // namespace corvane::geometry

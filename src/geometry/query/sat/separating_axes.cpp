#include "geometry/query/sat/separating_axes.hpp"

#include "math/vector_ops.hpp"

#include <cmath>

namespace corvane::geometry {
namespace {

// The support point of a cuboid toward `dir`: its half extents with the
// direction's signs (a negative zero picks the negative side).
Vector3 cuboid_support(const Vector3& half_extents, const Vector3& dir) { return copysign_each(half_extents, dir); }

// Cuboid 2's support point toward `dir` (frame 1), in frame 1.
Vector3 posed_cuboid_support(const Vector3& half_extents, const Pose& pos, const Vector3& dir) {
    return pos.transform_point(cuboid_support(half_extents, pos.inverse_transform_vector(dir)));
}

void keep_larger(AxisSeparation& best, Real separation, const Vector3& axis) {
    if (separation > best.separation) best = {separation, axis};
}

}  // namespace

AxisSeparation sat_cuboid_cuboid_axis_separation(const Vector3& half_extents1, const Vector3& half_extents2,
                                                 const Pose& pos12, const Vector3& axis) {
    const Vector3 toward2 = axis * std::copysign(Real(1), dot(pos12.translation, axis));
    const Vector3 s1 = cuboid_support(half_extents1, toward2);
    const Vector3 p2 = posed_cuboid_support(half_extents2, pos12, -toward2);
    return {dot(p2 - s1, toward2), toward2};
}

namespace {

// The face axes of cuboid A against cuboid B: `abs_r` holds |B's axes| in A's
// frame as its columns, `t` is B's centre in A's frame. Along A's axis i,
// turned toward B, B reaches down to |t_i| - sum_j |r_ij| hb_j.
AxisSeparation face_axes(const Vector3& ha, const Vector3& hb, const Matrix3& abs_r, const Vector3& t) {
    AxisSeparation best = AxisSeparation::nothing_found();
    for (int i = 0; i < 3; ++i) {
        const Real reach_b = (abs_r(i, 0) * hb.x() + abs_r(i, 1) * hb.y()) + abs_r(i, 2) * hb.z();
        Vector3 n = Vector3::Zero();
        n[i] = std::copysign(Real(1), t[i]);
        keep_larger(best, (std::fabs(t[i]) - reach_b) - ha[i], n);
    }
    return best;
}

}  // namespace

CuboidPairAxes::CuboidPairAxes(const Vector3& half_extents1, const Vector3& half_extents2, const Pose& pos12)
    : h1_(half_extents1),
      h2_(half_extents2),
      r_(pos12.rotation_matrix()),
      abs_r_(r_.cwiseAbs()),
      t_(pos12.translation) {}

AxisSeparation CuboidPairAxes::face_axes1() const { return face_axes(h1_, h2_, abs_r_, t_); }

AxisSeparation CuboidPairAxes::face_axes2() const {
    // Cuboid 1's centre in cuboid 2's frame: -R^T t.
    const Vector3 t21 = -(r_.transpose() * t_);
    return face_axes(h2_, h1_, abs_r_.transpose(), t21);
}

AxisSeparation CuboidPairAxes::edge_axes() const {
    AxisSeparation best = AxisSeparation::nothing_found();
    for (int j = 0; j < 3; ++j) {
        // Cuboid 2's axis j and the other two, in cyclic order.
        const int j1 = (j + 1) % 3, j2 = (j + 2) % 3;
        const Vector3 v = r_.col(j);
        const Vector3 candidates[3] = {{0, -v.z(), v.y()}, {v.z(), 0, -v.x()}, {-v.y(), v.x(), 0}};
        for (int i = 0; i < 3; ++i) {
            const Vector3& c = candidates[i];
            const Real len = norm(c);
            if (!(len > kEpsilon)) continue;  // parallel edges
            const int i1 = (i + 1) % 3, i2 = (i + 2) % 3;
            // Along c = e_i x v: cuboid 1 reaches h1_i1 |c_i1| + h1_i2 |c_i2|
            // with |c_i1| = |r_i2j| and |c_i2| = |r_i1j|; cuboid 2's axis k
            // has c . r_k = e_i . (v x r_k) = +-r_il, l the third index.
            const Real reach1 = h1_[i1] * abs_r_(i2, j) + h1_[i2] * abs_r_(i1, j);
            const Real reach2 = h2_[j1] * abs_r_(i, j2) + h2_[j2] * abs_r_(i, j1);
            const Real along = dot(t_, c);
            const Real separation = ((std::fabs(along) - reach1) - reach2) / len;
            keep_larger(best, separation, c * (std::copysign(Real(1), along) / len));
        }
    }
    return best;
}

AxisSeparation sat_cuboid_cuboid_face_axes(const Vector3& half_extents1, const Vector3& half_extents2,
                                           const Pose& pos12) {
    return CuboidPairAxes(half_extents1, half_extents2, pos12).face_axes1();
}

AxisSeparation sat_cuboid_cuboid_edge_axes(const Vector3& half_extents1, const Vector3& half_extents2,
                                           const Pose& pos12) {
    return CuboidPairAxes(half_extents1, half_extents2, pos12).edge_axes();
}

AxisSeparation sat_cuboid_support_map_face_axes(const Vector3& half_extents, const SupportMap& shape2,
                                                const Pose& pos12) {
    AxisSeparation best = AxisSeparation::nothing_found();
    for (int i = 0; i < 3; ++i) {
        for (const Real sign : {Real(-1), Real(1)}) {
            Vector3 n = Vector3::Zero();
            n[i] = sign;
            const Vector3 q = shape2.support_point(pos12, -n);
            keep_larger(best, dot(q, n) - half_extents[i], n);
        }
    }
    return best;
}

AxisSeparation sat_support_map_axis_separation(const Vector3& point, const std::optional<Vector3>& axis,
                                               const SupportMap& shape, const Pose& pos) {
    if (!axis) return AxisSeparation::nothing_found();
    // A NaN side turns the axis too.
    const Vector3 toward = dot(pos.translation - point, *axis) >= 0 ? *axis : Vector3(-*axis);
    const Vector3 q = shape.support_point(pos, -toward);
    const Real separation = dot(q - point, toward);
    if (separation > -kMaxReal) return {separation, toward};
    return AxisSeparation::nothing_found();
}

}  // namespace corvane::geometry

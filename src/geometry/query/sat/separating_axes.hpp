#pragma once
// Separating-axis tests in the frame of the first shape. A separation is a
// signed distance along an axis: the gap when positive, minus the overlap
// depth when negative. Each test answers its largest separation and the axis
// that gave it; a positive answer proves the shapes disjoint.
#include "geometry/shape/support_map.hpp"
#include "math/pose.hpp"
#include "math/real.hpp"

#include <optional>

namespace corvane::geometry {

struct AxisSeparation {
    Real separation = -kMaxReal;
    Vector3 axis = Vector3::Zero();

    // No usable axis: the lowest separation with the zero vector.
    static AxisSeparation nothing_found() { return {}; }
};

// Two cuboids seen from cuboid 1 once for all fifteen axes: the rotation
// matrix of pos12 (its columns are cuboid 2's axes in frame 1), its absolute
// values and the translation. A support point along any of the axes is then a
// weighted sum of absolute matrix entries, with no rotation per axis.
class CuboidPairAxes {
public:
    CuboidPairAxes(const Vector3& half_extents1, const Vector3& half_extents2, const Pose& pos12);

    // Over cuboid 1's three face axes (frame 1), each turned toward cuboid 2;
    // ties keep the earlier axis.
    AxisSeparation face_axes1() const;
    // Over cuboid 2's three face axes in its own frame, each turned toward
    // cuboid 1, as cuboid 2 against cuboid 1 at the inverse pose.
    AxisSeparation face_axes2() const;
    // Over the nine cross products of the two cuboids' axes (frame 1), each
    // turned toward cuboid 2; parallel pairs are skipped.
    AxisSeparation edge_axes() const;

    // The rotation of pos12 as a matrix.
    const Matrix3& rotation() const { return r_; }

private:
    Vector3 h1_;
    Vector3 h2_;
    Matrix3 r_;
    Matrix3 abs_r_;
    Vector3 t_;
};

// Along one unit axis of frame 1, turned toward cuboid 2 (pos12 maps
// cuboid 2's frame into cuboid 1's).
AxisSeparation sat_cuboid_cuboid_axis_separation(const Vector3& half_extents1, const Vector3& half_extents2,
                                                 const Pose& pos12, const Vector3& axis);

// Over cuboid 1's three face axes, each turned toward cuboid 2; ties keep
// the earlier axis.
AxisSeparation sat_cuboid_cuboid_face_axes(const Vector3& half_extents1, const Vector3& half_extents2,
                                           const Pose& pos12);

// Over the nine cross products of the two cuboids' axes; parallel pairs are
// skipped.
AxisSeparation sat_cuboid_cuboid_edge_axes(const Vector3& half_extents1, const Vector3& half_extents2,
                                           const Pose& pos12);

// Over the cuboid's six face normals (-x, +x, -y, +y, -z, +z) against a
// support-mapped shape (a triangle) at `pos12` in the cuboid's frame.
AxisSeparation sat_cuboid_support_map_face_axes(const Vector3& half_extents, const SupportMap& shape2,
                                                const Pose& pos12);

// Along `axis` through `point` (a triangle's vertex and face normal), turned
// toward the support-mapped shape (a cuboid) at `pos`; no axis (a degenerate
// triangle) finds nothing.
AxisSeparation sat_support_map_axis_separation(const Vector3& point, const std::optional<Vector3>& axis,
                                               const SupportMap& shape, const Pose& pos);

}  // namespace corvane::geometry

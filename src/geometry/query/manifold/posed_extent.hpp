#pragma once
// A shape placed in another frame, reduced to what bounds its extent along
// any unit direction there: the least n . x over its points x, in closed form
// for capsules, cuboids, cylinders and balls, and from the bounding sphere
// (never above the true value) for any other kind. A lower bound of the gap
// between two shapes along one direction needs no GJK.
#include "geometry/shape/shape.hpp"
#include "math/pose.hpp"
#include "math/real.hpp"

namespace corvane::geometry {

class PosedExtent {
public:
    // `shape` at `pose` in the frame of the directions asked about.
    PosedExtent(const Shape& shape, const Pose& pose);

    // The least n . x over the shape's points x; n is a unit vector.
    Real lowest_along(const Vector3& n) const;

    // The magnitude of the coordinates the extents are computed from.
    Real coordinate_scale() const { return scale_; }

private:
    enum class Kind { Segment, Box, Cylinder, Sphere };

    Kind kind_ = Kind::Sphere;
    // Segment: its end points; box and cylinder: the centre in `a_`.
    Vector3 a_ = Vector3::Zero();
    Vector3 b_ = Vector3::Zero();
    // Box: the three half axes; cylinder: the unit axis in axes_[0].
    Vector3 axes_[3] = {Vector3::Zero(), Vector3::Zero(), Vector3::Zero()};
    // Segment, cylinder and sphere: the radius; cylinder: half height in `half_`.
    Real radius_ = 0;
    Real half_ = 0;
    Real scale_ = 0;
};

}  // namespace corvane::geometry

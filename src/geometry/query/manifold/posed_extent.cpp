/*
 * Turns a posed shape into a small closed-form record, so that each direction costs a few dot
 * products. The constructor picks the kind and fills only the fields that kind reads.
 */
#include "geometry/query/manifold/posed_extent.hpp"

#include "geometry/shape/ball.hpp"
#include "geometry/shape/capsule.hpp"
#include "geometry/shape/cuboid.hpp"
#include "geometry/shape/cylinder.hpp"
#include "math/bounds.hpp"
#include "math/vector_ops.hpp"

#include <cmath>

namespace corvane::geometry {

PosedExtent::PosedExtent(const Shape& shape, const Pose& pose) {
    if (const Capsule* c = shape.downcast<Capsule>()) {
        kind_ = Kind::Segment;
        a_ = pose.transform_point(c->segment.a);
        b_ = pose.transform_point(c->segment.b);
        radius_ = c->radius;
    } else if (const Cuboid* box = shape.downcast<Cuboid>()) {
        kind_ = Kind::Box;
        a_ = pose.translation;
        // Each half axis is a box edge direction scaled by its half extent, so the box reaches |n
        // . axis| past its centre along each one.
        for (int k = 0; k < 3; ++k) axes_[k] = pose.transform_vector(Vector3::Unit(k) * box->half_extents[k]);
    } else if (const Cylinder* cyl = shape.downcast<Cylinder>()) {
        kind_ = Kind::Cylinder;
        a_ = pose.translation;
        axes_[0] = pose.transform_vector(Vector3::UnitY());
        half_ = cyl->half_height;
        radius_ = cyl->radius;
    } else {
        // A ball is its own bounding sphere.
        const BoundingSphere sphere = shape.posed_bounding_sphere(pose);
        kind_ = Kind::Sphere;
        a_ = sphere.center;
        radius_ = sphere.radius;
    }
    // A size for rounding slack, taken from the pose shift and the local bounding sphere whatever
    // the kind.
    scale_ = norm(pose.translation) + shape.local_bounding_sphere().radius + norm(shape.local_bounding_sphere().center);
}

Real PosedExtent::lowest_along(const Vector3& n) const {
    switch (kind_) {
        case Kind::Segment: return smaller_of(dot(n, a_), dot(n, b_)) - radius_;
        case Kind::Box:
            return dot(n, a_) - ((std::fabs(dot(n, axes_[0])) + std::fabs(dot(n, axes_[1]))) +
                                 std::fabs(dot(n, axes_[2])));
        case Kind::Cylinder: {
            const Real along = dot(n, axes_[0]);
            // Floored at zero: rounding can push 1 - along² below zero when n lies along the axis,
            // where along = ±1, across = 0 and the result is centre minus half height.
            const Real across = std::sqrt(floored_at(Real(1) - along * along, Real(0)));
            return dot(n, a_) - half_ * std::fabs(along) - radius_ * across;
        }
        case Kind::Sphere: break;
    }
    return dot(n, a_) - radius_;
}

}  // namespace corvane::geometry

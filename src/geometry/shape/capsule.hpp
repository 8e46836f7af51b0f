#pragma once
// A segment swept by a ball.
#include "geometry/shape/segment.hpp"
#include "geometry/shape/shape.hpp"
#include "geometry/shape/support_map.hpp"

namespace corvane::geometry {

class Capsule final : public Shape, public SupportMap {
public:
    static constexpr ShapeType kShapeType = ShapeType::Capsule;

    Capsule(const Vector3& a, const Vector3& b, Real radius) : segment(a, b), radius(radius) {}

    Segment segment;
    Real radius;

    // The end point chosen with the normalised direction (+y for a zero one),
    // plus radius times it; a tie selects b.
    Vector3 local_support_point(const Vector3& dir) const override;
    // No normalisation and no fallback.
    Vector3 local_support_point_unit(const Vector3& unit_dir) const override;

    // The rotation taking +y onto the axis (oriented towards y >= 0); the
    // identity for a degenerate or y-aligned axis.
    Rotation rotation_from_y() const;

    CORVANE_SHAPE_QUERY_SLOTS

    Aabb local_aabb() const override;
    BoundingSphere local_bounding_sphere() const override;
    std::unique_ptr<Shape> clone_shape() const override { return std::make_unique<Capsule>(*this); }
    // The end points moved by the pose, then boxed as the local box is.
    Aabb posed_aabb(const Pose& pose) const override;
    MassProperties mass_properties(Real density) const override {
        return MassProperties::from_capsule(segment.a, segment.b, radius, density, rotation_from_y());
    }

    ShapeType shape_type() const override { return kShapeType; }
    Real ccd_thickness() const override { return radius; }
    Real ccd_angle() const override { return kHalfPi; }
    bool is_convex() const override { return true; }
    const SupportMap* as_support_map() const override { return this; }
    const CompositeShape* as_composite_shape() const override { return nullptr; }
    // Contacts are clipped on the segment and offset by the radius.
    FeatureSupportView as_feature_support_map() const override { return {&segment, radius}; }
    std::optional<Vector3> normal_at_feature(FeatureId, const Vector3&) const override { return std::nullopt; }
};

}  // namespace corvane::geometry

#pragma once
// A sphere centred on its frame's origin.
#include "geometry/shape/shape.hpp"
#include "geometry/shape/support_map.hpp"

namespace corvane::geometry {

class Ball final : public Shape, public SupportMap {
public:
    static constexpr ShapeType kShapeType = ShapeType::Ball;

    explicit Ball(Real radius) : radius(radius) {}

    Real radius;

    // Support map. The posed forms skip the rotation: a ball looks the same in
    // every orientation. The non-unit forms divide by the direction's length
    // unguarded (a zero direction gives NaN components).
    Vector3 local_support_point(const Vector3& dir) const override;
    Vector3 local_support_point_unit(const Vector3& unit_dir) const override { return unit_dir * radius; }
    Vector3 support_point(const Pose& pose, const Vector3& dir) const override;
    Vector3 support_point_unit(const Pose& pose, const Vector3& unit_dir) const override {
        return unit_dir * radius + pose.translation;
    }

    CORVANE_SHAPE_QUERY_SLOTS

    Aabb local_aabb() const override;
    BoundingSphere local_bounding_sphere() const override { return {Vector3::Zero(), radius}; }
    std::unique_ptr<Shape> clone_shape() const override { return std::make_unique<Ball>(*this); }
    Aabb posed_aabb(const Pose& pose) const override;
    MassProperties mass_properties(Real density) const override {
        return MassProperties::from_ball(radius, density);
    }

    ShapeType shape_type() const override { return kShapeType; }
    Real ccd_thickness() const override { return radius; }
    Real ccd_angle() const override { return kPi; }
    bool is_convex() const override { return true; }
    const SupportMap* as_support_map() const override { return this; }
    const CompositeShape* as_composite_shape() const override { return nullptr; }
    FeatureSupportView as_feature_support_map() const override { return {}; }
    // The feature is ignored: the point's direction from the centre.
    std::optional<Vector3> normal_at_feature(FeatureId feature, const Vector3& point) const override;
};

}  // namespace corvane::geometry

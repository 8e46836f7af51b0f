#pragma once
// A cylinder about the y axis with caps at y = -half_height and +half_height.
// Support-feature codes: bottom cap vertices 1, 3, 5, 7, edges 2, 4, 6, 8,
// face 9; top cap 11, 13, 15, 17, edges 12, 14, 16, 18, face 19; a side edge
// has vertices 1 and 11, edge 0 and face 0.
#include "geometry/shape/shape.hpp"
#include "geometry/shape/support_map.hpp"

namespace corvane::geometry {

class Cylinder final : public Shape, public FeatureSupportMap {
public:
    static constexpr ShapeType kShapeType = ShapeType::Cylinder;

    Cylinder(Real half_height, Real radius) : half_height(half_height), radius(radius) {}

    Real half_height;
    Real radius;

    // Radial part along (dx, dz) (none when that is zero), cap with the sign
    // bit of dy; both forms agree.
    Vector3 local_support_point(const Vector3& dir) const override;
    Vector3 local_support_point_unit(const Vector3& unit_dir) const override { return local_support_point(unit_dir); }
    // A side edge when |dy| < 0.5, else a cap as a square inscribed in its rim.
    PolygonalFeature local_support_feature(const Vector3& dir) const override;

    CORVANE_SHAPE_QUERY_SLOTS

    Aabb local_aabb() const override;
    BoundingSphere local_bounding_sphere() const override;
    std::unique_ptr<Shape> clone_shape() const override { return std::make_unique<Cylinder>(*this); }
    // Tight: from the six axis support points at the pose.
    Aabb posed_aabb(const Pose& pose) const override { return aabb_from_support_points(*this, pose); }
    MassProperties mass_properties(Real density) const override {
        return MassProperties::from_cylinder(half_height, radius, density);
    }

    ShapeType shape_type() const override { return kShapeType; }
    Real ccd_thickness() const override { return radius; }
    Real ccd_angle() const override { return kHalfPi; }
    bool is_convex() const override { return true; }
    const SupportMap* as_support_map() const override { return this; }
    const CompositeShape* as_composite_shape() const override { return nullptr; }
    FeatureSupportView as_feature_support_map() const override { return {this, 0}; }
    std::optional<Vector3> normal_at_feature(FeatureId, const Vector3&) const override { return std::nullopt; }
};

}  // namespace corvane::geometry

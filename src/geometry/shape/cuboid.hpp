#pragma once
// A box centred on its frame's origin with faces normal to the frame's axes.
//
// Feature codes of its point queries and ray casts (decoded by feature_normal):
// a vertex is a sign mask (bit 0 x, bit 1 y, bit 2 z; set = negative side); an
// edge is (mask << 2) | k, running along axis k mod 3 (k = 1 y, 2 z, 0 or 3 x);
// a face is 0, 1, 2 for +x, +y, +z and 3, 4, 5 for -x, -y, -z. Its support
// faces number their parts by tables of their own, compared for equality only.
#include "geometry/shape/segment.hpp"
#include "geometry/shape/shape.hpp"
#include "geometry/shape/support_map.hpp"

namespace corvane::geometry {

class Cuboid final : public Shape, public FeatureSupportMap {
public:
    static constexpr ShapeType kShapeType = ShapeType::Cuboid;

    explicit Cuboid(const Vector3& half_extents) : half_extents(half_extents) {}

    // Not validated: negative or NaN values are kept as given.
    Vector3 half_extents;

    // Per axis the half extent with the sign bit of the direction: -0.0 picks
    // the negative side. No length is needed, so both forms agree.
    Vector3 local_support_point(const Vector3& dir) const override;
    Vector3 local_support_point_unit(const Vector3& unit_dir) const override { return local_support_point(unit_dir); }
    PolygonalFeature local_support_feature(const Vector3& dir) const override { return support_face(dir); }

    // The face most aligned with `dir` (ties favour x over y, and x or y over z).
    PolygonalFeature support_face(const Vector3& dir) const;
    // Compares magnitudes and signs only, so a unit direction answers the same.
    PolygonalFeature support_face_unit(const Vector3& unit_dir) const { return support_face(unit_dir); }
    // The edge most aligned with `dir`: along the axis of its smallest component.
    Segment support_edge(const Vector3& dir) const;
    // Unit normal of a feature code as above; a face code above 5 stops the call.
    std::optional<Vector3> feature_normal(FeatureId feature) const;

    CORVANE_SHAPE_QUERY_SLOTS

    Aabb local_aabb() const override { return {-half_extents, half_extents}; }
    BoundingSphere local_bounding_sphere() const override;
    std::unique_ptr<Shape> clone_shape() const override { return std::make_unique<Cuboid>(*this); }
    Aabb posed_aabb(const Pose& pose) const override;
    MassProperties mass_properties(Real density) const override {
        return MassProperties::from_cuboid(half_extents, density);
    }

    ShapeType shape_type() const override { return kShapeType; }
    // The smallest half extent.
    Real ccd_thickness() const override;
    Real ccd_angle() const override { return kHalfPi; }
    bool is_convex() const override { return true; }
    const SupportMap* as_support_map() const override { return this; }
    const CompositeShape* as_composite_shape() const override { return nullptr; }
    FeatureSupportView as_feature_support_map() const override { return {this, 0}; }
    // feature_normal of the feature; the point is ignored.
    std::optional<Vector3> normal_at_feature(FeatureId feature, const Vector3&) const override {
        return feature_normal(feature);
    }
};

}  // namespace corvane::geometry

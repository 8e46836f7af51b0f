#pragma once
// One face of a triangle mesh, made on the fly as a value. The vertex order
// fixes the face normal (b - a) x (c - a) and the feature codes: vertices 0, 1,
// 2 are a, b, c; edge k runs from vertex k to vertex (k + 1) mod 3; face 0.
#include "geometry/shape/segment.hpp"
#include "geometry/shape/shape.hpp"
#include "geometry/shape/support_map.hpp"

namespace corvane::geometry {

class Triangle final : public Shape, public FeatureSupportMap {
public:
    static constexpr ShapeType kShapeType = ShapeType::Triangle;

    Triangle(const Vector3& a, const Vector3& b, const Vector3& c) : a(a), b(b), c(c) {}

    Vector3 a;
    Vector3 b;
    Vector3 c;

    // The vertex with the largest dot product (ties favour c, then b); one
    // routine serves both forms.
    Vector3 local_support_point(const Vector3& dir) const override;
    Vector3 local_support_point_unit(const Vector3& unit_dir) const override { return local_support_point(unit_dir); }
    PolygonalFeature local_support_feature(const Vector3&) const override { return support_face(); }

    // The whole triangle; both sides give the same face id.
    PolygonalFeature support_face() const;
    // The edge opposite the vertex least aligned with `dir` (ties favour a,
    // then b).
    Segment support_edge(const Vector3& dir) const;

    CORVANE_SHAPE_QUERY_SLOTS

    Aabb local_aabb() const override;
    BoundingSphere local_bounding_sphere() const override;
    std::unique_ptr<Shape> clone_shape() const override { return std::make_unique<Triangle>(*this); }
    Aabb posed_aabb(const Pose& pose) const override;
    // Flat: no volume, no mass.
    MassProperties mass_properties(Real) const override { return MassProperties::zero(); }

    ShapeType shape_type() const override { return kShapeType; }
    Real ccd_thickness() const override { return 0; }
    Real ccd_angle() const override { return kHalfPi; }
    bool is_convex() const override { return true; }
    const SupportMap* as_support_map() const override { return this; }
    const CompositeShape* as_composite_shape() const override { return nullptr; }
    FeatureSupportView as_feature_support_map() const override { return {this, 0}; }
    // The face normal for every feature and point; absent when degenerate.
    std::optional<Vector3> normal_at_feature(FeatureId, const Vector3&) const override;
};

}  // namespace corvane::geometry

#pragma once
// The table of operations that every shape kind answers. Queries reach a shape
// through one virtual call; the narrower views (support map, feature support
// map, composite shape) are handed out by the `as_*` slots and are absent
// (null) for kinds that lack them.
#include "geometry/bounding_volume/aabb.hpp"
#include "geometry/bounding_volume/bounding_sphere.hpp"
#include "geometry/mass_properties/mass_properties.hpp"
#include "geometry/query/feature_id.hpp"
#include "geometry/query/point_projection.hpp"
#include "geometry/query/ray.hpp"
#include "geometry/shape/shape_type.hpp"
#include "math/pose.hpp"
#include "math/real.hpp"

#include <memory>
#include <optional>
#include <utility>

namespace corvane::geometry {

class SupportMap;
class FeatureSupportMap;
class CompositeShape;

// The ray-cast and point-query overrides that every shape kind declares.
#define CORVANE_SHAPE_QUERY_SLOTS                                                                              \
    std::optional<Real> local_ray_hit_time(const Ray& ray, Real max_time, bool solid) const override;          \
    std::optional<RayHit> local_ray_hit(const Ray& ray, Real max_time, bool solid) const override;             \
    bool local_ray_test(const Ray& ray, Real max_time) const override;                                         \
    std::optional<PointProjection> local_point_projection_within(const Vector3& point, bool solid,             \
                                                                 Real max_dist) const override;                \
    PointProjection local_point_projection(const Vector3& point, bool solid) const override;                  \
    std::pair<PointProjection, FeatureId> local_point_projection_with_feature(const Vector3& point)            \
        const override;                                                                                        \
    Real local_point_distance(const Vector3& point, bool solid) const override;                                \
    bool local_point_inside(const Vector3& point) const override;

// A feature support map that, grown by `border_radius`, is the shape.
struct FeatureSupportView {
    const FeatureSupportMap* map = nullptr;  // null: the shape has none
    Real border_radius = 0;
};

class Shape {
public:
    virtual ~Shape() = default;

    // Ray casts in the shape's frame; `solid` makes an origin inside hit at 0.
    virtual std::optional<Real> local_ray_hit_time(const Ray& ray, Real max_time, bool solid) const = 0;
    virtual std::optional<RayHit> local_ray_hit(const Ray& ray, Real max_time, bool solid) const = 0;
    virtual bool local_ray_test(const Ray& ray, Real max_time) const = 0;
    // Posed forms: the ray moved into the shape's frame, a hit's normal moved back.
    std::optional<Real> ray_hit_time(const Pose& pose, const Ray& ray, Real max_time, bool solid) const;
    std::optional<RayHit> ray_hit(const Pose& pose, const Ray& ray, Real max_time, bool solid) const;
    bool ray_test(const Pose& pose, const Ray& ray, Real max_time) const;

    // Point queries in the shape's frame; `solid` treats the shape as filled.
    virtual std::optional<PointProjection> local_point_projection_within(const Vector3& point, bool solid,
                                                                         Real max_dist) const = 0;
    virtual PointProjection local_point_projection(const Vector3& point, bool solid) const = 0;
    virtual std::pair<PointProjection, FeatureId> local_point_projection_with_feature(const Vector3& point) const = 0;
    virtual Real local_point_distance(const Vector3& point, bool solid) const = 0;
    virtual bool local_point_inside(const Vector3& point) const = 0;
    // Posed forms: the point moved into the shape's frame, a projection moved back.
    std::optional<PointProjection> point_projection_within(const Pose& pose, const Vector3& point, bool solid,
                                                           Real max_dist) const;
    PointProjection point_projection(const Pose& pose, const Vector3& point, bool solid) const;
    Real point_distance(const Pose& pose, const Vector3& point, bool solid) const;
    std::pair<PointProjection, FeatureId> point_projection_with_feature(const Pose& pose, const Vector3& point) const;
    bool point_inside(const Pose& pose, const Vector3& point) const;

    virtual Aabb local_aabb() const = 0;
    virtual BoundingSphere local_bounding_sphere() const = 0;
    // A new, singly owned copy of the record.
    virtual std::unique_ptr<Shape> clone_shape() const = 0;
    virtual Aabb posed_aabb(const Pose& pose) const = 0;
    BoundingSphere posed_bounding_sphere(const Pose& pose) const {
        return local_bounding_sphere().transform_by(pose);
    }
    // The box covering the shape at both poses.
    Aabb swept_aabb(const Pose& start, const Pose& end) const {
        return posed_aabb(start).merged(posed_aabb(end));
    }
    virtual MassProperties mass_properties(Real density) const = 0;

    virtual ShapeType shape_type() const = 0;
    // The thickness and angular threshold that continuous collision detection uses.
    virtual Real ccd_thickness() const = 0;
    virtual Real ccd_angle() const = 0;
    virtual bool is_convex() const = 0;

    virtual const SupportMap* as_support_map() const = 0;
    virtual const CompositeShape* as_composite_shape() const = 0;
    virtual FeatureSupportView as_feature_support_map() const = 0;
    // Unit normal of a feature at a point of it (own frame), where the kind has one.
    virtual std::optional<Vector3> normal_at_feature(FeatureId feature, const Vector3& point) const = 0;

    // The concrete record when the shape is of kind T, else null.
    template <class T>
    const T* downcast() const {
        return shape_type() == T::kShapeType ? static_cast<const T*>(this) : nullptr;
    }

protected:
    Shape() = default;
    Shape(const Shape&) = default;
    Shape& operator=(const Shape&) = default;
};

}  // namespace corvane::geometry

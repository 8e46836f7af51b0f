#pragma once
// The support-point view of a convex shape (the inner step of GJK and EPA) and
// its extension with support features (the input of contact clipping).
#include "geometry/bounding_volume/aabb.hpp"
#include "geometry/shape/polygonal_feature.hpp"
#include "math/pose.hpp"
#include "math/real.hpp"

namespace corvane::geometry {

class SupportMap {
public:
    // The point of the shape farthest along `dir` (any nonzero length; each kind
    // has its own fallback for a zero direction), in the shape's frame.
    virtual Vector3 local_support_point(const Vector3& dir) const = 0;
    virtual Vector3 local_support_point_unit(const Vector3& unit_dir) const = 0;

    // World-frame forms: the direction turned into the shape's frame by the
    // inverse rotation, the result moved back by the pose.
    virtual Vector3 support_point(const Pose& pose, const Vector3& dir) const {
        return pose.transform_point(local_support_point(pose.inverse_transform_vector(dir)));
    }
    virtual Vector3 support_point_unit(const Pose& pose, const Vector3& unit_dir) const {
        return pose.transform_point(local_support_point_unit(pose.inverse_transform_vector(unit_dir)));
    }

protected:
    SupportMap() = default;
    SupportMap(const SupportMap&) = default;
    SupportMap& operator=(const SupportMap&) = default;
    ~SupportMap() = default;
};

class FeatureSupportMap : public SupportMap {
public:
    // The feature facing `dir`, in the shape's frame.
    virtual PolygonalFeature local_support_feature(const Vector3& dir) const = 0;
    // None of the feature-mapped kinds is treated as a general polyhedron.
    bool is_convex_polyhedron() const { return false; }

protected:
    FeatureSupportMap() = default;
    FeatureSupportMap(const FeatureSupportMap&) = default;
    FeatureSupportMap& operator=(const FeatureSupportMap&) = default;
    ~FeatureSupportMap() = default;
};

// The tight box of a posed support map from its six axis support points
// (+x, -x, +y, -y, +z, -z in that order).
Aabb aabb_from_support_points(const SupportMap& shape, const Pose& pose);

}  // namespace corvane::geometry

#pragma once
// A line segment: the capsule's feature view (a capsule is its segment grown by
// its radius) and a working record of the queries; it has no shape table.
// Feature codes: vertex 0 is a, vertex 1 is b, edge 0 and face 0 the segment.
#include "geometry/shape/support_map.hpp"
#include "math/pose.hpp"

namespace corvane::geometry {

class Segment final : public FeatureSupportMap {
public:
    Segment(const Vector3& a, const Vector3& b) : a(a), b(b) {}
    Segment(const Segment&) = default;
    Segment& operator=(const Segment&) = default;
    ~Segment() = default;

    Vector3 a;
    Vector3 b;

    // The end point farther along `dir` (a tie selects b).
    Vector3 local_support_point(const Vector3& dir) const override;
    Vector3 local_support_point_unit(const Vector3& unit_dir) const override { return local_support_point(unit_dir); }
    // The whole segment, whatever the direction.
    PolygonalFeature local_support_feature(const Vector3& dir) const override;

    // Both end points moved by the pose.
    Segment transform_by(const Pose& pose) const {
        return {pose.transform_point(a), pose.transform_point(b)};
    }
};

}  // namespace corvane::geometry

/*
 * Gives a segment's support point and its support feature for the support-map queries.
 */
#include "geometry/shape/segment.hpp"

#include "math/vector_ops.hpp"

namespace corvane::geometry {

Vector3 Segment::local_support_point(const Vector3& dir) const { return dot(a, dir) > dot(b, dir) ? a : b; }

PolygonalFeature Segment::local_support_feature(const Vector3&) const {
    PolygonalFeature f;
    // The unused slots repeat b and carry vertex id 1.
    f.vertices = {a, b, b, b};
    f.vids = PackedFeatureId::vertices({0, 1, 1, 1});
    f.eids = PackedFeatureId::edges({0, 0, 0, 0});
    f.fid = PackedFeatureId::face(0);
    f.num_vertices = 2;
    return f;
}

}  // namespace corvane::geometry

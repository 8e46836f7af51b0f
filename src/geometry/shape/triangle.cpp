/*
 * Answers support, bounding and normal queries for a triangle held only as its three vertices a, b
 * and c. Every result is computed directly from those vertices, with no cached state.
 */
#include "geometry/shape/triangle.hpp"

#include "math/bounds.hpp"
#include "math/vector_ops.hpp"

#include <cmath>

namespace corvane::geometry {

namespace {

Aabb box_of(const Vector3& a, const Vector3& b, const Vector3& c) {
    return {min_each(min_each(a, b), c), max_each(max_each(a, b), c)};
}

}  // namespace

Vector3 Triangle::local_support_point(const Vector3& dir) const {
    const Real da = dot(a, dir), db = dot(b, dir), dc = dot(c, dir);
    // Strict comparisons decide ties: when da, db and dc are all equal, both tests fail and c is
    // returned. With dir (0, 0, 1) and vertex z values 0, 1, 2, the result is c.
    if (da > db) return da > dc ? a : c;
    return db > dc ? b : c;
}

PolygonalFeature Triangle::support_face() const {
    PolygonalFeature f;
    // The fourth slot repeats c so that every slot holds a vertex; num_vertices limits readers to
    // the first three.
    f.vertices = {a, b, c, c};
    f.vids = PackedFeatureId::vertices({0, 1, 2, 2});
    f.eids = PackedFeatureId::edges({0, 1, 2, 2});
    f.fid = PackedFeatureId::face(0);
    f.num_vertices = 3;
    return f;
}

Segment Triangle::support_edge(const Vector3& dir) const {
    const Real da = dot(a, dir), db = dot(b, dir), dc = dot(c, dir);
    // The least aligned vertex, then the edge opposite it.
    const int candidate = da > db ? 1 : 0;
    const Real dcand = candidate == 1 ? db : da;
    // Example: dots 0, 1, 2 give candidate 0 and least 0, so the edge returned is (b, c).
    const int least = dcand > dc ? 2 : candidate;
    switch (least) {
        case 0: return {b, c};
        case 1: return {c, a};
        default: return {a, b};
    }
}

Aabb Triangle::local_aabb() const { return box_of(a, b, c); }

BoundingSphere Triangle::local_bounding_sphere() const {
    const Real third = 0.33333334f;
    const Vector3 center = a * third + b * third + c * third;
    const Real r2 = larger_of(larger_of(larger_of(Real(0), norm_squared(a - center)), norm_squared(b - center)),
                              norm_squared(c - center));
    return {center, std::sqrt(r2)};
}

Aabb Triangle::posed_aabb(const Pose& pose) const {
    return box_of(pose.transform_point(a), pose.transform_point(b), pose.transform_point(c));
}

std::optional<Vector3> Triangle::normal_at_feature(FeatureId, const Vector3&) const {
    const Vector3 n = cross(b - a, c - a);
    const Real n2 = norm_squared(n);
    // The negated test also rejects a NaN squared length, so a NaN vertex gives no normal.
    if (!(n2 > kEpsilonSquared)) return std::nullopt;
    return Vector3(n / std::sqrt(n2));
}

}  // namespace corvane::geometry

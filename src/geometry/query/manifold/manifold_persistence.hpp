#pragma once
// What keeps a manifold's contacts alive from one step to the next: reusing
// the points while the pair barely moved, handing the solver's impulses from
// old points to regenerated points of the same feature pair, and dropping
// points far deeper than the contact's own depth.
#include "geometry/query/contact/contact_manifold.hpp"
#include "geometry/shape/support_map.hpp"
#include "math/lanes.hpp"
#include "math/pose.hpp"
#include "math/real.hpp"
#include "math/vector_ops.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>
#if defined(__SSE2__) && !defined(CORVANE_SIMD4_SCALAR)
#include <xmmintrin.h>
#endif

namespace corvane::geometry {

// The feature of a ball's, a capsule's or a half space's side of a contact.
inline constexpr PackedFeatureId kFace0{PackedFeatureId::kFaceHeader};

// Which side's points stay where they are when a manifold's points are
// kept; the other side's are put back against them along the normal.
enum class ReuseAnchor : std::uint8_t {
    // The second side's: the first side's points become the second's seen
    // on the first.
    Second,
    // The first side's (a rounded first side that followed the normal): the
    // second side's points become the first's moved by the separation.
    First,
};

namespace detail {

// cos(1 degree), negated: normal2 seen from shape 1 must stay this close to
// the opposite of normal1.
inline constexpr Real kReuseNormalDot = -0.9998477f;
// Tangential slide beyond which a point is regenerated, and its square.
inline constexpr Real kReuseSlide = 1.0e-3f;
inline constexpr Real kReuseSlideSquared = 1.0e-6f;

// One point's reuse test, lane by lane: its new separation d along normal1,
// its projection q on shape 1 along the normal, and whether it fails (it
// changed sides or slid too far).
template <class L>
struct PointReuse {
    LaneVector3<L> q;
    L d;
    typename Lanes<L>::Mask fails;
};

template <class L>
PointReuse<L> test_point_reuse(const LanePose<L>& pos12, const LaneVector3<L>& normal1, const LaneVector3<L>& point1,
                               const LaneVector3<L>& point2, L dist) {
    const LaneVector3<L> p = pos12.transform_point(point2);
    const L d = dot(p - point1, normal1);
    const LaneVector3<L> q = p - normal1 * d;
    const LaneVector3<L> slide = q - point1;
    // Changed sides, or slid too far.
    const typename Lanes<L>::Mask fails =
        static_cast<typename Lanes<L>::Mask>(lt(dist * d, splat<L>(0)) | lt(splat<L>(kReuseSlideSquared), dot(slide, slide)));
    return {q, d, fails};
}

// Keeps a point with its new separation d; q is the second side's point seen
// on the first side's plane.
template <class Point>
void keep_point(Point& point, const Vector3& q, Real d, ReuseAnchor anchor, const Pose& pos12,
                const Vector3& normal1) {
    if (anchor == ReuseAnchor::First) {
        point.point2 = pos12.inverse_transform_point(point.point1 + normal1 * d);
    } else {
        point.point1 = q;
    }
    point.dist = d;
}

#if defined(__SSE2__) && !defined(CORVANE_SIMD4_SCALAR)
// Points 0..count-1 of `group` (at most four) side by side, each component in
// one four-wide register; a short group repeats its last point in the spare
// lanes. point1, point2 and dist lie next to each other in a point, so two
// loads and a transpose fetch all seven numbers of four points.
struct PointGroup {
    LaneVector3<Simd4f> point1, point2;
    Simd4f dist;
};

template <class Point>
bool packed_points(const Point& p) {
    const char* base = reinterpret_cast<const char*>(&p.point1);
    return sizeof(Vector3) == 3 * sizeof(Real) && reinterpret_cast<const char*>(&p.point2) == base + sizeof(Vector3) &&
           reinterpret_cast<const char*>(&p.dist) == base + 2 * sizeof(Vector3);
}

template <class Point>
PointGroup load_group(const Point* group, std::size_t count) {
    const Point& p0 = group[0];
    const Point& p1 = group[count > 1 ? 1 : 0];
    const Point& p2 = group[count > 2 ? 2 : count - 1];
    const Point& p3 = group[count > 3 ? 3 : count - 1];
    // (point1, point2.x) and (point2, dist) of each point.
    __m128 a0 = _mm_loadu_ps(p0.point1.data()), a1 = _mm_loadu_ps(p1.point1.data());
    __m128 a2 = _mm_loadu_ps(p2.point1.data()), a3 = _mm_loadu_ps(p3.point1.data());
    __m128 b0 = _mm_loadu_ps(p0.point2.data()), b1 = _mm_loadu_ps(p1.point2.data());
    __m128 b2 = _mm_loadu_ps(p2.point2.data()), b3 = _mm_loadu_ps(p3.point2.data());
    _MM_TRANSPOSE4_PS(a0, a1, a2, a3);
    _MM_TRANSPOSE4_PS(b0, b1, b2, b3);
    return {{Simd4f(a0), Simd4f(a1), Simd4f(a2)}, {Simd4f(b0), Simd4f(b1), Simd4f(b2)}, Simd4f(b3)};
}
#endif

// A face of the flat shape, with its normal (not unit) and, per edge, how
// far outside it a kept point may slide, times the lengths of the edge and
// of the normal.
struct FlatFace {
    PolygonalFeature face;
    Vector3 normal;
    std::array<Real, 4> slack;
};

// The flat shape's face that `normal` (out of it, in its frame) is the
// normal of, within the reuse test's degree; none off an edge or a corner,
// where the normal turns as the other shape moves round it.
inline std::optional<FlatFace> face_along(const FeatureSupportMap& flat, const Vector3& normal) {
    PolygonalFeature face = flat.local_support_feature(normal);
    if (face.num_vertices < 3) return std::nullopt;
    const Vector3 face_normal = cross(face.vertices[1] - face.vertices[0], face.vertices[2] - face.vertices[0]);
    const Real along = dot(face_normal, normal);
    if (along * along < kReuseNormalDot * kReuseNormalDot * norm_squared(face_normal)) return std::nullopt;
    FlatFace out{face, face_normal, {}};
    const Real normal_length = std::sqrt(norm_squared(face_normal));
    for (std::size_t k = 0; k < face.num_vertices; ++k) {
        const Vector3 edge = face.vertices[(k + 1) % face.num_vertices] - face.vertices[k];
        out.slack[k] = std::sqrt(kReuseSlideSquared) * std::sqrt(norm_squared(edge)) * normal_length;
    }
    return out;
}

// Whether `p`, seen along the face's normal, lies within the convex face or
// no farther outside it than a kept point may slide.
inline bool over_face(const FlatFace& flat, const Vector3& p) {
    const PolygonalFeature& face = flat.face;
    for (std::size_t k = 0; k < face.num_vertices; ++k) {
        const Vector3& from = face.vertices[k];
        const Vector3 edge = face.vertices[(k + 1) % face.num_vertices] - from;
        // The distance inside the edge's line, times the lengths of the edge
        // and of the face normal.
        const Real inside = dot(cross(edge, p - from), flat.normal);
        if (inside < -flat.slack[k]) return false;
    }
    return true;
}

}  // namespace detail

// A rounded side's contact points lie where the normal leaves it, not on
// the material that was there when they were found: a capsule or a ball
// rolling on a face would carry a kept point up and back with it, behind the
// true contact, and the normal force at that point speeds the rolling (a
// capsule lying on a ledge at 0.05 m/s rolled at 0.5 m/s after 10 s).
// Before the reuse test, a rounded side's points and normal are moved round
// its core to where the other side's normal now leaves it. Only a rounded
// side against a flat one (border radius 0) is followed, and only while the
// flat side's normal is the normal of the face it supports there: a normal
// off an edge or a corner is not fixed to the flat side, and a rounded side
// turning round the edge (a rope link round the lip of a ledge) must fail
// the reuse test to have it found again. A followed side turns freely, so
// its points are kept only while they stay over the face: a link tipping
// over the lip would otherwise keep a point beyond it, deep under the
// face's plane and over nothing. Two rounded sides have their own
// generators. `flat` is the side without a border radius. Kept points of a
// followed rounded side stay where it put them, and the flat side's are put
// under them: put back over the flat side's old points instead, a rounded
// first side's points would again trail the contact by up to the slide the
// reuse test allows (a capsule made before the mesh it lay on rolled off it,
// ever faster). The side the reuse test anchors the points to, or none when
// the points must be found again. A followed side turns freely, but a
// capsule's core is a segment: tipping, it brings one end nearer the face
// than the points kept along it, which are found again once the core's
// deepest point (from `rounded`, the rounded side's core, when given) lies
// deeper than every kept point by more than the slide the reuse test allows.
// Kept, a link whipped round onto its end drove that end through the face
// with its nearest kept point 2 cm above it.
template <class Manifold>
std::optional<ReuseAnchor> follow_rounded_side(Manifold& manifold, const Pose& pos12, Real border_radius1,
                                               Real border_radius2, const FeatureSupportMap& flat,
                                               const SupportMap* rounded) {
    if (manifold.points.empty() || (border_radius1 != 0) == (border_radius2 != 0)) return ReuseAnchor::Second;
    using Point = std::remove_reference_t<decltype(manifold.points[0])>;
    const bool second_rounded = border_radius2 != 0;
    const std::optional<detail::FlatFace> face =
        detail::face_along(flat, second_rounded ? manifold.normal1 : manifold.normal2);
    if (!face) return ReuseAnchor::Second;
    // The rounded side's normal now, opposite the flat side's, in its own frame.
    const Vector3 rounded_now = second_rounded ? Vector3(-inverse_rotate(pos12.rotation, manifold.normal1))
                                               : Vector3(-rotate(pos12.rotation, manifold.normal2));
    Vector3& rounded_normal = second_rounded ? manifold.normal2 : manifold.normal1;
    const Vector3 shift = (rounded_now - rounded_normal) * (second_rounded ? border_radius2 : border_radius1);
    rounded_normal = rounded_now;
    Vector3 Point::*const on_rounded = second_rounded ? &Point::point2 : &Point::point1;
    const Real face_normal_squared = norm_squared(face->normal);
    bool over = true;
    for (auto& point : manifold.points) {
        point.*on_rounded += shift;
        // A kept point has its flat side's point put back under it through
        // the pair's pose, every step, and its next separation read from
        // there: far from the origin each trip rounds it off the face by
        // some of the flat side's coordinates' last bits, always the same
        // way, and the separation walked away from the true one (a link
        // resting on a mesh made after it, 1 km out, read 9 mm of air under
        // it within a second and fell through; a link sliding down a face
        // 2 km out read 6 mm of air while 4 mm in, and sank through). The
        // flat side's point is on its face: put back on the face's plane
        // first, the rounding stays that of one trip.
        Vector3& on_flat = second_rounded ? point.point1 : point.point2;
        on_flat -= face->normal * (dot(on_flat - face->face.vertices[0], face->normal) / face_normal_squared);
        over = over && detail::over_face(*face, second_rounded ? pos12.transform_point(point.point2)
                                                               : pos12.inverse_transform_point(point.point1));
    }
    if (!over) return std::nullopt;
    if (rounded) {
        // Heights over the face's plane, in the flat side's frame: of the
        // kept points on the rounded side, and of the rounded side's deepest
        // point towards the face.
        const Real face_normal_length = std::sqrt(face_normal_squared);
        const auto height = [&](const Vector3& p) {
            return dot(p - face->face.vertices[0], face->normal) / face_normal_length;
        };
        const auto in_flat_frame = [&](const Vector3& p) {
            return second_rounded ? Vector3(pos12.transform_point(p)) : Vector3(pos12.inverse_transform_point(p));
        };
        Real deepest_kept = kMaxReal;
        for (const auto& point : manifold.points) {
            deepest_kept = std::min(deepest_kept, height(in_flat_frame(point.*on_rounded)));
        }
        const Real radius = second_rounded ? border_radius2 : border_radius1;
        const Real deepest = height(in_flat_frame(rounded->local_support_point_unit(rounded_now))) - radius;
        if (deepest < deepest_kept - detail::kReuseSlide) return std::nullopt;
    }
    return second_rounded ? ReuseAnchor::Second : ReuseAnchor::First;
}

// Keeps the points when the normals stayed opposite within one degree and
// every point stayed on its side and slid less than 1e-3 along the normal's
// plane; the kept points get their new separation and, on the side not
// anchored, their new place. False when the points must be regenerated
// (points already updated then stay updated: only their solver data and
// features are read again).
template <class Manifold>
bool try_reuse_points(Manifold& manifold, const Pose& pos12, ReuseAnchor anchor = ReuseAnchor::Second) {
    using Point = typename Manifold::Point;
    if (manifold.points.empty()) return false;
    const Vector3 normal2_in_1 = rotate(pos12.rotation, manifold.normal2);
    if (dot(normal2_in_1, manifold.normal1) > detail::kReuseNormalDot) return false;
    std::vector<Point>& points = manifold.points;
    const std::size_t num_points = points.size();
    std::size_t first = 0;
#if defined(__SSE2__) && !defined(CORVANE_SIMD4_SCALAR)
    // Four points at a time, kept in order up to the first that fails, as
    // one point after another would be.
    if (detail::packed_points(points.front())) {
        const LanePose<Simd4f> pose4{gather(std::array<Rotation, 4>{pos12.rotation, pos12.rotation, pos12.rotation,
                                                                    pos12.rotation}),
                                     LaneVector3<Simd4f>::splat(pos12.translation)};
        const LaneVector3<Simd4f> normal4 = LaneVector3<Simd4f>::splat(manifold.normal1);
        for (; first < num_points; first += 4) {
            const std::size_t count = std::min<std::size_t>(4, num_points - first);
            const detail::PointGroup g = detail::load_group(&points[first], count);
            const detail::PointReuse<Simd4f> r = detail::test_point_reuse(pose4, normal4, g.point1, g.point2, g.dist);
            const unsigned fails = r.fails.bits();
            const std::array<float, 4> qx = r.q.x.lanes(), qy = r.q.y.lanes(), qz = r.q.z.lanes(), d = r.d.lanes();
            for (std::size_t k = 0; k < count; ++k) {
                if ((fails >> k) & 1u) return false;
                detail::keep_point(points[first + k], Vector3(qx[k], qy[k], qz[k]), d[k], anchor, pos12,
                                   manifold.normal1);
            }
        }
        return true;
    }
#endif
    const LanePose<float> pose = to_lanes(pos12);
    const LaneVector3<float> normal1 = to_lanes(manifold.normal1);
    for (; first < num_points; ++first) {
        Point& point = points[first];
        const detail::PointReuse<float> r =
            detail::test_point_reuse(pose, normal1, to_lanes(point.point1), to_lanes(point.point2), point.dist);
        if (r.fails) return false;
        detail::keep_point(point, from_lanes(r.q), r.d, anchor, pos12, manifold.normal1);
    }
    return true;
}

// With a negative reference depth, removes every point deeper than five
// times the reference (and every point whose separation is not a number);
// the kept points keep their order.
template <class Manifold>
void prune_deep_points(Manifold& manifold, Real reference_depth) {
    // NaN is not a depth to keep points against: only the separated ones stay.
    if (reference_depth >= 0) return;
    const Real limit = reference_depth * 5;
    std::erase_if(manifold.points,
                  [limit](const typename Manifold::Point& p) { return !(p.dist >= 0 || p.dist >= limit); });
}

// Each fresh point takes the solver data of the last old point with the same
// pair of features, so the solver warm-starts the contacts it already knew.
template <class Point>
void carry_over_solver_data(std::vector<Point>& fresh, const std::vector<Point>& old) {
    for (Point& point : fresh) {
        // The last match wins, so search from the end.
        for (auto it = old.rbegin(); it != old.rend(); ++it) {
            if (it->feature1 == point.feature1 && it->feature2 == point.feature2) {
                point.data = it->data;
                break;
            }
        }
    }
}

// Installs `fresh` as the manifold's points after carrying the solver data
// over from the points it replaces; `fresh` is left empty with the old list's
// storage, ready for the next regeneration.
template <class Manifold>
void replace_points(Manifold& manifold, std::vector<typename Manifold::Point>& fresh) {
    carry_over_solver_data(fresh, manifold.points);
    std::swap(manifold.points, fresh);
    fresh.clear();
}

// A list for building a manifold's new points in while the old ones are still
// read: one per thread and point type, empty on return, so regenerations in
// steady state allocate nothing.
template <class Point>
std::vector<Point>& regeneration_scratch() {
    thread_local std::vector<Point> scratch;
    scratch.clear();
    return scratch;
}

}  // namespace corvane::geometry

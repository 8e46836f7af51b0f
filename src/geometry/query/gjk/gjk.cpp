#include "geometry/query/gjk/gjk.hpp"

#include "math/approx.hpp"
#include "math/vector_ops.hpp"
#include "platform/failure.hpp"

#include <cmath>

namespace corvane::geometry {
namespace {

void check_finite_bound(Real bound) {
    if (!std::isfinite(bound)) fail("assertion failed: min_bound.is_finite()");
}

// The magnitude of the coordinates a configuration-space point was computed
// from, which bounds its rounding error.
Real coordinate_scale(const MinkowskiPoint& w) {
    return larger_of(w.support1.cwiseAbs().maxCoeff(), w.support2.cwiseAbs().maxCoeff());
}

// The origin is reached when the projection is this close (or NaN).
bool reached_origin(const Vector3& proj) { return !(norm_squared(proj) > kGjkToleranceSquared); }

struct SearchDirection {
    Vector3 dir;  // unit, from the simplex toward the origin
    Real dist;    // the simplex's distance from the origin along it
};

// Where the origin projects inside a face, the face's normal from its edges
// rather than -proj: the projected point carries the rounding of coordinates
// that may lie metres from the origin, which tilts a short -proj by 1e-5 rad
// and more. Along such a tilted direction the support of a curved shape lies
// below the face by far more than the face's true gap, and the loop would
// stop tens of micrometres short of the distance.
SearchDirection search_direction(const VoronoiSimplex3& simplex, const Vector3& proj) {
    if (simplex.dim == 2) {
        // Edges from the corner opposite the longest edge: the cross product
        // of the two shorter edges rounds least.
        const Vector3& p0 = simplex.vertices[0].point;
        const Vector3& p1 = simplex.vertices[1].point;
        const Vector3& p2 = simplex.vertices[2].point;
        const Real l01 = norm_squared(p1 - p0), l12 = norm_squared(p2 - p1), l20 = norm_squared(p0 - p2);
        const std::size_t corner = l12 >= l01 && l12 >= l20 ? 0 : l20 >= l01 ? 1 : 2;
        const Vector3& a = simplex.vertices[corner].point;
        const Vector3 n = cross(simplex.vertices[(corner + 1) % 3].point - a, simplex.vertices[(corner + 2) % 3].point - a);
        const Real n_len = norm(n);
        if (n_len > 0 && std::isfinite(n_len)) {
            // Turned from the face toward the origin, against proj.
            const Vector3 unit = dot(n, proj) > 0 ? Vector3(-n / n_len) : Vector3(n / n_len);
            const Real dist = -dot(unit, a);
            if (dist > 0 && std::isfinite(dist)) return {unit, dist};
        }
    }
    const Real proj_len = norm(proj);
    return {-proj / proj_len, proj_len};
}

// March a ray from `origin` along `dir` into the configuration-space set
// whose support points `support(d)` gives; the simplex's points are kept
// relative to the current ray point. Answers the hit time in units of |dir|
// and the normal there.
template <class Support>
std::optional<std::pair<Real, Vector3>> march(const Vector3& origin, const Vector3& dir, Real max_time,
                                              VoronoiSimplex3& simplex, const Support& support) {
    const Real dir_sq = norm_squared(dir);
    if (dir_sq == 0) return std::nullopt;
    const Real dir_len = std::sqrt(dir_sq);
    if (approx_eq(dir_len, Real(0))) return std::nullopt;
    const Vector3 u = dir / dir_len;

    MinkowskiPoint first = support(-u);
    first.point -= origin;
    simplex.reset(first);
    Vector3 proj = simplex.reduce_towards_origin();

    Real time_sum = 0;
    Vector3 curr = origin;
    Vector3 normal = -u;
    Real old_bound = kMaxReal;
    const auto hit = [&]() { return std::optional{std::pair{time_sum / dir_len, normal}}; };

    for (int iter = 0; iter < kGjkMaxIterations; ++iter) {
        if (reached_origin(proj)) return hit();
        Real dist = norm(proj);
        const Vector3 search = -proj / dist;

        MinkowskiPoint w;
        if (dist >= old_bound) {
            // No progress: stay on the current simplex point.
            if (time_sum > 0) return hit();
            w = {proj + curr, proj + curr, Vector3::Zero()};
        } else {
            w = support(search);
        }

        const Real vd = dot(search, u);
        const Real r = approx_eq(vd, Real(0)) ? Real(-1) : dot(search, w.point - curr) / vd;
        if (approx_eq(vd, Real(0)) || !(r >= 0)) {
            if (vd > kGjkTolerance || dist >= old_bound) return std::nullopt;
        } else if (vd < 0 && r > 0) {
            // The ray advances to the supporting plane.
            normal = search;
            time_sum += r;
            if (time_sum / dir_len > max_time) return std::nullopt;
            for (std::size_t i = 0; i <= simplex.dim; ++i) simplex.vertices[i].point -= u * r;
            curr += u * r;
            dist = kMaxReal;
        } else if (dist >= old_bound) {
            return std::nullopt;
        }

        const Real m = dot(search, w.point - curr);
        check_finite_bound(m);
        if (kGjkRelativeTolerance * dist >= dist + m) return std::nullopt;

        simplex.add_point({w.point - curr, w.support1, w.support2});
        proj = simplex.reduce_towards_origin();
        if (simplex.dim == 3) {
            if (m <= -kGjkTolerance) return std::nullopt;
            return hit();
        }
        old_bound = dist;
    }
    return std::nullopt;
}

template <class Support>
std::optional<DirectionalDistance> directional_distance(const Vector3& dir, VoronoiSimplex3& simplex,
                                                        const Support& support) {
    const auto found = march(Vector3::Zero(), dir, kMaxReal, simplex, support);
    if (!found) return std::nullopt;
    DirectionalDistance out{found->first, found->second, Vector3::Zero(), Vector3::Zero()};
    if (out.time != 0) {
        std::tie(out.witness1, out.witness2) = gjk_witness_points(simplex, simplex.dim == 3);
    }
    return out;
}

}  // namespace

std::pair<Vector3, Vector3> gjk_witness_points(const VoronoiSimplex3& simplex, bool previous) {
    const std::size_t last = previous ? simplex.previous_dim : simplex.dim;
    const auto& weights = previous ? simplex.previous_coords : simplex.coords;
    Vector3 p1 = Vector3::Zero();
    Vector3 p2 = Vector3::Zero();
    for (std::size_t i = 0; i <= last; ++i) {
        const std::size_t slot = previous ? simplex.previous_slots[i] : i;
        const MinkowskiPoint& v = at(simplex.vertices, slot);
        const Real w = at(weights, i);
        p1 += v.support1 * w;
        p2 += v.support2 * w;
    }
    return {p1, p2};
}

GjkOutcome gjk_closest_points(const Pose& pos12, const SupportMap& shape1, const SupportMap& shape2, Real max_dist,
                              bool exact_dist, VoronoiSimplex3& simplex) {
    Vector3 proj = simplex.reduce_towards_origin();
    if (!(norm_squared(proj) > 0)) return GjkOutcome::overlapping();

    // Answer for a loop that cannot get closer: the closest points of the
    // given simplex when exact distances are wanted.
    const auto settle = [&](bool previous, const Vector3& n) {
        if (!exact_dist) return GjkOutcome::within_margin(n);
        const auto [p1, p2] = gjk_witness_points(simplex, previous);
        return GjkOutcome::closest_points_found(p1, p2, n);
    };

    // Against a curved shape the distance can stay flat in f32 for an
    // iteration or two while the simplex still turns toward the closest
    // features, so a stall only ends the loop when it lasts; the answer is
    // then the simplex from before the stall, the closest one seen.
    int stalled = 0;
    GjkOutcome before_stall;
    const auto finish = [&](bool previous, const Vector3& n) {
        return stalled > 0 ? before_stall : settle(previous, n);
    };

    Vector3 old_dir = -proj / norm(proj);
    Real max_bound = kMaxReal;
    for (int iter = 0; iter < kGjkMaxIterations; ++iter) {
        if (reached_origin(proj)) return GjkOutcome::overlapping();
        const auto [dir, dist] = search_direction(simplex, proj);
        if (dist >= max_bound) {
            if (stalled == 0) before_stall = settle(true, old_dir);
            // An endless shape's distance can stall at infinity, where the
            // next support would be infinite too.
            if (++stalled > kGjkStallIterations || !std::isfinite(dist)) return before_stall;
        } else {
            stalled = 0;
        }

        const MinkowskiPoint w = minkowski_point_from_shapes(pos12, shape1, shape2, dir);
        const Real along = dot(dir, w.point);
        const Real min_bound = -along;
        check_finite_bound(min_bound);

        if (min_bound > max_dist) return GjkOutcome::separated(dir);
        if (!exact_dist && max_dist >= dist && min_bound > 0) return GjkOutcome::within_margin(old_dir);
        if (kGjkDistanceRelativeTolerance * dist >= dist + along) return finish(false, dir);
        // A support point the simplex already has brings it no nearer: the
        // simplex is the closest. Its gap to the bound above is rounding of
        // coordinates that may lie tens of metres out, which the tests above
        // and the one on adding a point measure against millimetres; added
        // again, it made a flat tetrahedron that seemed to hold the origin,
        // and a capsule 5 mm from a 60 m triangle read as overlapping it.
        if (simplex.holds(w)) return finish(false, dir);
        if (!simplex.add_point_at_scale(w, coordinate_scale(w))) return finish(false, dir);

        proj = simplex.reduce_towards_origin();
        if (simplex.dim == 3) {
            // The origin is inside the tetrahedron: an overlap unless the
            // new point showed a positive lower bound on the distance. Then
            // the tetrahedron is a flat one that rounding closed around the
            // origin, and the nearest point lies on a face through the new
            // point: the old face and the new point lie on the far side of
            // a plane through the origin.
            if (!(along <= -kGjkTolerance)) return GjkOutcome::overlapping();
            proj = simplex.reduce_on_faces_through_last_point();
        }
        if (stalled == 0) {
            max_bound = dist;
            old_dir = dir;
        }
    }
    return GjkOutcome::separated({1, 0, 0});
}

std::optional<std::pair<Real, Vector3>> gjk_ray_cast(const Pose& pos12, const SupportMap& shape, const Ray& ray,
                                                     Real max_time, VoronoiSimplex3& simplex) {
    const Vector3& target = pos12.translation;
    return march(ray.origin, ray.dir, max_time, simplex, [&](const Vector3& d) {
        return MinkowskiPoint::from_supports(shape.local_support_point(d), target);
    });
}

std::optional<DirectionalDistance> gjk_directional_distance(const Pose& pos12, const SupportMap& shape1,
                                                            const SupportMap& shape2, const Vector3& dir,
                                                            VoronoiSimplex3& simplex) {
    return directional_distance(dir, simplex, [&](const Vector3& d) {
        return minkowski_point_from_shapes(pos12, shape1, shape2, d);
    });
}

std::optional<DirectionalDistance> gjk_directional_distance_dilated(const Pose& pos12, const DilatedSupportMap& shape1,
                                                                    const SupportMap& shape2, const Vector3& dir,
                                                                    VoronoiSimplex3& simplex) {
    return directional_distance(dir, simplex, [&](const Vector3& d) {
        const Vector3 unit = d / norm(d);
        return MinkowskiPoint::from_supports(shape1.local_support_point_unit(unit), shape2.support_point(pos12, -d));
    });
}

Vector3 dilated_support_point(const DilatedSupportMap& shape, const Pose& pose, const Vector3& dir) {
    const Vector3 local = pose.inverse_transform_vector(dir);
    return pose.transform_point(shape.local_support_point_unit(local / norm(local)));
}

}  // namespace corvane::geometry

#include "geometry/query/nonlinear/nonlinear_shape_cast.hpp"

#include "math/vector_ops.hpp"

#include <cmath>

namespace corvane::geometry {

namespace {

// Within this of the start, a first answer counts as lying at the start.
constexpr Real kStartTimeTolerance = 1e-5f;
// Halvings of one bisection. One that converges needs about
// log2(interval / tolerance) of them, under 160 for any two finite times. Far
// from time 0 the spacing of f32 times exceeds the tolerance (from 16 on), the
// range stops shrinking between two neighbouring times and only this cap ends
// the search, at the last time known to be apart.
constexpr int kMaxBisections = 256;
// Checks of one start phase. Between two checks the shapes turn by up to pi
// or move by up to the thickness against each other, so only a motion of
// thousands of turns or thicknesses within the interval needs this many; it
// ends the walk of one too fast to follow.
constexpr int kMaxStartPhaseChecks = 1 << 12;

struct TimeRange {
    Real low;
    Real current;
    Real high;
};

struct Bisection {
    TimeRange range;
    int evaluations;
};

// Halves the range around the time at which `separation(t, u)` (u: the fixed
// world direction w in shape 1's frame at t) falls to within the tolerance
// of 0, starting from the separation x at the range's current time.
template <class Separation>
Bisection bisect(const MotionPath& path1, const Vector3& normal1, Real x, TimeRange range, Separation&& separation) {
    const Vector3 w = path1.pose_at(range.current).transform_vector(normal1);
    int evaluations = 0;
    for (int halvings = 0;; ++halvings) {
        if (x < 0) {
            range.high = range.current;
        } else if (x > kGjkTolerance) {
            range.low = range.current;
        } else {
            break;
        }
        if (halvings == kMaxBisections) {
            range.current = range.low;
            break;
        }
        range.current = (range.low + range.high) * Real(0.5);
        if (range.high - range.low < kGjkTolerance) {
            range.current = range.high;
            break;
        }
        x = separation(range.current, w);
        ++evaluations;
    }
    return {range, evaluations};
}

struct PosesAt {
    Pose pos1;
    Pose pos2;
    Pose pos12;
};

// The two motions, each posed at many times.
struct Paths {
    MotionPath path1;
    MotionPath path2;
};

PosesAt poses_at(const Paths& paths, Real t) {
    const Pose pos1 = paths.path1.pose_at(t);
    const Pose pos2 = paths.path2.pose_at(t);
    return {pos1, pos2, pos1.inv_mul(pos2)};
}

// The gap between the shapes' extents along u (shape 1's frame).
Real support_separation(const Pose& pos12, const SupportMap& shape1, const SupportMap& shape2, const Vector3& u) {
    return dot(shape2.support_point_unit(pos12, -u) - shape1.local_support_point_unit(u), u);
}

Bisection bisect_support_separation(const Paths& paths, const SupportMap& shape1, const SupportMap& shape2,
                                    const Vector3& normal1, Real x, TimeRange range) {
    return bisect(paths.path1, normal1, x, range, [&](Real t, const Vector3& w) {
        const PosesAt p = poses_at(paths, t);
        return support_separation(p.pos12, shape1, shape2, p.pos1.inverse_transform_vector(w));
    });
}

Bisection bisect_contact_separation(const Paths& paths, const Vector3& normal1, const Vector3& point1,
                                    const Vector3& point2, Real x, TimeRange range) {
    return bisect(paths.path1, normal1, x, range, [&](Real t, const Vector3& w) {
        const PosesAt p = poses_at(paths, t);
        return dot(p.pos12.transform_point(point2) - point1, p.pos1.inverse_transform_vector(w));
    });
}

// The smaller of a and b, keeping a when either is NaN.
Real min_keeping_first(Real a, Real b) { return b < a ? b : a; }

Real inverse_or_zero(Real length) { return length == 0 ? Real(0) : Real(1) / length; }

// A cast whose first answer lies at the start: steps through the interval and
// reports an impact only where the contact's normal velocity would carry the
// shapes through the thickness before the end.
std::optional<ShapeCastResult> start_phase(const QueryDispatcher& dispatcher, const ShapeMotion& motion1,
                                           SupportMapShape shape1, const ShapeMotion& motion2, SupportMapShape shape2,
                                           const Paths& paths, Real start_time, Real end_time,
                                           const CcdThickness& thickness) {
    if (end_time <= start_time) return std::nullopt;
    const Vector3 dv = motion2.linear_velocity - motion1.linear_velocity;
    const Vector3 dw = motion2.angular_velocity - motion1.angular_velocity;
    const Real inv_angular = inverse_or_zero(norm(dw));
    const Real inv_linear = inverse_or_zero(norm(dv));
    // Between two checks the relative turn stays within pi minus the angular
    // thickness and the relative shift within the linear thickness.
    Real step = min_keeping_first((kPi - thickness.angular_thickness) * inv_angular,
                                  thickness.linear_thickness * inv_linear);
    step = min_keeping_first(step, (end_time - start_time) / Real(10));
    if (step == 0) step = end_time;
    // A NaN or infinite thickness, velocity or time, or an end at or before
    // time 0 standing in for the step, leaves no step that walks the interval.
    if (!(step > 0 && step <= kMaxReal)) return std::nullopt;

    Real tau = start_time;
    for (int checks = 1;; ++checks) {
        const PosesAt p = poses_at(paths, tau);
        QueryResult<std::optional<Contact>> answer = dispatcher.contact(p.pos12, shape1.shape, shape2.shape, kMaxReal);
        if (answer.is_unsupported() || !answer.value()) return std::nullopt;
        const Contact c = *std::move(answer).value();

        // Velocities of the contact points, each about its shape's centre of rotation.
        const Vector3 v1 = motion1.linear_velocity +
                           cross(motion1.angular_velocity, p.pos1.transform_vector(c.point1 - motion1.local_center));
        const Vector3 v2 = motion2.linear_velocity +
                           cross(motion2.angular_velocity, p.pos2.transform_vector(c.point2 - motion2.local_center));
        const Real normal_velocity = dot(v2 - v1, p.pos1.transform_vector(c.normal1));
        const Real gap = c.dist > 0 ? thickness.linear_thickness + c.dist : thickness.linear_thickness;
        if ((end_time - tau) * -normal_velocity > gap) {
            const Bisection b =
                c.dist > 0 ? bisect_support_separation(paths, shape1.support_map, shape2.support_map, c.normal1,
                                                       c.dist, {tau, tau, end_time})
                           : bisect_contact_separation(paths, c.normal1, c.point1, c.point2, c.dist,
                                                       {start_time, tau, tau});
            return ShapeCastResult{b.range.current, c.point1, c.point2, c.normal1, c.normal2,
                                   ShapeCastOutcome::Converged};
        }
        if (inv_angular == 0) return std::nullopt;
        // Far from time 0 a step can be too small to move tau at all.
        const Real next = tau + step;
        if (!(next > tau) || checks == kMaxStartPhaseChecks) return std::nullopt;
        tau = next;
        if (!(tau < end_time)) return std::nullopt;
    }
}

}  // namespace

std::optional<ShapeCastResult> conservative_advancement(const QueryDispatcher& dispatcher, const ShapeMotion& motion1,
                                                        SupportMapShape shape1, const ShapeMotion& motion2,
                                                        SupportMapShape shape2, Real start_time, Real end_time,
                                                        const std::optional<CcdThickness>& thickness) {
    ShapeCastResult result{start_time,          Vector3::Zero(), Vector3::Zero(), Vector3::UnitX(),
                           Vector3::UnitX(),    ShapeCastOutcome::Converged};
    const Paths paths{MotionPath(motion1), MotionPath(motion2)};
    Real t = start_time;
    Real previous_low = start_time;
    for (;;) {
        const Pose pos12 = poses_at(paths, t).pos12;
        QueryResult<ClosestPoints> answer = dispatcher.closest_points(pos12, shape1.shape, shape2.shape, kMaxReal);
        if (answer.is_unsupported()) return std::nullopt;
        const ClosestPoints cp = std::move(answer).value();
        if (cp.kind == ClosestPoints::Kind::Intersecting) {
            result.status = t == start_time ? ShapeCastOutcome::Penetrating : ShapeCastOutcome::Failed;
            break;
        }
        if (cp.kind == ClosestPoints::Kind::Disjoint) {
            // Impossible with an unbounded margin ("Closest points not found
            // despite setting the max distance to infinity."); no logger is
            // installed, so the record is not written.
            result.status = ShapeCastOutcome::Failed;
            break;
        }
        const Vector3 d = pos12.transform_point(cp.point2) - cp.point1;
        const Real d2 = norm_squared(d);
        if (d2 <= kEpsilonSquared) {
            result.status = ShapeCastOutcome::Failed;
            break;
        }
        const Real dist = std::sqrt(d2);
        const Vector3 n = d / dist;
        result.witness1 = cp.point1;
        result.witness2 = cp.point2;
        result.normal1 = n;
        result.normal2 = pos12.inverse_transform_vector(-n);

        const Bisection b =
            bisect_support_separation(paths, shape1.support_map, shape2.support_map, n, dist, {t, t, end_time});
        if (std::fabs(b.range.low - previous_low) < kGjkTolerance) {
            if (b.range.high == end_time) {
                const Pose pos12_end = poses_at(paths, end_time).pos12;
                if (support_separation(pos12_end, shape1.support_map, shape2.support_map, n) > 0) return std::nullopt;
            }
            result.status = ShapeCastOutcome::Converged;
            result.time_of_impact = b.range.current;
            break;
        }
        if (b.evaluations == 0) {
            result.status = ShapeCastOutcome::Converged;
            result.time_of_impact = b.range.current;
            break;
        }
        previous_low = b.range.low;
        t = b.range.current;
        result.time_of_impact = t;
    }

    if (thickness && std::fabs(result.time_of_impact - start_time) <= kStartTimeTolerance) {
        return start_phase(dispatcher, motion1, shape1, motion2, shape2, paths, start_time, end_time, *thickness);
    }
    return result;
}

std::optional<ShapeCastResult> nonlinear_shape_cast_support_map_support_map(
    const QueryDispatcher& dispatcher, const ShapeMotion& motion1, SupportMapShape shape1, const ShapeMotion& motion2,
    SupportMapShape shape2, Real start_time, Real end_time, const std::optional<CcdThickness>& thickness) {
    if (shape1.shape.local_bounding_sphere().radius >= shape2.shape.local_bounding_sphere().radius) {
        return conservative_advancement(dispatcher, motion1, shape1, motion2, shape2, start_time, end_time, thickness);
    }
    const std::optional<ShapeCastResult> hit =
        conservative_advancement(dispatcher, motion2, shape2, motion1, shape1, start_time, end_time, thickness);
    if (!hit) return std::nullopt;
    return hit->flipped();
}

}  // namespace corvane::geometry

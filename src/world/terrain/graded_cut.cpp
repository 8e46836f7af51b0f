#include "world/terrain/graded_cut.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <optional>
#include <tuple>
#include <utility>

namespace corvane::world {
namespace {

// The widest angle between two rays of the innermost fan, rad: a third of
// a turn's half keeps its triangles well away from flat.
constexpr double kWidestInnerAngle = std::numbers::pi / 3;
// A triangle of a cut counts as wound as the fan is only where the sine of
// its angle at its first corner is at least this: single precision then
// still sees its winding, and no triangle is a needle.
constexpr double kLeastSine = 1e-6;
// A ring lies inside the one outside it by half the widest angle between
// its rays times its distance from the first vertex (its triangles about
// as deep as they are wide), and, where the outline's detail makes a
// triangle of that band wound against the fan, twice, four times... that
// depth, up to this fraction of its distance.
constexpr double kDeepestRingStep = 0.5;
// The first vertex is the middle the outline is cut from where the fan
// round it turns at least this far, rad: the outline goes round it (a point
// listed inside it, or a deep inner corner).
constexpr double kMiddleTurn = 1.5 * std::numbers::pi;
// A measured top whose fitted plane lies within this angle of square to an
// axis (rad: a tenth of a millimetre a metre, under the fit's error for the
// noise it takes) is taken as square to it: its rings' points then share
// that coordinate to the bit, as a top given level does, which the
// contacts of a body lying on it reward.
constexpr double kAxisSnap = 1e-4;
// The wedge by an outline's edge from the apex of a measured top across
// which the rings' points lean from the edge's height to the plane, rad.
constexpr double kEdgeWedge = std::numbers::pi / 6;

using Vec3d = std::array<double, 3>;

Vec3d to_double(const Vector3& p) { return {double(p.x()), double(p.y()), double(p.z())}; }
Vec3d sub(const Vec3d& a, const Vec3d& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
double dot(const Vec3d& a, const Vec3d& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
Vec3d cross(const Vec3d& a, const Vec3d& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
Vec3d scaled(const Vec3d& a, double s) { return {a[0] * s, a[1] * s, a[2] * s}; }

struct Vec2d {
    double x = 0, y = 0;
};

double cross2(const Vec2d& a, const Vec2d& b) { return a.x * b.y - a.y * b.x; }
Vec2d sub2(const Vec2d& a, const Vec2d& b) { return {a.x - b.x, a.y - b.y}; }
double length2(const Vec2d& a) { return std::hypot(a.x, a.y); }

// The polygon's plane: the points in its axes, the middle the cut is made
// from at the origin, the outline turning positively round it.
struct PlaneFrame {
    Vec3d origin, u, v;

    Vec2d project(const Vector3& p) const { return project(to_double(p)); }
    Vec2d project(const Vec3d& p) const {
        const Vec3d d = sub(p, origin);
        return {dot(d, u), dot(d, v)};
    }
};

// Axes in the plane of unit normal `normal` from `origin`: the first
// towards the vertex farthest from it, which is never it.
std::optional<PlaneFrame> frame_from(const std::vector<Vector3>& points, const Vec3d& origin, const Vec3d& normal) {
    Vec3d far{0, 0, 0};
    double farthest = 0;
    for (const Vector3& p : points) {
        Vec3d d = sub(to_double(p), origin);
        d = sub(d, scaled(normal, dot(d, normal)));
        if (const double l = dot(d, d); l > farthest) farthest = l, far = d;
    }
    if (!(farthest > 0)) return std::nullopt;
    const Vec3d u = scaled(far, 1 / std::sqrt(farthest));
    return PlaneFrame{origin, u, cross(normal, u)};
}

// Newell's normal of the polygon of `points` from `first` round: its area
// vector, whatever its shape, made unit; nullopt for none.
std::optional<Vec3d> area_normal(const std::vector<Vector3>& points, std::size_t first) {
    const std::size_t n = points.size();
    Vec3d normal{0, 0, 0};
    for (std::size_t i = first; i < n; ++i) {
        const Vec3d a = to_double(points[i]), b = to_double(points[i + 1 < n ? i + 1 : first]);
        normal[0] += (a[1] - b[1]) * (a[2] + b[2]);
        normal[1] += (a[2] - b[2]) * (a[0] + b[0]);
        normal[2] += (a[0] - b[0]) * (a[1] + b[1]);
    }
    const double area = std::sqrt(dot(normal, normal));
    if (!(area > 0) || !std::isfinite(area)) return std::nullopt;
    return scaled(normal, 1 / area);
}

// The plane, where all the polygon's vertices lie within
// kGradedCutFlatness of one, from its first vertex.
std::optional<PlaneFrame> flat_frame(const std::vector<Vector3>& points) {
    const std::size_t n = points.size();
    const std::optional<Vec3d> normal = area_normal(points, 0);
    if (!normal) return std::nullopt;
    Vec3d centre{0, 0, 0};
    for (std::size_t i = 0; i < n; ++i) {
        const Vec3d a = to_double(points[i]);
        for (int k = 0; k < 3; ++k) centre[k] += a[k] / double(n);
    }
    for (const Vector3& p : points) {
        if (!(std::abs(dot(sub(to_double(p), centre), *normal)) <= kGradedCutFlatness)) return std::nullopt;
    }
    return frame_from(points, to_double(points[0]), *normal);
}

// The plane a measured top's rim lies about: through the mean of its
// points, square to its area vector (the rim's vertices after the first,
// which may be its middle or an apex).
struct FittedPlane {
    Vec3d centre, normal;
    // The axis the normal lies along, where it is taken to (kAxisSnap);
    // else -1.
    int axis = -1;

    Vec3d onto(const Vec3d& p) const {
        if (axis < 0) return sub(p, scaled(normal, dot(sub(p, centre), normal)));
        Vec3d on = p;
        on[std::size_t(axis)] = centre[std::size_t(axis)];
        return on;
    }
};

// The rim's plane, where every vertex lies within the measuring noise
// (kMeasuredNoise, kMeasuredNoiseShare) of it, the first too; nullopt for
// a polygon off flat, or one whose first vertex stands off the plane of
// the others (an apex).
std::optional<FittedPlane> measured_plane(const std::vector<Vector3>& points) {
    const std::size_t n = points.size();
    const std::optional<Vec3d> normal = area_normal(points, 1);
    if (!normal) return std::nullopt;
    Vec3d centre{0, 0, 0};
    for (std::size_t i = 1; i < n; ++i) {
        const Vec3d a = to_double(points[i]);
        for (int k = 0; k < 3; ++k) centre[k] += a[k];
    }
    centre = scaled(centre, 1 / double(n - 1));
    double reach = 0, off = 0;
    for (std::size_t i = 1; i < n; ++i) {
        const Vec3d d = sub(to_double(points[i]), centre);
        reach = std::max(reach, dot(d, d));
        off = std::max(off, std::abs(dot(d, *normal)));
    }
    const double noise = std::min(kMeasuredNoise, kMeasuredNoiseShare * std::sqrt(reach));
    const double first_off = std::abs(dot(sub(to_double(points[0]), centre), *normal));
    if (!(off <= noise) || !(first_off <= noise)) return std::nullopt;
    FittedPlane plane{centre, *normal};
    for (int k = 0; k < 3; ++k) {
        const double across = std::hypot((*normal)[std::size_t((k + 1) % 3)], (*normal)[std::size_t((k + 2) % 3)]);
        if (across <= kAxisSnap) {
            plane.axis = k;
            plane.normal = Vec3d{0, 0, 0};
            plane.normal[std::size_t(k)] = (*normal)[std::size_t(k)] > 0 ? 1 : -1;
        }
    }
    return plane;
}

// Builds the cut ring by ring, from `apex` (the first vertex, or the middle
// point added after the given ones) along rays to the given vertices. Open:
// rays 1 to n - 1 from the first vertex, the first and last edges of the
// outline, which keep their rim vertex at every ring. Closed: rays round
// the middle to every vertex, the last followed by the first.
class GradedCut {
public:
    GradedCut(std::vector<Vector3> points, std::size_t given, std::uint32_t apex, const PlaneFrame& frame,
              const FittedPlane* measured)
        : points_(std::move(points)), given_(given), apex_(apex), closed_(apex != 0), frame_(frame) {
        if (measured) measured_ = *measured;
        flat_.reserve(points_.size());
        for (const Vector3& p : points_) flat_.push_back(frame_.project(p));
        rays_.reserve(given_);
        at_.resize(given_);
        rim_reach_.resize(given_);
        const Vec3d from = to_double(points_[apex_]);
        for (std::uint32_t r = closed_ ? 0 : 1; r < given_; ++r) {
            rays_.push_back(r), at_[r] = r;
            const Vec3d d = sub(to_double(points_[r]), from);
            rim_reach_[r] = std::sqrt(dot(d, d));
        }
        reach_ = rim_reach_;
    }

    // How far the fan turns round the apex, wound one way throughout and
    // at most once round (all the way round where closed); nullopt where it
    // does not. Records the rays' angles from the first ray.
    std::optional<double> fan_turn() {
        const std::size_t m = rays_.size();
        double total = 0;
        angle_.assign(given_, 0.0);
        for (std::size_t i = 0; i + 1 < m + (closed_ ? 1 : 0); ++i) {
            const std::uint32_t r = rays_[i], s = rays_[(i + 1) % m];
            const Vec2d a = flat_[r], b = flat_[s];
            const double c = cross2(a, b);
            if (!(c > kLeastSine * length2(a) * length2(b))) return std::nullopt;
            total += std::atan2(c, a.x * b.x + a.y * b.y);
            if (i + 1 < m) angle_[s] = total;
        }
        turn_ = total;
        if (closed_) return std::abs(total - 2 * std::numbers::pi) <= 1e-6 ? std::optional(total) : std::nullopt;
        return total <= 2 * std::numbers::pi * (1 + 1e-9) ? std::optional(total) : std::nullopt;
    }

    // Adds the next ring inside the last, on every second ray; false where
    // no ring fits (too few rays left, too wide a gap between them, or the
    // outline's detail too deep).
    bool add_ring() {
        std::vector<std::uint32_t> next;
        next.reserve(rays_.size() / 2 + 3);
        double widest = 0;
        if (closed_) {
            // Round a middle, every second ray is left out where the gap it
            // leaves is no wider than kWidestInnerAngle: a gap that is
            // wider, under a long side of the outline, keeps its rays.
            const std::size_t m = rays_.size();
            const auto gap = [&](std::size_t i) {
                return (i + 1 == m ? turn_ : angle_[rays_[i + 1]]) - angle_[rays_[i]];
            };
            for (std::size_t i = 0; i < m; ++i) {
                const double merged = i % 2 == 1 ? gap(i - 1) + gap(i) : 0.0;
                if (i % 2 == 1 && merged <= kWidestInnerAngle) {
                    widest = std::max(widest, merged);
                } else {
                    next.push_back(rays_[i]);
                }
            }
            if (next.size() == m || next.size() < 3) return false;
        } else {
            // Rays 1 and n - 1 and their neighbours stay on every ring:
            // the first and last sectors then hold slivers fanned from the
            // rim vertices 1 and n - 1, each ring's point on the neighbour
            // inside the last one's.
            if (rays_.size() < 4) return false;
            const std::size_t last = rays_.size() - 2;
            next.push_back(rays_.front());
            for (std::size_t i = 1; i <= last; i += 2) next.push_back(rays_[i]);
            if (next.back() != rays_[last]) next.push_back(rays_[last]);
            next.push_back(rays_.back());
            if (next.size() == rays_.size()) return false;
            for (std::size_t i = 0; i + 1 < next.size(); ++i) {
                widest = std::max(widest, angle_[next[i + 1]] - angle_[next[i]]);
            }
            if (widest > kWidestInnerAngle) return false;
        }
        for (double step = widest / 2; step <= kDeepestRingStep; step *= 2) {
            if (try_ring(next, 1 - step)) return true;
        }
        return false;
    }

    // The cut, or nullopt where it adds nothing to the fan from the first
    // vertex.
    std::optional<PolygonCut> finish() && {
        if (inner_.empty()) {
            if (!closed_) return std::nullopt;
            // No ring fits, but the middle still sees the outline whole.
            for (std::size_t i = 0; i < rays_.size(); ++i) {
                inner_.push_back({apex_, rays_[i], rays_[(i + 1) % rays_.size()]});
            }
        }
        PolygonCut cut;
        cut.given = given_;
        cut.triangles = std::move(bands_);
        cut.triangles.insert(cut.triangles.end(), inner_.begin(), inner_.end());
        cut.points = std::move(points_);
        cut.is_fan = false;
        return cut;
    }

private:
    bool boundary(std::uint32_t r) const { return !closed_ && (r == 1 || r + 1 == given_); }

    // A ring's point `q` on ray `r` of a measured top: on the fitted plane,
    // but near the outline's edges from the apex. The slivers between such
    // an edge and the next ray are fanned from the edge's rim vertex and
    // reach the apex; that vertex's noise would tilt them all along it (a
    // ridge from the rim to the middle). Within kEdgeWedge of an edge, the
    // point stands off the plane as the edge does at the same distance from
    // the apex, less and less across the wedge, so that the slivers lie in
    // one plane with the edge and the face leans back to the plane by a
    // fraction of a degree.
    Vec3d onto_measured(std::uint32_t r, const Vec3d& q) const {
        const Vec3d on = measured_->onto(q);
        if (closed_) return on;
        const Vec3d apex = to_double(points_[apex_]);
        const auto off = [&](const Vec3d& p) { return dot(sub(p, measured_->centre), measured_->normal); };
        const Vec3d along = sub(on, measured_->onto(apex));
        const double reach = std::sqrt(dot(along, along));
        double height = 0;
        for (const auto& [edge, angle] : {std::pair{std::uint32_t(1), angle_[r]},
                                         std::pair{std::uint32_t(given_ - 1), turn_ - angle_[r]}}) {
            const double weight = 1 - angle / kEdgeWedge;
            if (!(weight > 0)) continue;
            const double apex_off = off(apex);
            height += weight * (apex_off + (off(to_double(points_[edge])) - apex_off) * reach / rim_reach_[edge]);
        }
        return Vec3d{on[0] + measured_->normal[0] * height, on[1] + measured_->normal[1] * height,
                     on[2] + measured_->normal[2] * height};
    }

    bool wound_as_fan(const FanTriangle& t) const {
        const Vec2d a = flat_[t[0]];
        const Vec2d e1 = sub2(flat_[t[1]], a), e2 = sub2(flat_[t[2]], a);
        return cross2(e1, e2) > kLeastSine * length2(e1) * length2(e2);
    }

    // The ring's point on each ray lies `shrink` times as far from the apex
    // as the nearest of the last ring's points on it and its neighbours
    // there: a spike of the outline leaves the ring round, and the ring
    // keeps inside the last wherever the outline comes in.
    bool try_ring(const std::vector<std::uint32_t>& next, double shrink) {
        const std::size_t first_new = points_.size();
        const std::size_t m = rays_.size();
        std::vector<std::uint32_t> inner_at(at_);
        std::vector<double> inner_reach(reach_);
        // Where each ray of the ring is among the last ring's.
        std::vector<std::size_t> place;
        place.reserve(next.size());
        const Vec3d apex = to_double(points_[apex_]);
        std::size_t i = 0;
        for (const std::uint32_t r : next) {
            while (rays_[i] != r) ++i;
            place.push_back(i);
            if (boundary(r)) continue;
            const double nearest =
                std::min({reach_[rays_[(i + m - 1) % m]], reach_[r], reach_[rays_[(i + 1) % m]]});
            const Vec3d p = sub(to_double(points_[r]), apex);
            const double along = shrink * nearest / rim_reach_[r];
            inner_at[r] = std::uint32_t(points_.size());
            inner_reach[r] = shrink * nearest;
            Vec3d q{apex[0] + along * p[0], apex[1] + along * p[1], apex[2] + along * p[2]};
            if (measured_) q = onto_measured(r, q);
            points_.push_back(Vector3(Real(q[0]), Real(q[1]), Real(q[2])));
            flat_.push_back(frame_.project(points_.back()));
        }
        // Neighbouring rays of the ring, a and b, at their places among the
        // last ring's; closed, the last and the first.
        const std::size_t pairs = next.size() - (closed_ ? 0 : 1);
        const auto pair = [&](std::size_t s) {
            const std::size_t t = (s + 1) % next.size();
            return std::tuple{next[s], next[t], place[s], t == 0 ? place[t] + m : place[t]};
        };
        // The band between the rings: over each pair, the outer points from
        // a to b, fanned from a's inner point up to the middle and from b's
        // beyond it.
        std::vector<FanTriangle> band;
        bool sound = true;
        const auto add = [&](std::uint32_t i, std::uint32_t j, std::uint32_t k) {
            if (i == j || j == k || i == k) return;
            const FanTriangle t{i, j, k};
            sound = sound && wound_as_fan(t);
            band.push_back(t);
        };
        std::vector<std::uint32_t> outer;
        for (std::size_t s = 0; s < pairs && sound; ++s) {
            const auto [a, b, from, to] = pair(s);
            outer.clear();
            for (std::size_t o = from; o <= to; ++o) outer.push_back(at_[rays_[o % m]]);
            const std::size_t k = outer.size() - 1, h = (k + 1) / 2;
            for (std::size_t j = 0; j < h; ++j) add(inner_at[a], outer[j], outer[j + 1]);
            add(inner_at[a], outer[h], inner_at[b]);
            for (std::size_t j = h; j < k; ++j) add(inner_at[b], outer[j], outer[j + 1]);
        }
        std::vector<FanTriangle> inner;
        for (std::size_t s = 0; s < pairs && sound; ++s) {
            const auto [a, b, from, to] = pair(s);
            const FanTriangle t{apex_, inner_at[a], inner_at[b]};
            sound = sound && wound_as_fan(t);
            inner.push_back(t);
        }
        if (!sound) {
            points_.resize(first_new);
            flat_.resize(first_new);
            return false;
        }
        bands_.insert(bands_.end(), band.begin(), band.end());
        inner_ = std::move(inner);
        at_ = std::move(inner_at);
        reach_ = std::move(inner_reach);
        rays_ = next;
        return true;
    }

    std::vector<Vector3> points_;
    std::size_t given_;
    std::uint32_t apex_;
    bool closed_;
    PlaneFrame frame_;
    std::optional<FittedPlane> measured_;
    std::vector<Vec2d> flat_;
    std::vector<double> angle_;
    double turn_ = 0;
    // The last ring's rays, and each ray's point on it (its rim vertex
    // before the first ring, and always on the boundary rays).
    std::vector<std::uint32_t> rays_;
    std::vector<std::uint32_t> at_;
    // How far from the apex each ray's rim vertex lies, and its point on
    // the last ring.
    std::vector<double> rim_reach_;
    std::vector<double> reach_;
    std::vector<FanTriangle> bands_;
    // The fan from the apex over the last ring.
    std::vector<FanTriangle> inner_;
};

std::optional<PolygonCut> rings_of(GradedCut cut) {
    while (cut.add_ring()) {
    }
    return std::move(cut).finish();
}

// The cut from a middle point added inside the outline where one sees it
// whole: its centre of area, else the mean of its vertices.
std::optional<PolygonCut> cut_from_middle(const std::vector<Vector3>& points, const PlaneFrame& frame,
                                          const FittedPlane* measured) {
    const std::size_t n = points.size();
    std::vector<Vec2d> flat;
    flat.reserve(n);
    for (const Vector3& p : points) flat.push_back(frame.project(p));
    double area = 0;
    Vec2d centroid, mean;
    for (std::size_t i = 0; i < n; ++i) {
        const Vec2d a = flat[i], b = flat[(i + 1) % n];
        const double c = cross2(a, b);
        area += c;
        centroid = {centroid.x + c * (a.x + b.x), centroid.y + c * (a.y + b.y)};
        mean = {mean.x + a.x / double(n), mean.y + a.y / double(n)};
    }
    if (!(area > 0)) return std::nullopt;
    centroid = {centroid.x / (3 * area), centroid.y / (3 * area)};
    for (const Vec2d& middle : {centroid, mean}) {
        Vec3d at{frame.origin[0] + middle.x * frame.u[0] + middle.y * frame.v[0],
                 frame.origin[1] + middle.x * frame.u[1] + middle.y * frame.v[1],
                 frame.origin[2] + middle.x * frame.u[2] + middle.y * frame.v[2]};
        if (measured) at = measured->onto(at);
        std::vector<Vector3> with_middle(points);
        with_middle.push_back(Vector3(Real(at[0]), Real(at[1]), Real(at[2])));
        PlaneFrame from_middle = frame;
        from_middle.origin = to_double(with_middle.back());
        GradedCut cut(std::move(with_middle), n, std::uint32_t(n), from_middle, measured);
        if (cut.fan_turn()) return rings_of(std::move(cut));
    }
    return std::nullopt;
}

}  // namespace

PolygonCut polygon_fan(std::vector<Vector3> points) {
    PolygonCut cut;
    cut.triangles = fan_triangles(points.size());
    cut.given = points.size();
    cut.points = std::move(points);
    return cut;
}

PolygonCut cut_polygon(std::vector<Vector3> points) {
    const std::size_t n = points.size();
    if (n < kGradedCutFromVertices || n >= std::size_t(0xFFFFFFFFu) / 4) return polygon_fan(std::move(points));
    std::optional<PlaneFrame> frame = flat_frame(points);
    std::optional<FittedPlane> plane;
    if (!frame) {
        plane = measured_plane(points);
        if (plane) frame = frame_from(points, to_double(points[0]), plane->normal);
        if (!frame) return polygon_fan(std::move(points));
    }
    const FittedPlane* measured = plane ? &*plane : nullptr;
    // Cut from the first vertex where the outline goes round it; from a
    // middle point where the first is on the rim, or from the first where
    // no middle sees the outline whole.
    // Cut from the first vertex, a measured top's plane passes through it:
    // the middle stays where given, and the faces round it in the plane.
    std::optional<FittedPlane> through_first = plane;
    if (through_first) through_first->centre = to_double(points[0]);
    GradedCut from_first(points, n, 0, *frame, through_first ? &*through_first : nullptr);
    const std::optional<double> turn = from_first.fan_turn();
    if (!turn || *turn < kMiddleTurn) {
        if (std::optional<PolygonCut> cut = cut_from_middle(points, *frame, measured)) return std::move(*cut);
    }
    if (turn) {
        if (std::optional<PolygonCut> cut = rings_of(std::move(from_first))) return std::move(*cut);
    }
    return polygon_fan(std::move(points));
}

}  // namespace corvane::world

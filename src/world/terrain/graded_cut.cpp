#include "world/terrain/graded_cut.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <optional>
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

// The polygon's plane, where all its vertices lie within
// kGradedCutFlatness of one: the points in its axes, the first at the
// origin, the outline turning positively round it.
struct PlaneFrame {
    Vec3d origin, u, v;

    Vec2d project(const Vector3& p) const {
        const Vec3d d = sub(to_double(p), origin);
        return {dot(d, u), dot(d, v)};
    }
};

std::optional<PlaneFrame> flat_frame(const std::vector<Vector3>& points) {
    const std::size_t n = points.size();
    // Newell's normal: the polygon's area vector, whatever its shape.
    Vec3d normal{0, 0, 0}, centre{0, 0, 0};
    for (std::size_t i = 0; i < n; ++i) {
        const Vec3d a = to_double(points[i]), b = to_double(points[(i + 1) % n]);
        normal[0] += (a[1] - b[1]) * (a[2] + b[2]);
        normal[1] += (a[2] - b[2]) * (a[0] + b[0]);
        normal[2] += (a[0] - b[0]) * (a[1] + b[1]);
        for (int k = 0; k < 3; ++k) centre[k] += a[k] / double(n);
    }
    const double area = std::sqrt(dot(normal, normal));
    if (!(area > 0) || !std::isfinite(area)) return std::nullopt;
    normal = scaled(normal, 1 / area);
    for (const Vector3& p : points) {
        if (!(std::abs(dot(sub(to_double(p), centre), normal)) <= kGradedCutFlatness)) return std::nullopt;
    }
    const Vec3d origin = to_double(points[0]);
    // The first axis towards the vertex farthest from the first, which is
    // never the first.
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

// Builds the cut ring by ring. Ray r (1 <= r < n) runs from vertex 0 to
// vertex r; rays 1 and n - 1 are edges of the outline and keep their rim
// vertex at every ring.
class GradedCut {
public:
    GradedCut(std::vector<Vector3> points, const PlaneFrame& frame)
        : points_(std::move(points)), given_(points_.size()), frame_(frame) {
        const std::size_t n = points_.size();
        flat_.reserve(n);
        for (const Vector3& p : points_) flat_.push_back(frame_.project(p));
        rays_.reserve(n - 1);
        at_.resize(n);
        rim_reach_.resize(n);
        for (std::uint32_t r = 1; r < n; ++r) {
            rays_.push_back(r), at_[r] = r;
            const Vec3d d = sub(to_double(points_[r]), to_double(points_[0]));
            rim_reach_[r] = std::sqrt(dot(d, d));
        }
        reach_ = rim_reach_;
    }

    // The fan is wound one way throughout and turns at most once round
    // vertex 0; its rays' angles from ray 1.
    bool fan_is_sound() {
        const std::size_t n = points_.size();
        double total = 0;
        angle_.assign(n, 0.0);
        for (std::size_t r = 1; r + 1 < n; ++r) {
            const Vec2d a = flat_[r], b = flat_[r + 1];
            const double c = cross2(a, b);
            if (!(c > kLeastSine * length2(a) * length2(b))) return false;
            total += std::atan2(c, a.x * b.x + a.y * b.y);
            angle_[r + 1] = total;
        }
        return total <= 2 * std::numbers::pi * (1 + 1e-9);
    }

    // Adds the next ring inside the last, on every second ray; false where
    // no ring fits (too few rays left, too wide a gap between them, or the
    // outline's detail too deep).
    bool add_ring() {
        // Rays 1 and n - 1 and their neighbours stay on every ring: the
        // first and last sectors then hold slivers fanned from the rim
        // vertices 1 and n - 1, each ring's point on the neighbour inside
        // the last one's.
        if (rays_.size() < 4) return false;
        const std::size_t last = rays_.size() - 2;
        std::vector<std::uint32_t> next{rays_.front()};
        next.reserve(rays_.size() / 2 + 3);
        for (std::size_t i = 1; i <= last; i += 2) next.push_back(rays_[i]);
        if (next.back() != rays_[last]) next.push_back(rays_[last]);
        next.push_back(rays_.back());
        if (next.size() == rays_.size()) return false;
        double widest = 0;
        for (std::size_t i = 0; i + 1 < next.size(); ++i) widest = std::max(widest, angle_[next[i + 1]] - angle_[next[i]]);
        if (widest > kWidestInnerAngle) return false;
        for (double step = widest / 2; step <= kDeepestRingStep; step *= 2) {
            if (try_ring(next, 1 - step)) return true;
        }
        return false;
    }

    PolygonCut finish() && {
        PolygonCut cut;
        cut.given = given_;
        cut.triangles = std::move(bands_);
        cut.triangles.insert(cut.triangles.end(), inner_.begin(), inner_.end());
        cut.points = std::move(points_);
        cut.is_fan = false;
        return cut;
    }

    bool has_ring() const { return !inner_.empty(); }

private:
    bool boundary(std::uint32_t r) const { return r == 1 || r + 1 == given_; }

    bool wound_as_fan(const FanTriangle& t) const {
        const Vec2d a = flat_[t[0]];
        const Vec2d e1 = sub2(flat_[t[1]], a), e2 = sub2(flat_[t[2]], a);
        return cross2(e1, e2) > kLeastSine * length2(e1) * length2(e2);
    }

    // The ring's point on each ray lies `shrink` times as far from vertex 0
    // as the nearest of the last ring's points on it and its neighbours
    // there: a spike of the outline leaves the ring round, and the ring
    // keeps inside the last wherever the outline comes in.
    bool try_ring(const std::vector<std::uint32_t>& next, double shrink) {
        const std::size_t first_new = points_.size();
        std::vector<std::uint32_t> inner_at(at_);
        std::vector<double> inner_reach(reach_);
        const Vec3d apex = to_double(points_[0]);
        std::size_t i = 0;
        for (const std::uint32_t r : next) {
            while (rays_[i] != r) ++i;
            if (boundary(r)) continue;
            const double nearest = std::min({reach_[rays_[i - 1]], reach_[r], reach_[rays_[i + 1]]});
            const Vec3d p = sub(to_double(points_[r]), apex);
            const double along = shrink * nearest / rim_reach_[r];
            inner_at[r] = std::uint32_t(points_.size());
            inner_reach[r] = shrink * nearest;
            points_.push_back(Vector3(Real(apex[0] + along * p[0]), Real(apex[1] + along * p[1]),
                                      Real(apex[2] + along * p[2])));
            flat_.push_back(frame_.project(points_.back()));
        }
        // The band between the rings: over each pair of neighbouring inner
        // rays a, b, the outer points from a to b, fanned from a's inner
        // point up to the middle and from b's beyond it.
        std::vector<FanTriangle> band;
        std::size_t o = 0;
        bool sound = true;
        const auto add = [&](std::uint32_t i, std::uint32_t j, std::uint32_t k) {
            if (i == j || j == k || i == k) return;
            const FanTriangle t{i, j, k};
            sound = sound && wound_as_fan(t);
            band.push_back(t);
        };
        for (std::size_t s = 0; s + 1 < next.size() && sound; ++s) {
            const std::uint32_t a = next[s], b = next[s + 1];
            std::vector<std::uint32_t> outer;
            while (rays_[o] != a) ++o;
            for (std::size_t m = o; rays_[m] != b; ++m) outer.push_back(at_[rays_[m]]);
            outer.push_back(at_[b]);
            const std::size_t k = outer.size() - 1, h = (k + 1) / 2;
            for (std::size_t i = 0; i < h; ++i) add(inner_at[a], outer[i], outer[i + 1]);
            add(inner_at[a], outer[h], inner_at[b]);
            for (std::size_t i = h; i < k; ++i) add(inner_at[b], outer[i], outer[i + 1]);
        }
        std::vector<FanTriangle> inner;
        for (std::size_t s = 0; s + 1 < next.size() && sound; ++s) {
            const FanTriangle t{0, inner_at[next[s]], inner_at[next[s + 1]]};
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
    PlaneFrame frame_;
    std::vector<Vec2d> flat_;
    std::vector<double> angle_;
    // The last ring's rays, and each ray's point on it (its rim vertex
    // before the first ring, and always on rays 1 and n - 1).
    std::vector<std::uint32_t> rays_;
    std::vector<std::uint32_t> at_;
    // How far from vertex 0 each ray's rim vertex lies, and its point on
    // the last ring.
    std::vector<double> rim_reach_;
    std::vector<double> reach_;
    std::vector<FanTriangle> bands_;
    // The fan from vertex 0 over the last ring.
    std::vector<FanTriangle> inner_;
};

}  // namespace

PolygonCut polygon_fan(std::vector<Vector3> points) {
    PolygonCut cut;
    cut.triangles = fan_triangles(points.size());
    cut.given = points.size();
    cut.points = std::move(points);
    return cut;
}

PolygonCut cut_polygon(std::vector<Vector3> points) {
    const auto fan = [&] { return polygon_fan(std::move(points)); };
    if (points.size() < kGradedCutFromVertices) return fan();
    const std::optional<PlaneFrame> frame = flat_frame(points);
    if (!frame) return fan();
    GradedCut cut(points, *frame);
    if (!cut.fan_is_sound()) return fan();
    while (cut.add_ring()) {
    }
    if (!cut.has_ring()) return fan();
    return std::move(cut).finish();
}

}  // namespace corvane::world

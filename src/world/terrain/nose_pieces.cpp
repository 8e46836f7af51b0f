// A run cut into pieces from its start on: each piece as long as it stays
// straight, its end found by doubling the reach, then halving back, and each
// try's best-fitting line found from running sums over the run, so that a
// run of n edges costs about n log n.
#include "world/terrain/nose_pieces.hpp"

#include "math/vector_ops.hpp"
#include "world/terrain/noses.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <optional>

namespace corvane::world {
namespace {

// m: points this close to the line between a piece's ends lie on it but for
// rounding.
constexpr double kOnTheLine = 1e-5;
// Turns of the search for the direction in which a piece's points spread
// most: the spread along a piece is its length squared over 12, across it
// the noise's, so a few turns settle it; those past that change nothing.
constexpr int kDirectionTurns = 24;

using Vec = std::array<double, 3>;

Vec operator-(const Vec& a, const Vec& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
Vec operator+(const Vec& a, const Vec& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
Vec operator*(const Vec& a, double k) { return {a[0] * k, a[1] * k, a[2] * k}; }
double dot(const Vec& a, const Vec& b) { return (a[0] * b[0] + a[1] * b[1]) + a[2] * b[2]; }
double length(const Vec& a) { return std::sqrt(dot(a, a)); }

// Its distance from the line through the origin along the unit `along`.
double off_line(const Vec& v, const Vec& along) { return length(v - along * dot(v, along)); }

// The run's points relative to its first, with running sums over them, so
// that the mean and the spread of any stretch come in a few operations.
class Run {
public:
    explicit Run(const std::vector<Vector3>& points) : origin_(points.front()) {
        const std::size_t n = points.size();
        at_.reserve(n);
        for (const Vector3& p : points) {
            const Vector3 d = p - origin_;
            at_.push_back({double(d.x()), double(d.y()), double(d.z())});
        }
        sums_.assign(n + 1, Vec{0, 0, 0});
        squares_.assign(n + 1, {0, 0, 0, 0, 0, 0});
        for (std::size_t i = 0; i < n; ++i) {
            const Vec& q = at_[i];
            sums_[i + 1] = sums_[i] + q;
            const std::array<double, 6> sq{q[0] * q[0], q[0] * q[1], q[0] * q[2], q[1] * q[1], q[1] * q[2], q[2] * q[2]};
            for (std::size_t k = 0; k < 6; ++k) squares_[i + 1][k] = squares_[i][k] + sq[k];
        }
        // The points within a nose's radius of each point along the run: a
        // window that only moves on, so that finding them all costs about n.
        near_from_.resize(n);
        near_to_.resize(n);
        const double reach = kNoseRadius;
        std::size_t from = 0, to = 0;
        for (std::size_t i = 0; i < n; ++i) {
            while (from < i && length(at_[from] - at_[i]) > reach) ++from;
            to = std::max(to, i);
            while (to + 1 < n && length(at_[to + 1] - at_[i]) <= reach) ++to;
            near_from_[i] = from;
            near_to_[i] = to;
        }
    }

    // The first point after s a nose's width or more from it (straight,
    // not along the rim, which the noise lengthens many times over); the
    // last point when none is.
    std::size_t nose_width_from(std::size_t s) const {
        const double width = 2 * double(kNoseRadius);
        std::size_t e = s + 1;
        while (e + 1 < at_.size() && length(at_[e] - at_[s]) < width) ++e;
        return e;
    }

    // The piece of points s to e, when it is straight, as its axis's ends.
    std::optional<NosePiece> piece(std::size_t s, std::size_t e, const std::vector<Vector3>& points) const {
        const NosePiece chord{s, e, points[s], points[e]};
        if (e == s + 1) return chord;
        const Vec ends = at_[e] - at_[s];
        const double span = length(ends);
        if (span > 0 && on_chord(s, e, ends * (1 / span))) return chord;

        // The line that best fits the points: through their mean, along the
        // direction in which they spread most.
        const double count = double(e - s + 1);
        const Vec centre = (sums_[e + 1] - sums_[s]) * (1 / count);
        std::array<double, 6> m{};
        for (std::size_t k = 0; k < 6; ++k) m[k] = (squares_[e + 1][k] - squares_[s][k]) / count;
        m[0] -= centre[0] * centre[0];
        m[1] -= centre[0] * centre[1];
        m[2] -= centre[0] * centre[2];
        m[3] -= centre[1] * centre[1];
        m[4] -= centre[1] * centre[2];
        m[5] -= centre[2] * centre[2];
        const auto spread = [&](const Vec& v) -> Vec {
            return {(m[0] * v[0] + m[1] * v[1]) + m[2] * v[2], (m[1] * v[0] + m[3] * v[1]) + m[4] * v[2],
                    (m[2] * v[0] + m[4] * v[1]) + m[5] * v[2]};
        };
        Vec along = span > 0 ? ends * (1 / span) : Vec{1, 0, 0};
        for (int turn = 0; turn < kDirectionTurns; ++turn) {
            const Vec next = spread(along);
            const double size = length(next);
            if (!(size > 0)) break;
            along = next * (1 / size);
        }
        if (dot(along, ends) < 0) along = along * -1.0;
        const double first = dot(at_[s] - centre, along);
        const double last = dot(at_[e] - centre, along);
        if (!(last > first)) return std::nullopt;

        const double tolerance = kNoseFollowTolerance;
        for (std::size_t i = s; i <= e; ++i) {
            if (off_line(at_[i] - centre, along) > kNoseStrayLimit) return std::nullopt;
            const std::size_t from = std::max(near_from_[i], s);
            const std::size_t to = std::min(near_to_[i], e);
            const Vec mean = (sums_[to + 1] - sums_[from]) * (1 / double(to - from + 1)) - centre;
            const double u = dot(mean, along);
            if (off_line(mean, along) > tolerance || u < first - tolerance || u > last + tolerance) return std::nullopt;
        }
        const auto point = [&](double u) {
            const Vec p = centre + along * u;
            return Vector3(origin_ + Vector3(Real(p[0]), Real(p[1]), Real(p[2])));
        };
        return NosePiece{s, e, point(first), point(last)};
    }

private:
    // Whether every point from s to e lies on the line from point s along
    // the unit `along`.
    bool on_chord(std::size_t s, std::size_t e, const Vec& along) const {
        for (std::size_t i = s + 1; i < e; ++i) {
            if (off_line(at_[i] - at_[s], along) > kOnTheLine) return false;
        }
        return true;
    }

    Vector3 origin_;
    std::vector<Vec> at_;
    std::vector<Vec> sums_;
    std::vector<std::array<double, 6>> squares_;
    std::vector<std::size_t> near_from_;
    std::vector<std::size_t> near_to_;
};

}  // namespace

std::vector<NosePiece> nose_pieces(const std::vector<Vector3>& points) {
    const Run run(points);
    const std::size_t count = points.size() - 1;
    std::vector<NosePiece> pieces;
    std::size_t s = 0;
    while (s < count) {
        // The farthest end still straight from point s: doubling the reach,
        // then halving back, so that a run of n edges costs about n log n.
        // A piece is judged from a nose's width of rim on where that much
        // is straight: over fewer points the noise alone sets the line that
        // fits them best, and a piece of a few would end at once.
        std::size_t lo = s + 1, hi = count + 1;
        std::optional<NosePiece> best = run.piece(s, lo, points);
        const std::size_t wide = run.nose_width_from(s);
        if (wide > lo) {
            if (std::optional<NosePiece> piece = run.piece(s, wide, points)) {
                lo = wide;
                best = piece;
            }
        }
        for (std::size_t reach = 1; lo + reach <= count; reach *= 2) {
            std::optional<NosePiece> longer = run.piece(s, lo + reach, points);
            if (!longer) {
                hi = lo + reach;
                break;
            }
            lo += reach;
            best = longer;
        }
        while (hi - lo > 1) {
            const std::size_t mid = lo + (hi - lo) / 2;
            std::optional<NosePiece> longer = run.piece(s, mid, points);
            if (longer) {
                lo = mid;
                best = longer;
            } else {
                hi = mid;
            }
        }
        // A loop smaller than a nose's width fits one piece round the whole
        // of it that ends where it starts: it ends one point sooner, and the
        // last edge gets its own piece.
        while (!(norm_squared(best->to - best->from) > 0) && lo > s + 1) {
            --lo;
            best = run.piece(s, lo, points);
            if (!best) best = NosePiece{s, lo, points[s], points[lo]};
        }
        if (norm_squared(best->to - best->from) > 0) pieces.push_back(*best);
        s = lo;
    }
    return pieces;
}

}  // namespace corvane::world

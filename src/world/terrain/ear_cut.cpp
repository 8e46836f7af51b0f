#include "world/terrain/ear_cut.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace corvane::world {
namespace {

constexpr std::uint32_t kNone = 0xFFFFFFFFu;
// Up to this many corners left, each ear cut is the fattest of all; beyond,
// the first found going round, which costs far less.
constexpr std::size_t kFattestEarUpTo = 256;

// Twice the signed area of the triangle a, b, c: positive counter-clockwise.
double turn(const PlanePoint& a, const PlanePoint& b, const PlanePoint& c) {
    return (b.u - a.u) * (c.v - a.v) - (b.v - a.v) * (c.u - a.u);
}

// Whether p lies in the counter-clockwise triangle a, b, c or on its sides:
// a corner on an ear's side would be cut off the polygon with the ear.
bool in_triangle(const PlanePoint& p, const PlanePoint& a, const PlanePoint& b, const PlanePoint& c) {
    return turn(a, b, p) >= 0 && turn(b, c, p) >= 0 && turn(c, a, p) >= 0;
}

bool same_point(const PlanePoint& p, const PlanePoint& q) { return p.u == q.u && p.v == q.v; }

// `triangles` with each one that has a corner of `polygon` on one of its
// sides (within `straight`, between the side's ends) cut again from its
// opposite corner through those corners, in order along the side, until
// none has; nullopt where that would take more triangles than a cut of the
// polygon has (n - 2). A triangle's own corners are never cut through: an
// outline that touches itself (two corners micrometres apart) put one
// corner on the side of a sliver whose tip was the other, and each cut
// through it made such a sliver again, without end.
std::optional<std::vector<std::array<std::uint32_t, 3>>> through_corners(
    const std::vector<PlanePoint>& polygon, std::vector<std::array<std::uint32_t, 3>> triangles, double straight) {
    const std::size_t most = polygon.size() - 2;
    std::vector<std::array<std::uint32_t, 3>> done;
    while (!triangles.empty()) {
        if (done.size() + triangles.size() > most) return std::nullopt;
        const std::array<std::uint32_t, 3> t = triangles.back();
        triangles.pop_back();
        bool split = false;
        for (int e = 0; e < 3 && !split; ++e) {
            const PlanePoint& a = polygon[t[e]];
            const PlanePoint& c = polygon[t[(e + 1) % 3]];
            const double length2 = (c.u - a.u) * (c.u - a.u) + (c.v - a.v) * (c.v - a.v);
            const double length = std::sqrt(length2);
            std::uint32_t nearest = kNone;
            double least = length2;
            for (std::uint32_t r = 0; r < polygon.size(); ++r) {
                const PlanePoint& p = polygon[r];
                if (r == t[0] || r == t[1] || r == t[2] || same_point(p, a) || same_point(p, c)) continue;
                const double along = (p.u - a.u) * (c.u - a.u) + (p.v - a.v) * (c.v - a.v);
                if (!(along > 0 && along < least)) continue;
                if (std::abs(turn(a, c, p)) <= straight * length) {
                    least = along;
                    nearest = r;
                }
            }
            if (nearest == kNone) continue;
            // Through the nearest such corner; the halves are looked at again.
            const std::uint32_t opposite = t[(e + 2) % 3];
            triangles.push_back({t[e], nearest, opposite});
            triangles.push_back({nearest, t[(e + 1) % 3], opposite});
            split = true;
        }
        if (!split) done.push_back(t);
    }
    std::reverse(done.begin(), done.end());
    return done;
}

}  // namespace

std::optional<std::vector<std::array<std::uint32_t, 3>>> ear_cut(const std::vector<PlanePoint>& polygon,
                                                                 double straight) {
    const std::size_t n = polygon.size();
    if (n < 3) return std::nullopt;
    std::vector<std::uint32_t> prev(n), next(n);
    for (std::size_t i = 0; i < n; ++i) {
        prev[i] = static_cast<std::uint32_t>((i + n - 1) % n);
        next[i] = static_cast<std::uint32_t>((i + 1) % n);
    }
    // A corner nearer than `straight` to the line through its neighbours is
    // no corner: cut off, it would leave a triangle without an area.
    const auto turns = [&](const PlanePoint& a, const PlanePoint& b, const PlanePoint& c) {
        return turn(a, b, c) > straight * std::hypot(c.u - a.u, c.v - a.v);
    };
    const auto convex = [&](std::uint32_t i) { return turns(polygon[prev[i]], polygon[i], polygon[next[i]]); };
    // Only a reflex corner can lie in an ear; a corner once convex stays so
    // as ears are cut off beside it.
    std::vector<std::uint8_t> reflex(n);
    for (std::size_t i = 0; i < n; ++i) reflex[i] = convex(static_cast<std::uint32_t>(i)) ? 0 : 1;
    const auto is_ear = [&](std::uint32_t i) {
        if (!convex(i)) return false;
        const std::uint32_t a = prev[i];
        const std::uint32_t c = next[i];
        for (std::uint32_t r = next[c]; r != a; r = next[r]) {
            if (!reflex[r]) continue;
            const PlanePoint& p = polygon[r];
            if (same_point(p, polygon[a]) || same_point(p, polygon[i]) || same_point(p, polygon[c])) continue;
            if (in_triangle(p, polygon[a], polygon[i], polygon[c])) return false;
        }
        return true;
    };

    // How far an ear is from a sliver: twice its area over its longest
    // side squared. Cutting the fattest ear first keeps three corners left
    // on one line from becoming the last triangle.
    const auto fatness = [&](std::uint32_t i) {
        const PlanePoint& a = polygon[prev[i]];
        const PlanePoint& b = polygon[i];
        const PlanePoint& c = polygon[next[i]];
        const double longest = std::max({std::hypot(b.u - a.u, b.v - a.v), std::hypot(c.u - b.u, c.v - b.v),
                                         std::hypot(a.u - c.u, a.v - c.v)});
        return turn(a, b, c) / (longest * longest);
    };

    // Whether the `count` corners left from `from` on all lie on one line:
    // the ears cut so far cover the polygon.
    const auto flat_left = [&](std::uint32_t from, std::size_t count) {
        for (std::uint32_t i = from; count > 0; --count, i = next[i]) {
            const PlanePoint& a = polygon[prev[i]];
            const PlanePoint& c = polygon[next[i]];
            if (std::abs(turn(a, polygon[i], c)) > straight * std::hypot(c.u - a.u, c.v - a.v)) return false;
        }
        return true;
    };

    std::vector<std::array<std::uint32_t, 3>> triangles;
    triangles.reserve(n - 2);
    std::size_t left = n;
    std::uint32_t at = 0;
    // A full round of the corners left without an ear ends the cut.
    std::size_t since_cut = 0;
    while (left > 3) {
        if (left <= kFattestEarUpTo) {
            // The fattest ear of all, the first met on a tie.
            std::uint32_t best = kNone;
            double best_fatness = 0;
            std::uint32_t i = at;
            for (std::size_t k = 0; k < left; ++k, i = next[i]) {
                if (!is_ear(i)) continue;
                // An ear that leaves a corner beside it straight comes
                // after every other: a straight corner cannot be cut off,
                // and three left on a line are no triangle.
                const std::uint32_t a = prev[i];
                const std::uint32_t c = next[i];
                const bool leaves_straight = left > 4 && (!turns(polygon[prev[a]], polygon[a], polygon[c]) ||
                                                          !turns(polygon[a], polygon[c], polygon[next[c]]));
                const double f = fatness(i) - (leaves_straight ? 2.0 : 0.0);
                if (best == kNone || f > best_fatness) {
                    best = i;
                    best_fatness = f;
                }
            }
            if (best == kNone) {
                if (!flat_left(at, left)) return std::nullopt;
                left = 0;
                break;
            }
            at = best;
        } else {
            if (since_cut > left) {
                if (!flat_left(at, left)) return std::nullopt;
                left = 0;
                break;
            }
            if (!is_ear(at)) {
                at = next[at];
                ++since_cut;
                continue;
            }
        }
        const std::uint32_t a = prev[at];
        const std::uint32_t c = next[at];
        triangles.push_back({a, at, c});
        next[a] = c;
        prev[c] = a;
        --left;
        since_cut = 0;
        for (const std::uint32_t k : {a, c}) {
            if (reflex[k] && convex(k)) reflex[k] = 0;
        }
        // Going on round past the next corner cuts every second corner of
        // a round outline, then every second of those left, and so on:
        // triangles that grow inwards from the outline, where cutting on at
        // the same place would make a fan of slivers round one corner.
        at = left <= kFattestEarUpTo ? a : next[c];
    }
    if (left == 3) {
        const std::uint32_t c = next[at];
        const std::uint32_t a = prev[at];
        if (turns(polygon[a], polygon[at], polygon[c])) {
            triangles.push_back({a, at, c});
            return triangles;
        }
        if (!flat_left(at, left)) return std::nullopt;
    }
    // What was left lay on one line: its corners lie on the sides of
    // triangles already cut, each of which is cut again through them.
    return through_corners(polygon, std::move(triangles), straight);
}

std::optional<std::vector<std::array<std::uint32_t, 3>>> fan_cut(const std::vector<PlanePoint>& polygon,
                                                                 double straight) {
    const std::size_t n = polygon.size();
    if (n < 3) return std::nullopt;
    for (std::size_t apex = 0; apex < n; ++apex) {
        std::vector<std::array<std::uint32_t, 3>> triangles;
        triangles.reserve(n - 2);
        bool fans = true;
        for (std::size_t k = 1; fans && k + 1 < n; ++k) {
            const auto b = static_cast<std::uint32_t>((apex + k) % n);
            const auto c = static_cast<std::uint32_t>((apex + k + 1) % n);
            const PlanePoint& pa = polygon[apex];
            const PlanePoint& pb = polygon[b];
            const PlanePoint& pc = polygon[c];
            fans = turn(pa, pb, pc) > straight * std::max(std::hypot(pc.u - pa.u, pc.v - pa.v),
                                                          std::hypot(pb.u - pa.u, pb.v - pa.v));
            triangles.push_back({static_cast<std::uint32_t>(apex), b, c});
        }
        if (fans) return triangles;
    }
    return std::nullopt;
}

}  // namespace corvane::world

#include "world/terrain/outline_refusal.hpp"

#include "math/vector_ops.hpp"
#include "platform/text_format.hpp"
#include "world/terrain/graded_cut.hpp"
#include "world/terrain/surfaces.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <string>

namespace corvane::world {
namespace {

using Vec = std::array<double, 3>;

Vec at(const Vector3& p) { return {double(p.x()), double(p.y()), double(p.z())}; }
Vec operator-(const Vec& a, const Vec& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
double dot(const Vec& a, const Vec& b) { return (a[0] * b[0] + a[1] * b[1]) + a[2] * b[2]; }
Vec cross(const Vec& a, const Vec& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
double length(const Vec& a) { return std::sqrt(dot(a, a)); }

// m: no outline this system lays is this small across a triangle: twice
// that turns a triangle over, less lies along the fan's line but for
// rounding.
constexpr double kLineTolerance = 1e-9;
// m: points of a measured outline this close that swap their order as seen
// from the first vertex are taken for its noise.
constexpr double kJitterSpan = 0.02;
// A sliver steeper than 45 degrees to the polygon's plane stands up.
constexpr double kSteepCosine = 0.70710678;
// Outline spacing, in heights of its noise out of the plane, that tilts no
// sliver past 87 degrees: where a thinned outline is first tried.
constexpr double kSteepSpacingShare = 10;
// A thinned outline named in a refusal keeps at least this many vertices:
// fewer draw the outline too coarsely to be the same rock.
constexpr std::size_t kFewestNamed = 16;

// The polygon laid flat: each vertex in two coordinates across its mean
// normal, the normal taken from the sum of its fan's triangles.
struct Flat {
    std::vector<std::array<double, 2>> points;
    // Each vertex's height over the plane through vertex 0.
    std::vector<double> heights;
    Vec normal{0, 0, 0};
    bool valid = false;
};

Flat flatten(const std::vector<Vector3>& points) {
    const Vec origin = at(points[0]);
    Vec normal{0, 0, 0};
    Vec largest{0, 0, 0};
    double turned = 0;
    for (std::size_t j = 1; j + 1 < points.size(); ++j) {
        const Vec c = cross(at(points[j]) - origin, at(points[j + 1]) - origin);
        normal = {normal[0] + c[0], normal[1] + c[1], normal[2] + c[2]};
        turned += length(c);
        if (length(c) > length(largest)) largest = c;
    }
    // Triangles turned either way alike (a quad listed across its corners)
    // leave no way round to speak of: the largest sets it.
    if (!(length(normal) > kLineTolerance * turned)) normal = largest;
    Flat flat;
    const double size = length(normal);
    if (!(size > 0)) return flat;
    const Vec n{normal[0] / size, normal[1] / size, normal[2] / size};
    // Any direction across the normal, and the one across both.
    const Vec seed = std::abs(n[0]) < 0.6 ? Vec{1, 0, 0} : Vec{0, 1, 0};
    Vec u = cross(n, seed);
    const double u_size = length(u);
    u = {u[0] / u_size, u[1] / u_size, u[2] / u_size};
    const Vec v = cross(n, u);
    flat.points.reserve(points.size());
    flat.heights.reserve(points.size());
    for (const Vector3& p : points) {
        const Vec d = at(p) - origin;
        flat.points.push_back({dot(d, u), dot(d, v)});
        flat.heights.push_back(dot(d, n));
    }
    flat.normal = n;
    flat.valid = true;
    return flat;
}

// Twice the signed area of the flat triangle a, b, c: positive wound the
// way of the whole polygon.
double turn(const std::array<double, 2>& a, const std::array<double, 2>& b, const std::array<double, 2>& c) {
    return (b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0]);
}

bool cross_properly(const std::array<double, 2>& a, const std::array<double, 2>& b, const std::array<double, 2>& c,
                    const std::array<double, 2>& d) {
    const double abc = turn(a, b, c), abd = turn(a, b, d), cda = turn(c, d, a), cdb = turn(c, d, b);
    return ((abc > kLineTolerance && abd < -kLineTolerance) || (abc < -kLineTolerance && abd > kLineTolerance)) &&
           ((cda > kLineTolerance && cdb < -kLineTolerance) || (cda < -kLineTolerance && cdb > kLineTolerance));
}

// Two sides of the polygon that cross, side k running from vertex k to
// vertex k + 1 (the last back to vertex 0).
std::optional<std::array<std::size_t, 2>> crossing_sides(const Flat& flat) {
    const std::size_t n = flat.points.size();
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t k = i + 2; k < n; ++k) {
            if (i == 0 && k == n - 1) continue;
            if (cross_properly(flat.points[i], flat.points[i + 1], flat.points[k], flat.points[(k + 1) % n])) {
                return std::array<std::size_t, 2>{i, k};
            }
        }
    }
    return std::nullopt;
}

// Whether the fan from vertex `from` round the polygon turns one way all
// round.
bool sees_whole(const Flat& flat, std::size_t from) {
    const std::size_t n = flat.points.size();
    for (std::size_t i = 1; i + 1 < n; ++i) {
        const auto& b = flat.points[(from + i) % n];
        const auto& c = flat.points[(from + i + 1) % n];
        if (turn(flat.points[from], b, c) < -kLineTolerance) return false;
    }
    return true;
}

std::string side_text(std::size_t side, std::size_t n) {
    return format("from vertex {} to vertex {}", {std::uint64_t(side), std::uint64_t((side + 1) % n)});
}

// Two of vertices 0 and from..to within kOwnWeldTolerance of each other in
// every coordinate, but not the same point: the first welded pair the fan
// folds round.
std::optional<std::array<std::size_t, 2>> welded_pair(const std::vector<Vector3>& points, std::size_t from,
                                                      std::size_t to) {
    const auto welded = [&](std::size_t i, std::size_t k) {
        const Vector3 d = points[k] - points[i];
        return d != Vector3::Zero() && std::abs(d.x()) <= kOwnWeldTolerance && std::abs(d.y()) <= kOwnWeldTolerance &&
               std::abs(d.z()) <= kOwnWeldTolerance;
    };
    for (std::size_t i = from; i <= to; ++i) {
        if (welded(0, i)) return std::array<std::size_t, 2>{0, i};
        if (i + 1 <= to && welded(i, i + 1)) return std::array<std::size_t, 2>{i, i + 1};
    }
    return std::nullopt;
}

// Whether the fan's part `part` stands more than 45 degrees off the plane
// of unit normal `normal`.
bool steep(const std::vector<Vector3>& points, std::uint64_t part, const Vec& normal) {
    const Vec origin = at(points[0]);
    const Vec c = cross(at(points[part + 1]) - origin, at(points[part + 2]) - origin);
    const double size = length(c);
    return size > 0 && std::abs(dot(c, normal)) < kSteepCosine * size;
}

// Whether the polygon of `points`, alone, is laid as the world lays it: its
// cut, or else its fan, with no two of its triangles on each other across
// an edge they share.
bool laid_alone(const std::vector<Vector3>& points) {
    PolygonCut cut = cut_polygon(points);
    if (!TerrainSurfaces().plan(cut.points, cut.triangles).overlap) return true;
    if (cut.is_fan) return false;
    return !TerrainSurfaces().plan(points, fan_triangles(points.size())).overlap;
}

// The outline with only its first vertex and every `step`-th vertex after
// it, closed again on its first rim point where it was.
std::vector<Vector3> thinned(const std::vector<Vector3>& points, std::size_t step) {
    const std::size_t n = points.size();
    std::vector<Vector3> kept{points[0]};
    std::size_t last = 0;
    for (std::size_t j = 1; j < n; j += step) kept.push_back(points[j]), last = j;
    if (last != n - 1 && n > 2 && points[n - 1] == points[1]) kept.push_back(points[n - 1]);
    return kept;
}

// The finest thinning of the outline, from every `step`-th vertex on,
// coarser by halves, that the world lays: its vertex count and step.
std::optional<std::array<std::size_t, 2>> laid_thinning(const std::vector<Vector3>& points, std::size_t step) {
    for (step = std::max<std::size_t>(step, 2);; step *= 2) {
        const std::vector<Vector3> kept = thinned(points, step);
        if (kept.size() < kFewestNamed) return std::nullopt;
        if (laid_alone(kept)) return std::array<std::size_t, 2>{kept.size(), step};
    }
}

std::string thinning_text(const std::vector<Vector3>& points, const std::array<std::size_t, 2>& thinning) {
    const std::size_t n = points.size();
    const bool closed = n > 2 && points[n - 1] == points[1];
    return format("the same outline in {} vertices (vertex 0, then vertex 1 and one in every {} after it{}) is laid "
                  "as measured",
                  {std::uint64_t(thinning[0]), std::uint64_t(thinning[1]),
                   std::string(closed ? ", closed on vertex 1 again" : "")});
}

// Noise out of the plane over points much closer together than it stands
// neighbouring slivers near upright, tilted opposite ways about the ray
// they share, and folded that far they lie on each other. Points a tenth
// of the noise's height apart or more tilt them by at most 87 degrees:
// thinned to that spacing first, and coarser until the world lays it, the
// outline is named in the count it is laid in.
Refusal steep_slivers_refusal(const std::vector<Vector3>& points, const Flat& flat, std::uint64_t part,
                              std::uint64_t other) {
    double mean = 0;
    for (std::size_t k = 1; k < flat.heights.size(); ++k) mean += flat.heights[k] / double(flat.heights.size() - 1);
    double off = 0;
    for (std::size_t k = 1; k < flat.heights.size(); ++k) off = std::max(off, std::abs(flat.heights[k] - mean));
    double along = 0;
    for (std::size_t k = 2; k < flat.points.size(); ++k) {
        along += std::hypot(flat.points[k][0] - flat.points[k - 1][0], flat.points[k][1] - flat.points[k - 1][1]);
    }
    const double spacing = along / double(std::max<std::size_t>(flat.points.size() - 2, 1));
    const double wanted = off / kSteepSpacingShare;
    const auto step = std::size_t(spacing > 0 ? std::min(std::ceil(wanted / spacing), 1e9) : 2.0);
    const std::optional<std::array<std::size_t, 2>> thinning = laid_thinning(points, step);
    const std::string remedy =
        thinning ? "; " + thinning_text(points, *thinning) + ", or smooth its noise" : "; smooth its noise";
    return invalid_value(format(
        "vertices: its triangles of vertices 0, {}, {} and 0, {}, {} lie on each other across the edge they share: "
        "the points stand up to {:.1} mm off the polygon's plane, {:.2} mm apart along the outline, and points much "
        "closer together than that stand the slivers between them near upright, tilted opposite ways",
        {part + 1, part + 2, other + 1, other + 2, off * 1e3, spacing * 1e3}) + remedy);
}

}  // namespace

Refusal too_few_vertices_refusal(std::uint64_t count) {
    return invalid_value(format("A triangle mesh must contain at least one triangle. vertices: a ledge or rock face is "
                                "one polygon of at least 3 vertices, fanned from its first into triangles; {} given",
                                {count}));
}

Refusal outline_fold_refusal(const std::vector<Vector3>& points, std::uint64_t part, std::uint64_t other) {
    const std::size_t n = points.size();
    const std::size_t first = std::size_t(std::min(part, other)) + 1;
    const std::size_t last = std::min<std::size_t>(std::size_t(std::max(part, other)) + 2, n - 1);
    if (const auto pair = welded_pair(points, first, last)) {
        const double apart = double(corvane::norm(points[(*pair)[1]] - points[(*pair)[0]]));
        return invalid_value(format(
            "vertices: vertices {} and {} lie {:.1} um apart, within 10 um of each other in every coordinate, and "
            "are taken as one point, which folds the triangles of the fan round them onto each other: leave one of "
            "them out, or move them farther apart",
            {std::uint64_t((*pair)[0]), std::uint64_t((*pair)[1]), apart * 1e6}));
    }

    const std::string head = "vertices: ";
    const std::string fanned =
        "; a ledge or rock face is fanned from its first vertex, which must see the whole outline, each vertex "
        "round it past the one before";
    const Flat flat = flatten(points);
    // The first of the fan's triangles wound against the rest.
    std::optional<std::size_t> flipped;
    if (flat.valid) {
        for (std::size_t j = 1; j + 1 < n && !flipped; ++j) {
            if (turn(flat.points[0], flat.points[j], flat.points[j + 1]) < -kLineTolerance) flipped = j - 1;
        }
    }
    if (!flipped && flat.valid && steep(points, part, flat.normal)) {
        return steep_slivers_refusal(points, flat, part, other);
    }
    if (!flipped) {
        return invalid_value(format(
            "vertices: the polygon goes round its first vertex more than once: its triangle of vertices 0, {}, {} "
            "lies on its own triangle of vertices 0, {}, {} across an edge they share, rock laid over itself; list "
            "the outline once round",
            {part + 1, part + 2, other + 1, other + 2}));
    }

    const std::size_t a = *flipped + 1, b = *flipped + 2;
    const auto& pa = flat.points[a];
    const auto& pb = flat.points[b];
    const double ray = std::hypot(pa[0], pa[1]);
    const double behind = ray > 0 ? -turn(flat.points[0], pa, pb) / ray : 0.0;
    const double span = std::hypot(pb[0] - pa[0], pb[1] - pa[1]);
    const std::string folds =
        format("the fan of triangles from vertex 0 folds over itself: its triangle of vertices 0, {}, {} turns the "
               "other way round from the rest, vertex {} lying {:.1} mm behind the line from vertex 0 through vertex {}",
               {std::uint64_t(a), std::uint64_t(b), std::uint64_t(b), behind * 1e3, std::uint64_t(a)});
    const auto jitter = [&] {
        const std::optional<std::array<std::size_t, 2>> thinning = laid_thinning(points, 2);
        return format(": vertices {} and {}, {:.1} mm apart, swap their order as seen from vertex 0, as the noise of "
                      "a measured outline does across the rays from it; keep the noise along the rays (or out of the "
                      "plane), smooth the outline, or thin its points to farther apart than their noise",
                      {std::uint64_t(a), std::uint64_t(b), span * 1e3}) +
               (thinning ? ": " + thinning_text(points, *thinning) : std::string());
    };

    if (n > kOutlineSearchLimit) {
        const std::string advice =
            span <= kJitterSpan
                ? jitter()
                : format("; an outline of {} vertices is not searched for one that sees it whole (up to {} are): "
                         "list it from a vertex that does, or split it into parts that one of their vertices each sees "
                         "whole",
                         {std::uint64_t(n), std::uint64_t(kOutlineSearchLimit)});
        return invalid_value(head + folds + fanned + advice);
    }
    // Points of noise that swap their order cross the rim's sides too: the
    // noise is the cause to name.
    if (span <= kJitterSpan) return invalid_value(head + folds + fanned + jitter());
    if (const auto sides = crossing_sides(flat)) {
        return invalid_value(format("vertices: the polygon crosses itself: its side {} crosses its side {}; list its "
                                    "corners in their order round it",
                                    {side_text((*sides)[0], n), side_text((*sides)[1], n)}));
    }
    for (std::size_t k = 1; k < n; ++k) {
        if (sees_whole(flat, k)) {
            return invalid_value(head + folds + fanned +
                                 format(": vertex {} sees the whole outline; list the same vertices starting from it",
                                        {std::uint64_t(k)}));
        }
    }
    return invalid_value(head + folds + fanned +
                         ": no vertex of it sees the whole outline; split it into parts that one of their vertices "
                         "each sees whole (an L into two rectangles), and add each on its own");
}

}  // namespace corvane::world

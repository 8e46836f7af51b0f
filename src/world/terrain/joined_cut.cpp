// A group's union cut again: its outline walked edge by edge round the
// members' shared corners, the corners on straight runs dropped, then ear
// cut (ear_cut.cpp) in the plane. A union that is not one simple polygon
// (a hole, a corner where it meets itself, meshes over one another, a
// fold) is left as its meshes, and so is a cut that does not cover the
// outline once.
#include "world/terrain/joined_cut.hpp"

#include "math/vector_ops.hpp"
#include "world/terrain/ear_cut.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <tuple>
#include <utility>

namespace corvane::world {
namespace {

// A triangle's corners and edges in the order its front sees them wound
// counter-clockwise: its own where its normal follows its winding.
Vector3 front_corner(const TerrainTriangle& t, int i) { return t.flipped ? t.corners[(3 - i) % 3] : t.corners[i]; }
int stored_edge(const TerrainTriangle& t, int i) { return t.flipped ? 2 - i : i; }

// An edge of the union's outline: front edge `edge` of member `triangle`,
// and what lies beyond it.
struct OutlineEdge {
    std::uint32_t triangle = kNoTriangle;
    int edge = 0;
    Vector3 from;
    std::uint32_t beyond = kNoTriangle;
    Fold fold = Fold::Flat;
};

double distance_to_segment(const Vector3& p, const Vector3& a, const Vector3& b) {
    const double ab[3] = {double(b.x()) - a.x(), double(b.y()) - a.y(), double(b.z()) - a.z()};
    const double ap[3] = {double(p.x()) - a.x(), double(p.y()) - a.y(), double(p.z()) - a.z()};
    const double len2 = ab[0] * ab[0] + ab[1] * ab[1] + ab[2] * ab[2];
    double s = len2 > 0 ? (ap[0] * ab[0] + ap[1] * ab[1] + ap[2] * ab[2]) / len2 : 0;
    s = std::clamp(s, 0.0, 1.0);
    const double d[3] = {ap[0] - s * ab[0], ap[1] - s * ab[1], ap[2] - s * ab[2]};
    return std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
}

// The area between edge `e` of `tri` and the same edge of `other`, welded
// to it, at most, with the gap round one of its ends where more meet: its
// length and how far apart their ends lie, times how far apart.
double welded_gap(const TerrainTriangle& tri, int e, const TerrainTriangle& other) {
    const Vector3& from = tri.corners[e];
    const Vector3& to = tri.corners[(e + 1) % 3];
    double apart = 0;
    for (const Vector3& end : {from, to}) {
        double nearest = std::numeric_limits<double>::infinity();
        for (const Vector3& c : other.corners) nearest = std::min(nearest, double(norm(c - end)));
        apart = std::max(apart, nearest);
    }
    return (double(norm(to - from)) + apart) * apart;
}

// m: the farthest single precision puts a point off the straight line it
// was computed on, 200 m out: a corner nearer the line through its
// neighbours is straight.
constexpr double kStraightCorner = 5e-5;

}  // namespace

std::optional<std::vector<TerrainTriangle>> cut_joined(const TerrainSurfaces& terrain,
                                                       std::span<const std::uint32_t> members) {
    if (members.empty()) return std::nullopt;
    // The members' place in `members`, or members.size() for another.
    const auto place = [&](std::uint32_t t) {
        const auto it = std::lower_bound(members.begin(), members.end(), t);
        return it != members.end() && *it == t ? std::size_t(it - members.begin()) : members.size();
    };
    const auto member = [&](std::uint32_t t) { return place(t) < members.size(); };
    const TerrainTriangle& first = terrain.triangle(members.front());
    const std::uint32_t surface = first.surface;
    Vector3 front = first.normal;
    if (front == Vector3::Zero()) return std::nullopt;
    double area = 0;
    const auto outline = [&](std::uint32_t t, int i) {
        const TerrainTriangle& tri = terrain.triangle(t);
        const int e = stored_edge(tri, i);
        const std::uint32_t n = tri.neighbours[e];
        return n == kNoTriangle || !member(n) || tri.folds[e] != Fold::Flat;
    };
    // How far the members' own triangles may cover more or less than their
    // union: along each edge two of them share, its length times how far
    // apart their two ends of it were welded (welded_gap).
    double welded_slack = 0;
    for (std::size_t k = 0; k < members.size(); ++k) {
        const TerrainTriangle& tri = terrain.triangle(members[k]);
        if (tri.surface != surface || tri.normal == Vector3::Zero() || !(dot(tri.normal, front) > kFlatFoldCosine)) {
            return std::nullopt;
        }
        if (k > 0 && !(members[k - 1] < members[k])) return std::nullopt;
        area += double(norm(cross(tri.corners[1] - tri.corners[0], tri.corners[2] - tri.corners[0]))) / 2;
        for (int e = 0; e < 3; ++e) {
            const std::uint32_t n = tri.neighbours[e];
            // Each shared edge once, from its lower-numbered side.
            if (n == kNoTriangle || !(members[k] < n) || !member(n)) continue;
            welded_slack += welded_gap(tri, e, terrain.triangle(n));
        }
    }
    std::vector<std::uint8_t> seen(members.size() * 3, 0);
    std::size_t outline_edges = 0;
    for (const std::uint32_t t : members) {
        for (int i = 0; i < 3; ++i) outline_edges += outline(t, i) ? 1 : 0;
    }

    // The outline from the first member's first outline edge, each next edge
    // found by turning round their shared corner through the members.
    std::vector<OutlineEdge> loop;
    for (std::size_t k = 0; k < members.size() && loop.empty(); ++k) {
        for (int i = 0; i < 3 && loop.empty(); ++i) {
            if (!outline(members[k], i)) continue;
            std::uint32_t t = members[k];
            int e = i;
            for (;;) {
                std::uint8_t& visited = seen[place(t) * 3 + std::size_t(e)];
                if (visited) break;
                visited = 1;
                const TerrainTriangle& tri = terrain.triangle(t);
                const int stored = stored_edge(tri, e);
                const std::uint32_t beyond = tri.neighbours[stored];
                loop.push_back({t, e, front_corner(tri, e), member(beyond) ? kNoTriangle : beyond,
                                member(beyond) ? Fold::Flat : tri.folds[stored]});
                if (loop.size() > outline_edges) return std::nullopt;
                // Round the edge's end to the next outline edge.
                int j = (e + 1) % 3;
                std::size_t turns = 0;
                while (!outline(t, j)) {
                    const TerrainTriangle& here = terrain.triangle(t);
                    const std::uint32_t n = here.neighbours[stored_edge(here, j)];
                    const TerrainTriangle& there = terrain.triangle(n);
                    int back = -1;
                    for (int m = 0; m < 3; ++m) {
                        if (there.neighbours[stored_edge(there, m)] == t) back = m;
                    }
                    if (back < 0 || ++turns > members.size()) return std::nullopt;
                    t = n;
                    j = (back + 1) % 3;
                }
                e = j;
            }
        }
    }
    // A second outline is a hole, or the union meets itself at a corner.
    if (loop.size() != outline_edges || loop.size() < 3) return std::nullopt;
    // The outline from its least corner, and the plane of the member there,
    // seen from the side its normal's largest coordinate is positive on: the
    // cut is then the same whatever order the meshes were added in, which
    // numbers the members and sets which way the surface's front faces (the
    // winding of its first mesh). Seen from the back, the outline runs the
    // other way, and the triangles are turned back to the front at the end.
    const auto lowest = std::min_element(loop.begin(), loop.end(), [](const OutlineEdge& a, const OutlineEdge& b) {
        return std::tuple(a.from.x(), a.from.y(), a.from.z()) < std::tuple(b.from.x(), b.from.y(), b.from.z());
    });
    std::rotate(loop.begin(), lowest, loop.end());
    front = terrain.triangle(loop.front().triangle).normal;
    int largest = 0;
    for (int i = 1; i < 3; ++i) {
        if (std::abs(front[i]) > std::abs(front[largest])) largest = i;
    }
    const bool from_the_back = front[largest] < 0;
    if (from_the_back) {
        const std::size_t count = loop.size();
        std::vector<OutlineEdge> reversed;
        reversed.reserve(count);
        for (std::size_t k = 0; k < count; ++k) {
            // Corner k is the given corner -k; the edge on from it, the given
            // edge that ends there.
            const OutlineEdge& edge = loop[(2 * count - k - 1) % count];
            reversed.push_back({edge.triangle, edge.edge, loop[(count - k) % count].from, edge.beyond, edge.fold});
        }
        loop = std::move(reversed);
        front = -terrain.triangle(loop.front().triangle).normal;
    }

    // Corners where the outline turns or a mesh is welded stay; those on a
    // straight run go.
    const std::size_t n = loop.size();
    const auto at = [&](std::size_t i) { return loop[i % n].from; };
    std::vector<std::uint8_t> pinned(n, 0);
    for (std::size_t i = 0; i < n; ++i) {
        if (loop[i].beyond != kNoTriangle) pinned[i] = pinned[(i + 1) % n] = 1;
    }
    std::size_t start = n;
    for (std::size_t i = 0; i < n && start == n; ++i) {
        if (pinned[i] || distance_to_segment(at(i), at(i + n - 1), at(i + 1)) > kJoinedOutlineTolerance) start = i;
    }
    if (start == n) return std::nullopt;
    std::vector<std::size_t> kept{start};
    for (std::size_t a = start, i = start + 1; i < start + n; ++i) {
        // Whether corner i can go: the corners from a to the next all lie
        // on the line from a to the next.
        bool goes = !pinned[i % n];
        for (std::size_t k = a + 1; goes && k <= i; ++k) {
            goes = distance_to_segment(at(k), at(a), at(i + 1)) <= kJoinedOutlineTolerance;
        }
        if (goes) continue;
        kept.push_back(i);
        a = i;
    }
    const std::size_t m = kept.size();
    if (m < 3) return std::nullopt;

    // In the plane, counter-clockwise seen from the front.
    const Vector3 origin = at(kept[0]);
    const Vector3 least = std::abs(front.x()) <= std::abs(front.y()) && std::abs(front.x()) <= std::abs(front.z())
                              ? Vector3(1, 0, 0)
                              : (std::abs(front.y()) <= std::abs(front.z()) ? Vector3(0, 1, 0) : Vector3(0, 0, 1));
    Vector3 u = cross(least, front);
    u = u / norm(u);
    const Vector3 v = cross(front, u);
    std::vector<PlanePoint> polygon;
    polygon.reserve(m);
    for (const std::size_t k : kept) {
        const Vector3 d = at(k) - origin;
        polygon.push_back({double(d.x()) * u.x() + double(d.y()) * u.y() + double(d.z()) * u.z(),
                           double(d.x()) * v.x() + double(d.y()) * v.y() + double(d.z()) * v.z()});
    }
    const auto twice_area = [&](std::uint32_t a, std::uint32_t b, std::uint32_t c) {
        const PlanePoint &p = polygon[a], &q = polygon[b], &r = polygon[c];
        return (q.u - p.u) * (r.v - p.v) - (q.v - p.v) * (r.u - p.u);
    };
    // The outline's area matches the members' up to how far its corners on
    // straight runs lay off them (and the rounding of corners 200 m out): a
    // union whose meshes lie over one another, or one that folds, is left
    // as it is.
    double polygon_area = 0;
    double perimeter = 0;
    for (std::uint32_t k = 0; k < m; ++k) {
        const PlanePoint &p = polygon[k], &q = polygon[(k + 1) % m];
        polygon_area += (p.u * q.v - q.u * p.v) / 2;
        perimeter += std::hypot(q.u - p.u, q.v - p.v);
    }
    if (!(std::abs(polygon_area - area) <= 1e-4 * area + double(kJoinedOutlineTolerance) * perimeter + welded_slack)) {
        return std::nullopt;
    }
    // The triangles `ears` makes of the kept corners, their neighbours
    // across the inside and the outline; nullopt where one is wound against
    // the plane, an inside edge is not between two of them, or they do not
    // cover the outline once.
    const auto cut_into = [&](const std::optional<std::vector<std::array<std::uint32_t, 3>>>& ears)
        -> std::optional<std::vector<TerrainTriangle>> {
        if (!ears) return std::nullopt;
        std::vector<TerrainTriangle> cut;
        cut.reserve(ears->size());
        double cut_area = 0;
        // Inside edges by their corners, the smaller first.
        std::map<std::pair<std::uint32_t, std::uint32_t>, std::pair<std::uint32_t, int>> inside;
        for (const auto& ear : *ears) {
            TerrainTriangle tri;
            for (int c = 0; c < 3; ++c) tri.corners[c] = at(kept[ear[c]]);
            // The plane's normal: a sliver's own, in single precision 200 m
            // out, may be degrees off it.
            if (!(twice_area(ear[0], ear[1], ear[2]) > 0)) return std::nullopt;
            tri.normal = front;
            tri.surface = surface;
            const auto index = static_cast<std::uint32_t>(cut.size());
            for (int c = 0; c < 3; ++c) {
                const std::uint32_t p = ear[c];
                const std::uint32_t q = ear[(c + 1) % 3];
                if (q == (p + 1) % m) {
                    // An edge of the outline: what lies beyond it, where it is
                    // one edge of the members'.
                    const std::size_t next_kept = p + 1 < m ? kept[p + 1] : kept[0] + n;
                    if (next_kept - kept[p] == 1) {
                        tri.neighbours[c] = loop[kept[p] % n].beyond;
                        tri.folds[c] = loop[kept[p] % n].fold;
                    }
                    continue;
                }
                const auto key = std::minmax(p, q);
                const auto found = inside.find(key);
                if (found == inside.end()) {
                    inside.emplace(key, std::pair(index, c));
                    continue;
                }
                const auto [other, other_edge] = found->second;
                if (cut[other].neighbours[other_edge] != kNoTriangle) return std::nullopt;
                tri.neighbours[c] = kJoinedTriangle | other;
                cut[other].neighbours[other_edge] = kJoinedTriangle | index;
            }
            cut_area += twice_area(ear[0], ear[1], ear[2]) / 2;
            cut.push_back(tri);
        }
        for (const auto& [key, side] : inside) {
            if (cut[side.first].neighbours[side.second] == kNoTriangle) return std::nullopt;
        }
        // The triangles cover the outline once.
        if (!(std::abs(cut_area - polygon_area) <= 1e-9 * polygon_area)) return std::nullopt;
        return cut;
    };
    // Ears, or where they leave three corners on one line for last (the
    // inner corners of a staircase lie on one), a fan.
    std::optional<std::vector<TerrainTriangle>> cut = cut_into(ear_cut(polygon, kStraightCorner));
    if (!cut) cut = cut_into(fan_cut(polygon, kStraightCorner));
    if (cut && from_the_back) {
        // Their front is the other side: wound as cut (the engine meets the
        // same triangles whichever mesh came first), their normal against
        // their winding.
        for (TerrainTriangle& tri : *cut) {
            tri.normal = -front;
            tri.flipped = true;
        }
    }
    return cut;
}

}  // namespace corvane::world

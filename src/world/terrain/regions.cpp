#include "world/terrain/regions.hpp"

#include "geometry/query/point/point_segment.hpp"
#include "math/vector_ops.hpp"

#include <algorithm>
#include <cmath>
#include <unordered_set>
#include <vector>

namespace corvane::world {
namespace {

// Where the segment's signed distances ga at its start and gb at its end
// from a plane say it meets the plane, as a parameter along it.
Real cut_at(Real ga, Real gb) { return ga / (ga - gb); }

// Whether a triangle may come within `reach` of the segment from `a` to
// `b`: the sphere round its corners' mean through its farthest corner does.
bool within_reach(const TerrainTriangle& tri, const Vector3& a, const Vector3& b, Real reach) {
    const Vector3 centre = (tri.corners[0] + tri.corners[1] + tri.corners[2]) / Real(3);
    Real bound = 0;
    for (const Vector3& corner : tri.corners) bound = std::max(bound, norm(corner - centre));
    const Vector3 nearest = geometry::project_point_on_segment(a, b, centre).first;
    return norm(centre - nearest) <= reach + bound;
}

}  // namespace

Vector3 side_normal(const TerrainTriangle& tri, int side) { return side < 0 ? Vector3(-tri.normal) : tri.normal; }

Vector3 inward_of(const TerrainTriangle& tri, int k) {
    const Vector3 winding = tri.flipped ? Vector3(-tri.normal) : tri.normal;
    return cross(winding, tri.corners[(k + 1) % 3] - tri.corners[k]);
}

Fold fold_seen(const TerrainTriangle& tri, int k, int side) {
    if (side == 0) return Fold::Flat;
    return side > 0 ? tri.folds[k] : static_cast<Fold>(-static_cast<std::int8_t>(tri.folds[k]));
}

EdgeLine edge_line(const TerrainTriangle& tri, int k) {
    const Vector3& origin = tri.corners[k];
    const Vector3 edge = tri.corners[(k + 1) % 3] - origin;
    const Real length = norm(edge);
    return EdgeLine{origin, edge / length, length};
}

TriangleReading read_triangle(const TerrainSurfaces& terrain, std::uint32_t t, int side, const Vector3& a,
                              const Vector3& b, Real free_edge_inset) {
    TriangleReading r;
    const TerrainTriangle& tri = terrain.triangle(t);
    if (tri.normal == Vector3::Zero()) return r;
    const Vector3 n = side_normal(tri, side);
    // The edge whose bound cuts each end of the part off the segment; -1
    // while the segment's own end bounds it.
    int bound_in = -1;
    int bound_out = -1;
    for (int k = 0; k < 3; ++k) {
        const Fold fold = fold_seen(tri, k, side);
        if (fold == Fold::Concave) continue;
        const Vector3& origin = tri.corners[k];
        // Nearer this face's plane than the neighbour's at a convex fold,
        // whatever its angle; inside the prism's side elsewhere.
        const Vector3 w =
            fold == Fold::Convex ? Vector3(n - side_normal(terrain.triangle(tri.neighbours[k]), side)) : inward_of(tri, k);
        const Real inset = tri.neighbours[k] == kNoTriangle ? free_edge_inset * norm(w) : Real(0);
        const Real ga = dot(w, a - origin) - inset;
        const Real gb = dot(w, b - origin) - inset;
        if (ga < 0 && gb < 0) {
            (tri.neighbours[k] == kNoTriangle ? r.beyond_edge : r.beyond_shared_edge) = k;
            return r;
        }
        if (ga < 0) {
            const Real c = cut_at(ga, gb);
            if (c > r.t_in) {
                r.t_in = c;
                bound_in = k;
            }
        } else if (gb < 0) {
            const Real c = cut_at(ga, gb);
            if (c < r.t_out) {
                r.t_out = c;
                bound_out = k;
            }
        }
    }
    if (!(r.t_in <= r.t_out)) return r;
    r.claimed = true;
    const Real ha = dot(n, a - tri.corners[0]);
    const Real hb = dot(n, b - tri.corners[0]);
    r.height_in = ha + (hb - ha) * r.t_in;
    r.height_out = ha + (hb - ha) * r.t_out;
    const int deep_bound = r.height_in <= r.height_out ? bound_in : bound_out;
    if (deep_bound >= 0 && fold_seen(tri, deep_bound, side) == Fold::Convex) r.corner_edge = deep_bound;
    if ((ha < 0) != (hb < 0)) {
        const Real meet = cut_at(ha, hb);
        if (meet >= r.t_in && meet <= r.t_out) {
            r.meets_inside = true;
        } else {
            const int bound = meet < r.t_in ? bound_in : bound_out;
            if (bound >= 0 && tri.neighbours[bound] == kNoTriangle) r.meets_beyond_edge = bound;
        }
    }
    return r;
}

int side_told(const TerrainSurfaces& terrain, std::uint32_t t, const Vector3& a, const Vector3& b, Real reach) {
    const TriangleReading r = read_triangle(terrain, t, 0, a, b, reach);
    if (!r.claimed || r.meets_inside) return 0;
    int side = 0;
    if (r.height_in > 0 && r.height_out > 0) side = 1;
    if (r.height_in < 0 && r.height_out < 0) side = -1;
    if (side == 0) return 0;
    // Seen from that side, a fold that is concave bounds the side's region
    // by the neighbour's plane too: the air over a ledge's top is in front
    // of the top whatever the face under an overhanging lip says, though
    // the face's prism reaches in behind the face above the top. A link
    // laid on the top beside such a lip was told the rock side by the face
    // when the face's contacts came first, and was put back into the rock.
    const TerrainTriangle& tri = terrain.triangle(t);
    const Vector3 in = a + (b - a) * r.t_in;
    const Vector3 out = a + (b - a) * r.t_out;
    int beyond = 0;
    for (int k = 0; k < 3; ++k) {
        if (fold_seen(tri, k, side) != Fold::Concave) continue;
        const TerrainTriangle& next = terrain.triangle(tri.neighbours[k]);
        const Vector3 n = side_normal(next, side);
        const Real h_in = dot(n, in - next.corners[0]);
        const Real h_out = dot(n, out - next.corners[0]);
        if (h_in < 0 && h_out < 0) {
            beyond = -side;
        } else if (h_in < 0 || h_out < 0) {
            return 0;
        }
    }
    return beyond != 0 ? beyond : side;
}

bool rock_edge(const TerrainSurfaces& terrain, std::uint32_t t, int edge, int side) {
    const TerrainTriangle& tri = terrain.triangle(t);
    return tri.neighbours[edge] == kNoTriangle || fold_seen(tri, edge, side) == Fold::Convex;
}

bool leans_across_inner_edges_only(const TerrainSurfaces& terrain, std::uint32_t t, int side, const Vector3& normal) {
    const TerrainTriangle& tri = terrain.triangle(t);
    const Vector3 n = side_normal(tri, side);
    const Vector3 in_plane = normal - n * dot(normal, n);
    if (!(norm_squared(in_plane) > Real(1) - kFlatFoldCosine * kFlatFoldCosine)) return false;
    bool leans = false;
    for (int k = 0; k < 3; ++k) {
        // Out across edge k.
        if (!(dot(in_plane, inward_of(tri, k)) < 0)) continue;
        if (rock_edge(terrain, t, k, side)) return false;
        leans = true;
    }
    return leans;
}

bool over_flat_neighbour(const TerrainSurfaces& terrain, std::uint32_t t, const Vector3& a, const Vector3& b,
                         Real reach, Real free_edge_inset) {
    // Breadth first, in the order of the triangles' edges: a few dozen
    // within kFlatReachSteps folds, then on only through triangles the
    // body reaches, as many as it has contacts with. The hook asks this of
    // most contacts off a face, so the few seen are looked up in place; a
    // set joins them only when a wide body's reach brings in hundreds.
    constexpr std::size_t kSeenInPlace = 64;
    std::vector<std::uint32_t> seen{t};
    std::unordered_set<std::uint32_t> known;
    const auto was_seen = [&](std::uint32_t u) {
        if (seen.size() <= kSeenInPlace) return std::find(seen.begin(), seen.end(), u) != seen.end();
        if (known.empty()) known.insert(seen.begin(), seen.end());
        return known.count(u) != 0;
    };
    std::size_t ring_start = 0;
    for (int step = 0; ring_start < seen.size(); ++step) {
        const std::size_t ring_end = seen.size();
        for (std::size_t i = ring_start; i < ring_end; ++i) {
            const TerrainTriangle& tri = terrain.triangle(seen[i]);
            for (int k = 0; k < 3; ++k) {
                const std::uint32_t next = tri.neighbours[k];
                if (next == kNoTriangle || tri.folds[k] != Fold::Flat) continue;
                if (was_seen(next)) continue;
                if (step >= kFlatReachSteps && !within_reach(terrain.triangle(next), a, b, reach)) continue;
                if (read_triangle(terrain, next, 0, a, b, free_edge_inset).claimed) return true;
                seen.push_back(next);
                if (!known.empty()) known.insert(next);
            }
        }
        ring_start = ring_end;
    }
    return false;
}

Verdict verdict_of(const TriangleReading& reading) {
    if (!reading.claimed) return Verdict::Unclaimed;
    if (reading.meets_inside) return Verdict::Crossed;
    if (reading.height_in >= 0 && reading.height_out >= 0) return Verdict::OnItsSide;
    return reading.meets_beyond_edge >= 0 ? Verdict::TurnedRound : Verdict::Crossed;
}

Escape escape_through_face(const TerrainSurfaces& terrain, std::uint32_t t, int side, const Vector3& a,
                           const Vector3& b, const TriangleReading& reading) {
    const TerrainTriangle& tri = terrain.triangle(t);
    const Vector3 p_in = a + (b - a) * reading.t_in;
    const Vector3 p_out = a + (b - a) * reading.t_out;
    const bool in_deeper = reading.height_in <= reading.height_out;
    Escape e;
    e.normal = side_normal(tri, side);
    e.deepest = in_deeper ? p_in : p_out;
    e.deepest_depth = -(in_deeper ? reading.height_in : reading.height_out);
    e.other = in_deeper ? p_out : p_in;
    e.other_depth = -(in_deeper ? reading.height_out : reading.height_in);
    return e;
}

Escape escape_round_edge(const TerrainSurfaces& terrain, std::uint32_t t, int side, const Vector3& a,
                         const Vector3& b, const TriangleReading& reading, int edge) {
    const TerrainTriangle& tri = terrain.triangle(t);
    const Vector3 n = side_normal(tri, side);
    const Vector3& origin = tri.corners[edge];
    Vector3 inward = inward_of(tri, edge);
    inward = inward / norm(inward);
    Escape e;
    if (reading.meets_inside) {
        // In the plane of the edge's outward direction and the normal: the
        // axis meets the face at `meet` (< 0: inside the edge), and a move
        // (x, y) takes that point x - y sx / sy outwards.
        const Vector3 s = b - a;
        const Real sx = -dot(inward, s);
        const Real sy = dot(n, s);
        const Real ax = -dot(inward, a - origin);
        const Real ay = dot(n, a - origin);
        const Real slope = -sx / sy;
        const Real meet = ax + ay * slope;
        const Real reach = std::sqrt(Real(1) + slope * slope);
        e.normal = (-inward + n * slope) / reach;
        e.deepest_depth = -meet / reach;
        // The axis point nearest the edge.
        const Real along = std::clamp(-(ax * sx + ay * sy) / (sx * sx + sy * sy), Real(0), Real(1));
        e.deepest = a + s * along;
    } else {
        const Vector3 p_in = a + (b - a) * reading.t_in;
        const Vector3 p_out = a + (b - a) * reading.t_out;
        const Real in_inside = dot(inward, p_in - origin);
        const Real out_inside = dot(inward, p_out - origin);
        e.normal = -inward;
        e.deepest = in_inside >= out_inside ? p_in : p_out;
        e.deepest_depth = std::max(in_inside, out_inside);
    }
    e.other = e.deepest;
    e.other_depth = e.deepest_depth;
    return e;
}

std::optional<Escape> escape_round_corner(const TerrainSurfaces& terrain, std::uint32_t t, int side,
                                          const Vector3& a, const Vector3& b, int edge) {
    const TerrainTriangle& tri = terrain.triangle(t);
    const EdgeLine line = edge_line(tri, edge);
    const Vector3 pa = line.across(a);
    const Vector3 d = line.across(b) - pa;
    const Real dd = norm_squared(d);
    const Vector3 air = side_normal(tri, side) + side_normal(terrain.triangle(tri.neighbours[edge]), side);
    // The air side of the axis, square to it.
    Vector3 out = dd > 0 ? Vector3(air - d * (dot(air, d) / dd)) : air;
    const Real length = norm(out);
    if (!(length > Real(1e-3) * norm(air))) return std::nullopt;
    out = out / length;
    const Real along = dd > 0 ? std::clamp(-dot(pa, d) / dd, Real(0), Real(1)) : Real(0);
    Escape e;
    e.normal = out;
    e.deepest = a + (b - a) * along;
    e.deepest_depth = -dot(out, pa + d * along);
    e.other = e.deepest;
    e.other_depth = e.deepest_depth;
    return e;
}

int shortest_way_out(const TerrainSurfaces& terrain, std::uint32_t t, int side, const Vector3& a,
                     const Vector3& b, const TriangleReading& reading) {
    const TerrainTriangle& tri = terrain.triangle(t);
    int way = -1;
    Real shortest = escape_through_face(terrain, t, side, a, b, reading).deepest_depth;
    for (int k = 0; k < 3; ++k) {
        if (tri.neighbours[k] != kNoTriangle || !(norm_squared(inward_of(tri, k)) > 0)) continue;
        const Real depth = escape_round_edge(terrain, t, side, a, b, reading, k).deepest_depth;
        if (depth < shortest) {
            shortest = depth;
            way = k;
        }
    }
    return way;
}

}  // namespace corvane::world

// Knitting a mesh into the surfaces: its points welded to the known ones
// on a grid of kWeldTolerance cells, the edges it shares found, edges met
// by more than two triangles given to their outermost pair, and fronts made
// to agree by a union-find that carries each triangle's parity to its
// root. Everything is planned first, its room made, so that the entry
// cannot fail.
#include "world/terrain/surfaces.hpp"

#include "math/vector_ops.hpp"
#include "world/make_room.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <tuple>
#include <utility>

namespace corvane::world {
namespace {

TerrainSurfaces::Cell cell_of(const Vector3& p) {
    const auto c = [](Real x) { return static_cast<std::int64_t>(std::floor(double(x) / double(kWeldTolerance))); };
    return {c(p.x()), c(p.y()), c(p.z())};
}

bool within(const Vector3& p, const Vector3& q, Real tolerance) {
    return std::abs(p.x() - q.x()) <= tolerance && std::abs(p.y() - q.y()) <= tolerance &&
           std::abs(p.z() - q.z()) <= tolerance;
}

// The first welded vertex of `cells` within `tolerance` (at most
// kWeldTolerance) of `p` (grid cells are kWeldTolerance wide, so it lies in
// `p`'s cell or a neighbour), or kNoTriangle.
std::uint32_t find_welded(const std::multimap<TerrainSurfaces::Cell, std::uint32_t>& cells,
                          const std::vector<Vector3>& positions, std::uint32_t offset, const Vector3& p,
                          Real tolerance) {
    const auto [cx, cy, cz] = cell_of(p);
    std::uint32_t found = kNoTriangle;
    for (std::int64_t dx = -1; dx <= 1; ++dx) {
        for (std::int64_t dy = -1; dy <= 1; ++dy) {
            for (std::int64_t dz = -1; dz <= 1; ++dz) {
                const auto [first, last] = cells.equal_range({cx + dx, cy + dy, cz + dz});
                for (auto it = first; it != last; ++it) {
                    // The smallest id wins, wherever its cell lies.
                    if (it->second < found && within(positions[it->second - offset], p, tolerance)) found = it->second;
                }
            }
        }
    }
    return found;
}

// Union-find with the parity of each node's orientation to its parent's.
struct OrientedSets {
    std::vector<std::uint32_t> parent;
    std::vector<std::uint8_t> parity;
    std::vector<std::uint32_t> size;

    std::uint32_t add() {
        const auto n = static_cast<std::uint32_t>(parent.size());
        parent.push_back(n);
        parity.push_back(0);
        size.push_back(1);
        return n;
    }
    // The root and the parity to it.
    std::pair<std::uint32_t, std::uint8_t> find(std::uint32_t x) const {
        std::uint8_t p = 0;
        while (parent[x] != x) {
            p ^= parity[x];
            x = parent[x];
        }
        return {x, p};
    }
    // Joins x and y with the parity `relative` between them; false when
    // they are joined already with the other parity.
    bool join(std::uint32_t x, std::uint32_t y, std::uint8_t relative) {
        const auto [rx, px] = find(x);
        const auto [ry, py] = find(y);
        if (rx == ry) return std::uint8_t(px ^ py) == relative;
        const auto [big, small] = size[rx] >= size[ry] ? std::pair(rx, ry) : std::pair(ry, rx);
        parent[small] = big;
        parity[small] = std::uint8_t(px ^ py ^ relative);
        size[big] += size[small];
        return true;
    }
};

// The unit normal of the corners' winding, or zero for a degenerate triangle.
Vector3 winding_normal(const std::array<Vector3, 3>& c) {
    const Vector3 n = cross(c[1] - c[0], c[2] - c[0]);
    const Real length = norm(n);
    if (!(length > kEpsilon * (norm_squared(c[1] - c[0]) + norm_squared(c[2] - c[0])))) return Vector3::Zero();
    return n / length;
}

Fold fold_between(const TerrainTriangle& t1, std::uint8_t e1, const Vector3& n1, const TerrainTriangle& t2,
                  std::uint8_t e2, const Vector3& n2) {
    if (dot(n1, n2) > kFlatFoldCosine) return Fold::Flat;
    const Vector3& apex = t2.corners[(e2 + 2) % 3];
    return dot(n1, apex - t1.corners[e1]) < 0 ? Fold::Convex : Fold::Concave;
}

Fold seen_from_behind(Fold f) { return static_cast<Fold>(-static_cast<std::int8_t>(f)); }

// Whether two triangles that share edge e1 of the first and e2 of the
// second lie in one plane on the same side of it, covering the same rock
// twice.
bool overlapping(const TerrainTriangle& t1, std::uint8_t e1, const TerrainTriangle& t2, std::uint8_t e2) {
    if (!(std::abs(dot(t1.normal, t2.normal)) > kFlatFoldCosine)) return false;
    const Vector3& from = t1.corners[e1];
    const Vector3 along = t1.corners[(e1 + 1) % 3] - from;
    const auto across = [&](const Vector3& apex) {
        const Vector3 d = apex - from;
        return Vector3(d - along * (dot(d, along) / norm_squared(along)));
    };
    return dot(across(t1.corners[(e1 + 2) % 3]), across(t2.corners[(e2 + 2) % 3])) > 0;
}

// Of three or more triangles on the edge from `p` to `q` (edge `edges[i]`
// of `on_edge[i]`), the two that bound the widest open wedge about it: the
// rock's outside, where a rope lies on it. Decided from the geometry alone,
// so the same whatever order the triangles came in: the axis runs from the
// end point first by coordinate, the angles about it are measured from a
// direction the axis alone fixes, and equal wedges go to the pair whose far
// corners come first by coordinate.
std::pair<std::size_t, std::size_t> outermost_pair(Vector3 p, Vector3 q,
                                                   const std::vector<const TerrainTriangle*>& on_edge,
                                                   const std::vector<std::uint8_t>& edges) {
    const auto before = [](const Vector3& x, const Vector3& y) {
        return std::tuple(x.x(), x.y(), x.z()) < std::tuple(y.x(), y.y(), y.z());
    };
    if (before(q, p)) std::swap(p, q);
    const Vector3 axis = (q - p) / norm(q - p);
    // Square to the axis: across its smallest coordinate.
    const Vector3 least = std::abs(axis.x()) <= std::abs(axis.y()) && std::abs(axis.x()) <= std::abs(axis.z())
                              ? Vector3(1, 0, 0)
                              : (std::abs(axis.y()) <= std::abs(axis.z()) ? Vector3(0, 1, 0) : Vector3(0, 0, 1));
    const Vector3 across = cross(axis, least);
    const Vector3 r1 = across / norm(across);
    const Vector3 r2 = cross(axis, r1);
    struct Around {
        Real angle;
        Vector3 apex;
        std::size_t index;
    };
    std::vector<Around> around;
    around.reserve(on_edge.size());
    for (std::size_t i = 0; i < on_edge.size(); ++i) {
        const Vector3& apex = on_edge[i]->corners[(edges[i] + 2) % 3];
        const Vector3 w = apex - p;
        around.push_back({std::atan2(dot(w, r2), dot(w, r1)), apex, i});
    }
    std::sort(around.begin(), around.end(), [&](const Around& x, const Around& y) {
        return x.angle != y.angle ? x.angle < y.angle : before(x.apex, y.apex);
    });
    // The pair's far corners, the first by coordinate first.
    const auto corners = [&](const Around& x, const Around& y) {
        return before(y.apex, x.apex) ? std::pair(y.apex, x.apex) : std::pair(x.apex, y.apex);
    };
    const auto lesser = [&](const std::pair<Vector3, Vector3>& x, const std::pair<Vector3, Vector3>& y) {
        return before(x.first, y.first) || (!before(y.first, x.first) && before(x.second, y.second));
    };
    constexpr Real kFullTurn = Real(2 * std::numbers::pi);
    std::size_t widest = around.size() - 1;
    Real widest_gap = around.front().angle + kFullTurn - around.back().angle;
    for (std::size_t i = 0; i + 1 < around.size(); ++i) {
        const Real gap = around[i + 1].angle - around[i].angle;
        const std::size_t next = (widest + 1) % around.size();
        if (gap > widest_gap ||
            (gap == widest_gap && lesser(corners(around[i], around[i + 1]), corners(around[widest], around[next])))) {
            widest = i;
            widest_gap = gap;
        }
    }
    return {around[widest].index, around[(widest + 1) % around.size()].index};
}

}  // namespace

std::pair<std::uint32_t, std::uint32_t> TerrainSurfaces::triangles_of(std::uint64_t mesh) const {
    if ((mesh & kHeldCollider) == kHeldCollider) return {0, 0};
    const bool joined = (mesh & kJoinedCollider) != 0;
    const std::uint64_t number = mesh & ~kJoinedCollider;
    const std::vector<std::uint32_t>& firsts = joined ? joined_first_ : first_triangles_;
    if (number >= firsts.size()) return {0, 0};
    const std::size_t count = joined ? joined_.size() : triangles_.size();
    const auto end = static_cast<std::uint32_t>(number + 1 < firsts.size() ? firsts[number + 1] : count);
    const std::uint32_t tag = joined ? kJoinedTriangle : 0;
    return {firsts[number] | tag, end | tag};
}

std::uint32_t TerrainSurfaces::triangle_of(std::uint64_t mesh, std::uint32_t part) const {
    if ((mesh & kHeldCollider) == kHeldCollider) {
        const std::uint64_t sheet = mesh & ~kHeldCollider;
        if (sheet >= held_.size() || part >= held_[sheet].size()) return kNoTriangle;
        return held_[sheet][part];
    }
    const auto [first, end] = triangles_of(mesh);
    return part < end - first ? first + part : kNoTriangle;
}

std::pair<std::uint64_t, std::uint32_t> TerrainSurfaces::part_of(std::uint32_t t) const {
    const auto after = std::upper_bound(first_triangles_.begin(), first_triangles_.end(), t);
    const auto mesh = static_cast<std::uint64_t>(after - first_triangles_.begin()) - 1;
    return {mesh, t - first_triangles_[mesh]};
}

TerrainSurfaces::Addition TerrainSurfaces::plan(const std::vector<Vector3>& points,
                                                const std::vector<std::array<std::uint32_t, 3>>& triangles) {
    Addition a;
    const auto base = static_cast<std::uint32_t>(triangles_.size());
    const auto m = static_cast<std::uint32_t>(triangles.size());

    // Welded ids of the mesh's points: the known ones first, then its own.
    const auto old_welded = static_cast<std::uint32_t>(welded_.size());
    std::vector<std::uint32_t> ids(points.size());
    for (std::size_t i = 0; i < points.size(); ++i) {
        std::uint32_t id = find_welded(cells_, welded_, 0, points[i], kWeldTolerance);
        if (id == kNoTriangle) id = find_welded(a.cells, a.welded, old_welded, points[i], kOwnWeldTolerance);
        if (id == kNoTriangle) {
            id = old_welded + static_cast<std::uint32_t>(a.welded.size());
            a.welded.push_back(points[i]);
            a.cells.emplace(cell_of(points[i]), id);
        }
        ids[i] = id;
    }

    a.triangles.reserve(m);
    for (std::uint32_t j = 0; j < m; ++j) {
        TerrainTriangle t;
        for (std::size_t k = 0; k < 3; ++k) t.corners[k] = points[triangles[j][k]];
        t.normal = winding_normal(t.corners);
        a.triangles.push_back(t);
    }
    const auto record = [&](std::uint32_t t) -> const TerrainTriangle& {
        return t >= base ? a.triangles[t - base] : triangles_[t];
    };

    // The edges the mesh's triangles meet: a second use of an edge is a
    // candidate join.
    struct Candidate {
        std::uint32_t t1, t2;
        std::uint8_t e1, e2;
        // Whether each winding runs from the smaller welded id to the larger.
        bool up1, up2;
    };
    std::vector<Candidate> candidates;
    // The candidate each edge first met twice by the mesh put forward.
    std::map<EdgeKey, std::size_t> candidate_of;
    std::map<EdgeKey, EdgeUse> old_uses;
    // The mesh's own triangles on each edge it meets.
    std::map<EdgeKey, std::vector<EdgeSide>> own_sides;
    const auto old_sides = [&](const EdgeKey& key, const EdgeUse& use) {
        std::vector<EdgeSide> sides(use.sides.begin(), use.sides.begin() + std::min<std::uint32_t>(use.count, 2));
        if (const auto crowd = crowds_.find(key); crowd != crowds_.end()) {
            sides.insert(sides.end(), crowd->second.begin(), crowd->second.end());
        }
        return sides;
    };
    for (std::uint32_t j = 0; j < m; ++j) {
        if (a.triangles[j].normal == Vector3::Zero()) continue;
        for (std::uint8_t e = 0; e < 3; ++e) {
            const std::uint32_t u = ids[triangles[j][e]];
            const std::uint32_t v = ids[triangles[j][(e + 1) % 3]];
            if (u == v) continue;
            const EdgeKey key = u < v ? EdgeKey(u, v) : EdgeKey(v, u);
            const EdgeSide side{base + j, e, u < v};
            // Every triangle already on the edge.
            const auto check = [&](const EdgeSide& other) {
                if (a.overlap) return;
                if (overlapping(a.triangles[j], e, record(other.triangle), other.edge)) {
                    a.overlap = Addition::Overlap{j, other.triangle};
                }
            };
            std::vector<EdgeSide>& own = own_sides[key];
            for (const EdgeSide& other : own) check(other);
            EdgeUse* use = nullptr;
            if (const auto old = edges_.find(key); old != edges_.end()) {
                const auto [it, added] = old_uses.emplace(key, old->second);
                if (added) {
                    for (const EdgeSide& other : old_sides(key, old->second)) check(other);
                }
                use = &it->second;
            } else {
                use = &a.edges.emplace(key, EdgeUse{}).first->second;
            }
            if (use->count < 2) use->sides[use->count] = side;
            if (++use->count == 2) {
                candidate_of.emplace(key, candidates.size());
                const EdgeSide& first = use->sides[0];
                candidates.push_back({first.triangle, side.triangle, first.edge, side.edge, first.up, side.up});
            }
            own.push_back(side);
        }
    }

    // Edges met by more than two triangles join their outermost pair; a
    // join of existing triangles that is no longer it ends.
    const auto welded_at = [&](std::uint32_t id) -> const Vector3& {
        return id < old_welded ? welded_[id] : a.welded[id - old_welded];
    };
    for (const auto& [key, own] : own_sides) {
        const auto old = old_uses.find(key);
        const EdgeUse& use = old != old_uses.end() ? old->second : a.edges.at(key);
        if (use.count < 3) continue;
        std::vector<EdgeSide> sides;
        if (old != old_uses.end()) sides = old_sides(key, edges_.at(key));
        const std::size_t old_count = sides.size();
        sides.insert(sides.end(), own.begin(), own.end());
        for (const EdgeSide& side : sides) a.crowded.emplace_back(side.triangle, side.edge);
        std::vector<const TerrainTriangle*> on_edge;
        for (const EdgeSide& side : sides) on_edge.push_back(&record(side.triangle));
        std::vector<std::uint8_t> edges_on;
        for (const EdgeSide& side : sides) edges_on.push_back(side.edge);
        const auto [i1, i2] = outermost_pair(welded_at(key.first), welded_at(key.second), on_edge, edges_on);
        const EdgeSide& s1 = sides[std::min(i1, i2)];
        const EdgeSide& s2 = sides[std::max(i1, i2)];
        const Candidate outer{s1.triangle, s2.triangle, s1.edge, s2.edge, s1.up, s2.up};
        bool kept = false;
        for (std::size_t i = 0; i < old_count; ++i) {
            const std::uint32_t across = triangles_[sides[i].triangle].neighbours[sides[i].edge];
            if (across == kNoTriangle) continue;
            const bool outer_join = (sides[i].triangle == s1.triangle && across == s2.triangle) ||
                                    (sides[i].triangle == s2.triangle && across == s1.triangle);
            if (outer_join) {
                kept = true;
            } else {
                a.unjoins.emplace_back(sides[i].triangle, sides[i].edge);
            }
        }
        if (const auto c = candidate_of.find(key); c != candidate_of.end()) {
            candidates[c->second] = outer;
        } else if (!kept) {
            candidates.push_back(outer);
        }
        // The sides after the second that the mesh brings.
        std::vector<EdgeSide> more(sides.begin() + std::max<std::size_t>(old_count, 2), sides.end());
        if (const auto crowd = crowds_.find(key); crowd != crowds_.end()) {
            for (const EdgeSide& side : more) a.crowding.emplace_back(&crowd->second, side);
        } else {
            a.crowds.emplace(key, std::move(more));
        }
    }
    a.uses.reserve(old_uses.size());
    for (const auto& [key, use] : old_uses) a.uses.emplace_back(&edges_.find(key)->second, use);

    // Surfaces the ended joins cut apart: the part holding a surface's
    // first member keeps it, every other part becomes a surface of its own
    // (numbered on from the surfaces there are, its fronts as they were),
    // as it would be had its edge's later sheets come first.
    const auto old_surfaces = static_cast<std::uint32_t>(members_.size());
    std::map<std::uint32_t, std::uint32_t> split_surface;
    std::map<std::uint32_t, std::size_t> split_off;
    if (!a.unjoins.empty()) {
        std::vector<std::pair<std::uint32_t, std::uint8_t>> cut = a.unjoins;
        std::sort(cut.begin(), cut.end());
        std::vector<std::uint32_t> cut_surfaces;
        for (const auto& [t, e] : cut) cut_surfaces.push_back(triangles_[t].surface);
        std::sort(cut_surfaces.begin(), cut_surfaces.end());
        cut_surfaces.erase(std::unique(cut_surfaces.begin(), cut_surfaces.end()), cut_surfaces.end());
        std::vector<std::uint32_t> part(triangles_.size(), kNoTriangle);
        for (const std::uint32_t surface : cut_surfaces) {
            const std::vector<std::uint32_t>& members = members_[surface];
            std::uint32_t parts = 0;
            for (const std::uint32_t start : members) {
                if (part[start] != kNoTriangle) continue;
                std::vector<std::uint32_t> open{start};
                part[start] = parts;
                while (!open.empty()) {
                    const std::uint32_t t = open.back();
                    open.pop_back();
                    for (std::uint8_t k = 0; k < 3; ++k) {
                        const std::uint32_t n = triangles_[t].neighbours[k];
                        if (n == kNoTriangle || part[n] != kNoTriangle ||
                            std::binary_search(cut.begin(), cut.end(), std::pair(t, k))) {
                            continue;
                        }
                        part[n] = parts;
                        open.push_back(n);
                    }
                }
                ++parts;
            }
            const auto first_split = static_cast<std::uint32_t>(a.splits.size());
            for (std::uint32_t p = 1; p < parts; ++p) a.splits.push_back({surface, {}});
            for (const std::uint32_t t : members) {
                if (part[t] == 0) continue;
                Addition::Split& split = a.splits[first_split + part[t] - 1];
                split.members.push_back(t);
                split_surface.emplace(t, old_surfaces + first_split + part[t] - 1);
                ++split_off[surface];
            }
        }
    }
    const auto surface_of = [&](std::uint32_t t) {
        const auto it = split_surface.find(t);
        return it != split_surface.end() ? it->second : triangles_[t].surface;
    };
    const auto size_of = [&](std::uint32_t surface) -> std::size_t {
        if (surface >= old_surfaces) return a.splits[surface - old_surfaces].members.size();
        const auto it = split_off.find(surface);
        return members_[surface].size() - (it != split_off.end() ? it->second : 0);
    };
    const auto first_new = old_surfaces + static_cast<std::uint32_t>(a.splits.size());

    // Orientation: the new triangles and the existing surfaces they meet,
    // each in its own orientation (a new triangle's winding, a surface's
    // front), joined with the parity that makes their fronts agree.
    OrientedSets sets;
    for (std::uint32_t j = 0; j < m; ++j) sets.add();
    std::map<std::uint32_t, std::uint32_t> surface_nodes;
    std::vector<std::uint32_t> node_surfaces;
    const auto node_of = [&](std::uint32_t t) {
        if (t >= base) return t - base;
        const auto [it, added] = surface_nodes.emplace(surface_of(t), 0);
        if (added) {
            it->second = sets.add();
            node_surfaces.push_back(surface_of(t));
        }
        return it->second;
    };
    std::vector<Candidate> accepted;
    for (const Candidate& c : candidates) {
        // Fronts agree when the edge runs opposite ways in them.
        const bool way1 = c.up1 != (c.t1 < base && triangles_[c.t1].flipped);
        const bool way2 = c.up2;
        if (sets.join(node_of(c.t1), node_of(c.t2), way1 == way2 ? 1 : 0)) accepted.push_back(c);
    }

    // Each joined group goes into its largest existing surface (the first
    // met of equals), keeping that surface's front; a group of new
    // triangles alone makes a new surface, its first triangle's winding its
    // front.
    struct Target {
        std::uint32_t surface = kNoTriangle;
        std::uint8_t parity = 0;
    };
    std::map<std::uint32_t, Target> targets;
    for (std::uint32_t k = 0; k < node_surfaces.size(); ++k) {
        const std::uint32_t s = node_surfaces[k];
        const auto [root, parity] = sets.find(m + k);
        Target& t = targets[root];
        if (t.surface == kNoTriangle || size_of(s) > size_of(t.surface)) t = {s, parity};
    }
    for (std::uint32_t j = 0; j < m; ++j) {
        const auto [root, parity] = sets.find(j);
        Target& t = targets[root];
        if (t.surface == kNoTriangle) {
            t = {first_new + static_cast<std::uint32_t>(a.new_members.size()), parity};
            a.new_members.emplace_back();
        }
        TerrainTriangle& tri = a.triangles[j];
        tri.surface = t.surface;
        tri.flipped = (parity ^ t.parity) != 0;
        if (tri.flipped) tri.normal = -tri.normal;
        if (t.surface >= first_new) {
            a.new_members[t.surface - first_new].push_back(base + j);
        } else {
            a.joining.emplace_back(base + j, t.surface);
        }
    }
    std::map<std::uint32_t, bool> flips;
    for (std::uint32_t k = 0; k < node_surfaces.size(); ++k) {
        const auto [root, parity] = sets.find(m + k);
        const Target& t = targets.at(root);
        if (t.surface == node_surfaces[k]) continue;
        a.merges.push_back({node_surfaces[k], t.surface, (parity ^ t.parity) != 0});
        flips.emplace(node_surfaces[k], (parity ^ t.parity) != 0);
    }

    // The fold of each join, seen from the fronts the surfaces end with.
    const auto final_normal = [&](std::uint32_t t) -> Vector3 {
        if (t >= base) return a.triangles[t - base].normal;
        const auto it = flips.find(surface_of(t));
        return it != flips.end() && it->second ? Vector3(-triangles_[t].normal) : triangles_[t].normal;
    };
    a.joins.reserve(accepted.size());
    for (const Candidate& c : accepted) {
        const Fold fold =
            fold_between(record(c.t1), c.e1, final_normal(c.t1), record(c.t2), c.e2, final_normal(c.t2));
        a.joins.push_back({c.t1, c.t2, c.e1, c.e2, fold});
    }

    // Room for the entry, so that it cannot fail.
    make_room(triangles_, m);
    make_room(first_triangles_, 1);
    make_room(graded_, 1);
    make_room(members_, a.splits.size() + a.new_members.size());
    make_room(welded_, a.welded.size());
    std::map<std::uint32_t, std::size_t> incoming;
    for (const SurfaceMerge& merge : a.merges) incoming[merge.into] += size_of(merge.from);
    for (const auto& [t, s] : a.joining) incoming[s] += 1;
    for (const auto& [s, more] : incoming) {
        make_room(s >= old_surfaces ? a.splits[s - old_surfaces].members : members_[s], more);
    }
    std::map<std::vector<EdgeSide>*, std::size_t> crowding;
    for (const auto& [crowd, side] : a.crowding) crowding[crowd] += 1;
    for (const auto& [crowd, more] : crowding) make_room(*crowd, more);
    return a;
}

void TerrainSurfaces::make_room_for_joined(std::size_t cuts, std::size_t triangles) {
    make_room(joined_first_, cuts);
    make_room(joined_, triangles);
}

std::uint32_t TerrainSurfaces::add_joined(const std::vector<TerrainTriangle>& cut) noexcept {
    const auto first = static_cast<std::uint32_t>(joined_.size());
    joined_first_.push_back(first);
    for (TerrainTriangle tri : cut) {
        for (std::uint32_t& n : tri.neighbours) {
            if (n != kNoTriangle && (n & kJoinedTriangle) != 0) n += first;
        }
        joined_.push_back(tri);
    }
    return static_cast<std::uint32_t>(joined_first_.size() - 1);
}

void TerrainSurfaces::make_room_for_held(std::size_t sheets) { make_room(held_, sheets); }

std::uint32_t TerrainSurfaces::add_held(std::vector<std::uint32_t>& parts) noexcept {
    held_.push_back(std::move(parts));
    return static_cast<std::uint32_t>(held_.size() - 1);
}

void TerrainSurfaces::end_held(std::uint32_t sheet) noexcept {
    if (sheet < held_.size()) std::vector<std::uint32_t>().swap(held_[sheet]);
}

std::vector<std::uint32_t> TerrainSurfaces::changed_by(const Addition& a) const {
    const auto base = static_cast<std::uint32_t>(triangles_.size());
    std::vector<std::uint32_t> changed;
    for (const Addition::Join& j : a.joins) {
        if (j.t1 < base) changed.push_back(j.t1);
        if (j.t2 < base) changed.push_back(j.t2);
    }
    for (const auto& [t, e] : a.unjoins) changed.push_back(t);
    for (const SurfaceMerge& merge : a.merges) {
        if (merge.from < members_.size()) changed.insert(changed.end(), members_[merge.from].begin(), members_[merge.from].end());
    }
    for (const Addition::Split& split : a.splits) changed.insert(changed.end(), split.members.begin(), split.members.end());
    std::sort(changed.begin(), changed.end());
    changed.erase(std::unique(changed.begin(), changed.end()), changed.end());
    return changed;
}

const std::vector<SurfaceMerge>& TerrainSurfaces::add(Addition& a) noexcept {
    for (Addition::Split& split : a.splits) {
        const auto surface = static_cast<std::uint32_t>(members_.size());
        for (const std::uint32_t t : split.members) triangles_[t].surface = surface;
        std::vector<std::uint32_t>& from = members_[split.from];
        from.erase(std::remove_if(from.begin(), from.end(),
                                  [&](std::uint32_t t) { return triangles_[t].surface != split.from; }),
                   from.end());
        members_.push_back(std::move(split.members));
    }
    for (const SurfaceMerge& merge : a.merges) {
        for (const std::uint32_t t : members_[merge.from]) {
            TerrainTriangle& tri = triangles_[t];
            tri.surface = merge.into;
            if (merge.flipped) {
                tri.normal = -tri.normal;
                tri.flipped = !tri.flipped;
                for (Fold& f : tri.folds) f = seen_from_behind(f);
            }
            members_[merge.into].push_back(t);
        }
        members_[merge.from] = {};
    }
    first_triangles_.push_back(static_cast<std::uint32_t>(triangles_.size()));
    graded_.push_back(std::uint8_t((a.graded ? kGraded : 0) | (a.wound_back ? kWoundBack : 0)));
    for (const TerrainTriangle& t : a.triangles) triangles_.push_back(t);
    for (std::vector<std::uint32_t>& s : a.new_members) members_.push_back(std::move(s));
    for (const auto& [t, s] : a.joining) members_[s].push_back(t);
    for (const auto& [t, e] : a.unjoins) {
        triangles_[t].neighbours[e] = kNoTriangle;
        triangles_[t].folds[e] = Fold::Flat;
    }
    for (const Addition::Join& j : a.joins) {
        triangles_[j.t1].neighbours[j.e1] = j.t2;
        triangles_[j.t1].folds[j.e1] = j.fold;
        triangles_[j.t2].neighbours[j.e2] = j.t1;
        triangles_[j.t2].folds[j.e2] = j.fold;
    }
    for (const auto& [use, now] : a.uses) *use = now;
    for (const auto& [crowd, side] : a.crowding) crowd->push_back(side);
    crowds_.merge(a.crowds);
    edges_.merge(a.edges);
    cells_.merge(a.cells);
    welded_.insert(welded_.end(), a.welded.begin(), a.welded.end());
    return a.merges;
}

}  // namespace corvane::world

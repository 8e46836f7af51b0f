#include "world/terrain/surfaces.hpp"

#include "math/vector_ops.hpp"
#include "world/make_room.hpp"

#include <algorithm>
#include <cmath>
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

}  // namespace

std::uint32_t TerrainSurfaces::triangle_of(std::uint64_t mesh, std::uint32_t part) const {
    if (mesh >= first_triangles_.size()) return kNoTriangle;
    const std::uint64_t end = mesh + 1 < first_triangles_.size() ? first_triangles_[mesh + 1] : triangles_.size();
    const std::uint64_t t = std::uint64_t(first_triangles_[mesh]) + part;
    return t < end ? static_cast<std::uint32_t>(t) : kNoTriangle;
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
    std::map<EdgeKey, std::uint32_t> old_counts;
    // The mesh's own triangles on each edge it meets first.
    std::map<EdgeKey, std::vector<std::pair<std::uint32_t, std::uint8_t>>> own_uses;
    for (std::uint32_t j = 0; j < m; ++j) {
        if (a.triangles[j].normal == Vector3::Zero()) continue;
        for (std::uint8_t e = 0; e < 3; ++e) {
            const std::uint32_t u = ids[triangles[j][e]];
            const std::uint32_t v = ids[triangles[j][(e + 1) % 3]];
            if (u == v) continue;
            const EdgeKey key = u < v ? EdgeKey(u, v) : EdgeKey(v, u);
            const bool up = u < v;
            // Every triangle already on the edge: the first to meet it, and
            // the one joined to it across it.
            const auto check = [&](std::uint32_t other, std::uint8_t other_edge) {
                if (other == kNoTriangle || a.overlap) return;
                if (overlapping(a.triangles[j], e, record(other), other_edge)) a.overlap = Addition::Overlap{j, other};
            };
            if (const auto old = edges_.find(key); old != edges_.end()) {
                const TerrainTriangle& first_on_edge = triangles_[old->second.triangle];
                check(old->second.triangle, old->second.edge);
                const std::uint32_t across = first_on_edge.neighbours[old->second.edge];
                if (across != kNoTriangle) {
                    const TerrainTriangle& joined = triangles_[across];
                    for (std::uint8_t k = 0; k < 3; ++k) {
                        if (joined.neighbours[k] == old->second.triangle) check(across, k);
                    }
                }
                const auto [it, added] = old_counts.emplace(key, old->second.count);
                if (++it->second == 2) {
                    candidates.push_back({old->second.triangle, base + j, old->second.edge, e, old->second.up, up});
                }
                continue;
            }
            const auto [it, added] = a.edges.emplace(key, EdgeUse{base + j, e, up, 0});
            for (const auto& [t_on, e_on] : own_uses[key]) check(t_on, e_on);
            own_uses[key].emplace_back(base + j, e);
            if (++it->second.count == 2) {
                candidates.push_back({it->second.triangle, base + j, it->second.edge, e, it->second.up, up});
            }
        }
    }
    a.counts.reserve(old_counts.size());
    for (const auto& [key, count] : old_counts) a.counts.emplace_back(&edges_.find(key)->second, count);

    // Orientation: the new triangles and the existing surfaces they meet,
    // each in its own orientation (a new triangle's winding, a surface's
    // front), joined with the parity that makes their fronts agree.
    OrientedSets sets;
    for (std::uint32_t j = 0; j < m; ++j) sets.add();
    std::map<std::uint32_t, std::uint32_t> surface_nodes;
    std::vector<std::uint32_t> node_surfaces;
    const auto node_of = [&](std::uint32_t t) {
        if (t >= base) return t - base;
        const auto [it, added] = surface_nodes.emplace(triangles_[t].surface, 0);
        if (added) {
            it->second = sets.add();
            node_surfaces.push_back(triangles_[t].surface);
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
        if (t.surface == kNoTriangle || members_[s].size() > members_[t.surface].size()) t = {s, parity};
    }
    const auto old_surfaces = static_cast<std::uint32_t>(members_.size());
    for (std::uint32_t j = 0; j < m; ++j) {
        const auto [root, parity] = sets.find(j);
        Target& t = targets[root];
        if (t.surface == kNoTriangle) {
            t = {old_surfaces + static_cast<std::uint32_t>(a.new_members.size()), parity};
            a.new_members.emplace_back();
        }
        TerrainTriangle& tri = a.triangles[j];
        tri.surface = t.surface;
        tri.flipped = (parity ^ t.parity) != 0;
        if (tri.flipped) tri.normal = -tri.normal;
        if (t.surface >= old_surfaces) {
            a.new_members[t.surface - old_surfaces].push_back(base + j);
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
        const auto it = flips.find(triangles_[t].surface);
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
    make_room(members_, a.new_members.size());
    make_room(welded_, a.welded.size());
    std::map<std::uint32_t, std::size_t> incoming;
    for (const SurfaceMerge& merge : a.merges) incoming[merge.into] += members_[merge.from].size();
    for (const auto& [t, s] : a.joining) incoming[s] += 1;
    for (const auto& [s, more] : incoming) make_room(members_[s], more);
    return a;
}

const std::vector<SurfaceMerge>& TerrainSurfaces::add(Addition& a) noexcept {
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
    for (const TerrainTriangle& t : a.triangles) triangles_.push_back(t);
    for (std::vector<std::uint32_t>& s : a.new_members) members_.push_back(std::move(s));
    for (const auto& [t, s] : a.joining) members_[s].push_back(t);
    for (const Addition::Join& j : a.joins) {
        triangles_[j.t1].neighbours[j.e1] = j.t2;
        triangles_[j.t1].folds[j.e1] = j.fold;
        triangles_[j.t2].neighbours[j.e2] = j.t1;
        triangles_[j.t2].folds[j.e2] = j.fold;
    }
    for (const auto& [use, count] : a.counts) use->count = count;
    edges_.merge(a.edges);
    cells_.merge(a.cells);
    welded_.insert(welded_.end(), a.welded.begin(), a.welded.end());
    return a.merges;
}

}  // namespace corvane::world

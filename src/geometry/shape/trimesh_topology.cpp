/*
 * Builds a half-edge structure over triangle indices, with three half-edges per triangle and a
 * directed-edge map that rejects any directed edge used twice. Twins are then paired between
 * opposite directions. Component colouring flood-fills faces across twins, and
 * remove_topology_conflicts can first drop the triangles that would trip the build.
 */
#include "geometry/shape/trimesh_topology.hpp"

#include "platform/failure.hpp"

#include <unordered_map>
#include <unordered_set>

namespace corvane::geometry {

namespace {

// The key is directed: (1, 2) and (2, 1) give different keys.
std::uint64_t edge_key(std::uint32_t from, std::uint32_t to) { return std::uint64_t{from} << 32 | to; }

bool has_repeated_index(const TrimeshTriangleIndices& t) { return t[0] == t[1] || t[1] == t[2] || t[2] == t[0]; }

// Faces are coloured when pushed, so each face enters the stack once. Component i occupies
// grouped_faces from ranges[i] to ranges[i + 1]. Example: two unconnected triangles give colours
// 0, 1 and ranges 0, 1, 2.
TrimeshConnectedComponents color_components(const TrimeshTopology& topo) {
    const std::size_t n = topo.face_half_edges.size();
    TrimeshConnectedComponents cc;
    cc.face_colors.assign(n, kTrimeshNone);
    cc.grouped_faces.reserve(n);
    cc.ranges.push_back(0);
    std::vector<std::uint32_t> stack;
    std::uint32_t color = 0;
    for (std::uint32_t start = 0; start < n; ++start) {
        if (cc.face_colors[start] != kTrimeshNone) continue;
        cc.face_colors[start] = color;
        cc.grouped_faces.push_back(start);
        stack.push_back(start);
        while (!stack.empty()) {
            const std::uint32_t face = stack.back();
            stack.pop_back();
            std::uint32_t he = topo.face_half_edges[face];
            for (int k = 0; k < 3; ++k, he = topo.half_edges[he].next) {
                const std::uint32_t twin = topo.half_edges[he].twin;
                // A boundary half-edge has no twin and leads to no neighbour.
                if (twin == kTrimeshNone) continue;
                const std::uint32_t neighbour = topo.half_edges[twin].face;
                if (cc.face_colors[neighbour] != kTrimeshNone) continue;
                cc.face_colors[neighbour] = color;
                cc.grouped_faces.push_back(neighbour);
                stack.push_back(neighbour);
            }
        }
        cc.ranges.push_back(cc.grouped_faces.size());
        ++color;
    }
    return cc;
}

}  // namespace

// Greedy and order-preserving: a triangle is dropped when it repeats an index or reuses a directed
// edge of a kept triangle, and a dropped triangle claims no edges. Example: after (0, 1, 2), the
// triangle (1, 2, 3) is dropped for reusing 1->2, while (2, 1, 3) is kept.
void remove_topology_conflicts(std::vector<TrimeshTriangleIndices>& indices) {
    std::unordered_set<std::uint64_t> edges;
    std::size_t kept = 0;
    for (const TrimeshTriangleIndices& t : indices) {
        if (has_repeated_index(t)) continue;
        const std::uint64_t e[3] = {edge_key(t[0], t[1]), edge_key(t[1], t[2]), edge_key(t[2], t[0])};
        if (edges.count(e[0]) || edges.count(e[1]) || edges.count(e[2])) continue;
        edges.insert(std::begin(e), std::end(e));
        indices[kept++] = t;
    }
    indices.resize(kept);
}

std::variant<TrimeshTopologyBuild, TrimeshTopologyError> build_topology(std::size_t vertex_count, std::span<const TrimeshTriangleIndices> indices,
                                      bool components) {
    TrimeshTopology topo;
    topo.vertex_half_edges.assign(vertex_count, kTrimeshNone);
    topo.face_half_edges.reserve(indices.size());
    topo.half_edges.reserve(indices.size() * 3);
    std::unordered_map<std::uint64_t, std::uint32_t> directed;
    directed.reserve(indices.size() * 3);

    for (std::uint32_t t = 0; t < indices.size(); ++t) {
        const TrimeshTriangleIndices& tri = indices[t];
        if (has_repeated_index(tri)) return TrimeshTopologyError::degenerate_triangle(t);
        const auto first = static_cast<std::uint32_t>(topo.half_edges.size());
        for (std::uint32_t k = 0; k < 3; ++k) {
            const std::uint32_t from = tri[k];
            const std::uint32_t to = tri[(k + 1) % 3];
            // Half-edge k of triangle t starts at tri[k], belongs to face t and points to the next
            // half-edge of the same triangle; twins are filled in later.
            topo.half_edges.push_back({first + (k + 1) % 3, kTrimeshNone, from, t});
            const auto [it, fresh] = directed.emplace(edge_key(from, to), first + k);
            // The error names the face that first used this directed edge and the current face.
            if (!fresh) {
                return TrimeshTopologyError::conflicting_edge(topo.half_edges[it->second].face, t, {from, to});
            }
            // The last half-edge leaving a vertex wins; a vertex that no triangle uses keeps
            // kTrimeshNone.
            at(topo.vertex_half_edges, from) = first + k;
        }
        topo.face_half_edges.push_back(first);
    }

    for (const auto& [key, he] : directed) {
        const auto from = static_cast<std::uint32_t>(key >> 32);
        const auto to = static_cast<std::uint32_t>(key);
        // Each undirected pair is handled once, from its lower-to-higher direction, so the map's
        // iteration order does not matter.
        if (from >= to) continue;
        const auto reverse = directed.find(edge_key(to, from));
        if (reverse == directed.end()) continue;
        topo.half_edges[he].twin = reverse->second;
        topo.half_edges[reverse->second].twin = he;
    }

    TrimeshTopologyBuild built{std::move(topo), std::nullopt};
    if (components) built.components = color_components(built.topology);
    return built;
}

}  // namespace corvane::geometry

#pragma once
// Half-edge topology of a triangle mesh and its connected components.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <variant>
#include <vector>

namespace corvane::geometry {

inline constexpr std::uint32_t kTrimeshNone = 0xFFFFFFFFu;

struct TrimeshHalfEdge {
    std::uint32_t next;  // the next half-edge around its triangle
    std::uint32_t twin;  // the opposite half-edge of the neighbour; kTrimeshNone on a border
    std::uint32_t vertex;  // the vertex it leaves
    std::uint32_t face;
};

struct TrimeshTopology {
    // Per vertex: the last half-edge leaving it; kTrimeshNone for a vertex no triangle uses.
    std::vector<std::uint32_t> vertex_half_edges;
    // Per triangle: its first half-edge.
    std::vector<std::uint32_t> face_half_edges;
    std::vector<TrimeshHalfEdge> half_edges;
};

struct TrimeshConnectedComponents {
    std::vector<std::uint32_t> face_colors;  // per triangle: its component
    std::vector<std::uint32_t> grouped_faces;  // triangle ids grouped by component
    // Component k is grouped_faces[ranges[k] .. ranges[k + 1]].
    std::vector<std::uint64_t> ranges;
};

struct TrimeshTopologyError {
    enum class Kind { DegenerateTriangle, ConflictingEdge };

    Kind kind;
    std::uint32_t triangle1;  // the degenerate triangle, or the first owner of the edge
    std::uint32_t triangle2 = kTrimeshNone;  // the triangle that repeated the edge
    std::array<std::uint32_t, 2> edge{kTrimeshNone, kTrimeshNone};  // directed (from, to)

    static TrimeshTopologyError degenerate_triangle(std::uint32_t t) { return {Kind::DegenerateTriangle, t}; }
    static TrimeshTopologyError conflicting_edge(std::uint32_t t1, std::uint32_t t2, std::array<std::uint32_t, 2> e) {
        return {Kind::ConflictingEdge, t1, t2, e};
    }
    friend bool operator==(const TrimeshTopologyError&, const TrimeshTopologyError&) = default;
};

using TrimeshTriangleIndices = std::array<std::uint32_t, 3>;

// Keeps, in order, the triangles whose three indices differ and none of
// whose directed edges a kept triangle already has.
void remove_topology_conflicts(std::vector<TrimeshTriangleIndices>& indices);

struct TrimeshTopologyBuild {
    TrimeshTopology topology;
    std::optional<TrimeshConnectedComponents> components;
};

// The half-edge structure over `indices` (vertex indices below
// `vertex_count`), or the first triangle that breaks it; with `components`
// also the triangles grouped by edge-connected component.
std::variant<TrimeshTopologyBuild, TrimeshTopologyError> build_topology(std::size_t vertex_count, std::span<const TrimeshTriangleIndices> indices,
                                      bool components);

}  // namespace corvane::geometry

#pragma once
#include <cstdint>

namespace corvane::geometry {

// Which optional data a triangle mesh keeps and which clean-up it runs. Only
// the low eight bits mean something.
struct TrimeshFlags {
    static constexpr std::uint16_t TOPOLOGY = 0x01;
    // Connected components; builds the topology as well.
    static constexpr std::uint16_t COMPONENTS = 0x02;
    // Drop the triangles that would break the topology before building it.
    static constexpr std::uint16_t REMOVE_TOPOLOGY_CONFLICTS = 0x04;
    static constexpr std::uint16_t PSEUDO_NORMALS = 0x08;
    static constexpr std::uint16_t MERGE_VERTICES = 0x10;
    // With the merging pass: drop triangles with two equal vertex indices.
    static constexpr std::uint16_t REMOVE_DEGENERATE_TRIANGLES = 0x20;
    // With the merging pass: drop triangles that repeat a kept one.
    static constexpr std::uint16_t REMOVE_DUPLICATE_TRIANGLES = 0x40;
    // With PSEUDO_NORMALS and MERGE_VERTICES: triangles get normal correctors.
    static constexpr std::uint16_t NORMAL_CORRECTION = 0x80;

    std::uint16_t bits = 0;

    bool has(std::uint16_t mask) const { return (bits & mask) == mask; }
    bool any(std::uint16_t mask) const { return (bits & mask) != 0; }
};

}  // namespace corvane::geometry

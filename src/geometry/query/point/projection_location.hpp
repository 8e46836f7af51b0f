#pragma once
// Where on a simplex (segment, triangle, tetrahedron) a projected point lies,
// with the barycentric weights that rebuild it from the feature's points.
#include "math/real.hpp"

#include <array>
#include <cstdint>

namespace corvane::geometry {

enum class LocationKind : std::uint8_t { Vertex = 0, Edge = 1, Face = 2, Solid = 3 };

// Vertex 0 = a, 1 = b; Edge carries the weights (1 - t, t) of a and b.
struct SegmentProjectionLocation {
    LocationKind kind = LocationKind::Vertex;
    std::uint32_t index = 0;
    std::array<Real, 2> weights{};

    static SegmentProjectionLocation vertex(std::uint32_t i) { return {LocationKind::Vertex, i, {}}; }
    static SegmentProjectionLocation edge(Real w0, Real w1) { return {LocationKind::Edge, 0, {w0, w1}}; }
};

// Vertex 0..2 = a, b, c; Edge 0 = ab, 1 = bc, 2 = ac with the weights of the
// edge's first and second point; Face with the weights of a, b, c and `side`
// 1 when the point lies below the plane of (b - a) x (c - a); Solid: a flat
// triangle, taken as solid, contains the point.
struct TriangleProjectionLocation {
    LocationKind kind = LocationKind::Vertex;
    std::uint32_t index = 0;
    std::uint32_t side = 0;
    std::array<Real, 3> weights{};

    static TriangleProjectionLocation vertex(std::uint32_t i) { return {LocationKind::Vertex, i, 0, {}}; }
    static TriangleProjectionLocation edge(std::uint32_t i, Real w0, Real w1) {
        return {LocationKind::Edge, i, 0, {w0, w1, 0}};
    }
    static TriangleProjectionLocation face(std::uint32_t side, Real wa, Real wb, Real wc) {
        return {LocationKind::Face, 0, side, {wa, wb, wc}};
    }
    static TriangleProjectionLocation solid() { return {LocationKind::Solid, 0, 0, {}}; }
};

// Vertex 0..3 = a, b, c, d; Edge 0..5 = ab, ac, ad, bc, bd, cd; Face 0..3 =
// abc, abd, acd, bcd, weights in the order the points are listed.
struct TetrahedronProjectionLocation {
    LocationKind kind = LocationKind::Vertex;
    std::uint32_t index = 0;
    std::array<Real, 3> weights{};

    static TetrahedronProjectionLocation vertex(std::uint32_t i) { return {LocationKind::Vertex, i, {}}; }
    static TetrahedronProjectionLocation edge(std::uint32_t i, Real w0, Real w1) {
        return {LocationKind::Edge, i, {w0, w1, 0}};
    }
    static TetrahedronProjectionLocation face(std::uint32_t i, Real w0, Real w1, Real w2) {
        return {LocationKind::Face, i, {w0, w1, w2}};
    }
    static TetrahedronProjectionLocation solid() { return {LocationKind::Solid, 0, {}}; }
};

}  // namespace corvane::geometry

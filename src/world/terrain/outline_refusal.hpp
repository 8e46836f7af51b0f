#pragma once
// Why a polygon's fan lies on itself, said so that its maker knows what to
// change. A ledge or rock face is fanned from its first vertex (fan.hpp),
// and two of its own triangles lying on each other across an edge they
// share (surfaces.hpp) comes of one of these, told apart here:
// - two of its vertices within kOwnWeldTolerance of each other, taken as
//   one point (the slivers round them then fold onto each other);
// - the polygon crossing itself (a quad listed round its corners out of
//   order);
// - a fan that folds over itself, the outline not star-shaped from its
//   first vertex (an L listed from one of its inner corners' far ends):
//   another vertex may see the whole outline, or it must be split;
// - points of a measured outline that swap their order as seen from the
//   first vertex, jittered across the rays from it, turning their slivers
//   over;
// - noise out of the plane over points much closer together than it,
//   which stands neighbouring slivers near upright, tilted opposite ways,
//   so that they lie on each other;
// - an outline listed round more than once, a copy of itself.
// Where noise is the cause, the outline thinned (its first vertex and one
// in every so many after it) until the world lays it is named, with its
// count: that count is laid at once. The search for a crossing and for a
// vertex that sees the whole outline takes time with the square of the
// vertex count: it is made for outlines up to kOutlineSearchLimit vertices,
// and larger ones are told what to do without it.
#include "math/real.hpp"
#include "world/refusal.hpp"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace corvane::world {

inline constexpr std::size_t kOutlineSearchLimit = 2000;

// The refusal of the polygon `points` whose fan's part `part` (the
// triangle of vertices 0, part + 1, part + 2) lies on its own part `other`
// across an edge they share.
Refusal outline_fold_refusal(const std::vector<Vector3>& points, std::uint64_t part, std::uint64_t other);

// The refusal of fewer than three vertices, `count` given.
Refusal too_few_vertices_refusal(std::uint64_t count);

}  // namespace corvane::world

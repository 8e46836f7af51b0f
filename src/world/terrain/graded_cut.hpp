#pragma once
// The triangles the world builds a ledge or rock face from. A polygon is
// given as a fan round its first vertex (fan.hpp), so a fine outline's
// slivers all meet at that vertex and a body near it meets every one of
// them. Where the polygon is flat and fine, the world cuts the same region
// again into graded triangles: rings of points on the fan's rays, each ring
// on every second ray of the one outside it and farther in, so that the
// triangles are as small as the outline's detail at the rim and grow
// inwards, where a few large ones meet the first vertex. The outline's
// vertices and edges stay as given (the rays from the first vertex to its
// neighbours on the outline are edges of the outline and carry no ring
// point), and so does the surface: a cut is built only where every triangle
// of it is wound as the fan is, which makes it cover exactly what the fan
// covers. Anything else keeps its fan.
#include "math/real.hpp"
#include "world/terrain/fan.hpp"

#include <cstddef>
#include <vector>

namespace corvane::world {

// A polygon cut finer than the fan only from this many vertices: below it
// the fan's slivers are too few to cost what a cut's extra triangles do.
inline constexpr std::size_t kGradedCutFromVertices = 64;

// Every vertex of a polygon cut into graded triangles lies this close to
// one plane, m: the cut's triangles then lie within it of the fan's.
inline constexpr double kGradedCutFlatness = 1e-4;

struct PolygonCut {
    // The polygon's vertices as given, then the rings' points.
    std::vector<Vector3> points;
    // Wound as the fan is.
    std::vector<FanTriangle> triangles;
    // How many of `points` the polygon has.
    std::size_t given = 0;
    // Whether `triangles` is the polygon's fan.
    bool is_fan = true;
};

// The polygon `points` as its fan. Throws std::bad_alloc.
PolygonCut polygon_fan(std::vector<Vector3> points);

// The triangles of the polygon `points` (at least three vertices for a
// triangle): graded where it is flat and fine, else its fan. Deterministic:
// the same points give the same cut. Throws std::bad_alloc.
PolygonCut cut_polygon(std::vector<Vector3> points);

}  // namespace corvane::world

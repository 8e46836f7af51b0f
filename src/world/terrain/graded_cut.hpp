#pragma once
// The triangles the world builds a ledge or rock face from. A polygon is
// given as a fan round its first vertex (fan.hpp), so a fine outline's
// slivers all meet at that vertex and a body near it meets every one of
// them. Where the polygon is flat and fine, the world cuts the same region
// again into graded triangles: rings of points on rays from a middle point
// to the outline's vertices, each ring on every second ray of the one
// outside it and farther in, so that the triangles are as small as the
// outline's detail at the rim and grow inwards, where a few large ones
// meet the middle. The outline's vertices and edges stay as given, and so
// does the region: a cut is built only where every triangle of it is wound
// as the fan is, which makes it cover exactly what the fan covers.
// Anything else keeps its fan.
//
// The middle is the first vertex where the outline goes round it (a point
// listed inside the outline, or a deep inner corner): the rays from it to
// its neighbours on the outline are edges of the outline and carry no ring
// point. Listed from a vertex of its rim (a corner, or a point on a straight
// side), the outline is cut from a point added inside it that sees it
// whole, its middle, with rays to every vertex: it then costs what its shape
// needs, whichever vertex it starts from.
//
// A measured top is never flat: a device leaves its points a few
// millimetres either side of the rock's plane, and its fan would carry that
// noise from the rim across the whole face in ridges along the rays. Where
// every point of the rim lies within kMeasuredNoise of a plane fitted to
// it, the polygon is taken for a measurement of that plane: it is cut as a
// flat one, the rim and the first vertex where given and the rings' points
// on the fitted plane (moved to pass through the first vertex where the
// cut is made from it), so that only the band between the rim and the
// first ring carries the rim's heights. A first vertex farther off the
// plane than that is an apex, a shape meant (a cone or pyramid fanned from
// its tip), and keeps its fan.
#include "math/real.hpp"
#include "world/terrain/fan.hpp"

#include <cstddef>
#include <vector>

namespace corvane::world {

// A polygon cut finer than the fan only from this many vertices: below it
// the fan's slivers are too few to cost what a cut's extra triangles do.
inline constexpr std::size_t kGradedCutFromVertices = 64;

// Every vertex of a polygon cut as given lies this close to one plane, m:
// the cut's triangles then lie within it of the fan's.
inline constexpr double kGradedCutFlatness = 1e-4;

// The noise out of the plane a measured top may carry, m: a centimetre
// (hand-held and terrestrial scanners leave a few millimetres), and at
// most a hundredth of the rim's reach from its middle, so that a small
// polygon is not flattened by more than a slope of half a degree.
inline constexpr double kMeasuredNoise = 0.01;
inline constexpr double kMeasuredNoiseShare = 0.01;

struct PolygonCut {
    // The polygon's vertices as given, then the cut's own points: the
    // middle it is cut from where that is not its first vertex, and the
    // rings' points.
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
// triangle): graded where it is flat, or measured off a plane, and fine;
// else its fan. Deterministic: the same points give the same cut. Throws
// std::bad_alloc.
PolygonCut cut_polygon(std::vector<Vector3> points);

}  // namespace corvane::world

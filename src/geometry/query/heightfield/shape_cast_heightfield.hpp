#pragma once
// The linear cast of a shape against a height field: the grid cells that the
// moving shape's box sweeps over are found by stepping from cell to cell, and
// each of their triangles is cast through the dispatcher.
#include "geometry/query/dispatcher/query_dispatcher.hpp"
#include "geometry/shape/heightfield.hpp"

#include <optional>

namespace corvane::geometry {

// The first impact of `other`, moving at `local_vel12` in the height field's
// frame, with the field's triangles; the field is shape 1 and stays put.
// Unsupported as soon as one triangle cast is. A negative or NaN target
// distance stops the call, and so does a grid without rows or columns once
// the shape reaches the grid's box.
//
// The cells tested are those under the box at the time it first reaches the
// grid's box, with one more on either side along each horizontal component
// of the velocity, and then the strips of cells that this span enters as the
// box's centre crosses cell borders, until the span leaves the grid or the
// next crossing comes after the cast's time limit: every cell the box passes
// over in time.
QueryResult<std::optional<ShapeCastResult>> shape_cast_heightfield_shape(const QueryDispatcher& dispatcher,
                                                                         const Pose& pos12,
                                                                         const Vector3& local_vel12,
                                                                         const Heightfield& field,
                                                                         const Shape& other,
                                                                         const ShapeCastSettings& settings);

}  // namespace corvane::geometry

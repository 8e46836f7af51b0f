#pragma once
// A line clipped to an axis-aligned box, with the faces it enters and leaves by.
#include "geometry/bounding_volume/aabb.hpp"
#include "math/real.hpp"

#include <optional>

namespace corvane::geometry {

// The part of a line (times may be negative) inside a box. A side is a
// signed axis number: +i when the face at `mins` of axis i, -i when the face
// at `maxs`, 0 for none. The entry normal is the entry face's outward normal,
// the exit normal the exit face's inward one; where two faces are crossed at
// once (an edge or a corner) both are -dir/|dir|.
struct ClippedLine {
    Real entry_time = 0;
    Vector3 entry_normal = Vector3::Zero();
    int entry_side = 0;
    Real exit_time = 0;
    Vector3 exit_normal = Vector3::Zero();
    int exit_side = 0;
};

std::optional<ClippedLine> clip_aabb_line(const Aabb& box, const Vector3& origin, const Vector3& dir);

}  // namespace corvane::geometry

#pragma once
// Where the noses go along a run of free edges: the run cut into straight
// pieces, each with the axis of the nose that rounds it, decided on the rim
// as a nose of kNoseRadius feels it rather than edge by edge.
//
// A rim as measured or digitised is not straight at the scale of its points:
// a millimetre of noise over points 3 mm apart turns each edge by tens of
// degrees, in the plane and out of it, and no two neighbouring edges lie on
// one line. A nose cannot feel such detail: rolled along the rim, a capsule
// of radius r bridges whatever is narrower than its own width. So each
// point of the rim is judged by the mean of the points within r of it along
// the run (the rim smoothed over the nose's width), and a piece is straight
// where every such mean lies within kNoseFollowTolerance of the piece's axis,
// the line that best fits its points. The count of pieces then follows the
// rim's length at the nose's detail, not its count of points.
//
// How far the axis may be from the rim: a rim point d beside the axis, in
// the face's plane, stands d^2 / 2r above the nose's round there (the
// nose's top is flush with the face along its axis): 0.25 mm at 5 mm, a
// twentieth of a rope link's radius, so a bend over the lip rests on the
// nose. A point d above the axis stands d above the nose's top: 5 mm, a
// link's radius, is as far as the rope may rest on the sheet's edge rather
// than the nose. Noise itself stands out of the nose by as much as it
// scatters about the smoothed rim, wherever the nose goes. A curved rim is
// cut into chords whose middles the axis cuts inside by about the
// tolerance: a circle of 3 m radius into pieces of some 40 cm. A point
// farther than kNoseStrayLimit from the axis (a notch or a spike of the rock
// a few centimetres across, which smoothing would hide) ends the piece: the
// nose there would round air, or leave rock a nose's width out unrounded.
// A run whose points lie on the line between its ends within rounding
// (an outline cut exactly) is rounded along that line exactly.
#include "math/real.hpp"

#include <cstddef>
#include <vector>

namespace corvane::world {

// m: how far the smoothed rim may lie from a nose's axis.
inline constexpr Real kNoseFollowTolerance = 0.005f;
// m: how far any point of the rim may lie from a nose's axis: half the
// nose's radius.
inline constexpr Real kNoseStrayLimit = 0.025f;

// Edges [first, last) of a run, points first to last, rounded along the
// axis from `from` to `to`.
struct NosePiece {
    std::size_t first = 0;
    std::size_t last = 0;
    Vector3 from = Vector3::Zero();
    Vector3 to = Vector3::Zero();
};

// The pieces of the run through `points` (at least two; point k to point
// k + 1 is its edge k, of non-zero length), in order along it, each as long
// as it stays straight (above) from where the last ended. A piece whose
// axis has no length is left out. Throws std::bad_alloc.
std::vector<NosePiece> nose_pieces(const std::vector<Vector3>& points);

}  // namespace corvane::world

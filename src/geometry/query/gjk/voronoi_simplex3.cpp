#include "geometry/query/gjk/voronoi_simplex3.hpp"

#include "geometry/query/point/point_segment.hpp"
#include "geometry/query/point/point_tetrahedron.hpp"
#include "geometry/query/point/point_triangle.hpp"
#include "math/bounds.hpp"
#include "math/vector_ops.hpp"
#include "platform/failure.hpp"

#include <cmath>
#include <utility>

namespace corvane::geometry {

namespace {
[[noreturn]] void unreachable() { fail("internal error: entered unreachable code"); }
}  // namespace

// How a kept edge or face reaches the low slots: the slot swaps, run in
// order, then which of the feature's weights each low slot takes. A face's
// dropped point goes to slot 3 rather than being overwritten, so the previous
// simplex stays readable for its witness points.
struct VoronoiSimplex3::SlotMove {
    struct Swap {
        std::size_t i, j;
    };
    std::array<Swap, 2> swaps;
    std::size_t num_swaps;
    std::array<std::size_t, 3> weight_of_slot;
};

namespace {

using SlotMove = VoronoiSimplex3::SlotMove;
using Swap = SlotMove::Swap;

// The segment's one edge.
constexpr std::array<SlotMove, 1> kSegmentEdges{{{{}, 0, {0, 1}}}};
// Edges ab, bc, ac and face abc of a triangle.
constexpr std::array<SlotMove, 3> kTriangleEdges{{
    {{}, 0, {0, 1}},
    {{Swap{0, 2}}, 1, {1, 0}},
    {{Swap{1, 2}}, 1, {0, 1}},
}};
constexpr std::array<SlotMove, 1> kTriangleFaces{{{{}, 0, {0, 1, 2}}}};
// Edges ab, ac, ad, bc, bd, cd and faces abc, abd, acd, bcd of a tetrahedron.
constexpr std::array<SlotMove, 6> kTetrahedronEdges{{
    {{}, 0, {0, 1}},
    {{Swap{1, 2}}, 1, {0, 1}},
    {{Swap{1, 3}}, 1, {0, 1}},
    {{Swap{0, 2}}, 1, {1, 0}},
    {{Swap{0, 3}}, 1, {1, 0}},
    {{Swap{0, 2}, Swap{1, 3}}, 2, {0, 1}},
}};
constexpr std::array<SlotMove, 4> kTetrahedronFaces{{
    {{}, 0, {0, 1, 2}},
    {{Swap{2, 3}}, 1, {0, 1, 2}},
    {{Swap{1, 3}}, 1, {0, 2, 1}},
    {{Swap{0, 3}}, 1, {2, 0, 1}},
}};

}  // namespace

const MinkowskiPoint& VoronoiSimplex3::point(std::size_t i) const {
    if (i > dim) fail("Index out of bounds.");
    return vertices[i];
}

void VoronoiSimplex3::swap_slots(std::size_t i, std::size_t j) {
    std::swap(vertices[i], vertices[j]);
    // The previous points that sat in slots i and j have changed places.
    // Swapping the entries at i and j instead would record where each slot's
    // point came from, the inverse, which is the same only while every move
    // is one swap or two disjoint ones; a face kept and then one of its
    // edges composes two that share a slot, and the witnesses of the simplex
    // before took the new point's support for another's.
    for (std::size_t& slot : previous_slots) slot = slot == i ? j : slot == j ? i : slot;
}

bool VoronoiSimplex3::add_point(const MinkowskiPoint& pt) { return add_point_at_scale(pt, kMaxReal); }

bool VoronoiSimplex3::add_point_at_scale(const MinkowskiPoint& pt, Real scale) {
    previous_dim = dim;
    previous_coords = coords;
    previous_slots = {0, 1, 2, 3};

    // A point closer than about eight units in the last place of the
    // coordinates to the current simplex's span adds only rounding noise.
    // The fixed floors (about 1 mm from a point or a line, 1.2 um from a
    // plane) stay the upper limit: small shapes need the finer test.
    const Real noise = kSimplexNoiseRelative * scale;
    const Vector3 p0 = pt.point - vertices[0].point;
    switch (dim) {
    case 0:
        if (norm_squared(p0) < smaller_of(kGjkTolerance, noise * noise)) return false;
        break;
    case 1: {
        // The squared distance from the segment's line, as the point case
        // measures it: a bare cross product would scale with the segment's
        // length and refuse points well off the line of a short segment.
        const Vector3 e = vertices[1].point - vertices[0].point;
        if (norm_squared(cross(e, p0)) < smaller_of(kGjkTolerance, noise * noise) * norm_squared(e)) return false;
        break;
    }
    case 2: {
        const Vector3 n = cross(vertices[1].point - vertices[0].point, vertices[2].point - vertices[0].point);
        // A degenerate triangle gives a NaN here and never refuses.
        if (std::fabs(dot(n / norm(n), p0)) < smaller_of(kGjkTolerance, noise)) return false;
        break;
    }
    default: unreachable();
    }
    ++dim;
    vertices[dim] = pt;
    return true;
}

void VoronoiSimplex3::keep_feature(LocationKind kind, std::size_t index, std::span<const Real> weights,
                                   std::span<const SlotMove> edges, std::span<const SlotMove> faces) {
    const auto keep = [&](std::span<const SlotMove> moves, std::size_t new_dim) {
        if (index >= moves.size()) unreachable();
        const SlotMove& move = moves[index];
        for (std::size_t i = 0; i < move.num_swaps; ++i) swap_slots(move.swaps[i].i, move.swaps[i].j);
        for (std::size_t i = 0; i <= new_dim; ++i) coords[i] = weights[move.weight_of_slot[i]];
        dim = new_dim;
    };
    switch (kind) {
    case LocationKind::Vertex:
        swap_slots(0, index);
        dim = 0;
        coords[0] = 1;
        break;
    case LocationKind::Edge: keep(edges, 1); break;
    case LocationKind::Face: keep(faces, 2); break;
    case LocationKind::Solid: break;
    }
}

Vector3 VoronoiSimplex3::reduce_towards_origin() {
    const Vector3 origin = Vector3::Zero();
    switch (dim) {
    case 0:
        coords[0] = 1;
        return vertices[0].point;

    case 1: {
        const auto [proj, loc] = project_point_on_segment(vertices[0].point, vertices[1].point, origin);
        keep_feature(loc.kind, loc.index, loc.weights, kSegmentEdges, {});
        return proj;
    }

    case 2: {
        const auto [proj, loc] = project_point_on_triangle_with_location(vertices[0].point, vertices[1].point,
                                                                         vertices[2].point, origin, true);
        keep_feature(loc.kind, loc.index, loc.weights, kTriangleEdges, kTriangleFaces);
        return proj.point;
    }

    case 3: {
        const auto [proj, loc] = project_point_on_tetrahedron_with_location(
            vertices[0].point, vertices[1].point, vertices[2].point, vertices[3].point, origin);
        keep_feature(loc.kind, loc.index, loc.weights, kTetrahedronEdges, kTetrahedronFaces);
        return proj.point;
    }

    default: fail("assertion failed: self.dim == 3");
    }
}

Vector3 VoronoiSimplex3::reduce_on_faces_through_last_point() {
    if (dim != 3) unreachable();
    // Faces abd, acd and bcd: their rows of the tetrahedron's face table and
    // the two points besides d.
    struct FaceThroughLast {
        std::size_t row, i, j;
    };
    constexpr std::array<FaceThroughLast, 3> kFaces{{{1, 0, 1}, {2, 0, 2}, {3, 1, 2}}};
    const Vector3 origin = Vector3::Zero();
    std::size_t nearest = kFaces[0].row;
    Real nearest_sq = kMaxReal;
    for (const FaceThroughLast& f : kFaces) {
        const auto [proj, loc] = project_point_on_triangle_with_location(vertices[f.i].point, vertices[f.j].point,
                                                                         vertices[3].point, origin, true);
        const Real d2 = norm_squared(proj.point);
        if (d2 < nearest_sq) {
            nearest_sq = d2;
            nearest = f.row;
        }
    }
    constexpr std::array<Real, 3> kUnused{};
    keep_feature(LocationKind::Face, nearest, kUnused, kTetrahedronEdges, kTetrahedronFaces);
    return reduce_towards_origin();
}

}  // namespace corvane::geometry

#include "geometry/query/gjk/voronoi_simplex3.hpp"

#include "geometry/query/point/point_segment.hpp"
#include "geometry/query/point/point_tetrahedron.hpp"
#include "geometry/query/point/point_triangle.hpp"
#include "math/vector_ops.hpp"
#include "platform/failure.hpp"

#include <cmath>
#include <utility>

namespace corvane::geometry {

namespace {
[[noreturn]] void unreachable() { fail("internal error: entered unreachable code"); }
}  // namespace

const MinkowskiPoint& VoronoiSimplex3::point(std::size_t i) const {
    if (i > dim) fail("Index out of bounds.");
    return vertices[i];
}

void VoronoiSimplex3::swap_slots(std::size_t i, std::size_t j) {
    std::swap(vertices[i], vertices[j]);
    std::swap(previous_slots[i], previous_slots[j]);
}

bool VoronoiSimplex3::add_point(const MinkowskiPoint& pt) {
    previous_dim = dim;
    previous_coords = coords;
    previous_slots = {0, 1, 2, 3};

    const Vector3 p0 = pt.point - vertices[0].point;
    switch (dim) {
    case 0:
        if (norm_squared(p0) < kGjkTolerance) return false;
        break;
    case 1: {
        // The squared distance from the segment's line, as the point case
        // measures it: a bare cross product would scale with the segment's
        // length and refuse points well off the line of a short segment.
        const Vector3 e = vertices[1].point - vertices[0].point;
        if (norm_squared(cross(e, p0)) < kGjkTolerance * norm_squared(e)) return false;
        break;
    }
    case 2: {
        const Vector3 n = cross(vertices[1].point - vertices[0].point, vertices[2].point - vertices[0].point);
        // A degenerate triangle gives a NaN here and never refuses.
        if (std::fabs(dot(n / norm(n), p0)) < kGjkTolerance) return false;
        break;
    }
    default: unreachable();
    }
    ++dim;
    vertices[dim] = pt;
    return true;
}

Vector3 VoronoiSimplex3::reduce_towards_origin() {
    const Vector3 origin = Vector3::Zero();
    switch (dim) {
    case 0:
        coords[0] = 1;
        return vertices[0].point;

    case 1: {
        const auto [proj, loc] = project_point_on_segment(vertices[0].point, vertices[1].point, origin);
        if (loc.kind == LocationKind::Edge) {
            coords[0] = loc.weights[0];
            coords[1] = loc.weights[1];
        } else {
            if (loc.index == 1) swap_slots(0, 1);
            dim = 0;
            coords[0] = 1;
        }
        return proj;
    }

    case 2: {
        const auto [proj, loc] = project_point_on_triangle_with_location(vertices[0].point, vertices[1].point,
                                                                         vertices[2].point, origin, true);
        const auto& w = loc.weights;
        switch (loc.kind) {
        case LocationKind::Vertex:
            swap_slots(0, loc.index);
            dim = 0;
            coords[0] = 1;
            break;
        case LocationKind::Edge:
            switch (loc.index) {
            case 0: coords[0] = w[0], coords[1] = w[1]; break;
            case 1: swap_slots(0, 2), coords[0] = w[1], coords[1] = w[0]; break;
            case 2: swap_slots(1, 2), coords[0] = w[0], coords[1] = w[1]; break;
            default: unreachable();
            }
            dim = 1;
            break;
        case LocationKind::Face: coords = w; break;
        case LocationKind::Solid: break;
        }
        return proj.point;
    }

    case 3: {
        const auto [proj, loc] = project_point_on_tetrahedron_with_location(
            vertices[0].point, vertices[1].point, vertices[2].point, vertices[3].point, origin);
        const auto& w = loc.weights;
        switch (loc.kind) {
        case LocationKind::Vertex:
            swap_slots(0, loc.index);
            dim = 0;
            coords[0] = 1;
            break;
        case LocationKind::Edge:
            switch (loc.index) {
            case 0: coords[0] = w[0], coords[1] = w[1]; break;
            case 1: swap_slots(1, 2), coords[0] = w[0], coords[1] = w[1]; break;
            case 2: swap_slots(1, 3), coords[0] = w[0], coords[1] = w[1]; break;
            case 3: swap_slots(0, 2), coords[0] = w[1], coords[1] = w[0]; break;
            case 4: swap_slots(0, 3), coords[0] = w[1], coords[1] = w[0]; break;
            case 5: swap_slots(0, 2), swap_slots(1, 3), coords[0] = w[0], coords[1] = w[1]; break;
            default: unreachable();
            }
            dim = 1;
            break;
        case LocationKind::Face:
            // The dropped point goes to slot 3 rather than being overwritten,
            // so the previous simplex stays readable for its witness points.
            switch (loc.index) {
            case 0: coords = w; break;
            case 1: swap_slots(2, 3), coords = w; break;
            case 2: swap_slots(1, 3), coords = {w[0], w[2], w[1]}; break;
            case 3: swap_slots(0, 3), coords = {w[2], w[0], w[1]}; break;
            default: unreachable();
            }
            dim = 2;
            break;
        case LocationKind::Solid: break;
        }
        return proj.point;
    }

    default: fail("assertion failed: self.dim == 3");
    }
}

}  // namespace corvane::geometry

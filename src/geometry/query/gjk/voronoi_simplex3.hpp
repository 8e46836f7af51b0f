#pragma once
// The simplex (point, segment, triangle or tetrahedron) of configuration-space
// points that GJK keeps, reduced after each new point to the smallest
// sub-simplex that still holds the point nearest the origin.
#include "geometry/query/gjk/minkowski_point.hpp"
#include "geometry/query/point/projection_location.hpp"
#include "math/real.hpp"

#include <array>
#include <cstddef>
#include <span>

namespace corvane::geometry {

// Rounding noise of a coordinate, relative to its magnitude: about eight
// units in the last place of an f32.
inline constexpr Real kSimplexNoiseRelative = 1e-6f;

class VoronoiSimplex3 {
public:
    VoronoiSimplex3() = default;

    // One point: dim 0. The previous-simplex record is left as it was.
    void reset(const MinkowskiPoint& pt) {
        dim = 0;
        previous_dim = 0;
        vertices[0] = pt;
    }

    // The point in slot i (0 to dim).
    const MinkowskiPoint& point(std::size_t i) const;

    // Appends the point unless it is (nearly) affinely dependent on the
    // current points; remembers the current simplex as the previous one
    // either way.
    bool add_point(const MinkowskiPoint& pt);
    // The same, where "nearly" also shrinks with `scale`, the magnitude of
    // the coordinates the point was computed from: a point is refused only
    // within both the fixed tolerances and the rounding noise of that scale.
    bool add_point_at_scale(const MinkowskiPoint& pt, Real scale);

    // Whether one of the points in slots 0 to dim has the same two support
    // points, bit for bit.
    bool holds(const MinkowskiPoint& pt) const {
        for (std::size_t i = 0; i <= dim; ++i) {
            if (vertices[i].support1 == pt.support1 && vertices[i].support2 == pt.support2) return true;
        }
        return false;
    }

    // The point of the simplex nearest the origin (the origin itself when the
    // simplex contains it). The supporting points move to the low slots and
    // `coords` receives their weights.
    Vector3 reduce_towards_origin();

    // For a tetrahedron that rounding shows holding the origin although its
    // last point is known to lie on the origin's side of the other three's
    // face: reduces to the nearest point on the faces through the last point.
    Vector3 reduce_on_faces_through_last_point();

    // Entry k: the slot that now holds the k-th point of the previous simplex.
    std::array<std::size_t, 4> previous_slots{0, 1, 2, 3};
    std::array<MinkowskiPoint, 4> vertices{};
    std::size_t previous_dim = 0;
    std::size_t dim = 0;
    std::array<Real, 3> previous_coords{};
    // Weights of the last projection of the origin, one per slot 0 to dim.
    std::array<Real, 3> coords{};

    struct SlotMove;

private:
    void swap_slots(std::size_t i, std::size_t j);
    // Shrinks the simplex to the vertex, edge (row `index` of `edges`) or face
    // (row `index` of `faces`) that the origin projects on, with its weights.
    void keep_feature(LocationKind kind, std::size_t index, std::span<const Real> weights,
                      std::span<const SlotMove> edges, std::span<const SlotMove> faces);
};

}  // namespace corvane::geometry

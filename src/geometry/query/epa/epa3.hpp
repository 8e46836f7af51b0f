#pragma once
// Expanding polytope: when GJK finds two support-mapped shapes overlapping,
// a convex polytope grows inside their configuration-space difference from
// GJK's simplex until its face nearest the origin lies on the difference's
// boundary. That face gives the penetration normal and, through the weights
// of the origin's projection on it, a witness point on each shape.
#include "geometry/query/gjk/gjk.hpp"
#include "geometry/query/gjk/minkowski_point.hpp"
#include "geometry/query/gjk/voronoi_simplex3.hpp"
#include "geometry/shape/support_map.hpp"
#include "math/pose.hpp"
#include "math/real.hpp"

#include <array>
#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

namespace corvane::geometry {

struct EpaFace {
    // Counter-clockwise seen from outside.
    std::array<std::size_t, 3> vertex_ids{};
    // adjacent[i] lies across the edge from vertex_ids[i] to vertex_ids[(i + 1) % 3].
    std::array<std::size_t, 3> adjacent{};
    // Unit, or zero for a degenerate face.
    Vector3 normal = Vector3::Zero();
    // Weights of the origin's projection on the face; zeros when it falls outside.
    std::array<Real, 3> origin_coords{};
    bool deleted = false;

    // The face and whether the origin projects inside it.
    static std::pair<EpaFace, bool> create(const std::vector<MinkowskiPoint>& vertices,
                                           const std::array<std::size_t, 3>& vertex_ids,
                                           const std::array<std::size_t, 3>& adjacent);
    static EpaFace from_projection(const std::vector<MinkowskiPoint>& vertices, const std::array<Real, 3>& origin_coords,
                                   const std::array<std::size_t, 3>& vertex_ids,
                                   const std::array<std::size_t, 3>& adjacent);

    // The origin's projection rebuilt on shape 1 and on shape 2.
    std::pair<Vector3, Vector3> witness_points(const std::vector<MinkowskiPoint>& vertices) const;
    // The index (0 to 2) of the vertex after `id` going counter-clockwise, so
    // the edge starting at `id` seen from the neighbour across it.
    std::size_t next_ccw_point(std::size_t id) const;
};

// A face that stays, and the index of its vertex opposite the edge across
// which a new face is built.
struct SilhouetteEntry {
    std::size_t face_id = 0;
    std::size_t edge = 0;
};

struct EpaHeapEntry {
    std::size_t face_id = 0;
    // The face's distance from the origin, negated: the largest key is nearest.
    Real key = 0;
};

// Witness points on shape 1 and shape 2 and the unit normal from shape 1
// toward shape 2, all in shape 1's frame: (point1 - point2) . normal is the
// penetration depth.
struct EpaPenetration {
    Vector3 point1 = Vector3::Zero();
    Vector3 point2 = Vector3::Zero();
    Vector3 normal = Vector3::Zero();
};

class Epa {
public:
    // Empties the lists, keeping their storage.
    void reset();

    // The penetration of two shapes from the simplex of an overlapping GJK
    // run. The answer always describes a touching pair: when the polytope
    // cannot converge (numerical degeneracy, iteration limit), the direction
    // of least overlap among those it found is used with the overlap measured
    // along it, so an overlapping pair is never reported as apart.
    EpaPenetration penetration(const Pose& pos12, const SupportMap& shape1, const SupportMap& shape2,
                               const VoronoiSimplex3& simplex);

    // Deletes the faces visible from vertex `w`, starting at `face_id` entered
    // across `edge`, and records the horizon in `silhouette`.
    void compute_silhouette(std::size_t w, std::size_t face_id, std::size_t edge);

    std::vector<MinkowskiPoint> vertices;
    std::vector<EpaFace> faces;
    std::vector<SilhouetteEntry> silhouette;
    std::vector<EpaHeapEntry> heap;

private:
    std::optional<EpaPenetration> expand(const Pose& pos12, const SupportMap& shape1, const SupportMap& shape2);
    EpaPenetration least_overlap(const Pose& pos12, const SupportMap& shape1, const SupportMap& shape2) const;
    std::optional<EpaPenetration> answer(std::size_t face_id) const;
};

// GJK with a distance limit of `prediction`, then EPA on an overlap, for two
// shapes seen through their feature views. GJK starts along `initial_dir`
// when given, else along pos12's translation (or +x for a tiny one). A
// separated or nearby pair is answered as GJK found it; an overlapping one as
// ClosestPointsFound with EPA's witness points and normal.
GjkOutcome contact_pfm_pfm_gjk_epa(const Pose& pos12, const FeatureSupportMap& shape1,
                                   const FeatureSupportMap& shape2, Real prediction, VoronoiSimplex3& simplex,
                                   const std::optional<Vector3>& initial_dir);

}  // namespace corvane::geometry

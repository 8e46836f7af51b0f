#pragma once
// Angle-weighted pseudo-normals of a triangle mesh, and the per-triangle
// normal corrector built from them.
#include "geometry/shape/normal_corrector.hpp"
#include "geometry/shape/trimesh_topology.hpp"
#include "math/real.hpp"

#include <array>
#include <span>
#include <vector>

namespace corvane::geometry {

struct TrimeshPseudoNormals {
    // Per vertex: the unit normals of its triangles weighted by their angle
    // at the vertex, summed, not normalised.
    std::vector<Vector3> vertex_pseudo_normals;
    // Per triangle, for its edges (a, b), (b, c), (c, a): the unit normals of
    // every triangle on that undirected edge, summed, not normalised.
    std::vector<std::array<Vector3, 3>> edge_pseudo_normals;
};

// Degenerate triangles contribute nothing. Vertex indices must be below the
// vertex count.
TrimeshPseudoNormals compute_pseudo_normals(std::span<const Vector3> vertices,
                                            std::span<const TrimeshTriangleIndices> indices);

// The normal corrector of one triangle: its unit face normal and its three
// unit edge pseudo-normals.
class TrianglePseudoNormals final : public NormalCorrector {
public:
    TrianglePseudoNormals(const Vector3& face, const std::array<Vector3, 3>& edges) : face(face), edges(edges) {}

    // Keeps `normal` within twice the angle between the face normal and the
    // nearest edge normal, moving it onto that cone's border when outside;
    // true when the normal it was given points to the face's side (always
    // true inside the cone).
    bool constrain_normal(Vector3& normal) const override;

    Vector3 face;
    std::array<Vector3, 3> edges;
};

}  // namespace corvane::geometry

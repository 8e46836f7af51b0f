/*
 * Builds a mesh from its two lists and runs the requested optional passes through set_flags. It
 * then exposes each triangle to composite queries as a freshly assembled Triangle value. The tree
 * is built here only when set_flags has not already rebuilt it after a change in triangle count.
 */
#include "geometry/shape/trimesh.hpp"

#include "geometry/partitioning/qbvh_generators.hpp"
#include "geometry/shape/shared_shape.hpp"
#include "platform/failure.hpp"

namespace corvane::geometry {

Trimesh::Trimesh(std::vector<Vector3> vertices, std::vector<TrimeshTriangleIndices> indices, TrimeshFlags flags)
    : vertices_(std::move(vertices)), indices_(std::move(indices)) {
    if (indices_.empty()) fail("A triangle mesh must contain at least one triangle.");
    set_flags(flags);
    if (qbvh_.nodes().empty()) rebuild_tree();
}

void Trimesh::rebuild_tree() {
    // Tight lanes: the mesh never moves in its own frame.
    qbvh_.rebuild(TrimeshTriangleAabbs{vertices_, indices_}, true, 0);
}

Triangle Trimesh::triangle(std::uint32_t id) const {
    const TrimeshTriangleIndices& t = at(indices_, id);
    return {at(vertices_, t[0]), at(vertices_, t[1]), at(vertices_, t[2])};
}

void Trimesh::visit_part(std::uint32_t part, PartVisitor visitor) const {
    const Triangle tri = triangle(part);
    // The corrector is a local of this call, so the pointer handed to the visitor is valid only
    // while the visitor runs.
    const std::optional<TrianglePseudoNormals> corrector = triangle_normal_corrector(part);
    // No pose: the triangles are already in the mesh's frame.
    visitor(nullptr, tri, corrector ? &*corrector : nullptr);
}

MassProperties Trimesh::mass_properties(Real density) const {
    return MassProperties::from_trimesh(density, vertices_, indices_);
}

SharedShape SharedShape::trimesh(std::vector<Vector3> vertices, std::vector<std::array<std::uint32_t, 3>> indices) {
    // With no flags, the mesh keeps no optional data and its constructor builds the tree.
    return make<Trimesh>(std::move(vertices), std::move(indices));
}

}  // namespace corvane::geometry

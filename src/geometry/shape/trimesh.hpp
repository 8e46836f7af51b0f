#pragma once
// A triangle mesh: the static terrain of the fall simulation. It is a
// composite shape: queries reach its triangles one at a time through its
// four-wide tree, whose leaf data are triangle ids (positions in `indices`).
// Triangles are assembled from the shared vertex list on each visit.
#include "geometry/partitioning/qbvh.hpp"
#include "geometry/shape/composite_shape.hpp"
#include "geometry/shape/shape.hpp"
#include "geometry/shape/triangle.hpp"
#include "geometry/shape/trimesh_flags.hpp"
#include "geometry/shape/trimesh_pseudo_normals.hpp"
#include "geometry/shape/trimesh_topology.hpp"

#include <optional>
#include <span>
#include <vector>

namespace corvane::geometry {

class Trimesh final : public Shape, public CompositeShape {
public:
    static constexpr ShapeType kShapeType = ShapeType::Trimesh;

    // Takes both lists. An empty index list stops the call; a vertex index
    // beyond the vertex list stops the tree build. With `flags`, a topology
    // error leaves the mesh without topology (set_flags reports it).
    Trimesh(std::vector<Vector3> vertices, std::vector<TrimeshTriangleIndices> indices, TrimeshFlags flags = {});

    std::span<const Vector3> vertices() const { return vertices_; }
    std::span<const TrimeshTriangleIndices> indices() const { return indices_; }
    std::size_t num_triangles() const { return indices_.size(); }
    TrimeshFlags flags() const { return flags_; }
    const std::optional<TrimeshTopology>& topology() const { return topology_; }
    const std::optional<TrimeshConnectedComponents>& connected_components() const { return connected_components_; }
    const std::optional<TrimeshPseudoNormals>& pseudo_normals() const { return pseudo_normals_; }

    // Triangle `id`; an id or vertex index out of range stops the call.
    Triangle triangle(std::uint32_t id) const;

    // Drops and computes the optional data for `flags`, may rewrite both
    // lists, and rebuilds the tree when the triangle count changed.
    std::optional<TrimeshTopologyError> set_flags(TrimeshFlags flags);
    std::optional<TrimeshTopologyError> compute_topology(bool components, bool remove_conflicts);
    void compute_pseudo_normals();
    // The corrector of triangle `id`, present only with all of NORMAL_CORRECTION,
    // PSEUDO_NORMALS and MERGE_VERTICES and a well-shaped triangle.
    std::optional<TrianglePseudoNormals> triangle_normal_corrector(std::uint32_t id) const;

    // CompositeShape
    void visit_part(std::uint32_t part, PartVisitor visitor) const override;
    const Qbvh<std::uint32_t>& qbvh() const override { return qbvh_; }

    // Shape
    CORVANE_SHAPE_QUERY_SLOTS

    Aabb local_aabb() const override { return qbvh_.root_aabb(); }
    BoundingSphere local_bounding_sphere() const override { return qbvh_.root_aabb().bounding_sphere(); }
    std::unique_ptr<Shape> clone_shape() const override { return std::make_unique<Trimesh>(*this); }
    // The posed local box: larger than the tight box of the posed vertices
    // under a rotation, and cheap.
    Aabb posed_aabb(const Pose& pose) const override { return qbvh_.root_aabb().transform_by(pose); }
    MassProperties mass_properties(Real density) const override;

    ShapeType shape_type() const override { return kShapeType; }
    Real ccd_thickness() const override { return 0; }
    Real ccd_angle() const override { return kQuarterPi; }
    bool is_convex() const override { return false; }
    const SupportMap* as_support_map() const override { return nullptr; }
    const CompositeShape* as_composite_shape() const override { return this; }
    FeatureSupportView as_feature_support_map() const override { return {}; }
    std::optional<Vector3> normal_at_feature(FeatureId, const Vector3&) const override { return std::nullopt; }

private:
    void merge_vertices(TrimeshFlags flags);
    void rebuild_tree();

    Qbvh<std::uint32_t> qbvh_;
    std::vector<Vector3> vertices_;
    std::vector<TrimeshTriangleIndices> indices_;
    std::optional<TrimeshPseudoNormals> pseudo_normals_;
    std::optional<TrimeshTopology> topology_;
    std::optional<TrimeshConnectedComponents> connected_components_;
    TrimeshFlags flags_;
};

}  // namespace corvane::geometry

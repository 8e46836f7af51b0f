// The optional data of a triangle mesh: vertex merging, topology, connected
// components, pseudo-normals and the per-triangle normal correctors.
#include "geometry/shape/trimesh.hpp"

#include "math/vector_ops.hpp"
#include "platform/failure.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <set>
#include <unordered_map>

namespace corvane::geometry {

namespace {

// Vertices compare as numbers but hash by bit pattern, so +0.0 and -0.0
// almost never meet, and a NaN coordinate never matches anything.
struct VertexKey {
    Vector3 p;
    bool operator==(const VertexKey& o) const { return p.x() == o.p.x() && p.y() == o.p.y() && p.z() == o.p.z(); }
};

struct VertexKeyHash {
    std::size_t operator()(const VertexKey& k) const {
        std::size_t h = 0;
        for (int i = 0; i < 3; ++i) {
            // Each coordinate's bits are folded into the running hash, so the order x, y, z
            // matters; bit_cast compiles only while Real is four bytes wide.
            h ^= std::hash<std::uint32_t>{}(std::bit_cast<std::uint32_t>(k.p[i])) + 0x9e3779b9u + (h << 6) + (h >> 2);
        }
        return h;
    }
};

// Any one of these bits newly set runs the whole merge, including the merging of equal vertices.
constexpr std::uint16_t kMergePass = TrimeshFlags::MERGE_VERTICES | TrimeshFlags::REMOVE_DEGENERATE_TRIANGLES |
                                     TrimeshFlags::REMOVE_DUPLICATE_TRIANGLES;
constexpr std::uint16_t kTopologyBits =
    TrimeshFlags::TOPOLOGY | TrimeshFlags::COMPONENTS | TrimeshFlags::REMOVE_TOPOLOGY_CONFLICTS;
constexpr std::uint16_t kCorrectionBits =
    TrimeshFlags::NORMAL_CORRECTION | TrimeshFlags::PSEUDO_NORMALS | TrimeshFlags::MERGE_VERTICES;

}  // namespace

std::optional<TrimeshTopologyError> Trimesh::set_flags(TrimeshFlags flags) {
    const std::size_t count_before = indices_.size();
    if (!flags.any(TrimeshFlags::TOPOLOGY)) topology_.reset();
    if (!flags.any(TrimeshFlags::PSEUDO_NORMALS)) pseudo_normals_.reset();
    if (!flags.any(TrimeshFlags::COMPONENTS)) connected_components_.reset();

    // Only newly set bits run work. With flags_ = 0x01 and flags = 0x09, newly is 0x08, so only
    // pseudo-normals are computed and the kept topology is not rebuilt.
    const TrimeshFlags newly{static_cast<std::uint16_t>(flags.bits & 0xFF & ~flags_.bits)};
    // Merging rewrites both lists, so optional data kept from before is recomputed against the new
    // lists.
    if (newly.any(kMergePass)) {
        merge_vertices(flags);
        if (pseudo_normals_) compute_pseudo_normals();
        // A failure keeps the previous topology.
        if (topology_) compute_topology(connected_components_.has_value(), false);
    }
    std::optional<TrimeshTopologyError> result;
    if (newly.any(kTopologyBits)) {
        result = compute_topology(flags.any(TrimeshFlags::COMPONENTS), flags.any(TrimeshFlags::REMOVE_TOPOLOGY_CONFLICTS));
    }
    if (newly.any(TrimeshFlags::PSEUDO_NORMALS)) compute_pseudo_normals();
    // When no triangle was dropped, each leaf id still names a triangle with the same vertex
    // coordinates, so the tree's boxes stay valid.
    if (indices_.size() != count_before) rebuild_tree();
    flags_ = flags;
    return result;
}

// Builds the vertex list in order of first use and drops vertices that no triangle names. Example:
// vertices P, Q, P with triangle (0, 1, 2) give vertices P, Q and triangle (0, 1, 0), which
// REMOVE_DEGENERATE_TRIANGLES then drops.
void Trimesh::merge_vertices(TrimeshFlags flags) {
    std::unordered_map<VertexKey, std::uint32_t, VertexKeyHash> merged;
    std::vector<Vector3> vertices;
    std::vector<TrimeshTriangleIndices> indices;
    std::set<TrimeshTriangleIndices> kept;
    for (const TrimeshTriangleIndices& old : indices_) {
        TrimeshTriangleIndices t;
        for (int k = 0; k < 3; ++k) {
            const Vector3& p = at(vertices_, old[k]);
            // The offered index is the list size at first sight, so fresh is true exactly when
            // this position is new.
            const auto [it, fresh] = merged.try_emplace(VertexKey{p}, static_cast<std::uint32_t>(vertices.size()));
            if (fresh) vertices.push_back(p);
            t[k] = it->second;
        }
        if (flags.any(TrimeshFlags::REMOVE_DEGENERATE_TRIANGLES) && (t[0] == t[1] || t[1] == t[2] || t[2] == t[0]))
            continue;
        if (flags.any(TrimeshFlags::REMOVE_DUPLICATE_TRIANGLES)) {
            // Sorting ignores winding: (0, 1, 2) and (2, 1, 0) count as duplicates, and only the
            // first is kept.
            TrimeshTriangleIndices sorted = t;
            std::sort(sorted.begin(), sorted.end());
            if (!kept.insert(sorted).second) continue;
        }
        indices.push_back(t);
    }
    vertices.shrink_to_fit();
    vertices_ = std::move(vertices);
    indices_ = std::move(indices);
}

std::optional<TrimeshTopologyError> Trimesh::compute_topology(bool components, bool remove_conflicts) {
    // Conflicting triangles are removed in place, so indices_ shrinks even when the build then
    // fails.
    if (remove_conflicts) remove_topology_conflicts(indices_);
    auto outcome = build_topology(vertices_.size(), indices_, components);
    // On an error, topology_ and connected_components_ keep their earlier values.
    if (auto* error = std::get_if<TrimeshTopologyError>(&outcome)) return *error;
    auto& built = std::get<TrimeshTopologyBuild>(outcome);
    topology_ = std::move(built.topology);
    // When components are not requested, earlier components are left as they were.
    if (built.components) connected_components_ = std::move(built.components);
    return std::nullopt;
}

void Trimesh::compute_pseudo_normals() { pseudo_normals_ = geometry::compute_pseudo_normals(vertices_, indices_); }

std::optional<TrianglePseudoNormals> Trimesh::triangle_normal_corrector(std::uint32_t id) const {
    if (!flags_.has(kCorrectionBits)) return std::nullopt;
    // The triangle is built before the pseudo-normal check, so an out-of-range id stops the call
    // whenever all three flags are set.
    const Triangle tri = triangle(id);
    if (!pseudo_normals_) return std::nullopt;
    const std::array<Vector3, 3>& edges = at(pseudo_normals_->edge_pseudo_normals, id);
    const Vector3 n = cross(tri.b - tri.a, tri.c - tri.a);
    const Real n2 = norm_squared(n);
    if (!(n2 > kEpsilonSquared)) return std::nullopt;
    std::array<Vector3, 3> unit_edges;
    for (int k = 0; k < 3; ++k) {
        const Real e2 = norm_squared(edges[k]);
        // A sum that cancels, such as on an edge shared by two triangles with opposite normals,
        // yields no corrector.
        if (!(e2 > Real(1e-12))) return std::nullopt;
        unit_edges[k] = edges[k] / std::sqrt(e2);
    }
    return TrianglePseudoNormals(n / std::sqrt(n2), unit_edges);
}

}  // namespace corvane::geometry

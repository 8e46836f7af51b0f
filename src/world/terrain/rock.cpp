// The rock a body about to be built meets: each mesh's triangles found by
// its tree within the segment's box, then tested exactly; noses by their
// axes; and the names the messages give them.
#include "world/terrain/rock.hpp"

#include "geometry/query/manifold/trimesh_parts_near.hpp"
#include "geometry/query/pair/segment_segment.hpp"
#include "geometry/query/point/point_triangle.hpp"
#include "geometry/query/pair/segment_triangle.hpp"
#include "geometry/shape/capsule.hpp"
#include "geometry/shape/trimesh.hpp"
#include "math/vector_ops.hpp"
#include "platform/text_format.hpp"
#include "world/contact_roles.hpp"
#include "world/terrain/surfaces.hpp"
#include "world/terrain/noses.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace corvane::world {
namespace {

geometry::Aabb segment_box(const Vector3& a, const Vector3& b) { return {min_each(a, b), max_each(a, b)}; }

std::array<Vector3, 3> corners_of(const geometry::Trimesh& mesh, std::uint32_t part) {
    const geometry::Triangle t = mesh.triangle(part);
    return {t.a, t.b, t.c};
}

// The parts of `mesh` whose triangles meet `box`, in the tree's walk order.
std::vector<std::uint32_t> parts_meeting(const dynamics::Collider& mesh, const geometry::Aabb& box) {
    std::vector<std::uint32_t> parts;
    const auto* trimesh = mesh.shape->downcast<geometry::Trimesh>();
    // Yields no parts when the collider is not a triangle mesh or when its local box misses `box`,
    // so callers can pass any collider.
    if (!trimesh || !mesh.shape->local_aabb().intersects(box)) return parts;
    geometry::collect_triangles_meeting(*trimesh, box, parts);
    // Drops any index the tree gives at or past the mesh's triangle count, so corners_of is only
    // asked for triangles the mesh has.
    std::erase_if(parts, [&](std::uint32_t part) { return part >= trimesh->num_triangles(); });
    return parts;
}

}  // namespace

// The radius is printed to two digits and each end's coordinates to three, in the axis's order.
std::string nose_name(const std::array<Vector3, 2>& axis) {
    const Vector3& a = axis[0];
    const Vector3& b = axis[1];
    return format("nose (rock rounded {:.2} m under a ledge's free edge) round the line from ({:.3}, {:.3}, {:.3}) "
                  "to ({:.3}, {:.3}, {:.3})",
                  {kNoseRadius, a.x(), a.y(), a.z(), b.x(), b.y(), b.z()});
}

// A nose is a collider with no parent whose shape is a capsule and whose membership and filter
// groups both equal the terrain role's. Its axis is the capsule's segment carried into the world
// by the collider's position.
std::optional<std::array<Vector3, 2>> nose_axis(const dynamics::Collider& collider) {
    const auto* capsule = collider.shape->downcast<geometry::Capsule>();
    const dynamics::CollisionGroups terrain = contact_groups(ContactRole::Terrain);
    if (collider.parent || !capsule || collider.collision_groups.memberships != terrain.memberships ||
        collider.collision_groups.filter != terrain.filter) {
        return std::nullopt;
    }
    return std::array<Vector3, 2>{collider.position.transform_point(capsule->segment.a),
                                  collider.position.transform_point(capsule->segment.b)};
}

// Takes the nearest points of the two segments and compares their gap with kNoseRadius strictly,
// so an axis exactly kNoseRadius off does not pass through.
bool passes_through_nose(const std::array<Vector3, 2>& axis, const Vector3& a, const Vector3& b) {
    const geometry::SegmentParameters at = geometry::segment_segment_nearest_parameters(a, b, axis[0], axis[1]);
    const Vector3 gap = geometry::segment_point_at(a, b, at.s) - geometry::segment_point_at(axis[0], axis[1], at.u);
    return norm(gap) < kNoseRadius;
}

// Yields the centroid of the part's triangle only for a mesh that is not a fan. For example, 5
// vertices and 3 triangles give 3 + 2 == 5, a fan, so there is no centre. 5 vertices and 4
// triangles give a centre.
std::optional<Vector3> graded_centre(const geometry::Trimesh& mesh, std::uint32_t part) {
    // A fan has two triangles fewer than vertices; a cut has more, one
    // more for each point of its rings.
    if (mesh.num_triangles() + 2 == mesh.vertices().size()) return std::nullopt;
    const std::array<Vector3, 3> t = corners_of(mesh, part);
    return Vector3((t[0] + t[1] + t[2]) / Real(3));
}

namespace {

std::string graded_name(const Vector3& at) {
    return format("polygon round ({:.3}, {:.3}, {:.3}) (a fine polygon, flat or measured off a plane, is cut inside "
                  "the world into triangles graded from its outline inwards)",
                  {at.x(), at.y(), at.z()});
}

}  // namespace

// Only a mesh flagged as wound back and not joined has a listed order, and it is the reverse of
// the stored one. With 10 entries in indices(), part 0 is listed 9 and part 9 is listed 0. A part
// at or past that count yields nothing.
std::optional<std::uint32_t> listed_part(const dynamics::Collider& mesh, std::uint32_t part) {
    if ((mesh.user_data & kJoinedCollider) != 0 || (mesh.user_data & kWoundBackMesh) == 0) return std::nullopt;
    const auto* trimesh = mesh.shape->downcast<geometry::Trimesh>();
    if (!trimesh || part >= trimesh->indices().size()) return std::nullopt;
    return static_cast<std::uint32_t>(trimesh->indices().size() - 1 - part);
}

// Expects a triangle-mesh collider, since the downcast is used without a check. A fan triangle at
// listed position p is named by vertices 0, p + 1 and p + 2; for example, p = 0 gives 0, 1, 2.
std::string mesh_part_name(const dynamics::Collider& mesh, std::uint32_t part) {
    const auto& trimesh = *mesh.shape->downcast<geometry::Trimesh>();
    if (const std::optional<Vector3> at = graded_centre(trimesh, part)) return "the mesh's " + graded_name(*at);
    const std::uint64_t listed = listed_part(mesh, part).value_or(part);
    return format("the mesh's triangle of vertices 0, {}, {}", {listed + 1, listed + 2});
}

// A nose name takes precedence, then a graded polygon, then the fan triangle, falling back to the
// stored part when no listed order was recorded.
std::string terrain_part_name(const TerrainPart& part) {
    if (part.nose) return "the " + nose_name(*part.nose);
    if (part.graded_at) {
        return format("the {} of terrain mesh {} (ledges and rock faces counted from 0 in the order they were added)",
                      {graded_name(*part.graded_at), part.mesh});
    }
    const std::uint64_t listed = part.listed.value_or(part.part);
    return format("the triangle of vertices 0, {}, {} of terrain mesh {} (ledges and rock faces counted from 0 in the "
                  "order they were added)",
                  {listed + 1, listed + 2, part.mesh});
}

// The tree walks parts in its own order, so this keeps the crossed part that comes first in listed
// order. A part listed after the current choice is skipped without the exact test. One listed
// earlier is tested and replaces it.
std::optional<std::uint32_t> part_crossed(const dynamics::Collider& mesh, const Vector3& a, const Vector3& b) {
    const auto* trimesh = mesh.shape->downcast<geometry::Trimesh>();
    // The first as the mesh was listed.
    const auto listed = [&](std::uint32_t part) { return listed_part(mesh, part).value_or(part); };
    std::optional<std::uint32_t> first;
    for (const std::uint32_t part : parts_meeting(mesh, segment_box(a, b))) {
        if (first && listed(*first) < listed(part)) continue;
        const std::array<Vector3, 3> t = corners_of(*trimesh, part);
        if (geometry::segment_meets_triangle(a, b, t[0], t[1], t[2])) first = part;
    }
    return first;
}

// Loosening the box by `distance` gathers every triangle that could be that near. The result is
// the earliest listed part strictly nearer than `distance`, not the nearest one, paired with its
// distance.
std::optional<std::pair<std::uint32_t, Real>> part_nearer(const dynamics::Collider& mesh, const Vector3& a,
                                                          const Vector3& b, Real distance) {
    const auto* trimesh = mesh.shape->downcast<geometry::Trimesh>();
    const auto listed = [&](std::uint32_t part) { return listed_part(mesh, part).value_or(part); };
    std::optional<std::pair<std::uint32_t, Real>> first;
    for (const std::uint32_t part : parts_meeting(mesh, segment_box(a, b).loosen(distance))) {
        if (first && listed(first->first) < listed(part)) continue;
        const std::array<Vector3, 3> t = corners_of(*trimesh, part);
        const Real d = geometry::segment_triangle_distance(a, b, t[0], t[1], t[2]);
        if (d < distance) first = std::pair(part, d);
    }
    return first;
}

// A zero-area triangle is never a rock face. Otherwise the face counts only when its normal's y
// part is under kNoseLevelCosine of the normal's length.
bool is_rock_face(const std::array<Vector3, 3>& triangle) {
    const Vector3 n = cross(triangle[1] - triangle[0], triangle[2] - triangle[0]);
    const Real length = norm(n);
    return length > 0 && std::abs(n.y()) < kNoseLevelCosine * length;
}

TerrainRock::TerrainRock(const dynamics::ColliderSet& colliders) : TerrainRock(colliders, {}, {}) {}

TerrainRock::TerrainRock(const dynamics::ColliderSet& colliders, std::span<const dynamics::ColliderHandle> retired,
                         std::span<const dynamics::Collider> fitted) {
    // Index in the high 32 bits and generation in the low bits give one sortable key per handle,
    // so the sorted list can be searched with binary_search.
    const auto key = [](dynamics::ColliderHandle h) { return (std::uint64_t(h.index) << 32) | h.generation; };
    std::vector<std::uint64_t> gone;
    gone.reserve(retired.size());
    for (const dynamics::ColliderHandle h : retired) gone.push_back(key(h));
    std::sort(gone.begin(), gone.end());
    for (const auto& [handle, collider] : colliders.iter()) {
        // Colliders with a parent are skipped for both meshes and noses.
        if (collider.parent) continue;
        if (!collider.shape->downcast<geometry::Trimesh>()) {
            // A nose a later mesh retired stays in the set, switched off: it
            // is no longer rock.
            if (!collider.is_enabled()) continue;
            if (std::binary_search(gone.begin(), gone.end(), key(handle))) continue;
            if (const std::optional<std::array<Vector3, 2>> nose = nose_axis(collider)) noses_.push_back(*nose);
            continue;
        }
        // Meshes are read as given, also those the engine holds joined
        // (terrain/joins.hpp), their own colliders switched off; a mesh whose
        // collider came back has a copy, the same rock.
        if ((collider.user_data & kJoinedCollider) != 0) continue;
        // The mesh's slot is the user data with the wound-back flag masked off, so both windings
        // of a mesh share one index.
        const auto mesh = static_cast<std::size_t>(collider.user_data & ~kWoundBackMesh);
        // An enabled collider already in the slot keeps it. A later collider for the same slot
        // replaces one that is switched off.
        if (mesh < meshes_.size() && meshes_[mesh] && meshes_[mesh]->is_enabled()) continue;
        // Growing fills the skipped slots with null, which the queries below pass over.
        if (mesh >= meshes_.size()) meshes_.resize(mesh + 1, nullptr);
        meshes_[mesh] = &collider;
    }
    // Noses being fitted are added after the set's own and are not checked against `retired` or
    // against being enabled.
    for (const dynamics::Collider& nose : fitted) {
        if (const std::optional<std::array<Vector3, 2>> axis = nose_axis(nose)) noses_.push_back(*axis);
    }
}

// Meshes are tried in slot order and the first with a crossing answers, so noses are tested only
// when no mesh is crossed. A nose's part carries mesh 0 and part 0 with the nose's axis.
std::optional<TerrainPart> TerrainRock::part_crossed(const Vector3& a, const Vector3& b) const {
    for (std::size_t mesh = 0; mesh < meshes_.size(); ++mesh) {
        if (!meshes_[mesh]) continue;
        if (const std::optional<std::uint32_t> part = world::part_crossed(*meshes_[mesh], a, b)) {
            const auto* trimesh = meshes_[mesh]->shape->downcast<geometry::Trimesh>();
            return TerrainPart{mesh, *part, std::nullopt, graded_centre(*trimesh, *part),
                               listed_part(*meshes_[mesh], *part)};
        }
    }
    for (const std::array<Vector3, 2>& nose : noses_) {
        if (passes_through_nose(nose, a, b)) return TerrainPart{0, 0, nose, std::nullopt, std::nullopt};
    }
    return std::nullopt;
}

// Every triangle whose part the tree finds meeting `box` is returned, with no exact test. Callers
// such as nearest_face_point and clearance filter or measure them.
std::vector<RockTriangle> TerrainRock::triangles_within(const geometry::Aabb& box) const {
    std::vector<RockTriangle> triangles;
    for (std::size_t mesh = 0; mesh < meshes_.size(); ++mesh) {
        if (!meshes_[mesh]) continue;
        const auto* trimesh = meshes_[mesh]->shape->downcast<geometry::Trimesh>();
        for (const std::uint32_t part : parts_meeting(*meshes_[mesh], box)) {
            triangles.push_back(RockTriangle{TerrainPart{mesh, part, std::nullopt, graded_centre(*trimesh, part),
                                                         listed_part(*meshes_[mesh], part)},
                                             corners_of(*trimesh, part)});
        }
    }
    return triangles;
}

// The query box has half extent `reach` on each axis. Since `least` starts at `reach`, a point
// exactly `reach` away is still taken while none is held.
std::optional<Vector3> TerrainRock::nearest_face_point(const Vector3& p, Real reach) const {
    std::optional<Vector3> nearest;
    Real least = reach;
    const geometry::Aabb box = geometry::Aabb::from_half_extents(p, Vector3::Constant(reach));
    for (const RockTriangle& triangle : triangles_within(box)) {
        const std::array<Vector3, 3>& t = triangle.corners;
        if (!is_rock_face(t)) continue;
        const Vector3 q = geometry::project_point_on_triangle_with_location(t[0], t[1], t[2], p, false).first.point;
        const Real d = norm(q - p);
        // Of equally near points (a hang point midway between a groove's
        // faces) the same one whatever order the meshes were added in.
        if (d < least || (d == least && (!nearest || lexicographically_less(q, *nearest)))) {
            least = d;
            nearest = q;
        }
    }
    return nearest;
}

// Gives infinity for an empty list. Otherwise it gives the least segment-to-triangle distance over
// all triangles given.
Real clearance(const std::vector<RockTriangle>& triangles, const Vector3& a, const Vector3& b) {
    Real least = std::numeric_limits<Real>::infinity();
    for (const RockTriangle& triangle : triangles) {
        const std::array<Vector3, 3>& t = triangle.corners;
        least = std::min(least, geometry::segment_triangle_distance(a, b, t[0], t[1], t[2]));
    }
    return least;
}

}  // namespace corvane::world

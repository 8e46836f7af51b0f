// A link's box dropped along gravity, in the mesh's frame, onto the highest
// triangle under its footprint (each triangle clipped to the footprint),
// then the triangles its search box meets there counted, and those its
// loosened box touches.
#include "world/mesh_landing.hpp"

#include "geometry/query/manifold/trimesh_parts_near.hpp"
#include "geometry/query/manifold/trimesh_shape_manifolds.hpp"
#include "geometry/shape/trimesh.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <optional>

namespace corvane::world {
namespace {

// A fall direction in the mesh's frame is taken for its y axis within this.
constexpr Real kAxisTolerance = 1e-6f;
// How much farther than its computed rest the box is moved, relative to the
// coordinates: the rest is found in single precision, and a box left a hair
// above the surface would meet none of it.
constexpr Real kRestSlackRelative = 1e-5f;

// A polygon of at most 3 + 4 corners: a triangle cut by four lines.
struct Polygon {
    std::array<Vector3, 8> corners;
    std::size_t count = 0;
};

// The part of `in` where `side(p)` >= 0, `side` being affine along edges.
template <class Side>
Polygon clipped(const Polygon& in, Side&& side) {
    Polygon out;
    for (std::size_t k = 0; k < in.count; ++k) {
        const Vector3& a = in.corners[k];
        const Vector3& b = in.corners[(k + 1) % in.count];
        const Real sa = side(a);
        const Real sb = side(b);
        if (sa >= 0) out.corners[out.count++] = a;
        if ((sa < 0) != (sb < 0)) {
            const Real t = sa / (sa - sb);
            out.corners[out.count++] = a + (b - a) * t;
        }
    }
    return out;
}

// The highest y of the triangle over the rectangle [x0, x1] x [z0, z1];
// none where it does not reach over it.
std::optional<Real> highest_over(const geometry::Triangle& t, const geometry::Aabb& footprint) {
    Polygon p;
    p.corners[0] = t.a;
    p.corners[1] = t.b;
    p.corners[2] = t.c;
    p.count = 3;
    p = clipped(p, [&](const Vector3& v) { return v.x() - footprint.mins.x(); });
    p = clipped(p, [&](const Vector3& v) { return footprint.maxs.x() - v.x(); });
    p = clipped(p, [&](const Vector3& v) { return v.z() - footprint.mins.z(); });
    p = clipped(p, [&](const Vector3& v) { return footprint.maxs.z() - v.z(); });
    if (p.count == 0) return std::nullopt;
    Real top = p.corners[0].y();
    for (std::size_t k = 1; k < p.count; ++k) top = std::max(top, p.corners[k].y());
    return top;
}

Vector3 flipped_y(const Vector3& v) { return Vector3(v.x(), -v.y(), v.z()); }

geometry::Aabb flipped_y(const geometry::Aabb& box) {
    return {Vector3(box.mins.x(), -box.maxs.y(), box.mins.z()), Vector3(box.maxs.x(), -box.mins.y(), box.maxs.z())};
}

Real largest_magnitude(const geometry::Aabb& box) {
    return std::max({box.mins.cwiseAbs().maxCoeff(), box.maxs.cwiseAbs().maxCoeff()});
}

// The link's box in the mesh's frame.
geometry::Aabb link_box(const dynamics::Collider& mesh, const dynamics::Collider& link, const Pose& pose) {
    return link.shape->posed_aabb(mesh.position.inv_mul(pose));
}

// The margin by which the narrow phase loosens a link's box against a mesh:
// no triangle the loosened box misses gets a contact point.
Real contact_margin(const dynamics::Collider& mesh, const dynamics::Collider& link, Real prediction_distance) {
    return prediction_distance + mesh.aabb_margin + link.aabb_margin;
}

}  // namespace

geometry::Aabb mesh_search_box(const dynamics::Collider& mesh, const dynamics::Collider& link, const Pose& pose,
                               Real prediction_distance) {
    return geometry::trimesh_search_box(link_box(mesh, link, pose).loosen(contact_margin(mesh, link, prediction_distance)));
}

MeshParts mesh_parts_beneath(const dynamics::Collider& mesh, const dynamics::Collider& link, const Pose& pose,
                             Real prediction_distance, Real gravity_y, std::vector<std::uint32_t>& ids) {
    const auto* trimesh = mesh.shape->downcast<geometry::Trimesh>();
    if (!trimesh) return {};
    geometry::Aabb link_at = link_box(mesh, link, pose);

    // Falling along the mesh's y axis, down or up; up is handled as down
    // with y turned over.
    const Vector3 fall = mesh.position.rotation.inverse() * Vector3(0, gravity_y > 0 ? 1 : -1, 0);
    const bool falls = gravity_y != 0 && std::abs(std::abs(fall.y()) - 1) <= kAxisTolerance;
    if (falls) {
        const bool up = fall.y() > 0;
        const geometry::Aabb start = up ? flipped_y(link_at) : link_at;
        geometry::Aabb mesh_box = mesh.shape->local_aabb();
        if (up) mesh_box = flipped_y(mesh_box);
        // The column the link sweeps on its way down to the mesh's bottom.
        geometry::Aabb column = start;
        column.mins.y() = std::min(column.mins.y(), mesh_box.mins.y());
        ids.clear();
        geometry::collect_triangles_meeting(*trimesh, up ? flipped_y(column) : column, ids);
        std::optional<Real> rest;
        for (const std::uint32_t id : ids) {
            if (id >= trimesh->num_triangles()) continue;
            geometry::Triangle t = trimesh->triangle(id);
            if (up) t = geometry::Triangle{flipped_y(t.a), flipped_y(t.b), flipped_y(t.c)};
            const std::optional<Real> top = highest_over(t, start);
            if (top && (!rest || *top > *rest)) rest = top;
        }
        if (rest && *rest < start.mins.y()) {
            const Real drop = (start.mins.y() - *rest) + kRestSlackRelative * largest_magnitude(column);
            link_at.mins.y() += up ? drop : -drop;
            link_at.maxs.y() += up ? drop : -drop;
        }
    }
    const geometry::Aabb touch = link_at.loosen(contact_margin(mesh, link, prediction_distance));
    const geometry::Aabb box = geometry::trimesh_search_box(touch);
    ids.clear();
    geometry::collect_triangles_meeting(*trimesh, box, ids);
    MeshParts parts;
    parts.searched = ids.size();
    for (const std::uint32_t id : ids) {
        if (id < trimesh->num_triangles() && geometry::triangle_meets_box(trimesh->triangle(id), touch)) {
            ++parts.touching;
        }
    }
    return parts;
}

}  // namespace corvane::world

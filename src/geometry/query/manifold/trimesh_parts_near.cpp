#include "geometry/query/manifold/trimesh_parts_near.hpp"

#include "geometry/partitioning/walk_scratch.hpp"

#include <algorithm>
#include <cmath>

namespace corvane::geometry {
namespace {

// What a projection may be off by, relative to the coordinates' scale and
// the axis's size: some hundred times the rounding of the few products and
// differences it is made of.
constexpr Real kSlackRelative = 1e-5f;

Real l1(const Vector3& v) { return std::abs(v.x()) + std::abs(v.y()) + std::abs(v.z()); }

Real largest_magnitude(const Vector3& v) { return std::max({std::abs(v.x()), std::abs(v.y()), std::abs(v.z())}); }

}  // namespace

bool triangle_meets_box(const Triangle& triangle, const Aabb& box) {
    const Vector3 c = box.center();
    const Vector3 h = box.half_extents();
    const Vector3 v[3] = {triangle.a - c, triangle.b - c, triangle.c - c};
    const Real scale = std::max({largest_magnitude(triangle.a), largest_magnitude(triangle.b),
                                 largest_magnitude(triangle.c), largest_magnitude(c), largest_magnitude(h)});
    const Real slack = kSlackRelative * scale;

    // Any axis serves, exact or not: what must be right is the two
    // projections on it, which the slack covers. A NaN separates nothing.
    const auto apart_along = [&](const Vector3& axis) {
        const Real p0 = dot(axis, v[0]), p1 = dot(axis, v[1]), p2 = dot(axis, v[2]);
        const Real reach = std::abs(axis.x()) * h.x() + std::abs(axis.y()) * h.y() + std::abs(axis.z()) * h.z() +
                           slack * l1(axis);
        return std::min({p0, p1, p2}) > reach || std::max({p0, p1, p2}) < -reach;
    };

    for (int k = 0; k < 3; ++k) {
        if (apart_along(Vector3::Unit(k))) return false;
    }
    const Vector3 e[3] = {v[1] - v[0], v[2] - v[1], v[0] - v[2]};
    if (apart_along(cross(e[0], e[1]))) return false;
    for (const Vector3& edge : e) {
        if (apart_along(Vector3(0, -edge.z(), edge.y())) || apart_along(Vector3(edge.z(), 0, -edge.x())) ||
            apart_along(Vector3(-edge.y(), edge.x(), 0))) {
            return false;
        }
    }
    return true;
}

void collect_triangles_meeting(const Trimesh& mesh, const Aabb& box, std::vector<std::uint32_t>& out) {
    // The tree's answer can be many times the triangles kept (every sliver
    // of a fan pointing past the box): it goes to a list of the walk's
    // own, so that `out`, which its caller may keep, grows only by what
    // is kept.
    WalkScratch<std::uint32_t> lease;
    std::vector<std::uint32_t>& candidates = lease.list();
    mesh.qbvh().collect_overlapping_leaves(box, candidates);
    const std::size_t triangles = mesh.num_triangles();
    // Ids beyond the triangles stay, as the tree gave them: the callers
    // pass them by.
    for (const std::uint32_t id : candidates) {
        if (id >= triangles || triangle_meets_box(mesh.triangle(id), box)) out.push_back(id);
    }
}

}  // namespace corvane::geometry

/*
 * Plans which capsule noses a new mesh adds and which it removes. `nose_collider` shapes one
 * capsule under a free edge of a near-level face. `plan_noses` retires each existing nose whose
 * edge the mesh joins, and gives every other edge of the new triangles a nose where
 * `nose_collider` accepts it.
 */
#include "world/terrain_noses.hpp"

#include "dynamics/collider/collider_builder.hpp"
#include "math/vector_ops.hpp"
#include "world/contact_roles.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

namespace corvane::world {

std::optional<dynamics::Collider> nose_collider(const TerrainTriangle& tri, int edge, Real friction) {
    // The negated test also refuses a NaN normal, which a degenerate face gives.
    if (!(std::abs(tri.normal.y()) >= kNoseLevelCosine)) return std::nullopt;
    const Vector3& a = tri.corners[static_cast<std::size_t>(edge)];
    const Vector3& b = tri.corners[static_cast<std::size_t>((edge + 1) % 3)];
    Vector3 along = b - a;
    const Real length = norm(along);
    // This also refuses a NaN length before the division.
    if (!(length > 0)) return std::nullopt;
    along /= length;
    // Under the face: along its normal that points down.
    const Vector3 down = tri.normal.y() < 0 ? tri.normal : Vector3(-tri.normal);
    // The capsule runs along its own y axis: the shortest turn from y onto
    // the edge, taken the way along it that rises (a level edge either way).
    if (along.y() < 0) along = -along;
    // This is the half-way quaternion (w, x, y, z) from y onto the edge, with w = 1 + along.y and
    // vector part y × along; since along.y ≥ 0 here, w ≥ 1 and the quaternion is never zero.
    const Rotation turn = Rotation(Real(1) + along.y(), along.z(), Real(0), -along.x()).normalized();
    dynamics::ColliderBuilder nose = dynamics::ColliderBuilder::capsule_along_y(length * Real(0.5), kNoseRadius);
    // The centre sits kNoseRadius (0.05 m) below the edge midpoint, so the capsule's top is flush
    // with the face.
    nose.pose = Pose{turn, (a + b) * Real(0.5) + down * kNoseRadius};
    nose.friction = friction;
    nose.collision_groups = contact_groups(ContactRole::Terrain);
    return nose.build();
}

NosePlan plan_noses(const TerrainSurfaces& terrain, const TerrainSurfaces::Addition& addition,
                    const std::vector<TerrainNose>& existing, Real friction) {
    // Every (triangle, edge) the mesh joins, sorted.
    std::vector<std::pair<std::uint32_t, std::uint8_t>> joined;
    joined.reserve(addition.joins.size() * 2);
    for (const TerrainSurfaces::Addition::Join& j : addition.joins) {
        joined.emplace_back(j.t1, j.e1);
        joined.emplace_back(j.t2, j.e2);
    }
    // Sorting lets each lookup be a binary search over (triangle, edge) pairs.
    std::sort(joined.begin(), joined.end());
    const auto is_joined = [&](std::uint32_t t, std::uint8_t e) {
        return std::binary_search(joined.begin(), joined.end(), std::pair{t, e});
    };

    NosePlan plan;
    for (std::size_t i = 0; i < existing.size(); ++i) {
        if (is_joined(existing[i].triangle, existing[i].edge)) plan.retired.push_back(i);
    }
    // New triangles are numbered after the existing ones: with 10 already, the addition's triangle
    // 2 is number 12.
    const auto first = static_cast<std::uint32_t>(terrain.triangle_count());
    for (std::size_t j = 0; j < addition.triangles.size(); ++j) {
        const auto t = static_cast<std::uint32_t>(first + j);
        for (std::uint8_t e = 0; e < 3; ++e) {
            if (is_joined(t, e)) continue;
            std::optional<dynamics::Collider> nose = nose_collider(addition.triangles[j], e, friction);
            if (!nose) continue;
            // The handle stays empty until the collider is inserted.
            plan.fresh.push_back(TerrainNose{t, e, {}});
            plan.colliders.push_back(std::move(*nose));
        }
    }
    return plan;
}

}  // namespace corvane::world

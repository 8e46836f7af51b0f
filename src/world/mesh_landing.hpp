#pragma once
// What a link will touch on a mesh beneath it. A rope laid above a ledge
// falls onto it, and from the step it lands in on, the narrow phase keeps a
// manifold for every triangle under each link's search box there: a link
// laid 5 cm above the centre of a fan of slivers comes to lie over
// thousands. So each link is weighed where it would come to rest falling
// straight along gravity: its search box moved down until it meets the
// mesh's highest point beneath it.
//
// What this cannot see: a link that slides or swings, or is dragged, onto a
// denser part of the mesh than the one beneath it; the rope's own links
// heaping up where they land.
#include "dynamics/collider/collider.hpp"
#include "geometry/bounding_volume/aabb.hpp"
#include "math/pose.hpp"
#include "math/real.hpp"

#include <cstdint>
#include <vector>

namespace corvane::world {

// The box under which the narrow phase keeps a manifold for every triangle
// of `mesh` for `link` at `pose`, in the mesh's frame.
geometry::Aabb mesh_search_box(const dynamics::Collider& mesh, const dynamics::Collider& link, const Pose& pose,
                               Real prediction_distance);

// What a link keeps with a mesh where it rests: a manifold for each
// triangle its search box meets, with contact points only in those that
// its own box, loosened by the prediction distance, meets.
struct MeshParts {
    std::uint64_t searched = 0;
    std::uint64_t touching = 0;
};

// The triangles of `mesh` (a triangle mesh) that `link` at `pose` keeps
// manifolds for where it comes to rest falling along `gravity_y` (its sign;
// 0 for no fall): where it is when it meets the mesh already or nothing lies
// beneath it. `ids` is scratch.
MeshParts mesh_parts_beneath(const dynamics::Collider& mesh, const dynamics::Collider& link, const Pose& pose,
                             Real prediction_distance, Real gravity_y, std::vector<std::uint32_t>& ids);

}  // namespace corvane::world

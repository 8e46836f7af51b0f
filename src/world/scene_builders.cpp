// Everything in a world but the rope and the climber (climber.cpp):
// protection pieces, the belayer, and ledges and rock faces as static
// triangle meshes.
#include "dynamics/body/rigid_body_builder.hpp"
#include "dynamics/collider/collider_builder.hpp"
#include "dynamics/joint/generic_joint.hpp"
#include "math/vector_ops.hpp"
#include "platform/text_format.hpp"
#include "world/belay_devices.hpp"
#include "world/contact_roles.hpp"
#include "world/input_check.hpp"
#include "world/joined_bodies.hpp"
#include "world/rock_crossing.hpp"
#include "world/solve_order.hpp"
#include "world/whole_build.hpp"
#include "world/world.hpp"
#include "world/terrain/outline_refusal.hpp"
#include "world/world_memory.hpp"

#include <cmath>
#include <cstdint>
#include <new>
#include <optional>
#include <utility>

namespace corvane::world {
namespace {

// Bolt: a cylinder about y, m.
constexpr Real kBoltHalfHeight = 0.01f;
constexpr Real kBoltRadius = 0.008f;
// Cam: a box, half extents in m.
constexpr Real kCamHalfX = 0.02f;
constexpr Real kCamHalfY = 0.03f;
constexpr Real kCamHalfZ = 0.02f;
// Below this squared length a cam's pull-out direction has none.
constexpr Real kMinDirectionSquared = 1e-12f;
// Belayer: a capsule along y, m.
constexpr Real kBelayerHalfHeight = 0.4f;
constexpr Real kBelayerRadius = 0.2f;
// A dynamic belayer moves only up and down: x and z translations and all
// three rotations locked.
constexpr dynamics::AxisLocks kBelayerLocks = 0x3D;

// Used as the pull-out direction of every bolt, and of a cam given no usable direction.
const Vector3 kNoPullOutDirection(0, -1, 0);

// A protection piece's collider: `shape` with the defaults, touching the
// terrain only.
dynamics::Collider piece_collider(dynamics::ColliderBuilder shape) {
    // The groups are set on the builder before `build`, so the built collider carries the piece's
    // contact role.
    shape.collision_groups = contact_groups(ContactRole::Piece);
    return shape.build();
}

// A fixed body at `position` carrying `collider`.
RigidBodyHandle insert_fixed_body(EngineSetsRef sets, const Vector3& position, const dynamics::Collider& collider) {
    dynamics::RigidBodyBuilder builder = dynamics::RigidBodyBuilder::fixed();
    builder.pose = Pose::from_translation(position);
    const RigidBodyHandle body = sets.bodies.insert(builder.build());
    // Goes through `insert_body_collider` so the collider's solve order is keyed by this body.
    insert_body_collider(sets.colliders, collider, body, sets.bodies);
    return body;
}

}  // namespace

Outcome<RigidBodyHandle> World::add_bolt(const Point3& position, double mbs_kn) {
    InputCheck check;
    const Vector3 at = check.point_in_range("position", position, kCoordinateRange);
    check.in_range("mbs_kn", mbs_kn, kStrengthRange);
    if (check.refused()) return check.refusal();
    // The input is in kilonewtons and is stored in newtons, so 22 kN becomes 22000 N.
    const Real strength_n = to_single(mbs_kn * 1000.0);

    std::optional<dynamics::Collider> collider;
    // The first callable makes room in `gear` and the collider; only the second touches the engine
    // sets. `gear` is pushed only once the build has succeeded.
    auto built = build_whole(
        *this, "add the bolt",
        [&] {
            make_room(gear, 1);
            collider.emplace(piece_collider(dynamics::ColliderBuilder::cylinder(kBoltHalfHeight, kBoltRadius)));
        },
        [&](EngineSetsRef sets) { return insert_fixed_body(sets, at, *collider); });
    if (!built) return built.refusal();
    // A bolt always gets full quality (1.0) and the straight-down pull-out direction.
    gear.push_back(GearPiece{built.value(), strength_n, kNoPullOutDirection, 1.0f, false});
    return built.value();
}

Outcome<RigidBodyHandle> World::add_cam(const Point3& position, double mbs_kn, double placement_quality,
                                        const Point3& pull_out_direction) {
    InputCheck check;
    const Vector3 at = check.point_in_range("position", position, kCoordinateRange);
    check.in_range("mbs_kn", mbs_kn, kStrengthRange);
    const Real quality = check.in_range("placement_quality", placement_quality, kQualityRange);
    // The range check applies to the direction as given; it is normalised only after the check
    // passes.
    Vector3 direction = check.point_in_range("pull_out_direction", pull_out_direction, kDirectionRange);
    if (check.refused()) return check.refusal();
    const Real strength_n = to_single(mbs_kn * 1000.0);

    // For example, (0, 3, 4) gives s = 25 and length 5, so the direction becomes (0, 0.6, 0.8).
    // Any s at or below 1e-12 (a length of 1e-6 or less) falls back to straight down.
    const Real s = (direction.x() * direction.x() + direction.y() * direction.y()) + direction.z() * direction.z();
    if (s > kMinDirectionSquared) {
        const Real length = std::sqrt(s);
        direction = Vector3(direction.x() / length, direction.y() / length, direction.z() / length);
    } else {
        direction = kNoPullOutDirection;
    }

    std::optional<dynamics::Collider> collider;
    auto built = build_whole(
        *this, "add the cam",
        [&] {
            make_room(gear, 1);
            collider.emplace(piece_collider(dynamics::ColliderBuilder::cuboid(kCamHalfX, kCamHalfY, kCamHalfZ)));
        },
        [&](EngineSetsRef sets) { return insert_fixed_body(sets, at, *collider); });
    if (!built) return built.refusal();
    gear.push_back(GearPiece{built.value(), strength_n, direction, quality, false});
    return built.value();
}

Outcome<RigidBodyHandle> World::add_belayer(const Point3& position, double mass_kg, std::string_view device,
                                            bool dynamic) {
    InputCheck check;
    const Vector3 at = check.point_in_range("position", position, kCoordinateRange);
    const Real mass = check.in_range("mass_kg", mass_kg, kMassRange);
    if (check.refused()) return check.refusal();
    try {
        // Only the capsule's axis, from 0.4 m below `at` to 0.4 m above it, is tested against the
        // fitted rock; the 0.2 m radius is not. With the radius added, the message's standing
        // height comes out at 0.6 m above the ledge.
        const std::optional<TerrainPart> part = rock_as_fitted().part_crossed(
            at - Vector3(0, kBelayerHalfHeight, 0), at + Vector3(0, kBelayerHalfHeight, 0));
        if (part) {
            return invalid_value(format(
                "the belayer would start through the rock: his axis passes through {}; {}. He is a capsule of "
                "radius {:.2} m round a plumb axis {:.2} m long, centred on position: place him with his axis on "
                "the air side of every ledge and rock face (standing on a ledge, position {:.2} m above it)",
                {terrain_part_name(*part), kThroughRock, kBelayerRadius, 2 * kBelayerHalfHeight,
                 kBelayerHalfHeight + kBelayerRadius}));
        }
    } catch (const std::bad_alloc&) {
        // Running out of memory during the crossing test is reported as a refusal instead of
        // escaping as an exception.
        return short_of_memory("add the belayer");
    }

    auto built = build_whole(*this, "add the belayer", [] {}, [&](EngineSetsRef sets) {
        dynamics::RigidBodyBuilder builder = dynamic ? dynamics::RigidBodyBuilder::dynamic()
                                                     : dynamics::RigidBodyBuilder::fixed();
        // The locks are set only on a dynamic belayer; a fixed body cannot move anyway.
        if (dynamic) builder.locked_axes = kBelayerLocks;
        builder.pose = Pose::from_translation(at);
        const RigidBodyHandle body = sets.bodies.insert(builder.build());

        dynamics::ColliderBuilder collider =
            dynamics::ColliderBuilder::capsule_along_y(kBelayerHalfHeight, kBelayerRadius);
        // The mass is set on the collider, not the body, so the body takes its mass from the
        // collider once attached.
        collider.mass(mass);
        collider.collision_groups = contact_groups(ContactRole::Belayer);
        insert_body_collider(sets.colliders, collider.build(), body, sets.bodies);
        return body;
    });
    if (!built) return built.refusal();
    // These are set only after a successful build, so a refused belayer leaves the previous
    // belayer and friction in place.
    belay_device_friction = device_friction(device);
    belayer = built.value();
    return built.value();
}

Outcome<ColliderHandle> World::add_static_mesh(std::vector<Point3> vertices, double friction) {
    InputCheck check;
    // The refusal is recorded without returning, so every vertex is still checked and all refusals
    // come back together.
    if (vertices.size() < 3) check.refuse(too_few_vertices_refusal(vertices.size()));
    std::vector<Vector3> points;
    try {
        // If this reservation fails, the call refuses for lack of memory before any vertex is
        // checked.
        points.reserve(vertices.size());
    } catch (const std::bad_alloc&) {
        return short_of_memory("add the mesh");
    }
    for (std::size_t k = 0; k < vertices.size(); ++k) {
        points.push_back(check.vertex_in_range("vertices", k, vertices[k], kCoordinateRange));
    }
    const Real friction32 = check.in_range("friction", friction, kFrictionRange);
    if (check.refused()) return check.refusal();

    const std::uint64_t vertex_count = points.size();
    std::optional<TerrainMesh> mesh;
    Outcome<MeshWeighing> weighed = MeshWeighing{};
    try {
        // Refused before seconds of cutting an outline the memory cannot hold.
        if (Outcome<> room = weigh_mesh_build(*this, vertex_count); !room) return room.refusal();
        // `points` is moved into the plan and is empty after this call.
        Outcome<TerrainMesh> planned = terrain.plan_mesh(std::move(points), friction32);
        if (!planned) return planned.refusal();
        mesh.emplace(std::move(planned.value()));
        // A mesh that would pass through a body is refused before its memory is weighed.
        if (std::optional<Refusal> through = mesh_through_bodies(*this, mesh->collider(), mesh->nose_colliders())) return *through;
        // What the rope links above it will hold with it (world_memory.hpp).
        weighed = weigh_mesh(*this, mesh->collider(), vertex_count, mesh->nose_colliders());
    } catch (const std::bad_alloc&) {
        // The planned mesh is dropped first, so its memory is free again while the refusal is
        // made.
        mesh.reset();
        return mesh_build_refusal(*this, vertex_count, short_of_memory("add the mesh"));
    }
    if (!weighed) return weighed.refusal();
    // Only the planned mesh's own insert runs inside the build; its preparation callable is empty.
    auto built = build_whole(*this, "add the mesh", [] {}, [&](EngineSetsRef sets) { return mesh->insert(sets); });
    if (!built) {
        mesh.reset();
        return mesh_build_refusal(*this, vertex_count, built.refusal());
    }
    // The terrain and the memory tallies are updated only after the engine sets accepted the mesh.
    // `unstepped` grows by what the next step takes, and `beneath` by what the landed links will
    // hold.
    terrain.add(*mesh);
    unstepped += weighed.value().first_step;
    beneath += weighed.value().beneath;
    return built.value();
}

}  // namespace corvane::world

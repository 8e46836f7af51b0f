// Everything in a world but the rope: protection pieces, the climber, the
// belayer, and ledges and rock faces as static triangle meshes.
#include "dynamics/body/rigid_body_builder.hpp"
#include "dynamics/collider/collider_builder.hpp"
#include "dynamics/joint/generic_joint.hpp"
#include "math/vector_ops.hpp"
#include "world/belay_devices.hpp"
#include "world/contact_roles.hpp"
#include "world/input_check.hpp"
#include "world/joined_bodies.hpp"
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
// Climber: a capsule along y, m.
constexpr Real kClimberHalfHeight = 0.4f;
constexpr Real kClimberRadius = 0.15f;
constexpr Real kClimberFriction = 0.3f;
// The joint holds the climber's tie-in to the point 0.5 m below the body he
// hangs from (in that body's axes); he starts with the two on one point.
constexpr Real kClimberDrop = 0.5f;
// The tie-in is the front of his harness, not a point on his axis: 0.15 m in
// front of it (on the capsule's surface, on the side he faces) and 0.4 m
// from his centre. Tied in on his axis, a climber standing on the end of a
// rope laid straight up put his weight down the line of its links, which
// then held him as a column that no rounding ever tipped; his weight beside
// the line topples the rope at once, as it does a real one. Beside the plane
// a rope is laid in, it also keeps a rope folding under him in that plane
// from closing flat into a strut that pushes on a piece.
constexpr Real kHarnessFront = 0.15f;
constexpr Real kHarnessReach = 0.4f;
// A body whose axis has a level part shorter than this is taken for plumb.
constexpr Real kPlumbTolerance = 1e-6f;
// A direction whose downward part is below this is taken for level.
constexpr Real kLevelTolerance = 1e-6f;
// Belayer: a capsule along y, m.
constexpr Real kBelayerHalfHeight = 0.4f;
constexpr Real kBelayerRadius = 0.2f;
// A dynamic belayer moves only up and down: x and z translations and all
// three rotations locked.
constexpr dynamics::AxisLocks kBelayerLocks = 0x3D;

const Vector3 kNoPullOutDirection(0, -1, 0);

// A protection piece's collider: `shape` with the defaults, touching the
// terrain only.
dynamics::Collider piece_collider(dynamics::ColliderBuilder shape) {
    shape.collision_groups = contact_groups(ContactRole::Piece);
    return shape.build();
}

// A fixed body at `position` carrying `collider`.
RigidBodyHandle insert_fixed_body(EngineSetsRef sets, const Vector3& position, const dynamics::Collider& collider) {
    dynamics::RigidBodyBuilder builder = dynamics::RigidBodyBuilder::fixed();
    builder.pose = Pose::from_translation(position);
    const RigidBodyHandle body = sets.bodies.insert(builder.build());
    sets.colliders.insert_with_parent(collider, body, sets.bodies);
    return body;
}

}  // namespace

Outcome<RigidBodyHandle> World::add_bolt(const Point3& position, double mbs_kn) {
    InputCheck check;
    const Vector3 at = check.point_in_range("position", position, kCoordinateRange);
    check.in_range("mbs_kn", mbs_kn, kStrengthRange);
    if (check.refused()) return check.refusal();
    const Real strength_n = to_single(mbs_kn * 1000.0);

    std::optional<dynamics::Collider> collider;
    auto built = build_whole(
        *this, "add the bolt",
        [&] {
            make_room(gear, 1);
            collider.emplace(piece_collider(dynamics::ColliderBuilder::cylinder(kBoltHalfHeight, kBoltRadius)));
        },
        [&](EngineSetsRef sets) { return insert_fixed_body(sets, at, *collider); });
    if (!built) return built.refusal();
    gear.push_back(GearPiece{built.value(), strength_n, kNoPullOutDirection, 1.0f, false});
    return built.value();
}

Outcome<RigidBodyHandle> World::add_cam(const Point3& position, double mbs_kn, double placement_quality,
                                        const Point3& pull_out_direction) {
    InputCheck check;
    const Vector3 at = check.point_in_range("position", position, kCoordinateRange);
    check.in_range("mbs_kn", mbs_kn, kStrengthRange);
    const Real quality = check.in_range("placement_quality", placement_quality, kQualityRange);
    Vector3 direction = check.point_in_range("pull_out_direction", pull_out_direction, kDirectionRange);
    if (check.refused()) return check.refusal();
    const Real strength_n = to_single(mbs_kn * 1000.0);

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

namespace {

// Where a climber hung from a body posed at `from` faces, in that body's
// axes: level and across the vertical plane through the body's axis (for a
// rope link, the rope's line), world up crossed with the body's -y axis (the
// way a rope runs from its start to its end), so that the rope runs towards
// his right. Without a wall to face he has no other direction to take, and
// this one turns with the scene: a fall turned about the vertical is the
// same fall turned. Faced by the body's own axes instead, he faced across
// some routes and along others, his harness's offset from his axis then in
// the route's plane, and the same lead fall read up to 1.4 times as much at
// the bolt in one compass direction as in another. On a rope in the x-y
// plane running towards +x he faces -z. A plumb body has no such plane: he
// faces its -z axis, made level.
Vector3 facing_from(const Pose& from) {
    const Vector3 along = from.transform_vector(Vector3(0, -1, 0));
    const Real level = std::sqrt(along.x() * along.x() + along.z() * along.z());
    Vector3 facing;
    if (level > kPlumbTolerance) {
        facing = Vector3(along.z() / level, Real(0), -along.x() / level);
    } else {
        const Vector3 own = from.transform_vector(Vector3(0, 0, -1));
        facing = Vector3(own.x(), Real(0), own.z());
        facing /= norm(facing);
    }
    return from.inverse_transform_vector(facing);
}

}  // namespace

Outcome<RigidBodyHandle> World::add_climber(RigidBodyHandle anchor, double mass_kg) {
    InputCheck check;
    const Real mass = check.in_range("mass_kg", mass_kg, kMassRange);
    if (check.refused()) return check.refusal();
    auto built = build_whole(*this, "add the climber", [] {}, [&](EngineSetsRef sets) {
        const dynamics::RigidBody* from = sets.bodies.get(anchor);
        const Vector3 front = facing_from(from ? from->position() : Pose::identity());
        return hang_climber_body(sets, anchor, mass, front);
    });
    if (!built) return built.refusal();
    climber = built.value();
    return built.value();
}

namespace {

// Where the climber starts, in the axes of the body he hangs from: his
// tie-in (`harness`, in his axes) on the hang point, his body along that
// body's y axis. Below a body whose -y axis points downwards (a hanging link)
// he is turned about his tie-in until his centre lies on that axis, 0.4 m
// below the tie-in, where he hangs at rest; beyond the end of a rope laid
// level or upwards he continues its line, his centre 0.15 m beside it.
Pose climber_start(const Pose& from, const Vector3& hang_point, const Vector3& harness) {
    // A link laid level points along the horizon, but for rounding.
    if (!(from.transform_vector(Vector3(0, -1, 0)).y() < -kLevelTolerance)) {
        return from * Pose::from_translation(hang_point - harness);
    }
    // The shortest turn that takes the tie-in's direction from his centre
    // onto his y axis: (1 + a.y, a x y) over its length.
    const Vector3 a = harness / norm(harness);
    const Rotation turn = Rotation(Real(1) + a.y(), -a.z(), Real(0), a.x()).normalized();
    return Pose{from.rotation * turn, from.transform_point(hang_point - Vector3(0, kHarnessReach, 0))};
}

}  // namespace

RigidBodyHandle hang_climber_body(EngineSetsRef sets, RigidBodyHandle anchor, Real mass, const Vector3& front) {
    const Vector3 hang_point(0, -kClimberDrop, 0);
    // Across his axis, as the body he hangs from lies.
    Vector3 across(front.x(), 0, front.z());
    across /= norm(across);
    const Vector3 harness = across * kHarnessFront +
                            Vector3(0, std::sqrt(kHarnessReach * kHarnessReach - kHarnessFront * kHarnessFront), 0);
    const dynamics::RigidBody* from = sets.bodies.get(anchor);
    dynamics::RigidBodyBuilder builder = dynamics::RigidBodyBuilder::dynamic();
    builder.pose = climber_start(from ? from->position() : Pose::identity(), hang_point, harness);
    const RigidBodyHandle body = sets.bodies.insert(held_body(builder));

    dynamics::ColliderBuilder collider = dynamics::ColliderBuilder::capsule_along_y(kClimberHalfHeight, kClimberRadius);
    collider.mass(mass);
    collider.friction = kClimberFriction;
    collider.collision_groups = contact_groups(ContactRole::Climber);
    sets.colliders.insert_with_parent(collider.build(), body, sets.bodies);

    dynamics::GenericJoint joint = joining_joint();
    joint.local_frame1.translation = hang_point;
    joint.local_frame2.translation = harness;
    sets.impulse_joints.insert(anchor, body, joint, true);
    return body;
}

Outcome<RigidBodyHandle> World::add_belayer(const Point3& position, double mass_kg, std::string_view device,
                                            bool dynamic) {
    InputCheck check;
    const Vector3 at = check.point_in_range("position", position, kCoordinateRange);
    const Real mass = check.in_range("mass_kg", mass_kg, kMassRange);
    if (check.refused()) return check.refusal();

    auto built = build_whole(*this, "add the belayer", [] {}, [&](EngineSetsRef sets) {
        dynamics::RigidBodyBuilder builder = dynamic ? dynamics::RigidBodyBuilder::dynamic()
                                                     : dynamics::RigidBodyBuilder::fixed();
        if (dynamic) builder.locked_axes = kBelayerLocks;
        builder.pose = Pose::from_translation(at);
        const RigidBodyHandle body = sets.bodies.insert(builder.build());

        dynamics::ColliderBuilder collider =
            dynamics::ColliderBuilder::capsule_along_y(kBelayerHalfHeight, kBelayerRadius);
        collider.mass(mass);
        collider.collision_groups = contact_groups(ContactRole::Belayer);
        sets.colliders.insert_with_parent(collider.build(), body, sets.bodies);
        return body;
    });
    if (!built) return built.refusal();
    belay_device_friction = device_friction(device);
    belayer = built.value();
    return built.value();
}

Outcome<ColliderHandle> World::add_static_mesh(std::vector<Point3> vertices, double friction) {
    InputCheck check;
    if (vertices.size() < 3) check.refuse(too_few_vertices_refusal(vertices.size()));
    std::vector<Vector3> points;
    try {
        points.reserve(vertices.size());
    } catch (const std::bad_alloc&) {
        return short_of_memory("add the mesh");
    }
    for (const Point3& v : vertices) points.push_back(check.point_in_range("vertices", v, kCoordinateRange));
    const Real friction32 = check.in_range("friction", friction, kFrictionRange);
    if (check.refused()) return check.refusal();

    const std::uint64_t vertex_count = points.size();
    std::optional<TerrainMesh> mesh;
    Outcome<MeshWeighing> weighed = MeshWeighing{};
    try {
        Outcome<TerrainMesh> planned = terrain.plan_mesh(std::move(points), friction32);
        if (!planned) return planned.refusal();
        mesh.emplace(std::move(planned.value()));
        // What the rope links above it will hold with it (world_memory.hpp).
        weighed = weigh_mesh(*this, mesh->collider(), vertex_count, mesh->nose_colliders());
    } catch (const std::bad_alloc&) {
        return short_of_memory("add the mesh");
    }
    if (!weighed) return weighed.refusal();
    auto built = build_whole(*this, "add the mesh", [] {}, [&](EngineSetsRef sets) { return mesh->insert(sets); });
    if (!built) return built.refusal();
    terrain.add(*mesh);
    unstepped += weighed.value().first_step;
    beneath += weighed.value().beneath;
    return built.value();
}

}  // namespace corvane::world

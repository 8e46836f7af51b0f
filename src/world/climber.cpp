// The climber: which way he faces, where he starts, and his body.
#include "world/climber.hpp"

#include "dynamics/body/rigid_body_builder.hpp"
#include "dynamics/collider/collider_builder.hpp"
#include "dynamics/joint/generic_joint.hpp"
#include "geometry/query/pair/segment_triangle.hpp"
#include "math/vector_ops.hpp"
#include "platform/text_format.hpp"
#include "world/contact_roles.hpp"
#include "world/input_check.hpp"
#include "world/joined_bodies.hpp"
#include "world/rock_crossing.hpp"
#include "world/solve_order.hpp"
#include "world/terrain/regions.hpp"
#include "world/whole_build.hpp"
#include "world/world.hpp"

#include <algorithm>
#include <cmath>
#include <new>
#include <optional>

namespace corvane::world {
namespace {

constexpr Real kClimberFriction = 0.3f;
// The tie-in is the front of his harness, not a point on his axis. Tied in
// on his axis, a climber standing on the end of a rope laid straight up put
// his weight down the line of its links, which then held him as a column
// that no rounding ever tipped; his weight beside the line topples the rope
// at once, as it does a real one. Beside the plane a rope is laid in, it
// also keeps a rope folding under him in that plane from closing flat into
// a strut that pushes on a piece.
//
// A body whose axis has a level part shorter than this is taken for plumb.
constexpr Real kPlumbTolerance = 1e-6f;
// A direction whose downward part is below this is taken for level.
constexpr Real kLevelTolerance = 1e-6f;
// He faces rock faces this near his tie-in, m: about his height, the rock
// he hangs beside or climbs on.
constexpr Real kFacingReach = 1.0f;
// Rock whose level direction from his tie-in lies this close to the line of
// the body he hangs from (its part across that line, as a share of it) is
// on neither side of it: a rope laid level straight at a face.
constexpr Real kSideShare = 1e-3f;
// Halvings of the turn that finds how far he may lean towards the rock: the
// last leaves him within a nanoradian of touching it.
constexpr int kLeanHalvings = 40;

// Where he faces without rock to face, in the axes of the body posed at
// `from`: level and across the vertical plane through the body's axis (for
// a rope link, the rope's line), world up crossed with the body's -y axis
// (the way a rope runs from its start to its end), so that the rope runs
// towards his right. This one turns with the scene: a fall turned about the
// vertical is the same fall turned. Faced by the body's own axes instead, he
// faced across some routes and along others, his harness's offset from his
// axis then in the route's plane, and the same lead fall read up to 1.4
// times as much at the bolt in one compass direction as in another. On a
// rope in the x-y plane running towards +x he faces -z. A plumb body has no
// such plane: he faces its -z axis, made level. Mirrored, the scene is
// faced the other way round, which without rock changes nothing: a rope
// and a climber alone are mirrored by a turn.
Vector3 facing_without_rock(const Pose& from) {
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

// His tie-in in his axes, facing `front` (in the axes of the body he hangs
// from, which are his as he starts).
Vector3 harness_of(const Vector3& front) {
    Vector3 across(front.x(), 0, front.z());
    across /= norm(across);
    return across * kHarnessFront +
           Vector3(0, std::sqrt(kHarnessReach * kHarnessReach - kHarnessFront * kHarnessFront), 0);
}

// His axis's two ends, posed at `pose`.
std::pair<Vector3, Vector3> axis_at(const Pose& pose) {
    return {pose.transform_point(Vector3(0, -kClimberHalfHeight, 0)),
            pose.transform_point(Vector3(0, kClimberHalfHeight, 0))};
}

// Hanging below a body posed at `from`, turned about his tie-in by `angle`
// about `axis` (both in that body's axes) from standing upright along its y
// axis.
Pose hung_turned(const Pose& from, const Vector3& hang_point, const Vector3& harness, const Vector3& axis,
                 Real angle) {
    const Real s = std::sin(angle * Real(0.5));
    const Rotation turn(std::cos(angle * Real(0.5)), axis.x() * s, axis.y() * s, axis.z() * s);
    return Pose{from.rotation * turn, from.transform_point(hang_point - rotate(turn, harness))};
}

// A hanging climber whose body at `hanging` would start in the rock near
// it: turned less far about his tie-in, leaning from upright towards where
// he hangs at rest just as far as his body stays clear of the rock. None
// when it is clear already, or when not even upright it is.
std::optional<Pose> leaning_clear(const Pose& from, const Vector3& hang_point, const Vector3& harness,
                                  const Pose& hanging, const TerrainRock& rock) {
    if (rock.empty()) return std::nullopt;
    const Vector3 hang = from.transform_point(hang_point);
    const Real around = kClimberHalfHeight + kClimberRadius + kHarnessReach;
    const auto near = rock.triangles_within(geometry::Aabb::from_half_extents(hang, Vector3::Constant(around)));
    const auto clear = [&](const Pose& pose) {
        const auto [a, b] = axis_at(pose);
        return clearance(near, a, b) >= kClimberRadius;
    };
    if (near.empty() || clear(hanging)) return std::nullopt;
    // The turn that brings his centre straight below the tie-in: about the
    // tie-in's direction from his centre crossed with his y axis.
    const Vector3 a = harness / norm(harness);
    const Vector3 axis = Vector3(-a.z(), 0, a.x()) / std::sqrt(a.x() * a.x() + a.z() * a.z());
    const Real full = std::acos(std::clamp(a.y(), Real(-1), Real(1)));
    Real lo = 0, hi = full;
    if (!clear(hung_turned(from, hang_point, harness, axis, lo))) return std::nullopt;
    for (int k = 0; k < kLeanHalvings; ++k) {
        const Real mid = (lo + hi) * Real(0.5);
        (clear(hung_turned(from, hang_point, harness, axis, mid)) ? lo : hi) = mid;
    }
    return hung_turned(from, hang_point, harness, axis, lo);
}

// The triangle is a top of rock (not is_rock_face) and the segment [a, b]
// lies wholly above its plane.
bool top_under(const std::array<Vector3, 3>& t, const Vector3& a, const Vector3& b) {
    if (is_rock_face(t)) return false;
    Vector3 up = cross(t[1] - t[0], t[2] - t[0]);
    if (up.y() < 0) up = -up;
    return dot(up, a - t[0]) > 0 && dot(up, b - t[0]) > 0;
}

// Whether the body of axis [a, b] reaches through the face `face`, which
// meets a top at the top's edge k, to the face's air side further into the
// face than his radius from that edge: lying on a top over a flake that runs
// back under it, where the rock between them is thinner than he is deep.
bool through_face_beyond_lip(const TerrainTriangle& face, const TerrainTriangle& top, int k, const Vector3& a,
                             const Vector3& b) {
    const Vector3& lip = top.corners[std::size_t(k)];
    const Vector3 along = top.corners[std::size_t((k + 1) % 3)] - lip;
    // The face's normal towards the rock between it and the top.
    Vector3 into_rock = face.normal;
    if (dot(into_rock, top.corners[std::size_t((k + 2) % 3)] - lip) < 0) into_rock = -into_rock;
    // Down the face from the lip, square to it.
    Vector3 down = Vector3::Zero();
    for (const Vector3& c : face.corners) {
        const Vector3 off = c - lip;
        const Vector3 square = off - along * (dot(off, along) / dot(along, along));
        if (norm_squared(square) > norm_squared(down)) down = square;
    }
    const Real length = norm(down);
    if (!(length > 0) || !(norm(into_rock) > 0)) return false;
    down /= length;
    // Along the axis, a point (a + l (b - a), l in [0, 1]) on the face's
    // rock side, nearer its plane than his radius, whose foot on it lies
    // further than his radius down the face: each is linear in l. (A body
    // on the face's air side, sunk into it past an obtuse lip, is pushed
    // out of it as out of the top.)
    const Real reach = kClimberRadius - kClimberOverlapTolerance;
    const Real height_a = dot(into_rock, a - lip), height_b = dot(into_rock, b - lip);
    const Real down_a = dot(down, a - lip), down_b = dot(down, b - lip);
    Real lo = 0, hi = 1;
    const auto keep_where_below = [&](Real at_a, Real at_b, Real bound) {
        // l where at_a + l (at_b - at_a) < bound.
        const Real slope = at_b - at_a;
        if (slope == 0) {
            if (!(at_a < bound)) hi = -1;
            return;
        }
        const Real cross = (bound - at_a) / slope;
        if (slope > 0) hi = std::min(hi, cross);
        else lo = std::max(lo, cross);
    };
    keep_where_below(height_a, height_b, reach);
    keep_where_below(-height_a, -height_b, 0);
    keep_where_below(-down_a, -down_b, -kClimberRadius);
    return lo < hi;
}

// The triangle is joined to a top whose plane the segment [a, b] lies
// wholly above, at a fold convex seen from above it: a face under the top's
// lip. A body sunk into the top by the lip reaches into the face as far as
// into the top: the same rock, which the top's contacts push him out of;
// but not a body that reaches on through the face to the air beyond it.
bool under_a_lip(const TerrainSurfaces& surfaces, const TerrainPart& part, const Vector3& a, const Vector3& b) {
    if (part.nose) return false;
    const std::uint32_t t = surfaces.triangle_of(part.mesh, part.part);
    if (t == kNoTriangle) return false;
    const TerrainTriangle& tri = surfaces.triangle(t);
    for (const std::uint32_t u : tri.neighbours) {
        if (u == kNoTriangle) continue;
        const TerrainTriangle& top = surfaces.triangle(u);
        if (!top_under(top.corners, a, b)) continue;
        const auto k = std::find(top.neighbours.begin(), top.neighbours.end(), t) - top.neighbours.begin();
        if (k < 3 && fold_seen(top, int(k), top.normal.y() > 0 ? 1 : -1) == Fold::Convex) {
            return !through_face_beyond_lip(tri, top, int(k), a, b);
        }
    }
    return false;
}

}  // namespace

Vector3 climber_facing(const Pose& from, const TerrainRock& rock) {
    const Vector3 hang = from.transform_point(Vector3(0, -kClimberDrop, 0));
    const std::optional<Vector3> face = rock.nearest_face_point(hang, kFacingReach);
    if (!face) return facing_without_rock(from);
    // Level towards the rock, then square to the body's axis, which his
    // harness's offset must be: towards the rock on whichever side of that
    // axis it lies. The nearest face turns and mirrors with the scene, and
    // he with it.
    const Vector3 toward(face->x() - hang.x(), 0, face->z() - hang.z());
    const Vector3 along = from.transform_vector(Vector3(0, -1, 0));
    const Vector3 across = toward - along * dot(toward, along);
    const Real length = norm(across);
    if (!(length > kSideShare * norm(toward))) return facing_without_rock(from);
    return from.inverse_transform_vector(across / length);
}

ClimberStart climber_start(const Pose& from, const Vector3& front, const TerrainRock& rock) {
    const Vector3 hang_point(0, -kClimberDrop, 0);
    ClimberStart start;
    start.harness = harness_of(front);
    // A body laid level points along the horizon, but for rounding: beyond
    // the end of a rope laid level or upwards he continues its line.
    if (!(from.transform_vector(Vector3(0, -1, 0)).y() < -kLevelTolerance)) {
        start.pose = from * Pose::from_translation(hang_point - start.harness);
        start.standing = true;
        return start;
    }
    // The shortest turn that takes the tie-in's direction from his centre
    // onto his y axis: (1 + a.y, a x y) over its length.
    const Vector3 a = start.harness / norm(start.harness);
    const Rotation turn = Rotation(Real(1) + a.y(), -a.z(), Real(0), a.x()).normalized();
    start.pose = Pose{from.rotation * turn, from.transform_point(hang_point - Vector3(0, kHarnessReach, 0))};
    // At rest there, his feet lie 0.15 m beyond his tie-in towards where he
    // faces: beside a face nearer than his width he would start in it, and
    // the contacts would throw him out.
    if (const std::optional<Pose> leaning = leaning_clear(from, hang_point, start.harness, start.pose, rock)) {
        start.pose = *leaning;
    }
    return start;
}

std::optional<Refusal> climber_in_rock(const TerrainRock& rock, const TerrainSurfaces& surfaces, const Pose& from,
                                       const std::optional<std::array<Vector3, 2>>& from_axis,
                                       const std::string& from_name, const ClimberStart& start) {
    if (rock.empty()) return std::nullopt;
    const auto [a, b] = axis_at(start.pose);
    std::string what = "his axis";
    std::optional<TerrainPart> part = rock.part_crossed(a, b);
    if (!part) {
        const std::array<Vector3, 4> way =
            way_between(from_axis, from.transform_point(Vector3(0, -kClimberDrop, 0)), std::array<Vector3, 2>{a, b},
                        start.pose.transform_point(start.harness));
        part = crossing(rock, way);
        what = "the rope from " + from_name + " to his tie-in";
    }
    const std::string size = format(
        "He is a capsule of radius {:.2} m round an axis {:.2} m long, tied in {:.2} m in front of it, and starts with "
        "his tie-in {:.2} m below the centre of the body he hangs from (beyond the end of a rope laid level or "
        "upwards, on its line)",
        {kClimberRadius, 2 * kClimberHalfHeight, kHarnessFront, kClimberDrop});
    if (part) {
        return invalid_value(format("the climber would start through the rock: {} passes through {}; {}. {}: hang "
                                    "him where his body and the rope to his tie-in are on the air side of every "
                                    "ledge and rock face",
                                    {what, terrain_part_name(*part), kThroughRock, size}));
    }
    const geometry::Aabb around = geometry::Aabb{min_each(a, b), max_each(a, b)}.loosen(kClimberRadius);
    for (const RockTriangle& t : rock.triangles_within(around)) {
        const std::array<Vector3, 3>& c = t.corners;
        const Real depth = kClimberRadius - geometry::segment_triangle_distance(a, b, c[0], c[1], c[2]);
        if (depth <= kClimberOverlapTolerance ||
            (start.standing && (top_under(c, a, b) || under_a_lip(surfaces, t.part, a, b)))) {
            continue;
        }
        return invalid_value(format(
            "the climber would start {:.3} m into the rock of {}: pushed out of it about his tie-in, he would be "
            "thrown with energy he never had. {}: hang him where his body is clear of the rock (beside a face he "
            "leans against it, his feet on it, where leaning less keeps him clear)",
            {depth, terrain_part_name(t.part), size}));
    }
    return std::nullopt;
}

dynamics::RigidBodyHandle hang_climber_body(EngineSetsRef sets, dynamics::RigidBodyHandle anchor, Real mass,
                                            const ClimberStart& start) {
    dynamics::RigidBodyBuilder builder = dynamics::RigidBodyBuilder::dynamic();
    builder.pose = start.pose;
    const dynamics::RigidBodyHandle body = sets.bodies.insert(held_body(builder));

    dynamics::ColliderBuilder collider = dynamics::ColliderBuilder::capsule_along_y(kClimberHalfHeight, kClimberRadius);
    collider.mass(mass);
    collider.friction = kClimberFriction;
    collider.collision_groups = contact_groups(ContactRole::Climber);
    insert_body_collider(sets.colliders, collider.build(), body, sets.bodies);

    dynamics::GenericJoint joint = joining_joint();
    joint.local_frame1.translation = Vector3(0, -kClimberDrop, 0);
    joint.local_frame2.translation = start.harness;
    sets.impulse_joints.insert(anchor, body, joint, true);
    return body;
}

Outcome<RigidBodyHandle> World::add_climber(RigidBodyHandle anchor, double mass_kg) {
    InputCheck check;
    const Real mass = check.in_range("mass_kg", mass_kg, kMassRange);
    if (check.refused()) return check.refusal();
    const dynamics::RigidBody* from = bodies.get(anchor);
    const Pose from_pose = from ? from->position() : Pose::identity();
    std::optional<ClimberStart> start;
    try {
        const TerrainRock rock = rock_as_fitted();
        start = climber_start(from_pose, climber_facing(from_pose, rock), rock);
        if (std::optional<Refusal> refused =
                climber_in_rock(rock, terrain.surfaces(), from_pose, axis_of(*this, anchor), BodyNames(*this)(anchor),
                                *start)) {
            return *refused;
        }
    } catch (const std::bad_alloc&) {
        return short_of_memory("add the climber");
    }
    auto built = build_whole(*this, "add the climber", [] {},
                             [&](EngineSetsRef sets) { return hang_climber_body(sets, anchor, mass, *start); });
    if (!built) return built.refusal();
    climber = built.value();
    return built.value();
}

}  // namespace corvane::world

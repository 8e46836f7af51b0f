#pragma once
// A rope bent over a convex fold of the rock: the lip of a ledge whose face
// runs on down under it, the apex of a ridge. A sharp fold can push a rope
// lying over it in any direction between its two faces' normals, and a
// chain of rigid links gives it every occasion to: the links on either side
// of a joint that lies at the fold are each pushed square to their own
// face, and those two pushes hold any tension on the one side against any
// on the other. A top rope's bolt over a frictionless lip read twice the
// climber's weight, the rope on the top stretched as under twice his
// weight. A real lip is rounded, and a frictionless rounded lip pushes a
// rope only along the bisector of its bend, which passes the tension on
// unchanged. So here the fold pushes a rope link that lies across it, or
// ends at it, along the rope's bend there: the bisector of the directions in
// which the rope runs on beyond the link's two ends (along the links joined
// end to end with it), square to the fold's edge and within its faces'
// normals. A rope hardly bent there is pushed as the bare fold pushes: out
// of the face it lies over, or straight away from the edge beyond both.
#include "dynamics/body/rigid_body_set.hpp"
#include "dynamics/collider/collider_set.hpp"
#include "dynamics/data/arena_index.hpp"
#include "dynamics/joint/impulse_joint_set.hpp"
#include "math/real.hpp"
#include "world/terrain/surfaces.hpp"

#include <cstdint>
#include <optional>

namespace corvane::world {

// Below this length of the sum of the two unit directions the rope runs in
// beyond a link (2 sin of half its bend: a bend of about 20 degrees), the
// bend's push leans towards the bare fold's, all of it for a straight rope.
inline constexpr Real kStraightRopeBend = 0.35f;

// The directions (unit) in which the rope runs on beyond the two ends of a
// capsule's axis: along the capsule joined end to end with it at that end,
// or on along its own axis where none is.
struct RopeRun {
    Vector3 beyond_a = Vector3::Zero();
    Vector3 beyond_b = Vector3::Zero();
    // Whether another capsule is joined end to end with it at either end.
    bool joined = false;
};

// The run of the rope beyond the capsule collider `collider` of `body`,
// whose axis runs from `a` to `b` in world space, read from the enabled
// joints between `body` and other bodies' capsules that hold the two
// capsules end to end.
RopeRun rope_run(const dynamics::ImpulseJointSet& joints, const dynamics::RigidBodySet& bodies,
                 const dynamics::ColliderSet& colliders, dynamics::RigidBodyHandle body,
                 dynamics::ColliderHandle collider, const Vector3& a, const Vector3& b);

// A capsule's axis at a convex fold of a triangle's surface (convex seen
// from the body's side).
struct FoldNearby {
    // The triangle's edge along the fold.
    int edge = -1;
    // The axis point nearest the edge's line, and its offset from that line
    // square to it.
    Vector3 point = Vector3::Zero();
    Vector3 offset = Vector3::Zero();
};

// The convex fold of triangle `t`, seen from side `side`, whose edge's line
// passes within `reach` of the axis from `a` to `b`, nearest first, with the
// axis's nearest point beside the edge itself; none when no fold does.
std::optional<FoldNearby> fold_nearby(const TerrainSurfaces& terrain, std::uint32_t t, int side, const Vector3& a,
                                      const Vector3& b, Real reach);

// How fold `fold` of triangle `t` pushes a rope link there whose rope runs
// on as `run`.
struct FoldPush {
    // Unit, out of the rock, square to the fold's edge.
    Vector3 normal = Vector3::Zero();
    // How far the fold's axis point lies beyond the rock along `normal`
    // (negative: inside): the fold reaches its edge along every normal
    // between its faces'.
    Real height = 0;
};
FoldPush fold_push(const TerrainSurfaces& terrain, std::uint32_t t, int side, const FoldNearby& fold,
                   const RopeRun& run);

// The distance of `p` from the line of edge `edge` of triangle `t`.
Real distance_from_edge(const TerrainSurfaces& terrain, std::uint32_t t, int edge, const Vector3& p);

}  // namespace corvane::world

#pragma once
// The world's say over contacts with the terrain. The engine pushes a body
// out of a mesh along whatever its nearest feature gives: a rope link whose
// axis has passed a face, pressed there by the rope's tension, is pushed on
// through it, and one that cuts the corner of a ledge's lip is pushed deeper
// by the lip. A capsule (a rope link, a climber, a belayer) known to be on
// one side of a terrain surface (sides.hpp) whose axis has crossed
// one of its triangles gets that triangle's contacts rewritten to push it
// back out on its side. A triangle's contacts that push a capsule sideways
// past an edge the rock does not have there (one the triangle shares with
// a neighbour in its plane, or with one that meets rock) are rewritten to
// push it out of the face while the triangle speaks for it, and dropped
// where a neighbour does; those that push a capsule beyond a lip towards
// the face's back are dropped too. A rope link at a convex fold is pushed
// there along the rope's bend (bends.hpp). A nose's contacts at a point
// inside another nose are dropped: a run of noses is one rounded rock, and
// a nose's rounded end where the next goes on is inside it (noses.hpp). A
// body whose axis lies over a nose's face, above its plane, is pushed by
// the nose as by the face.
// Every other contact stays as the engine made it, and other shapes are left
// to the engine.
#include "dynamics/joint/impulse_joint_set.hpp"
#include "dynamics/narrow_phase/physics_hooks.hpp"
#include "math/pose.hpp"
#include "math/real.hpp"
#include "world/terrain/nose_index.hpp"
#include "world/terrain/noses.hpp"
#include "world/terrain/regions.hpp"
#include "world/terrain/sides.hpp"
#include "world/terrain/surfaces.hpp"

namespace corvane::geometry {
class Capsule;
}

#include <functional>
#include <optional>
#include <vector>

namespace corvane::world {

class TerrainContacts final : public dynamics::UserHooks {
public:
    // `nose_index` has followed `noses`; `joints` tells which capsules are
    // joined end to end into ropes; a fold's push reaches a rope link whose
    // axis comes within `prediction_distance` beyond its surface of the
    // fold's edge.
    TerrainContacts(const TerrainSurfaces& terrain, const std::vector<TerrainNose>& noses,
                    const NoseIndex& nose_index, TerrainSides& sides, const dynamics::ImpulseJointSet& joints,
                    Real prediction_distance)
        : terrain_(terrain),
          noses_(noses),
          nose_index_(nose_index),
          sides_(sides),
          joints_(joints),
          prediction_distance_(prediction_distance) {}

    // Before each engine step of `substeps` substeps: forgets the sides no
    // triangle spoke for of late and notes where every body starts; nothing
    // while there is no terrain. Throws std::bad_alloc.
    void begin_engine_step(const dynamics::RigidBodySet& bodies, std::uint64_t substeps);

    // Called by the engine for each manifold of a collider with a terrain
    // mesh as it finds contacts (only a capsule's are looked at): at the end
    // of an engine step, once the bodies have moved, for the contacts the
    // next engine step solves (and first thing in a step for colliders built
    // or moved by hand since the last). A body's axis now is read against
    // where it was when the engine step began. Throws std::bad_alloc when a
    // new side cannot be remembered.
    void adjust_solver_contacts(dynamics::ContactAdjustContext& context) override;

private:
    // What a convex fold of the triangle did to a rope link's contacts.
    enum class FoldContacts : std::uint8_t {
        // No fold is near, or the body is no rope link.
        Untouched,
        // Those at the fold went; the others are the face's own.
        Trimmed,
        // All were at the fold: they push along the rope's bend there.
        Pressed,
    };
    FoldContacts press_on_fold(dynamics::ContactAdjustContext& ctx, std::uint32_t t, int side,
                               dynamics::RigidBodyHandle body, const Vector3& a, const Vector3& b) const;

    // A body's contacts with a nose (the pair's collider without a body):
    // those whose point on the nose lies inside another nose go; those of
    // an axis over the nose's face and above its plane push as the face.
    void adjust_nose_contacts(dynamics::ContactAdjustContext& ctx) const;

    // Rewrites the pair's contacts (a capsule's with a mesh triangle) to push
    // the capsule out along `out`.
    void write_contacts(dynamics::ContactAdjustContext& ctx, const Escape& out) const;

    // A capsule sunk into a top (a face within 45 degrees of level), its
    // axis above the top's plane (a climber laid on it), is pushed out as
    // from one flat face, by the top's rim too: sunk across a rim that is
    // not straight (a star's inner corners, a wavy or noisy rim) he met the
    // rim edges of the top beside him side on, from either side of a notch
    // at once, and was thrown at up to 19 m/s. Rewrites the contacts of
    // triangle `t` so, where they lean off its face and the body is on its
    // upper side (`side`, or not known yet: 0) with its whole axis, from `a`
    // to `b`, above the plane, and says whether it did.
    bool pushed_up_from_top(dynamics::ContactAdjustContext& ctx, std::uint32_t t, int side,
                            const geometry::Capsule& capsule, const Vector3& a, const Vector3& b) const;

    // Rewrites a capsule's contacts as pushes straight along unit `up`, each
    // as deep as `lift` says the axis point behind it must rise to clear
    // the rock; leaves them all where `lift` has no answer for one.
    void push_as_the_face(dynamics::ContactAdjustContext& ctx, const Vector3& up,
                          const std::function<std::optional<Real>(const Vector3&)>& lift) const;

    const TerrainSurfaces& terrain_;
    const std::vector<TerrainNose>& noses_;
    const NoseIndex& nose_index_;
    TerrainSides& sides_;
    const dynamics::ImpulseJointSet& joints_;
    Real prediction_distance_;
    // Each body's pose at the start of the engine step, by handle index.
    std::vector<Pose> start_poses_;
};

}  // namespace corvane::world

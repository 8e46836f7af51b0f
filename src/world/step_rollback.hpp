#pragma once
// Taking back a step that could not finish. A step may run out of memory (or
// meet a broken invariant) anywhere inside the engine, which updates its sets
// in place: whatever it left half-updated must not survive. Before each step
// the world copies what a step changes and the faces can observe or the
// next step reads; a step that fails gets them back, so the world is exactly
// as it was before the step. Which fields those are, and what happens to
// each of the others, is written once, in world_fields.hpp.
//
// The engine's caches (broad phase, narrow phase with its contact manifolds,
// query tree, CCD state, the pipeline's work lists) are too costly to copy at
// every step. A failed step drops them instead, and the next step starts
// from empty caches with every collider as newly stored: the state of a
// furnished world that was never stepped, which the engine's first step
// builds its caches from. Only the contacts' warm start from earlier steps is
// lost; a step that fails as a world's first leaves nothing to tell.
//
// The copies are made at the first step or build, kept between steps and
// assigned over, so that a steady world allocates nothing for them after its
// first step. The colliders are brought up to date where a step may have
// changed them only: those on the set's lists of changes when it began and
// those of bodies. The others, the ledges and rock faces without a body
// however many, no step changes, so a step costs nothing for them.
//
// The copy of the bodies, colliders and joints also serves the builders,
// which must finish or change nothing (whole_build.hpp): a builder makes its
// changes to the copy first and then to the world, so that the copy still
// matches the world afterwards, and the next step need not copy the sets
// again. Only the first builder after a step (or after a failure) copies
// them, which the step would have done anyway.
#include "dynamics/body/rigid_body_set.hpp"
#include "dynamics/collider/collider_set.hpp"
#include "dynamics/joint/impulse_joint_set.hpp"

#include <memory>
#include <vector>

namespace corvane::world {

struct World;

// The engine sets that the world's builders change, wherever they are held.
struct EngineSetsRef {
    dynamics::RigidBodySet& bodies;
    dynamics::ColliderSet& colliders;
    dynamics::ImpulseJointSet& impulse_joints;
};

class StepRollback {
public:
    StepRollback();
    ~StepRollback();
    StepRollback(const StepRollback&);
    StepRollback(StepRollback&&) noexcept;
    StepRollback& operator=(const StepRollback&);
    StepRollback& operator=(StepRollback&&) noexcept;

    // Builds the engine's caches afresh if the last step was taken back, then
    // copies what the next step changes (the sets only when the copy does
    // not match them already). Throws std::bad_alloc when the memory cannot
    // be had, with the world as it was.
    void save(World& w);

    // Puts back what `save` copied and drops the engine's caches. Never fails.
    // Only after a `save`.
    void restore(World& w) noexcept;

    // --- For the builders ---

    // Makes the copy of the bodies, colliders and joints match the world's,
    // copying them unless it already does. Throws std::bad_alloc, with the
    // world unchanged and the copy stale.
    void match_sets(const World& w);
    // The copy, to be changed exactly as the world's sets will be; only
    // after a `match_sets` that did not throw.
    EngineSetsRef sets() noexcept;
    // The copy no longer matches the world's sets.
    void sets_diverged() noexcept {
        sets_match_ = false;
        stepped_known_ = false;
    }
    // Exchanges the copy with the world's sets; only after a `match_sets`
    // that did not throw.
    void swap_sets(World& w) noexcept;

    // --- For the memory rule ---

    // The copy of the sets as it is, matching the world's or not; null
    // before the first step or build.
    const dynamics::RigidBodySet* copied_bodies() const noexcept;
    const dynamics::ColliderSet* copied_colliders() const noexcept;
    const dynamics::ImpulseJointSet* copied_joints() const noexcept;

private:
    // A copy of every field that a step that fails puts back, the engine
    // sets among them.
    struct Copies;

    // Makes the copies when there are none yet; throws std::bad_alloc.
    Copies& copies();

    // Notes in `stepped_colliders_` the colliders the coming step may change;
    // throws std::bad_alloc.
    void note_colliders_a_step_may_change(const World& w);

    std::unique_ptr<Copies> copies_;
    // The copies of the engine sets equal the world's.
    bool sets_match_ = false;
    // While the copies do not match: whether the copy of the colliders
    // differs from the world's only in `stepped_colliders_` and in the
    // set's lists, as after a step, finished or taken back.
    bool stepped_known_ = false;
    std::vector<dynamics::ColliderHandle> stepped_colliders_;
    // The last step was taken back: the world's caches are empty shells.
    bool caches_dropped_ = false;
};

}  // namespace corvane::world

#include "world/step_rollback.hpp"

#include "world/input_check.hpp"
#include "world/world.hpp"

#include <new>
#include <type_traits>
#include <utility>

namespace corvane::world {
namespace {

// Moving these never allocates, so putting a copy back and dropping a cache
// cannot fail.
static_assert(std::is_nothrow_swappable_v<dynamics::RigidBodySet>);
static_assert(std::is_nothrow_swappable_v<dynamics::ColliderSet>);
static_assert(std::is_nothrow_swappable_v<dynamics::ImpulseJointSet>);
static_assert(std::is_nothrow_swappable_v<dynamics::IslandManager>);
static_assert(std::is_nothrow_swappable_v<std::vector<GearPiece>>);
static_assert(std::is_nothrow_swappable_v<std::vector<FailureEvent>>);

// Releases what `cache` holds, leaving it empty until it is rebuilt.
template <class T>
void drop(T& cache) noexcept {
    static_assert(std::is_nothrow_move_constructible_v<T>);
    T released(std::move(cache));
}

}  // namespace

StepRollback::StepRollback() = default;
StepRollback::~StepRollback() = default;
StepRollback::StepRollback(const StepRollback&) = default;
StepRollback::StepRollback(StepRollback&&) noexcept = default;
StepRollback& StepRollback::operator=(const StepRollback&) = default;
StepRollback& StepRollback::operator=(StepRollback&&) noexcept = default;

void StepRollback::match_sets(const World& w) {
    if (sets_match_) return;
    bodies_ = w.bodies;
    colliders_ = w.colliders;
    impulse_joints_ = w.impulse_joints;
    sets_match_ = true;
}

EngineSetsRef StepRollback::sets() noexcept { return {bodies_, colliders_, impulse_joints_}; }

void StepRollback::swap_sets(World& w) noexcept {
    std::swap(w.bodies, bodies_);
    std::swap(w.colliders, colliders_);
    std::swap(w.impulse_joints, impulse_joints_);
}

void StepRollback::save(World& w) {
    // The copies come first: a step that fails after the caches were rebuilt
    // gets back the world from before this call, not the renewed colliders.
    match_sets(w);
    // Whatever happens next, the step changes the world's sets.
    sets_match_ = false;
    islands_ = w.islands;
    gear_ = w.gear;
    last_failures_ = w.last_failures;
    params_ = w.params;
    total_time_s_ = w.total_time_s;
    anchor_force_kn_ = w.anchor_force_kn;
    if (caches_dropped_) {
        // Built aside first: a failure leaves the world's empty shells, and
        // the next step tries again. Renewing the colliders either happens
        // whole or not at all.
        dynamics::PhysicsPipeline pipeline;
        dynamics::BroadPhaseMultiSap broad_phase;
        dynamics::NarrowPhase narrow_phase;
        dynamics::MultibodyJointSet multibody_joints;
        dynamics::CcdSolver ccd_solver;
        dynamics::QueryPipeline query_pipeline;
        w.colliders.renew_all();
        w.pipeline = std::move(pipeline);
        w.broad_phase = std::move(broad_phase);
        w.narrow_phase = std::move(narrow_phase);
        w.multibody_joints = std::move(multibody_joints);
        w.ccd_solver = std::move(ccd_solver);
        w.query_pipeline = std::move(query_pipeline);
        caches_dropped_ = false;
    }
}

void StepRollback::restore(World& w) noexcept {
    swap_sets(w);
    std::swap(w.islands, islands_);
    std::swap(w.gear, gear_);
    std::swap(w.last_failures, last_failures_);
    w.params = params_;
    w.total_time_s = total_time_s_;
    w.anchor_force_kn = anchor_force_kn_;
    drop(w.pipeline);
    drop(w.broad_phase);
    drop(w.narrow_phase);
    drop(w.multibody_joints);
    drop(w.ccd_solver);
    drop(w.query_pipeline);
    caches_dropped_ = true;
}

Outcome<> World::step(double dt) {
    const Outcome<Real> dt32 = step_dt(dt);
    if (!dt32) return dt32.refusal();
    try {
        rollback.save(*this);
    } catch (const std::bad_alloc&) {
        return out_of_memory("not enough memory to take a step: the world is unchanged");
    }
    try {
        advance(dt, dt32.value());
    } catch (const std::bad_alloc&) {
        rollback.restore(*this);
        return out_of_memory("the step ran out of memory and was taken back: the world is as it was before it");
    } catch (...) {
        rollback.restore(*this);
        throw;
    }
    unstepped = {};
    return {};
}

}  // namespace corvane::world

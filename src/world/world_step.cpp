// One step of the world: the engine's step, then what the world reads from
// it: the force on the climber and the failures of protection pieces.
#include "dynamics/narrow_phase/event_sink.hpp"
#include "dynamics/narrow_phase/physics_hooks.hpp"
#include "geometry/mass_properties/mass_properties.hpp"
#include "math/vector_ops.hpp"
#include "platform/text_format.hpp"
#include "world/input_check.hpp"
#include "world/whole_build.hpp"
#include "world/world.hpp"

#include <new>
#include <vector>

namespace corvane::world {

Outcome<> World::step(double dt) {
    const Outcome<Real> dt32 = step_dt(dt);
    if (!dt32) return dt32.refusal();
    if (Outcome<> joined = join_terrain_meshes(); !joined) return joined;
    if (Outcome<> fitted = fit_terrain_noses(); !fitted) return fitted;
    try {
        rollback.save(*this);
    } catch (const std::bad_alloc&) {
        return out_of_memory(
            "not enough memory to take a step: the world is unchanged; the next step needs as much memory, so it "
            "can succeed only once this process has more free: free some (drop other worlds or recorded frames) or "
            "raise its limit, then step again");
    }
    try {
        advance(dt, dt32.value());
    } catch (const std::bad_alloc&) {
        rollback.restore(*this);
        return out_of_memory(
            "the step ran out of memory and was taken back: the world is as it was before it; the next step needs at "
            "least as much memory (it finds the contacts afresh), so it can succeed only once this process has more "
            "free: free some (drop other worlds or recorded frames) or raise its limit, then step again");
    } catch (...) {
        rollback.restore(*this);
        throw;
    }
    unstepped = {};
    return {};
}

namespace {

// What the terrain builds before a step, refused for want of memory: the
// next step builds it again and needs as much, so only more memory (or
// `advice`) lets it through.
Refusal before_step_refusal(const char* doing, const char* again, const char* advice) {
    return out_of_memory(format(
        "not enough memory to {} before the step: the world is unchanged; the next step {} again and needs as much "
        "memory, so it can succeed only once this process has more free: free some (drop other worlds or recorded "
        "frames) or raise its limit, then step again{}",
        {doing, again, advice}));
}

Refusal join_refusal() {
    return before_step_refusal("join the terrain's meshes", "joins them",
                               "; or build the rock from fewer, larger meshes (the cells of one flat surface as one "
                               "outline round it), whose join needs less");
}

Refusal fit_refusal() {
    return before_step_refusal("round the terrain's rims", "rounds them", "");
}

}  // namespace

Outcome<> World::join_terrain_meshes() {
    if (!terrain.joins_pending()) return {};
    try {
        JoinPlan plan = terrain.plan_joins();
        terrain.make_room_for_joins(plan);
        if (plan.empty()) {
            terrain.enter_joins(plan, {});
            return {};
        }
        const TerrainJoins& joins = terrain.joins();
        auto built = build_whole(*this, "join the terrain's meshes before the step", [] {}, [&](EngineSetsRef sets) {
            std::vector<dynamics::ColliderHandle> inserted;
            inserted.reserve(plan.colliders.size() + plan.restored.size());
            for (const dynamics::ColliderHandle off : plan.switched_off) sets.colliders.disable(off);
            for (const dynamics::Collider& collider : plan.colliders) inserted.push_back(sets.colliders.insert(collider));
            for (const std::uint64_t mesh : plan.restored) {
                dynamics::Collider own = sets.colliders[joins.mesh_collider(mesh)];
                own.enabled = dynamics::ColliderEnabled::Enabled;
                inserted.push_back(sets.colliders.insert(std::move(own)));
            }
            return inserted;
        });
        if (!built) return join_refusal();
        terrain.enter_joins(plan, built.value());
        return {};
    } catch (const std::bad_alloc&) {
        return join_refusal();
    }
}

TerrainRock World::rock_as_fitted() const {
    if (!terrain.refit_pending()) return TerrainRock(colliders);
    const NosePlan plan = terrain.plan_refit(colliders);
    std::vector<dynamics::ColliderHandle> retired;
    retired.reserve(plan.retired.size());
    for (const std::size_t i : plan.retired) retired.push_back(terrain.noses()[i].collider);
    return TerrainRock(colliders, retired, plan.colliders);
}

Outcome<> World::fit_terrain_noses() {
    if (!terrain.refit_pending()) return {};
    try {
        NosePlan plan = terrain.plan_refit(colliders);
        terrain.make_room_for_refit(plan);
        auto built = build_whole(*this, "round the terrain's rims before the step", [] {}, [&](EngineSetsRef sets) {
            std::vector<dynamics::ColliderHandle> inserted;
            inserted.reserve(plan.colliders.size());
            for (const dynamics::Collider& nose : plan.colliders) inserted.push_back(sets.colliders.insert(nose));
            for (const std::size_t i : plan.retired) sets.colliders.disable(terrain.noses()[i].collider);
            return inserted;
        });
        if (!built) return fit_refusal();
        terrain.enter_refit(plan, built.value());
        return {};
    } catch (const std::bad_alloc&) {
        return fit_refusal();
    }
}

void World::advance(double dt, Real dt32) {
    const EngineSteps steps = engine_steps(dt32);
    params.dt = dt32;
    params.substep_count = steps.substeps_of(0);
    last_failures.clear();
    const dynamics::RigidBody* body = climber ? bodies.get(*climber) : nullptr;
    const Vector3 v_before = body ? body->velocity.linear : Vector3::Zero();
    for (GearPiece& piece : gear) piece.clip_impulse = Vector3::Zero();

    // Every pair is accepted and no event is wanted; bodies that crossed
    // the terrain are put back on their side (terrain/terrain.hpp).
    dynamics::EventSink events;
    dynamics::StepParameters engine = params;
    // Failures are stamped with the clock after the step they happen in.
    const double t_ms = (total_time_s + dt) * 1000.0;
    // The contacts an engine step solves are found once, before its substeps
    // (at the end of the engine step before, at the poses it left), and held,
    // their points fixed in the bodies, through its substeps. A link sliding
    // round the lip of a ledge moves more than its own radius in 1/480 s, and
    // a held contact there no longer says where it touches the rock: a loaded
    // rope slipped round the lip into a ledge that had no face under it. So a
    // group in which a body may come within contact reach of the terrain runs
    // each of its substeps as an engine step, its contacts found afresh;
    // every other group is one engine step, as in a world without terrain.
    TerrainStep on_terrain = terrain.begin_step(colliders, impulse_joints, params.scaled_prediction_distance());
    for (std::uint64_t k = 0; k < steps.count; ++k) {
        const Real group_dt = steps.dt_of(k);
        const std::uint64_t substeps = steps.substeps_of(k);
        const bool fresh_contacts = on_terrain.needs_fresh_contacts(
            {bodies, colliders, impulse_joints, narrow_phase, params, gravity}, group_dt, substeps);
        // dt / 1 is dt: a substep is as long either way.
        engine.dt = fresh_contacts ? group_dt / static_cast<Real>(substeps) : group_dt;
        engine.substep_count = fresh_contacts ? 1 : substeps;
        for (std::uint64_t s = 0; s < (fresh_contacts ? substeps : 1); ++s) {
            dynamics::UserHooks& hooks = on_terrain.begin_engine_step(bodies, engine.substep_count);
            pipeline.step(gravity, engine, islands, broad_phase, narrow_phase, bodies, colliders, impulse_joints,
                          multibody_joints, ccd_solver, &query_pipeline, hooks, events);
            add_clip_impulses();
        }
        check_gear_failures(group_dt, t_ms);
    }

    total_time_s += dt;
    update_anchor_force(v_before, params.dt);
}

void World::update_anchor_force(const Vector3& v_before, Real dt32) {
    if (!climber) {
        anchor_force_kn = 0;
        return;
    }
    const dynamics::RigidBody* body = bodies.get(*climber);
    if (!body) return;
    const Real mass = geometry::inv_or_zero(body->mprops.local_mass_properties.inverse_mass);
    // A sleeping climber is held at rest: the step that put him to sleep
    // zeroed a velocity that was no motion, and must not read it as a jerk.
    const Vector3& v_after = body->velocity.linear;
    const Vector3 v_start = body->is_sleeping() ? v_after : v_before;
    // F = m (a - gravity): what held the climber against the field, whichever
    // way the field points.
    const Vector3 force(mass * ((v_after.x() - v_start.x()) / dt32 - gravity.x()),
                        mass * ((v_after.y() - v_start.y()) / dt32 - gravity.y()),
                        mass * ((v_after.z() - v_start.z()) / dt32 - gravity.z()));
    // A force whose squares overflow single precision still has a length.
    anchor_force_kn = double(norm_past_overflow(force) / 1000.0f);
}

void World::add_clip_impulses() {
    for (GearPiece& piece : gear) {
        if (piece.failed) continue;
        const std::optional<Vector3> impulse = clip_impulse_on(piece.body);
        if (!impulse) continue;
        piece.clip_impulse += *impulse;
        piece.group_impulse += *impulse;
        piece.clipped_in_group = true;
    }
}

void World::check_gear_failures(Real h, double t_ms) {
    // Freeing a piece changes no velocity, so the pieces after it are tested
    // against the same engine state.
    for (std::size_t i = 0; i < gear.size(); ++i) {
        GearPiece& piece = gear[i];
        if (piece.failed) continue;
        const Real threshold = piece.placement_quality * piece.strength_n;
        // -0.0 with nothing clipped, which a negative threshold still fails.
        const Real force = piece.clipped_in_group ? norm(piece.group_impulse) / h : Real(-0.0f);
        piece.group_impulse = Vector3::Zero();
        piece.clipped_in_group = false;
        // A NaN force fails nothing.
        if (!(force > threshold)) continue;
        piece.failed = true;
        last_failures.push_back(FailureEvent{i, t_ms, double(force / 1000.0f), double(threshold / 1000.0f)});
        if (dynamics::RigidBody* body = bodies.get_mut(piece.body))
            body->set_body_type(dynamics::RigidBodyType::Dynamic, true);
    }
}

}  // namespace corvane::world

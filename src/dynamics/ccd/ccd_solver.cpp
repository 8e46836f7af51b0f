/*
 * Continuous collision detection over the solver's collider tree, which each entry point rebuilds.
 * `earliest_impact` builds the tree from predicted boxes and returns the smallest impact time
 * before `dt` among non-sensor pairs involving a CCD-active body. `predict_impacts` builds it from
 * next positions and collects in-step impacts in a heap. It pops them in time order, freezing each
 * CCD-active body at its first impact and resweeping that body's colliders, then reports sensors
 * crossed unseen. `stop_at_impacts` takes that result and resets each frozen body's next position
 * to just past its impact.
 */
#include "dynamics/ccd/ccd_solver.hpp"

#include "dynamics/ccd/ccd_candidates.hpp"
#include "dynamics/ccd/collider_aabb_generators.hpp"
#include "dynamics/ccd/toi_entry.hpp"
#include "dynamics/ccd/toi_heap.hpp"
#include "dynamics/collider/collider_set.hpp"
#include "dynamics/island/island_manager.hpp"
#include "dynamics/narrow_phase/event_sink.hpp"
#include "dynamics/narrow_phase/narrow_phase.hpp"
#include "math/bounds.hpp"
#include "math/guarded_inverse.hpp"
#include "math/vector_ops.hpp"
#include "platform/failure.hpp"

#include <vector>

namespace corvane::dynamics {

namespace {

// Every leaf box is rebuilt from scratch, so the build may split any box set.
constexpr bool kCcdTreeHalfSplitFallback = true;

// The fastest speed of any point of the body's shapes: linear speed plus
// angular speed times the farthest reach from the body origin.
Real max_point_velocity(const RigidBody& body, const RigidBodyVelocity& velocity) {
    // Example: linear speed 3, angular speed 2 and ccd_max_dist 0.5 give 3 + 2 * 0.5 = 4.
    return norm(velocity.linear) + norm(velocity.angular) * body.ccd.ccd_max_dist;
}

// Where the body would be after dt with its mean velocity and the forces
// accumulated on it.
Pose predicted_pose(const RigidBody& body, Real dt) {
    // The velocity under forces is integrated about the local center of mass, starting from the
    // current position.
    return body.velocity_under_forces(dt, body.mean_velocity)
        .integrate(dt, body.pos.position, body.mprops.local_mass_properties.local_center_of_mass);
}

const ColliderParent& parent_of(const Collider& collider) {
    // Stops for a collider without a body; only colliders of bodies reach this.
    if (!collider.parent) fail("Could not find the ColliderParent component.");
    return *collider.parent;
}

// Colliders of one body never collide; two colliders without a body never
// move.
bool same_parent(const Collider& a, const Collider& b) {
    // Both bodiless gives true, so two fixed colliders are never weighed. One bodiless and one
    // with a body gives false.
    if (!a.parent || !b.parent) return !a.parent && !b.parent;
    return a.parent->handle == b.parent->handle;
}

// How far the pair is from touching now: its deepest contact, 0 without one.
Real smallest_distance(const NarrowPhase& narrow_phase, ColliderHandle c1, ColliderHandle c2) {
    const ContactPair* pair = narrow_phase.contact_pair(c1, c2);
    if (!pair) return 0;
    const auto deepest = pair->find_deepest_contact();
    // A pair known to the narrow phase but without any contact also gives 0.
    return deepest ? deepest->point->dist : Real(0);
}

// The parent body of a collider, which must exist when the collider has one.
const RigidBody* parent_body(const RigidBodySet& bodies, const Collider& collider) {
    return collider.parent ? &bodies[collider.parent->handle] : nullptr;
}

// Same, looked up leniently: none when the body is gone.
const RigidBody* parent_body_if_any(const RigidBodySet& bodies, const Collider& collider) {
    return collider.parent ? bodies.get(collider.parent->handle) : nullptr;
}

// None for a bodiless collider or a body not frozen yet.
std::optional<Real> frozen_time(const ImpactTimes& frozen, const Collider& collider) {
    if (!collider.parent) return std::nullopt;
    const auto it = frozen.find(collider.parent->handle);
    return it == frozen.end() ? std::nullopt : std::optional<Real>(it->second);
}

// A collider's pose at the end of the step as the impact walk left its body:
// frozen bodies where they were frozen, others at their next position.
Pose end_pose(const RigidBodySet& bodies, const ImpactTimes& frozen, std::optional<RigidBodyHandle> body_handle,
              const Collider& collider) {
    // A bodiless collider stays where it is.
    if (!body_handle) return collider.position;
    const ColliderParent& parent = parent_of(collider);
    const RigidBody& body = bodies[*body_handle];
    const auto it = frozen.find(*body_handle);
    // An unfrozen body is taken at its next position, composed with the collider's offset from the
    // body.
    if (it == frozen.end()) return body.pos.next_position * parent.pos_wrt_parent;
    // A frozen body is integrated with its mean velocity up to its frozen time.
    return body.mean_velocity.integrate(it->second, body.pos.position,
                                        body.mprops.local_mass_properties.local_center_of_mass) *
           parent.pos_wrt_parent;
}

bool intersects(const geometry::QueryDispatcher& dispatcher, const Pose& pos1, const geometry::Shape& shape1,
                const Pose& pos2, const geometry::Shape& shape2) {
    const auto answer = dispatcher.intersection_test(pos1.inverse() * pos2, shape1, shape2);
    // An unsupported shape pair counts as not intersecting.
    return !answer.is_unsupported() && answer.value();
}

// A sensor pair that the walk found crossing within the step. If it
// overlaps neither at the start nor at the end, the contact pass never sees
// it: it is reported here as a touch that started and stopped.
void report_crossed_sensor(const geometry::QueryDispatcher& dispatcher, const RigidBodySet& bodies,
                           const ColliderSet& colliders, const ImpactTimes& frozen, const ToiEntry& entry,
                           EventSink& events) {
    const Collider& co1 = colliders[entry.c1];
    const Collider& co2 = colliders[entry.c2];
    if (!co1.is_sensor() && !co2.is_sensor()) return;
    const Pose end1 = end_pose(bodies, frozen, entry.b1, co1);
    const Pose end2 = end_pose(bodies, frozen, entry.b2, co2);
    const bool before = intersects(dispatcher, co1.position, *co1.shape, co2.position, *co2.shape);
    const bool after = intersects(dispatcher, end1, *co1.shape, end2, *co2.shape);
    // An overlap at either end is left to the contact pass.
    if (before || after) return;
    // At least one of the two colliders must ask for collision events.
    if (!((co1.event_flags | co2.event_flags) & kEventCollisions)) return;
    // Started, then Stopped, for the same pair, so listeners see a complete touch.
    events.on_collision_event(bodies, colliders,
                              CollisionEvent{CollisionEvent::Kind::Started, kCollisionEventSensor, entry.c1, entry.c2},
                              nullptr);
    events.on_collision_event(bodies, colliders,
                              CollisionEvent{CollisionEvent::Kind::Stopped, kCollisionEventSensor, entry.c1, entry.c2},
                              nullptr);
}

}  // namespace

std::optional<Real> CcdSolver::earliest_impact(Real dt, const IslandManager& islands, const RigidBodySet& bodies,
                                               const ColliderSet& colliders, const NarrowPhase& narrow_phase) {
    ColliderQbvh& tree = query_pipeline.tree;
    // Leaf boxes span each collider's way to its predicted pose after `dt`.
    tree.rebuild(PredictedColliderAabbs{colliders, bodies, dt}, kCcdTreeHalfSplitFallback,
                 query_pipeline.dilation_factor);
    const geometry::QueryDispatcher& dispatcher = *query_pipeline.query_dispatcher;

    // Lowered by every impact found; each later `ToiEntry::compute` receives the current value
    // where the resweep passes `dt`.
    Real min_toi = dt;
    CcdPairsSeen pairs_seen;
    for (const RigidBodyHandle handle : islands.active_dynamic_set) {
        const RigidBody& body1 = bodies[handle];
        if (!body1.ccd.ccd_active) continue;
        const Pose predicted = predicted_pose(body1, dt);
        for (const ColliderHandle ch1 : body1.colliders.handles) {
            const Collider& co1 = colliders[ch1];
            const ColliderParent& parent1 = parent_of(co1);
            // Sensors are skipped on both sides here, since they stop nothing.
            if (co1.is_sensor()) continue;
            const geometry::Aabb query = co1.shape->swept_aabb(co1.position, predicted * parent1.pos_wrt_parent);
            for_each_ccd_candidate(tree, query, [&](const ColliderHandle& ch2) {
                // The pair is recorded before the filters, so a pair rejected here is not weighed
                // again from its other collider.
                if (ch2 == ch1 || !pairs_seen.insert(ch1, ch2)) return true;
                const Collider& co2 = colliders[ch2];
                if (same_parent(co1, co2) || co2.is_sensor()) return true;
                // Both the collision groups and the solver groups must let the pair interact.
                if (!co1.collision_groups.test(co2.collision_groups) || !co1.solver_groups.test(co2.solver_groups)) {
                    return true;
                }
                const Real smallest_dist = smallest_distance(narrow_phase, ch1, ch2);
                const auto entry =
                    ToiEntry::compute(dispatcher, ch1, ch2, co1, co2, &body1, parent_body_if_any(bodies, co2),
                                      std::nullopt, std::nullopt, 0, min_toi, smallest_dist);
                if (entry) min_toi = smaller_of(min_toi, entry->toi);
                return true;
            });
        }
    }
    // Example: with dt = 1/60 and no impact found, `min_toi` stays 1/60 and the answer is none.
    return min_toi < dt ? std::optional<Real>(min_toi) : std::nullopt;
}

PredictedImpacts CcdSolver::predict_impacts(Real dt, const IslandManager& islands, const RigidBodySet& bodies,
                                            const ColliderSet& colliders, const NarrowPhase& narrow_phase,
                                            EventSink& events) {
    ColliderQbvh& tree = query_pipeline.tree;
    // Here leaf boxes span each collider from its current position to its next one.
    tree.rebuild(NextPositionColliderAabbs{bodies, colliders}, kCcdTreeHalfSplitFallback,
                 query_pipeline.dilation_factor);
    const geometry::QueryDispatcher& dispatcher = *query_pipeline.query_dispatcher;

    ImpactTimes frozen;
    ToiHeap heap;
    CcdPairsSeen pairs_seen;
    Real min_overstep = dt;

    // First sweep: every pair that a CCD-active body could hit on its way.
    for (const RigidBodyHandle handle : islands.active_dynamic_set) {
        const RigidBody& body = bodies[handle];
        if (!body.ccd.ccd_active) continue;
        const Pose predicted = predicted_pose(body, dt);
        for (const ColliderHandle ch1 : body.colliders.handles) {
            const Collider& co1 = colliders[ch1];
            const ColliderParent& parent1 = parent_of(co1);
            // Unlike `earliest_impact`, sensors are kept, so that crossed sensors can be reported,
            // and solver groups are not tested.
            const geometry::Aabb query = co1.shape->swept_aabb(co1.position, predicted * parent1.pos_wrt_parent);
            for_each_ccd_candidate(tree, query, [&](const ColliderHandle& ch2) {
                if (ch2 == ch1 || !pairs_seen.insert(ch1, ch2)) return true;
                const Collider& co2 = colliders[ch2];
                if (same_parent(co1, co2) || !co1.collision_groups.test(co2.collision_groups)) return true;
                const Real smallest_dist = smallest_distance(narrow_phase, ch1, ch2);
                const auto entry = ToiEntry::compute(dispatcher, ch1, ch2, co1, co2, parent_body(bodies, co1),
                                                     parent_body(bodies, co2), std::nullopt, std::nullopt, 0,
                                                     min_overstep, smallest_dist);
                if (!entry) return true;
                if (entry->toi > dt) {
                    min_overstep = smaller_of(min_overstep, entry->toi);
                } else {
                    min_overstep = dt;
                    // Only impacts within the step go on the heap, which yields them in time
                    // order.
                    heap.push(*entry);
                }
                return true;
            });
        }
    }

    // Nothing within the step was pushed, so no body is frozen.
    if (min_overstep == dt && heap.empty()) return NoImpacts{};
    if (!(min_overstep <= dt)) return ImpactsAfterEndTime{min_overstep};

    // Impacts in time order. Each entry that goes on freezes at least one
    // body not frozen before, and only pairs with an unfrozen CCD-active body
    // are pushed again, so the walk ends after at most one resweep per body.
    std::vector<ToiEntry> pseudo_intersections;
    std::vector<ColliderHandle> colliders_to_check;
    while (const auto popped = heap.pop()) {
        const ToiEntry& toi = *popped;
        // Stops if an entry past the step reached the heap.
        if (toi.toi > dt) fail("assertion failed: toi.toi <= dt");
        // Looked up leniently, so a body that is gone counts as no body.
        const RigidBody* body1 = toi.b1 ? bodies.get(*toi.b1) : nullptr;
        const RigidBody* body2 = toi.b2 ? bodies.get(*toi.b2) : nullptr;
        const bool freeze1 = body1 && body1->ccd.ccd_active && !frozen.contains(*toi.b1);
        const bool freeze2 = body2 && body2->ccd.ccd_active && !frozen.contains(*toi.b2);
        // Both sides are already frozen or are not CCD-active, so the entry is stale.
        if (!freeze1 && !freeze2) continue;
        // Such an entry freezes nothing; it is kept only for the sensor report after the walk.
        if (toi.is_pseudo_intersection_test) {
            pseudo_intersections.push_back(toi);
            continue;
        }

        colliders_to_check.clear();
        if (freeze1) {
            // The body keeps this first impact time; `frozen.contains` keeps any later entry from
            // overwriting it.
            frozen[*toi.b1] = toi.toi;
            colliders_to_check.insert(colliders_to_check.end(), body1->colliders.handles.begin(),
                                      body1->colliders.handles.end());
        }
        if (freeze2) {
            frozen[*toi.b2] = toi.toi;
            colliders_to_check.insert(colliders_to_check.end(), body2->colliders.handles.begin(),
                                      body2->colliders.handles.end());
        }

        // What the frozen bodies' colliders still meet from the impact on.
        const Real start_time = toi.toi;
        for (const ColliderHandle ch1 : colliders_to_check) {
            const Collider& co1 = colliders[ch1];
            const ColliderParent& parent1 = parent_of(co1);
            const RigidBody& parent_body1 = bodies[parent1.handle];
            const geometry::Aabb query =
                co1.shape->swept_aabb(co1.position, parent_body1.pos.next_position * parent1.pos_wrt_parent);
            for_each_ccd_candidate(tree, query, [&](const ColliderHandle& ch2) {
                const Collider& co2 = colliders[ch2];
                // A collider meeting itself is dropped here, because it shares its own parent.
                if (same_parent(co1, co2) || !co1.collision_groups.test(co2.collision_groups)) return true;
                const std::optional<Real> frozen1 = frozen_time(frozen, co1);
                const std::optional<Real> frozen2 = frozen_time(frozen, co2);
                const RigidBody* b1 = parent_body_if_any(bodies, co1);
                const RigidBody* b2 = parent_body_if_any(bodies, co2);
                const bool moves1 = !frozen1 && b1 && b1->ccd.ccd_active;
                const bool moves2 = !frozen2 && b2 && b2->ccd.ccd_active;
                // A pair is weighed again only while one side can still move.
                if (!moves1 && !moves2) return true;
                const Real smallest_dist = smallest_distance(narrow_phase, ch1, ch2);
                // Each side's frozen time goes with it, and the window runs from the popped impact
                // to `dt`.
                const auto entry = ToiEntry::compute(dispatcher, ch1, ch2, co1, co2, b1, b2, frozen1, frozen2,
                                                     start_time, dt, smallest_dist);
                if (entry) heap.push(*entry);
                return true;
            });
        }
    }

    // Run after the walk, so `end_pose` sees every body's final frozen time.
    for (const ToiEntry& entry : pseudo_intersections) {
        report_crossed_sensor(dispatcher, bodies, colliders, frozen, entry, events);
    }
    return Impacts{std::move(frozen)};
}

void CcdSolver::stop_at_impacts(Real dt, RigidBodySet& bodies, const PredictedImpacts& impacts) {
    const auto* found = std::get_if<Impacts>(&impacts);
    // `NoImpacts` and `ImpactsAfterEndTime` leave every next position as it was.
    if (!found) return;
    for (const auto& [handle, toi] : found->times) {
        RigidBody& body = bodies.index_mut_internal(handle);
        const RigidBodyVelocity& velocity = body.mean_velocity;
        // This is the time needed to cover a fraction of the CCD thickness at the body's fastest
        // point speed. For example, thickness 0.1 at speed 10 gives 0.01 times the fraction.
        Real min_toi = body.ccd.ccd_thickness * kCcdStopPastImpactFraction *
                       guarded_inv(max_point_velocity(body, velocity));
        min_toi = smaller_of(min_toi, dt);
        // Since `toi` never exceeds `dt` and `min_toi` is capped at it, `t` lies between the
        // impact time and `dt`.
        const Real t = larger_of(toi, min_toi);
        // The mean velocity is integrated from the current position, and the forces that
        // `predicted_pose` adds are left out.
        body.pos.next_position =
            velocity.integrate(t, body.pos.position, body.mprops.local_mass_properties.local_center_of_mass);
    }
}

}  // namespace corvane::dynamics

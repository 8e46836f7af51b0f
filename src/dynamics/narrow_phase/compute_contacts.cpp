// The per-step part of the narrow phase: contacts and intersections of the
// pairs whose colliders changed.
#include "dynamics/body/rigid_body_set.hpp"
#include "dynamics/collider/collider_set.hpp"
#include "dynamics/joint/impulse_joint_set.hpp"
#include "dynamics/multibody/multibody_joint_set.hpp"
#include "dynamics/narrow_phase/event_sink.hpp"
#include "dynamics/narrow_phase/narrow_phase.hpp"
#include "dynamics/narrow_phase/pair_rules.hpp"
#include "dynamics/narrow_phase/physics_hooks.hpp"
#include "geometry/bounding_volume/aabb.hpp"
#include "geometry/query/ray_cast/ray_aabb.hpp"
#include "math/bounds.hpp"
#include "math/guarded_inverse.hpp"
#include "math/vector_ops.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>

namespace corvane::dynamics {

namespace {

// A manifold hands the solver at most this many points; the rest are dropped.
inline constexpr std::size_t kMaxSolverContactsPerManifold = 256;
// The look-ahead of a swept pair's box test, in units of the velocities (s).
inline constexpr Real kSweepTimeLimit = 1.0f;

// The two colliders of a pair and their bodies (null: no body).
struct PairSides {
    const Collider& co1;
    const Collider& co2;
    const RigidBody* rb1;
    const RigidBody* rb2;

    PairSides(const RigidBodySet& bodies, const Collider& c1, const Collider& c2)
        : co1(c1), co2(c2), rb1(parent_body(bodies, c1)), rb2(parent_body(bodies, c2)) {}

    static const RigidBody* parent_body(const RigidBodySet& bodies, const Collider& co) {
        return co.parent ? &bodies[co.parent->handle] : nullptr;
    }
    // A collider without a body sits on the fixed scene.
    static RigidBodyType type_of(const RigidBody* rb) { return rb ? rb->body_type : RigidBodyType::Fixed; }

    bool types_may_touch() const {
        return body_types_may_touch(co1.active_collision_types, co2.active_collision_types, type_of(rb1),
                                    type_of(rb2));
    }
    bool groups_may_touch() const { return co1.collision_groups.test(co2.collision_groups); }
    std::uint32_t hooks() const { return co1.hook_flags | co2.hook_flags; }
    bool events_wanted() const { return ((co1.event_flags | co2.event_flags) & kEventCollisions) != 0; }

    PairFilterContext filter_context(const RigidBodySet& bodies, const ColliderSet& colliders, ColliderHandle c1,
                                     ColliderHandle c2) const {
        return {bodies, colliders, c1, c2, co1.parent_handle(), co2.parent_handle()};
    }
};

// An impulse joint between the two bodies, either way round, that turns
// their contacts off.
bool joint_disables_contacts(const ImpulseJointSet& joints, RigidBodyHandle body1, RigidBodyHandle body2) {
    const std::uint32_t* node1 = joints.body_node(body1);
    const std::uint32_t* node2 = joints.body_node(body2);
    if (!node1 || !node2) return false;
    const auto& graph = joints.joint_graph().graph;
    for (std::uint32_t e : graph.edges_at(*node1)) {
        const auto& edge = graph.edges()[e];
        const std::uint32_t other = edge.source() == *node1 ? edge.target() : edge.source();
        if (other == *node2 && !edge.weight.data.contacts_enabled) return true;
    }
    return false;
}

// The body's linear velocity cut to its sweep distance per step; 0 without
// a body.
Vector3 swept_velocity(const RigidBody* rb, Real inv_dt) {
    if (!rb) return Vector3::Zero();
    const Vector3& v = rb->velocity.linear;
    const Real max_speed = rb->ccd.sweep_distance * inv_dt;
    const Real speed = norm(v);
    return speed > max_speed ? Vector3(v * (max_speed / speed)) : v;
}

// The velocity of the body's material point at `point`; 0 without a body.
Vector3 point_velocity(const RigidBody* rb, const Vector3& point) {
    if (!rb) return Vector3::Zero();
    return rb->velocity.linear + cross(rb->velocity.angular, point - rb->mprops.world_com);
}

// What every pair of one contact computation shares.
struct ContactPass {
    Real prediction_distance;
    Real dt;
    Real inv_dt;
    const RigidBodySet& bodies;
    const ColliderSet& colliders;
    const ImpulseJointSet& impulse_joints;
    const MultibodyJointSet& multibody_joints;
    UserHooks& hooks;
    const geometry::ManifoldQueryDispatcher<ContactManifold>& dispatcher;

    // Whether a joint, impulse or multibody, turns the two bodies' contacts off.
    bool joints_filter(const PairSides& s) const {
        if (!s.rb1 || !s.rb2) return false;
        const RigidBodyHandle body1 = s.co1.parent->handle;
        const RigidBodyHandle body2 = s.co2.parent->handle;
        return joint_disables_contacts(impulse_joints, body1, body2) ||
               multibody_joints.contacts_disabled_between(body1, body2);
    }

    // The pair's solver flags, or none when a filter drops it: joints, body
    // types, collision groups, then the user's filter. Solver groups that
    // exclude each other keep the contacts without impulses.
    std::optional<PairSolveFlags> filter(const ContactPair& pair, const PairSides& s) const {
        if (joints_filter(s)) return std::nullopt;
        if (!s.types_may_touch() || !s.groups_may_touch()) return std::nullopt;

        std::optional<PairSolveFlags> flags = kComputeImpulses;
        if (s.hooks() & kHookFilterContactPairs) {
            flags = hooks.accept_contact_pair(s.filter_context(bodies, colliders, pair.collider1, pair.collider2));
            if (!flags) return std::nullopt;
        }
        if (!s.co1.solver_groups.test(s.co2.solver_groups)) *flags &= ~kComputeImpulses;
        return flags;
    }

    // How far apart the manifold generator still reports points. A body that
    // sweeps ahead widens it to the pair's relative travel in the step; a
    // pair whose boxes cannot meet within the sweep gets none.
    std::optional<Real> prediction(const PairSides& s) const {
        const bool sweeps =
            (s.rb1 && s.rb1->ccd.sweep_distance > 0) || (s.rb2 && s.rb2->ccd.sweep_distance > 0);
        if (!sweeps) return prediction_distance;

        const geometry::Aabb box1 = s.co1.shape->posed_aabb(s.co1.position).loosen(s.co1.aabb_margin);
        const geometry::Aabb box2 = s.co2.shape->posed_aabb(s.co2.position).loosen(s.co2.aabb_margin);
        const Vector3 vel1 = swept_velocity(s.rb1, inv_dt);
        const Vector3 vel2 = swept_velocity(s.rb2, inv_dt);
        if (!box1.intersects(box2)) {
            // Box 2 moving at vel2 - vel1 meets box 1 once the displacement
            // enters their Minkowski difference.
            const geometry::Aabb difference{box1.mins - box2.maxs, box1.maxs - box2.mins};
            const geometry::Ray ray{Vector3::Zero(), vel2 - vel1};
            if (!geometry::ray_aabb_slab(difference, ray, kSweepTimeLimit, true)) return std::nullopt;
        }
        return floored_at(norm(vel1 - vel2) * dt, prediction_distance);
    }

    // The manifolds' solver data: a point is kept when it lies within the
    // prediction distance, or will by the end of the step at the bodies'
    // current velocities. Sets the pair's active flag.
    void write_solver_contacts(ContactPair& pair, const PairSides& s, PairSolveFlags flags) const {
        const Real friction = combine_coefficients(s.co1.friction_combine_rule, s.co2.friction_combine_rule,
                                                   s.co1.friction, s.co2.friction);
        const Real restitution = combine_coefficients(s.co1.restitution_combine_rule,
                                                      s.co2.restitution_combine_rule, s.co1.restitution,
                                                      s.co2.restitution);
        const auto relative_dominance =
            static_cast<std::int16_t>(effective_dominance(s.rb1) - effective_dominance(s.rb2));
        const Real margin1 = s.co1.aabb_margin;
        const Real margin2 = s.co2.aabb_margin;
        // Built once per pair: an optional built afresh for every manifold and
        // copied at once stalled the copy on store forwarding.
        const std::optional<RigidBodyHandle> body1 = s.co1.parent_handle();
        const std::optional<RigidBodyHandle> body2 = s.co2.parent_handle();
        const bool adjust = (s.hooks() & kHookModifySolverContacts) != 0;
        bool active = false;

        for (ContactManifold& manifold : pair.manifolds) {
            const Pose pos1 = manifold.part_pos1 ? s.co1.position * *manifold.part_pos1 : s.co1.position;
            const Pose pos2 = manifold.part_pos2 ? s.co2.position * *manifold.part_pos2 : s.co2.position;
            ContactManifoldData& data = manifold.data;
            data.solver_contacts.clear();
            data.body1 = body1;
            data.body2 = body2;
            data.solver_flags = flags;
            const Vector3 normal = pos1.transform_vector(manifold.normal1);
            data.normal = normal;
            data.relative_dominance = relative_dominance;

            // No logger is installed, so dropping the excess goes unreported.
            const std::size_t count = std::min(manifold.points.size(), kMaxSolverContactsPerManifold);
            for (std::size_t i = 0; i < count; ++i) {
                const ManifoldPoint& point = manifold.points[i];
                const Real effective_dist = point.dist - margin1 - margin2;
                const Vector3 p1 = pos1.transform_point(point.point1);
                const Vector3 p2 = pos2.transform_point(point.point2);
                // Comparisons with a NaN distance fail: no contact.
                // The prediction distance is the step's, never a swept pair's.
                bool keep = effective_dist < prediction_distance;
                if (!keep) {
                    const Vector3 approach = point_velocity(s.rb2, p2) - point_velocity(s.rb1, p1);
                    keep = effective_dist + dot(approach, normal) * dt < prediction_distance;
                }
                if (!keep) continue;

                data.solver_contacts.push_back(SolverContact{
                    .point_index = static_cast<std::uint8_t>(i),
                    .point = (p1 + p2) * Real(0.5),
                    .dist = effective_dist,
                    .friction_coefficient = friction,
                    .restitution = restitution,
                    .tangent_velocity = Vector3::Zero(),
                    .is_new = point.data.impulse == 0,
                    .warm_impulse = point.data.warm_impulse,
                    .warm_tangent_impulse = point.data.warm_tangent_impulse,
                });
                active = true;
            }

            if (adjust) {
                ContactAdjustContext context{s.filter_context(bodies, colliders, pair.collider1, pair.collider2),
                                             manifold,
                                             data.solver_contacts,
                                             data.normal,
                                             data.user_data};
                hooks.adjust_solver_contacts(context);
            }
        }
        pair.has_active_contact = active;
    }

    void update(ContactPair& pair, const PairSides& s) const {
        const std::optional<PairSolveFlags> flags = filter(pair, s);
        if (!flags) {
            pair.clear();
            return;
        }
        if ((s.co1.changes | s.co2.changes) & kColliderShape) pair.workspace.reset();
        const std::optional<Real> pair_prediction = prediction(s);
        if (!pair_prediction) {
            pair.clear();
            return;
        }
        const Pose pos12 = s.co1.position.inv_mul(s.co2.position);
        // An unsupported pair of shapes leaves the manifolds as they were.
        (void)dispatcher.contact_manifolds(pos12, *s.co1.shape, *s.co2.shape,
                                           *pair_prediction + s.co1.aabb_margin + s.co2.aabb_margin,
                                           pair.manifolds, pair.workspace);
        write_solver_contacts(pair, s, *flags);
    }
};

}  // namespace

template <class G>
void NarrowPhase::collect_changed_edges(const G& graph, std::uint32_t ColliderGraphIndices::*index,
                                        const std::vector<ColliderHandle>& modified_colliders,
                                        const ColliderSet& colliders) {
    // A collider whose change the narrow phase must see is on the modified
    // list: only its pairs are worked on.
    if (2 * modified_colliders.size() >= graph.node_count()) {
        take_every_edge(graph.edge_count());
        return;
    }
    edges_.clear();
    for (const ColliderHandle handle : modified_colliders) {
        const Collider* collider = colliders.get(handle);
        if (collider && needs_narrow_phase_update(collider->changes)) add_edges_at(graph, index, handle);
    }
    sort_edges();
}

void NarrowPhase::compute_contacts(Real prediction_distance, Real dt, const RigidBodySet& bodies,
                                   const ColliderSet& colliders, const ImpulseJointSet& impulse_joints,
                                   const MultibodyJointSet& multibody_joints,
                                   const std::vector<ColliderHandle>& modified_colliders, UserHooks& hooks,
                                   EventSink& events) {
    auto& graph = contact_graph_.graph;
    if (modified_colliders.empty() || graph.edge_count() == 0) return;
    const ContactPass pass{prediction_distance, dt,    guarded_inv(dt), bodies, colliders, impulse_joints,
                           multibody_joints,    hooks, *query_dispatcher_};

    collect_changed_edges(graph, &ColliderGraphIndices::contact_graph_index, modified_colliders, colliders);
    // The contact hook sees the pairs in the order the solver takes them.
    order_by_key();
    for (const std::uint32_t e : edges_) {
        ContactPair& pair = graph.edge_weight(e);
        const bool was_active = pair.has_active_contact;
        const Collider& co1 = colliders[pair.collider1];
        const Collider& co2 = colliders[pair.collider2];
        if (!needs_narrow_phase_update(co1.changes) && !needs_narrow_phase_update(co2.changes)) continue;
        const PairSides sides(bodies, co1, co2);

        pass.update(pair, sides);

        if (pair.has_active_contact != was_active && sides.events_wanted()) {
            pair.collision_started = pair.has_active_contact;
            const CollisionEvent event{
                pair.has_active_contact ? CollisionEvent::Kind::Started : CollisionEvent::Kind::Stopped, 0,
                pair.collider1, pair.collider2};
            events.on_collision_event(bodies, colliders, event, &pair);
        }
    }
}

void NarrowPhase::compute_intersections(const RigidBodySet& bodies, const ColliderSet& colliders,
                                        const std::vector<ColliderHandle>& modified_colliders, UserHooks& hooks,
                                        EventSink& events) {
    auto& graph = intersection_graph_.graph;
    if (modified_colliders.empty() || graph.edge_count() == 0) return;

    collect_changed_edges(graph, &ColliderGraphIndices::intersection_graph_index, modified_colliders, colliders);
    for (const std::uint32_t e : edges_) {
        const ColliderHandle c1 = graph.node_weight(graph.edges()[e].source());
        const ColliderHandle c2 = graph.node_weight(graph.edges()[e].target());
        const Collider& co1 = colliders[c1];
        const Collider& co2 = colliders[c2];
        if (!needs_narrow_phase_update(co1.changes) && !needs_narrow_phase_update(co2.changes)) continue;
        const PairSides sides(bodies, co1, co2);

        bool intersecting = false;
        if (sides.types_may_touch() && sides.groups_may_touch()) {
            if (!(sides.hooks() & kHookFilterIntersectionPairs) ||
                hooks.accept_intersection_pair(sides.filter_context(bodies, colliders, c1, c2))) {
                const Pose pos12 = co1.position.inv_mul(co2.position);
                const geometry::QueryResult<bool> test =
                    query_dispatcher_->intersection_test(pos12, *co1.shape, *co2.shape);
                intersecting = !test.is_unsupported() && test.value();
            }
        }

        IntersectionPair& pair = graph.edge_weight(e);
        const bool changed = intersecting != pair.intersecting;
        pair.intersecting = intersecting;
        if (changed && sides.events_wanted()) {
            pair.collision_started = intersecting;
            const CollisionEvent event{intersecting ? CollisionEvent::Kind::Started : CollisionEvent::Kind::Stopped,
                                       kCollisionEventSensor, c1, c2};
            events.on_collision_event(bodies, colliders, event, nullptr);
        }
    }
}

}  // namespace corvane::dynamics

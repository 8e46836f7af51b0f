#pragma once
// A small scene for the narrow-phase and island tests: the engine's sets,
// driven by hand-made pair events and by the narrow phase's part of the
// step's first collision pass (the user's changes handed over, contacts and
// intersections by the step's own stage, then the change words cleared as the
// step clears them).
#include "dynamics/body/rigid_body_builder.hpp"
#include "dynamics/body/rigid_body_set.hpp"
#include "dynamics/collider/collider_builder.hpp"
#include "dynamics/collider/collider_set.hpp"
#include "dynamics/island/island_manager.hpp"
#include "dynamics/joint/impulse_joint_set.hpp"
#include "dynamics/multibody/multibody_joint_set.hpp"
#include "dynamics/narrow_phase/event_sink.hpp"
#include "dynamics/narrow_phase/narrow_phase.hpp"
#include "dynamics/narrow_phase/physics_hooks.hpp"
#include "dynamics/pipeline/step_stages.hpp"
#include "dynamics/pipeline/user_changes.hpp"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace corvane::dynamics::test {

struct RecordedEvent {
    CollisionEvent event;
    bool with_pair = false;

    friend bool operator==(const RecordedEvent&, const RecordedEvent&) = default;
};

class RecordingEvents final : public EventSink {
public:
    void on_collision_event(const RigidBodySet&, const ColliderSet&, const CollisionEvent& event,
                            const ContactPair* pair) override {
        events.push_back({event, pair != nullptr});
    }
    std::vector<RecordedEvent> events;
};

inline constexpr Real kPrediction = 0.002f;
inline constexpr Real kDt = 1.0f / 60.0f;

struct Scene {
    RigidBodySet bodies;
    ColliderSet colliders;
    ImpulseJointSet joints;
    MultibodyJointSet multibodies;
    NarrowPhase narrow_phase;
    IslandManager islands;
    UserHooks default_hooks;
    UserHooks* hooks = &default_hooks;
    RecordingEvents events;
    // Colliders changed since the last `detect`.
    std::vector<ColliderHandle> modified;
    std::vector<ColliderHandle> removed;

    RigidBodyHandle body(RigidBodyType type, const Vector3& translation) {
        RigidBodyBuilder builder = RigidBodyBuilder::of_type(type);
        builder.pose = Pose::from_translation(translation);
        return bodies.insert(builder.build());
    }
    ColliderHandle attach(const ColliderBuilder& builder, RigidBodyHandle parent) {
        return colliders.insert_with_parent(builder.build(), parent, bodies);
    }
    ColliderHandle add_static(const ColliderBuilder& builder) { return colliders.insert(builder.build()); }
    // A unit cube (half extents 0.5) on a new body.
    ColliderHandle cube(RigidBodyType type, const Vector3& translation) {
        return attach(ColliderBuilder::cuboid(0.5f, 0.5f, 0.5f), body(type, translation));
    }

    RigidBody& rb(RigidBodyHandle h) { return bodies.index_mut_internal(h); }
    Collider& co(ColliderHandle h) { return colliders.index_mut_internal(h); }
    RigidBodyHandle parent_of(ColliderHandle h) const { return colliders[h].parent->handle; }

    // A broad-phase AddPair event.
    void pair(ColliderHandle a, ColliderHandle b) { narrow_phase.add_pair(colliders, {a, b}); }

    // Moves a body; its colliders follow and are marked moved.
    void move_body(RigidBodyHandle h, const Pose& pose) {
        RigidBody& body = rb(h);
        body.pos.position = pose;
        body.pos.next_position = pose;
        body.mprops.update_world_mass_properties(pose);
        take_changes();
        body.colliders.update_positions(colliders, modified, pose);
        for (ColliderHandle c : body.colliders.handles) co(c).changes |= kColliderModified;
    }
    // Marks a collider as moved without moving it.
    void touch(ColliderHandle c) {
        take_changes();
        if (!(co(c).changes & kColliderModified)) modified.push_back(c);
        co(c).changes |= kColliderModified | kColliderPosition;
    }

    // The step's first collision-detection pass without the broad phase,
    // then the clearing of the change words.
    void detect(Real prediction = kPrediction, Real dt = kDt) {
        take_changes();
        narrow_phase.handle_user_changes(&islands, modified, removed, colliders, bodies, events);
        compute_contacts_and_intersections(narrow_phase, prediction, dt, bodies, colliders, joints, multibodies,
                                           modified, *hooks, events);
        clear_collider_changes(colliders, modified);
        clear_body_changes(bodies, bodies.take_modified());
        removed.clear();
    }

    const ContactPair& contact(ColliderHandle a, ColliderHandle b) const {
        const ContactPair* p = narrow_phase.contact_pair(a, b);
        if (!p) fail("test scene: no contact pair");
        return *p;
    }
    std::size_t solver_contact_count(ColliderHandle a, ColliderHandle b) const {
        std::size_t n = 0;
        for (const auto& m : contact(a, b).manifolds) n += m.data.solver_contacts.size();
        return n;
    }

    // The islands' manifolds as the step collects them.
    struct Collected {
        std::vector<std::uint32_t> force_event_pairs;
        std::vector<ContactManifold*> manifolds;
        std::vector<std::vector<std::size_t>> island_manifolds;
    };
    Collected collect() {
        Collected out;
        out.island_manifolds.resize(islands.num_islands());
        narrow_phase.collect_island_contacts(islands, bodies, out.force_event_pairs, out.manifolds,
                                             out.island_manifolds);
        return out;
    }

private:
    void take_changes() {
        for (ColliderHandle c : colliders.take_modified()) modified.push_back(c);
    }
};

}  // namespace corvane::dynamics::test

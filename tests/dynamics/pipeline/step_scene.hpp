#pragma once
// A whole engine scene stepped by the physics step, as the world holds one:
// every set, the broad and narrow phase, the island manager, the query
// pipeline and the step's own state, with hooks that accept every pair and
// an event sink that records contact-force events.
#include "dynamics/body/rigid_body_builder.hpp"
#include "dynamics/body/rigid_body_set.hpp"
#include "dynamics/broad_phase/broad_phase_multi_sap.hpp"
#include "dynamics/ccd/ccd_solver.hpp"
#include "dynamics/collider/collider_builder.hpp"
#include "dynamics/collider/collider_set.hpp"
#include "dynamics/island/island_manager.hpp"
#include "dynamics/joint/impulse_joint_set.hpp"
#include "dynamics/multibody/multibody_joint_set.hpp"
#include "dynamics/narrow_phase/event_sink.hpp"
#include "dynamics/narrow_phase/narrow_phase.hpp"
#include "dynamics/narrow_phase/physics_hooks.hpp"
#include "dynamics/pipeline/physics_pipeline.hpp"
#include "dynamics/query/query_pipeline.hpp"

#include <vector>

namespace corvane::dynamics::test {

struct ForceEvent {
    Real dt;
    ColliderHandle collider1;
    ColliderHandle collider2;
    Real total;
};

class ForceEventLog final : public EventSink {
public:
    std::vector<ForceEvent> force_events;

    void on_contact_force_event(Real dt, const RigidBodySet&, const ColliderSet&, const ContactPair& pair,
                                Real total) override {
        force_events.push_back({dt, pair.collider1, pair.collider2, total});
    }
};

struct StepScene {
    Vector3 gravity = Vector3(0, -9.81f, 0);
    StepParameters params;
    PhysicsPipeline pipeline;
    IslandManager islands;
    BroadPhaseMultiSap broad_phase;
    NarrowPhase narrow_phase;
    RigidBodySet bodies;
    ColliderSet colliders;
    ImpulseJointSet joints;
    MultibodyJointSet multibodies;
    CcdSolver ccd;
    QueryPipeline query_pipeline;
    UserHooks hooks;
    ForceEventLog events;

    RigidBodyHandle add(const RigidBodyBuilder& body) { return bodies.insert(body.build()); }

    // A body with one collider attached at the body's origin.
    RigidBodyHandle add(const RigidBodyBuilder& body, const ColliderBuilder& collider) {
        const RigidBodyHandle handle = add(body);
        colliders.insert_with_parent(collider.build(), handle, bodies);
        return handle;
    }

    RigidBodyHandle add_fixed(const ColliderBuilder& collider, const Pose& pose) {
        RigidBodyBuilder body = RigidBodyBuilder::fixed();
        body.pose = pose;
        return add(body, collider);
    }

    RigidBodyHandle add_dynamic(const ColliderBuilder& collider, const Pose& pose,
                                const Vector3& linear_velocity = Vector3::Zero()) {
        RigidBodyBuilder body = RigidBodyBuilder::dynamic();
        body.pose = pose;
        body.linear_velocity = linear_velocity;
        return add(body, collider);
    }

    ImpulseJointHandle join(RigidBodyHandle body1, RigidBodyHandle body2, const GenericJoint& joint) {
        return joints.insert(body1, body2, joint, true);
    }

    const RigidBody& body(RigidBodyHandle handle) const { return bodies[handle]; }

    // The manifolds of the last step between the first colliders of two
    // bodies, in the pair's order.
    const std::vector<ContactManifold>& manifolds(RigidBodyHandle a, RigidBodyHandle b) const {
        const ContactPair* pair =
            narrow_phase.contact_pair(bodies[a].colliders.handles.at(0), bodies[b].colliders.handles.at(0));
        static const std::vector<ContactManifold> none;
        return pair ? pair->manifolds : none;
    }
    // For changes the step must see (marks the body modified).
    RigidBody& body_mut(RigidBodyHandle handle) { return *bodies.get_mut(handle); }

    void step() {
        pipeline.step(gravity, params, islands, broad_phase, narrow_phase, bodies, colliders, joints, multibodies,
                      ccd, &query_pipeline, hooks, events);
    }
};

}  // namespace corvane::dynamics::test

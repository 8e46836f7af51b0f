// The physics step against what it must do: free fall and damping to the
// analytic numbers, the processor's flush modes only around the islands'
// solve, contact-force events, the same bits run after run, four-wide
// groups moving exactly as lone bodies solved by the scalar kinds, and joints
// reporting the momentum they gave.
#include "dynamics/analytic_motion.hpp"
#include "dynamics/pipeline/step_scene.hpp"

#include "geometry/expect_stop.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

namespace corvane::dynamics {
namespace {

using test::StepScene;

constexpr Real kG = 9.81f;

// A fixed slab whose top face is the plane y = 0.
RigidBodyHandle add_floor(StepScene& scene) {
    return scene.add_fixed(ColliderBuilder::cuboid(20, 0.5f, 20), Pose::from_translation(Vector3(0, -0.5f, 0)));
}

bool same_bits(const Pose& a, const Pose& b) {
    return std::memcmp(a.translation.data(), b.translation.data(), sizeof(Real) * 3) == 0 &&
           std::memcmp(a.rotation.coeffs().data(), b.rotation.coeffs().data(), sizeof(Real) * 4) == 0;
}

struct FreeFallCase {
    const char* name;
    Real linear_damping;
    bool gravity;
    Real initial_vy;
    Real expected_vy;
    bool check_dy;
};

TEST(PhysicsStep, FreeFallAndDampingMatchTheSemiImplicitSubsteps) {
    // One second of steps.
    const double kDt = StepParameters{}.dt;
    const FreeFallCase cases[] = {
        {"free fall from rest", 0, true, 0, Real(test::damped_step_velocity(0, -kG, 0, kDt, 240)), true},
        {"free fall with linear damping 0.05", 0.05f, true, 0, Real(test::damped_step_velocity(0, -kG, 0.05, kDt, 240)),
         false},
        {"damped drift without gravity", 0.05f, false, 10, Real(test::damped_step_velocity(10, 0, 0.05, kDt, 240)),
         false},
    };
    for (const FreeFallCase& c : cases) {
        SCOPED_TRACE(c.name);
        StepScene scene;
        if (!c.gravity) scene.gravity = Vector3::Zero();
        RigidBodyBuilder b = RigidBodyBuilder::dynamic();
        b.linear_damping = c.linear_damping;
        b.linear_velocity = Vector3(0, c.initial_vy, 0);
        const RigidBodyHandle h = scene.add(b, ColliderBuilder::cuboid(0.1f, 0.1f, 0.1f));
        for (int i = 0; i < 240; ++i) scene.step();
        const RigidBody& body = scene.body(h);
        EXPECT_NEAR(body.velocity.linear.y(), c.expected_vy, 1e-4f);
        if (c.check_dy) {
            EXPECT_NEAR(body.translation().y(), -test::substepped_free_fall_drop(kG, 1, kDt / 4), 1e-3f);
        }
        EXPECT_EQ(body.translation().x(), 0);
        EXPECT_EQ(scene.pipeline.counters.ccd_substeps, 1u);
    }
}

TEST(PhysicsStep, KinematicBodiesMoveWithoutAnyAwakeDynamicBody) {
    // With CCD off the step is one substep of the whole dt as well.
    for (const std::uint64_t max_ccd_substeps : {std::uint64_t(0), std::uint64_t(1)}) {
        SCOPED_TRACE(max_ccd_substeps);
        StepScene scene;
        scene.params.max_ccd_substeps = max_ccd_substeps;
        RigidBodyBuilder moving = RigidBodyBuilder::of_type(RigidBodyType::KinematicVelocityBased);
        moving.linear_velocity = Vector3(2, 0, 0);
        const RigidBodyHandle by_velocity = scene.add(moving, ColliderBuilder::cuboid(0.1f, 0.1f, 0.1f));
        const RigidBodyHandle by_position =
            scene.add(RigidBodyBuilder::of_type(RigidBodyType::KinematicPositionBased),
                      ColliderBuilder::cuboid(0.1f, 0.1f, 0.1f));
        scene.step();
        // A target for the next step: the body gets the velocity that
        // reaches it in dt, and reaches it.
        scene.body_mut(by_position).pos.next_position = Pose::from_translation(Vector3(0, 0.5f, 0));
        for (int i = 1; i < 120; ++i) scene.step();
        EXPECT_NEAR(scene.body(by_velocity).translation().x(), 1.0f, 1e-4f);
        EXPECT_EQ(scene.body(by_position).translation(), Vector3(0, 0.5f, 0));
        EXPECT_EQ(scene.pipeline.counters.ccd_substeps, 1u);
        EXPECT_TRUE(scene.islands.active_dynamic_set.empty());
        // The colliders follow their bodies.
        const Collider& moved = scene.colliders[scene.body(by_velocity).colliders.handles[0]];
        EXPECT_NEAR(moved.position.translation.x(), 1.0f, 1e-4f);
    }
}

TEST(PhysicsStep, DisabledBodyLeavesItsContacts) {
    // Two stacked boxes; the lower one is disabled once they rest, and its
    // collider leaves the broad and narrow phase: the upper box drops onto
    // the floor, the lower one stays where it was.
    StepScene scene;
    add_floor(scene);
    const RigidBodyHandle lower =
        scene.add_dynamic(ColliderBuilder::cuboid(0.5f, 0.5f, 0.5f), Pose::from_translation(Vector3(0, 0.5f, 0)));
    const RigidBodyHandle upper =
        scene.add_dynamic(ColliderBuilder::cuboid(0.5f, 0.5f, 0.5f), Pose::from_translation(Vector3(0, 1.5f, 0)));
    for (int i = 0; i < 120; ++i) scene.step();
    ASSERT_NE(scene.narrow_phase.contact_pair(scene.body(lower).colliders.handles[0],
                                              scene.body(upper).colliders.handles[0]),
              nullptr);
    const Vector3 lower_rest = scene.body(lower).translation();

    RigidBody& disabled = scene.body_mut(lower);
    disabled.enabled = false;
    disabled.changes |= kBodyEnabled;
    for (int i = 0; i < 240; ++i) scene.step();
    EXPECT_EQ(scene.narrow_phase.contact_pair(scene.body(lower).colliders.handles[0],
                                              scene.body(upper).colliders.handles[0]),
              nullptr);
    EXPECT_EQ(scene.body(lower).translation(), lower_rest);
    EXPECT_NEAR(scene.body(upper).translation().y(), 0.5f, 0.003f);
}

#if defined(__SSE2__)
// The MXCSR bits that control arithmetic; the low six only record exceptions.
unsigned control_state() { return _mm_getcsr() & ~0x3Fu; }

// Notes the control state whenever the step calls out to the user.
struct WatchingHooks final : UserHooks {
    std::vector<unsigned> seen;
    std::optional<PairSolveFlags> accept_contact_pair(const PairFilterContext&) override {
        seen.push_back(control_state());
        return kComputeImpulses;
    }
};

// Notes the control state whenever the step calls out to the user.
struct WatchingEvents final : EventSink {
    std::vector<unsigned> seen;
    void on_contact_force_event(Real, const RigidBodySet&, const ColliderSet&, const ContactPair&, Real) override {
        seen.push_back(control_state());
    }
};

TEST(PhysicsStep, FlushesDenormalsOnlyWhileTheIslandsAreSolved) {
    StepScene scene;
    scene.gravity = Vector3::Zero();
    // A denormal speed, read as 0 by the solve: the body stops.
    RigidBodyBuilder drifting = RigidBodyBuilder::dynamic();
    drifting.linear_velocity = Vector3(1e-39f, 0, 0);
    drifting.pose = Pose::from_translation(Vector3(0, 5, 0));
    const RigidBodyHandle h = scene.add(drifting, ColliderBuilder::cuboid(0.1f, 0.1f, 0.1f));
    // A box on the floor whose pair consults the filter and reports its
    // force at every step.
    add_floor(scene);
    ColliderBuilder box = ColliderBuilder::cuboid(0.1f, 0.1f, 0.1f);
    box.hook_flags = kHookFilterContactPairs;
    box.event_flags = kEventContactForces;
    box.contact_force_event_threshold = -1;
    scene.add_dynamic(box, Pose::from_translation(Vector3(5, 0.099f, 0)));
    WatchingHooks hooks;
    WatchingEvents events;

    const unsigned before = control_state();
    ASSERT_EQ(before & 0x8040u, 0u);
    scene.pipeline.step(scene.gravity, scene.params, scene.islands, scene.broad_phase, scene.narrow_phase,
                        scene.bodies, scene.colliders, scene.joints, scene.multibodies, scene.ccd,
                        &scene.query_pipeline, hooks, events);
    EXPECT_EQ(control_state(), before);
    EXPECT_EQ(scene.body(h).velocity.linear.x(), 0.0f);
    EXPECT_EQ(scene.body(h).translation().x(), 0.0f);
    // The user's callbacks run outside the flushed region.
    ASSERT_FALSE(hooks.seen.empty());
    ASSERT_FALSE(events.seen.empty());
    for (const unsigned state : hooks.seen) EXPECT_EQ(state, before);
    for (const unsigned state : events.seen) EXPECT_EQ(state, before);
}

// Points every solver contact at a manifold point that does not exist, so
// that writing the solved impulses back fails inside the islands' solve.
struct CorruptingHooks final : UserHooks {
    void adjust_solver_contacts(ContactAdjustContext& context) override {
        for (SolverContact& contact : context.solver_contacts) contact.point_index = 200;
    }
};

TEST(PhysicsStep, RestoresTheControlStateWhenAFailureLeavesTheSolve) {
    StepScene scene;
    add_floor(scene);
    ColliderBuilder box = ColliderBuilder::cuboid(0.1f, 0.1f, 0.1f);
    box.hook_flags = kHookModifySolverContacts;
    scene.add_dynamic(box, Pose::from_translation(Vector3(0, 0.099f, 0)));
    CorruptingHooks hooks;
    const unsigned before = control_state();
    EXPECT_STOPS_WITH(scene.pipeline.step(scene.gravity, scene.params, scene.islands, scene.broad_phase,
                                          scene.narrow_phase, scene.bodies, scene.colliders, scene.joints,
                                          scene.multibodies, scene.ccd, &scene.query_pipeline, hooks, scene.events),
                      "index out of bounds: the len is 4 but the index is 200");
    EXPECT_EQ(control_state(), before);
}
#endif

TEST(PhysicsStep, ContactForceEventsAboveTheThreshold) {
    // A 1 m box of density 1 resting on the floor pushes with m g; its
    // points report that plus the impulse carried in from the last step.
    for (const Real threshold : {0.5f * kG, 2 * kG}) {
        SCOPED_TRACE(threshold);
        StepScene scene;
        const RigidBodyHandle floor = add_floor(scene);
        ColliderBuilder box = ColliderBuilder::cuboid(0.5f, 0.5f, 0.5f);
        box.event_flags = kEventContactForces;
        box.contact_force_event_threshold = threshold;
        scene.add_dynamic(box, Pose::from_translation(Vector3(0, 0.5f, 0)));
        for (int i = 0; i < 240; ++i) scene.step();
        const auto& events = scene.events.force_events;
        if (threshold > kG * 1.5f) {
            EXPECT_TRUE(events.empty());
            continue;
        }
        ASSERT_EQ(events.size(), 240u);
        EXPECT_EQ(events.back().dt, scene.params.dt);
        EXPECT_NEAR(events.back().total, 1.25f * kG, 0.03f * kG);
        EXPECT_EQ(scene.body(floor).colliders.handles.size(), 1u);
    }
}

// A small scene of boxes falling onto a floor, one onto another, and a
// chain of four links hanging from a fixed body.
void build_mixed_scene(StepScene& scene) {
    add_floor(scene);
    for (int i = 0; i < 3; ++i) {
        const Rotation tilt(Eigen::AngleAxis<Real>(0.3f * Real(i), Vector3(1, 0, 1).normalized()));
        scene.add_dynamic(ColliderBuilder::cuboid(0.3f, 0.2f, 0.25f),
                          Pose{tilt, Vector3(0.1f * Real(i), 0.6f + 0.7f * Real(i), 0.05f * Real(i))},
                          Vector3(0.5f, 0, -0.2f * Real(i)));
    }
    RigidBodyBuilder top = RigidBodyBuilder::fixed();
    top.pose = Pose::from_translation(Vector3(5, 3, 0));
    RigidBodyHandle previous = scene.add(top);
    for (int i = 0; i < 4; ++i) {
        RigidBodyBuilder link = RigidBodyBuilder::dynamic();
        link.pose = Pose::from_translation(Vector3(5 + 0.3f * Real(i + 1), 3, 0));
        const RigidBodyHandle h = scene.add(link, ColliderBuilder::capsule_along_y(0.1f, 0.03f));
        GenericJoint joint = GenericJoint::spherical();
        joint.local_frame1.translation = Vector3(i == 0 ? 0.0f : 0.15f, 0, 0);
        joint.local_frame2.translation = Vector3(-0.15f, 0, 0);
        for (std::size_t axis = 3; axis < 6; ++axis) joint.set_motor(axis, 0, 0, 50, 5);
        scene.join(previous, h, joint);
        previous = h;
    }
}

TEST(PhysicsStep, SameSceneSameBits) {
    StepScene first, second;
    build_mixed_scene(first);
    build_mixed_scene(second);
    for (int i = 0; i < 500; ++i) {
        first.step();
        second.step();
    }
    std::size_t compared = 0;
    for (const auto& [handle, body] : first.bodies.iter()) {
        EXPECT_TRUE(same_bits(body.position(), second.body(handle).position())) << "body " << handle.index;
        ++compared;
    }
    EXPECT_EQ(compared, 9u);
}

// A fixed triangle mesh, two large triangles with their top face at y = 0;
// the diagonal runs along x = z.
RigidBodyHandle add_mesh_floor(StepScene& scene) {
    std::vector<Vector3> vertices{{-50, 0, -50}, {50, 0, -50}, {50, 0, 50}, {-50, 0, 50}};
    std::vector<std::array<std::uint32_t, 3>> triangles{{0, 2, 1}, {0, 3, 2}};
    return scene.add_fixed(ColliderBuilder::trimesh(vertices, triangles), Pose());
}

// Box spots far apart, each over the same triangle.
const Vector3 kBoxSpots[4] = {{-40, 0.2f, 20}, {-25, 0.2f, 20}, {-10, 0.2f, 20}, {5, 0.2f, 20}};

RigidBodyHandle add_resting_box(StepScene& scene, const Vector3& spot) {
    // Slightly turned and dropped from a little height, so that the box
    // lands, rocks and settles.
    const Rotation turn(Eigen::AngleAxis<Real>(0.05f, Vector3(1, 0, 0.5f).normalized()));
    return scene.add_dynamic(ColliderBuilder::cuboid(0.3f, 0.15f, 0.2f), Pose{turn, spot + Vector3(0, 0.05f, 0)});
}

TEST(PhysicsStep, FourWideContactGroupMovesAsLoneBoxes) {
    StepScene group;
    add_mesh_floor(group);
    std::vector<RigidBodyHandle> grouped;
    for (const Vector3& spot : kBoxSpots) grouped.push_back(add_resting_box(group, spot));
    std::vector<StepScene> lone(4);
    std::vector<RigidBodyHandle> alone;
    for (std::size_t i = 0; i < 4; ++i) {
        add_mesh_floor(lone[i]);
        alone.push_back(add_resting_box(lone[i], kBoxSpots[i]));
    }
    std::size_t steps_grouped = 0;
    for (int s = 0; s < 480; ++s) {
        group.step();
        for (StepScene& scene : lone) scene.step();
        if (!group.pipeline.island_solvers.empty() &&
            group.pipeline.island_solvers[0].contact_constraints.records.one_body_simd.size() > 0) {
            ++steps_grouped;
        }
        for (std::size_t i = 0; i < 4; ++i) {
            ASSERT_TRUE(same_bits(group.body(grouped[i]).position(), lone[i].body(alone[i]).position()))
                << "box " << i << " at step " << s;
        }
    }
    // Solved as one four-wide group for most of the run (until they sleep).
    EXPECT_GT(steps_grouped, 200u);
    for (std::size_t i = 0; i < 4; ++i) EXPECT_NEAR(group.body(grouped[i]).translation().y(), 0.15f, 0.003f);
}

// A ball of 1 kg hanging 1 m below `anchor` of the fixed body, turned out by
// 0.5 rad about z.
RigidBodyHandle add_pendulum(StepScene& scene, RigidBodyHandle fixed, const Vector3& anchor) {
    const Rotation turn(Eigen::AngleAxis<Real>(0.5f, Vector3::UnitZ()));
    RigidBodyBuilder b = RigidBodyBuilder::dynamic();
    b.pose = Pose{turn, anchor + rotate(turn, Vector3(0, -1, 0))};
    RigidBody body = b.build();
    const RigidBodyHandle h = scene.bodies.insert(body);
    ColliderBuilder ball = ColliderBuilder::cuboid(0.05f, 0.05f, 0.05f);
    ball.mass(1);
    scene.colliders.insert_with_parent(ball.build(), h, scene.bodies);
    GenericJoint joint = GenericJoint::spherical();
    joint.local_frame1.translation = anchor;
    joint.local_frame2.translation = Vector3(0, 1, 0);
    scene.join(fixed, h, joint);
    return h;
}

const Vector3 kAnchors[4] = {{0, 0, 0}, {3, 0, 0}, {6, 0.5f, 0}, {9, 0, 2}};

TEST(PhysicsStep, FourWideJointGroupSwingsAsLonePendulums) {
    StepScene group;
    const RigidBodyHandle fixed = group.add(RigidBodyBuilder::fixed());
    std::vector<RigidBodyHandle> grouped;
    for (const Vector3& anchor : kAnchors) grouped.push_back(add_pendulum(group, fixed, anchor));
    std::vector<StepScene> lone(4);
    std::vector<RigidBodyHandle> alone;
    for (std::size_t i = 0; i < 4; ++i) {
        const RigidBodyHandle f = lone[i].add(RigidBodyBuilder::fixed());
        alone.push_back(add_pendulum(lone[i], f, kAnchors[i]));
    }
    for (int s = 0; s < 480; ++s) {
        group.step();
        for (StepScene& scene : lone) scene.step();
        ASSERT_FALSE(group.pipeline.island_solvers.empty());
        ASSERT_EQ(group.pipeline.island_solvers[0].joint_constraints.builders.one_body_simd.size(), 1u);
        for (std::size_t i = 0; i < 4; ++i) {
            ASSERT_TRUE(same_bits(group.body(grouped[i]).position(), lone[i].body(alone[i]).position()))
                << "pendulum " << i << " at step " << s;
        }
    }
}

// A box resting on a static slab falls freely from the step after the slab
// is disabled: the slab leaves the broad phase, its pair goes, and the query
// tree no longer finds it. Disabling is idempotent; a stale handle is refused.
TEST(PhysicsStep, ADisabledStaticColliderHoldsNothingFromTheNextStep) {
    StepScene scene;
    scene.params.substep_count = 4;
    const ColliderHandle slab = scene.colliders.insert(ColliderBuilder::cuboid(2, 0.1f, 2).build());
    const RigidBodyHandle box = scene.add_dynamic(ColliderBuilder::cuboid(0.1f, 0.1f, 0.1f),
                                                  Pose::from_translation(Vector3(0, 0.2f, 0)));
    for (int i = 0; i < 120; ++i) scene.step();
    const ColliderHandle box_collider = scene.body(box).colliders.handles[0];
    ASSERT_NEAR(scene.body(box).translation().y(), 0.2f, 0.01f);
    ASSERT_NE(scene.narrow_phase.contact_pair(slab, box_collider), nullptr);

    ASSERT_TRUE(scene.colliders.disable(slab));
    ASSERT_TRUE(scene.colliders.disable(slab));
    scene.body_mut(box);  // wakes it, as a user's change would
    const Real y0 = scene.body(box).translation().y();
    const int steps = 60;
    for (int i = 0; i < steps; ++i) scene.step();
    EXPECT_EQ(scene.narrow_phase.contact_pair(slab, box_collider), nullptr);
    // Free fall over the steps, within the integrator's one-step lag.
    const Real t = Real(steps) * scene.params.dt;
    EXPECT_NEAR(y0 - scene.body(box).translation().y(), 0.5f * 9.81f * t * t, 0.05f);
    EXPECT_FALSE(scene.colliders.disable(ColliderHandle{99, 0}));
}

TEST(PhysicsStep, PendulumKeepsItsLengthAndPeriod) {
    // A 0.1 m cube of 1 kg 1 m below its pivot, released at 30 degrees: a
    // physical pendulum of pivot inertia m L^2 + m a^2 / 6.
    const double theta0 = 0.5;
    StepScene scene;
    const RigidBodyHandle fixed = scene.add(RigidBodyBuilder::fixed());
    const RigidBodyHandle bob = add_pendulum(scene, fixed, Vector3::Zero());
    const double inertia = 1.0 + 0.01 / 6;
    const double period = test::physical_pendulum_period(inertia, 1, 1, theta0, kG);
    const double dt = scene.params.dt;
    std::vector<double> down_crossings;
    double last = 0, max_gap = 0;
    for (int i = 1; i <= int(2.6 * period / dt); ++i) {
        scene.step();
        const Vector3 c = scene.body(bob).mprops.world_com;
        max_gap = std::max(max_gap, std::fabs(double(c.norm()) - 1));
        const double angle = std::atan2(double(c.x()), -double(c.y()));
        if (last > 0 && angle <= 0) down_crossings.push_back(i * dt - dt * angle / (angle - last));
        last = angle;
    }
    ASSERT_GE(down_crossings.size(), 3u);
    EXPECT_NEAR((down_crossings[2] - down_crossings[0]) / 2, period, 0.01 * period);
    EXPECT_LE(max_gap, 2e-4);
}

// A capsule (0.15 m round, 80 kg) lying on a flat mesh rolls on at its
// speed: rolling without slipping, nothing works on it but the damping it has
// none of. A kept contact point riding up and back with the rolling surface
// gave the weight a lever and sped it up tenfold in ten seconds; with the
// capsule made first (its contacts then see it as the pair's first side) a
// kept point put back over the mesh's old point trailed the contact, and a
// capsule rolling slowly enough for its points to be kept (under 1 mm a
// step) sped up from 0.05 to 0.48 m/s within a second.
TEST(PhysicsStep, ACapsuleRollingOnAMeshKeepsItsSpeed) {
    // Points regenerated every step at the faster speed, kept at the slower.
    for (const Real speed : {0.5f, 0.05f}) for (const bool capsule_first : {false, true}) {
        SCOPED_TRACE(std::string(capsule_first ? "capsule made first" : "mesh made first") + " at " +
                     std::to_string(speed) + " m/s");
        StepScene scene;
        scene.params.substep_count = 14;
        scene.params.dt = 1.0f / 480;
        const auto add_mesh = [&] {
            std::vector<Vector3> vertices = {{-5, 0, -5}, {-5, 0, 5}, {5, 0, 5}, {5, 0, -5}};
            std::vector<std::array<std::uint32_t, 3>> triangles = {{0, 1, 2}, {0, 2, 3}};
            scene.colliders.insert(ColliderBuilder::trimesh(std::move(vertices), std::move(triangles)).build());
        };
        if (!capsule_first) add_mesh();
        ColliderBuilder capsule = ColliderBuilder::capsule_along_y(0.4f, 0.15f);
        capsule.mass(80);
        // Lying along z, across the mesh's diagonal neither end reaches.
        RigidBodyBuilder body = RigidBodyBuilder::dynamic();
        body.pose = Pose{Rotation(std::cos(0.25f * kPi), std::sin(0.25f * kPi), 0, 0), Vector3(-2, 0.15f, 2.5f)};
        body.linear_velocity = Vector3(speed, 0, 0);
        body.angular_velocity = Vector3(0, 0, -speed / 0.15f);
        body.can_sleep = false;
        const RigidBodyHandle roller = scene.add(body, capsule);
        if (capsule_first) add_mesh();
        for (int i = 0; i < 480 * 4; ++i) {
            scene.step();
            ASSERT_NEAR(scene.body(roller).velocity.linear.x(), speed, 0.04f * speed) << "step " << i + 1;
        }
        EXPECT_NEAR(scene.body(roller).translation().x(), -2 + speed * 4, 0.1f * speed);
    }
}

// A ball of `mass` kg whose centre is at `centre`, swinging.
RigidBodyHandle add_ball(StepScene& scene, const Vector3& centre, Real mass) {
    ColliderBuilder ball = ColliderBuilder::cuboid(0.05f, 0.05f, 0.05f);
    ball.mass(mass);
    return scene.add_dynamic(ball, Pose::from_translation(centre));
}

// A spherical joint between `a` and `b` at the world point `at` (both
// unrotated), inserted as (a, b).
ImpulseJointHandle join_at(StepScene& scene, RigidBodyHandle a, RigidBodyHandle b, const Vector3& at) {
    GenericJoint joint = GenericJoint::spherical();
    joint.local_frame1.translation = at - scene.body(a).translation();
    joint.local_frame2.translation = at - scene.body(b).translation();
    return scene.join(a, b, joint);
}

// A ball and the joints it hangs on, with +1 where it is the joint's body 1
// and -1 where it is body 2.
struct JointedBall {
    RigidBodyHandle body;
    std::vector<std::pair<ImpulseJointHandle, Real>> joints;
};

// The linear impulse a joint reports is the momentum it gave its bodies over
// the step: a ball of mass m changes its momentum by m g dt plus what its
// joints gave it. Four pendulums swing in one four-wide one-body group; a
// double pendulum hangs from a joint whose second body is the fixed one (its
// rows are mirrored), with a two-body joint below.
TEST(PhysicsStep, JointLinearImpulseIsTheMomentumTheJointGave) {
    StepScene group;
    std::vector<JointedBall> group_balls;
    const RigidBodyHandle group_fixed = group.add(RigidBodyBuilder::fixed());
    for (const Vector3& anchor : kAnchors) {
        const RigidBodyHandle ball = add_ball(group, anchor + Vector3(0.5f, -0.8f, 0), 1);
        group_balls.push_back({ball, {{join_at(group, group_fixed, ball, anchor), -1.0f}}});
    }

    StepScene chain;
    const RigidBodyHandle chain_fixed = chain.add(RigidBodyBuilder::fixed());
    const RigidBodyHandle upper = add_ball(chain, Vector3(0.6f, -0.8f, 0), 1);
    const RigidBodyHandle lower = add_ball(chain, Vector3(0.6f, -1.8f, 0.4f), 2);
    const ImpulseJointHandle top = join_at(chain, upper, chain_fixed, Vector3::Zero());
    const ImpulseJointHandle middle = join_at(chain, upper, lower, chain.body(upper).translation());
    std::vector<JointedBall> chain_balls = {{upper, {{top, 1.0f}, {middle, 1.0f}}}, {lower, {{middle, -1.0f}}}};

    for (const auto& [scene, balls] : {std::pair{&group, &group_balls}, std::pair{&chain, &chain_balls}}) {
        bool four_wide = false, one_body = false, two_body = false;
        for (int s = 0; s < 240; ++s) {
            std::vector<Vector3> before;
            for (const JointedBall& ball : *balls) before.push_back(scene->body(ball.body).velocity.linear);
            scene->step();
            const JointConstraintsSet& solved = scene->pipeline.island_solvers.at(0).joint_constraints;
            four_wide = four_wide || !solved.builders.one_body_simd.empty();
            one_body = one_body || !solved.builders.one_body.empty();
            two_body = two_body || !solved.builders.two_body.empty();
            for (std::size_t i = 0; i < balls->size(); ++i) {
                const JointedBall& ball = (*balls)[i];
                const RigidBody& body = scene->body(ball.body);
                const Real mass = Real(1) / body.mprops.local_mass_properties.inverse_mass;
                const Vector3 given =
                    mass * (body.velocity.linear - before[i]) - mass * scene->params.dt * scene->gravity;
                Vector3 reported = Vector3::Zero();
                for (const auto& [joint, sign] : ball.joints) reported += sign * scene->joints.get(joint)->linear_impulse;
                ASSERT_LE((reported - given).norm(), 2e-5f * mass) << "ball " << i << " at step " << s;
            }
        }
        if (scene == &group) {
            EXPECT_TRUE(four_wide);
        } else {
            EXPECT_TRUE(one_body && two_body);
        }
    }
}

TEST(PhysicsStep, TheQueryTreeIsRefitByItsFirstQueryAfterTheSteps) {
    // A 0.1 m ball dropped from 2 m: 25 steps (t = 0.104 s) later it has
    // fallen g t^2 / 2 = 5.3 cm, well clear of its starting box.
    StepScene scene;
    const RigidBodyHandle ball =
        scene.add_dynamic(ColliderBuilder::ball(0.1f), Pose::from_translation(Vector3(0, 2, 0)));
    const ColliderHandle collider = scene.body(ball).colliders.handles.at(0);
    const auto found_in = [&](const ColliderQbvh& tree, Real y) {
        std::vector<ColliderHandle> found;
        tree.collect_overlapping_leaves(geometry::Aabb{Vector3(-0.01f, y - 0.01f, -0.01f), Vector3(0.01f, y + 0.01f, 0.01f)},
                                        found);
        return found == std::vector<ColliderHandle>{collider};
    };
    scene.step();
    EXPECT_TRUE(found_in(scene.query_pipeline.refresh(scene.colliders), 2.09f));
    for (int i = 0; i < 24; ++i) scene.step();
    // The steps only marked the ball's leaf.
    EXPECT_FALSE(scene.query_pipeline.tree.dirty_nodes().empty());
    const Real top = scene.body(ball).translation().y() + 0.1f;
    const Real t = 25.0f / 240.0f;
    EXPECT_NEAR(top, 2.1f - 0.5f * kG * t * t, 0.002f);
    const ColliderQbvh& tree = scene.query_pipeline.refresh(scene.colliders);
    EXPECT_TRUE(scene.query_pipeline.tree.dirty_nodes().empty());
    EXPECT_TRUE(found_in(tree, top - 0.001f));
    EXPECT_FALSE(found_in(tree, 2.09f));
}

}  // namespace
}  // namespace corvane::dynamics

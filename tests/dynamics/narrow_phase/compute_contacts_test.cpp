/*
 * Exercises the narrow phase's contact pass through test::Scene. Each test builds bodies and
 * colliders, registers pairs as broad-phase events and runs detect(). It then inspects the
 * resulting ContactPair, its manifolds and their solver contacts. Pair, a fixed cube under a
 * dynamic one, is the common fixture, and expect_cleared and expect_links_touch are shared checks.
 * Between detect() calls a test changes a collider or body and then calls touch() or move_body()
 * so the change is marked. UnchangedPairsKeepLastStepsSolverContacts shows that a pair nobody
 * marked keeps last step's results.
 */
#include "dynamics/dynamics_test_support.hpp"
#include "dynamics/narrow_phase/scene.hpp"

#include "geometry/expect_stop.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <vector>

namespace corvane::dynamics {
namespace {

using T = RigidBodyType;
using test::RecordedEvent;
using Kind = CollisionEvent::Kind;

// Written into the box's velocities and pose in the NaN test to poison every input of the contact
// pass.
constexpr Real kNaN = std::numeric_limits<Real>::quiet_NaN();

// A dynamic unit cube `gap` above a fixed one (0 < gap: apart).
struct Pair : test::Scene {
    // The default gap of -0.01 is an overlap. The ground's centre is at 0 and the box's at 0.99;
    // with half extents 0.5 the ground's top is at 0.5 and the box's bottom at 0.49.
    explicit Pair(Real gap = -0.01f) {
        ground = cube(T::Fixed, Vector3::Zero());
        box = cube(T::Dynamic, Vector3(0, 1 + gap, 0));
        // The ground is registered first, so it becomes collider1 and body1 of the pair.
        pair(ground, box);
    }
    // Resolves the body through the box collider's parent handle. Edits made through it reach the
    // next detect() only if the pair is recomputed.
    RigidBody& box_body() { return rb(parent_of(box)); }
    const ContactPair& the_pair() const { return contact(ground, box); }
    // Sums the solver contacts over every manifold of the pair.
    std::size_t solver_contacts() const { return solver_contact_count(ground, box); }
    ColliderHandle ground, box;
};

// The state a pair is left in both when it is filtered out and when no manifold survives.
void expect_cleared(const ContactPair& pair) {
    EXPECT_TRUE(pair.manifolds.empty());
    EXPECT_FALSE(pair.has_active_contact);
}

// Rope-link capsules on two overlapping bodies, paired in this order: they
// touch, or their pair is cleared.
void expect_links_touch(test::Scene& s, RigidBodyHandle body1, RigidBodyHandle body2, bool touches) {
    // Each capsule gets its own collider on the given body. The caller has already set up the
    // joint or multibody that decides filtering.
    const ColliderHandle l1 = s.attach(ColliderBuilder::capsule_along_y(0.125f, 0.005f), body1);
    const ColliderHandle l2 = s.attach(ColliderBuilder::capsule_along_y(0.125f, 0.005f), body2);
    // Pairing l1 first makes body1 the pair's first body, which is how callers choose which side
    // is body 1.
    s.pair(l1, l2);
    // Filtering happens in the contact pass, not in add_pair. A filtered pair still exists, so
    // contact() finds it and expect_cleared can inspect it.
    s.detect();
    if (touches) {
        EXPECT_GT(s.solver_contact_count(l1, l2), 0u);
        EXPECT_TRUE(s.contact(l1, l2).has_active_contact);
    } else {
        expect_cleared(s.contact(l1, l2));
    }
}

// One manifold whose normal points from ground (body1) to box. Its relative dominance is 128
// because the fixed side outranks the dynamic one.
TEST(ComputeContacts, TouchingCubesGetSolverContactsAtTheMidpointsOfTheirPoints) {
    Pair s;
    s.detect();
    const ContactPair& pair = s.the_pair();
    EXPECT_TRUE(pair.has_active_contact);
    ASSERT_EQ(pair.manifolds.size(), 1u);
    const ContactManifold& m = pair.manifolds[0];
    EXPECT_EQ(m.data.body1, s.parent_of(s.ground));
    EXPECT_EQ(m.data.body2, s.parent_of(s.box));
    EXPECT_EQ(m.data.solver_flags, kComputeImpulses);
    test::expect_near(m.data.normal, Vector3(0, 1, 0));
    EXPECT_EQ(m.data.relative_dominance, 128);
    ASSERT_EQ(m.data.solver_contacts.size(), m.points.size());
    for (std::size_t i = 0; i < m.points.size(); ++i) {
        const SolverContact& c = m.data.solver_contacts[i];
        EXPECT_EQ(c.point_index, i);
        // The distance is the 0.01 overlap, negated. The y of 0.495 lies midway between the
        // ground's top at 0.5 and the box's bottom at 0.49.
        EXPECT_NEAR(c.dist, -0.01f, 1e-6f);
        EXPECT_NEAR(c.point.y(), 0.495f, 1e-6f);
        // 0.5 with neither collider's material changed.
        EXPECT_EQ(c.friction_coefficient, 0.5f);
        EXPECT_TRUE(c.is_new);
        EXPECT_EQ(c.tangent_velocity, Vector3::Zero());
    }
}

// The gap is 0.03 and each margin 0.02, so the reported distance is 0.03 - 0.04 = -0.01. The boxes
// are apart yet get solver contacts within the default prediction of 0.002.
TEST(ComputeContacts, ABoxMarginIsTakenOffTheDistance) {
    Pair s(0.03f);
    s.co(s.ground).aabb_margin = 0.02f;
    s.co(s.box).aabb_margin = 0.02f;
    s.detect();
    ASSERT_GT(s.solver_contacts(), 0u);
    EXPECT_NEAR(s.the_pair().manifolds[0].data.solver_contacts[0].dist, 0.03f - 0.04f, 1e-6f);
}

struct JointCase {
    bool box_is_body1;
    bool contacts_enabled;
};

// Two overlapping capsules joined end to end, as rope links are.
TEST(ComputeContacts, AJointWithContactsOffFiltersThePairWhicheverBodyIsBody1) {
    // Contacts stay off in both body orders. The third case, with contacts on, is the control in
    // which the links must touch.
    for (const JointCase c : {JointCase{true, false}, JointCase{false, false}, JointCase{true, true}}) {
        SCOPED_TRACE(testing::Message() << "box is body 1: " << c.box_is_body1 << ", contacts " << c.contacts_enabled);
        test::Scene s;
        const RigidBodyHandle b1 = s.body(T::Dynamic, Vector3(0, 0, 0));
        const RigidBodyHandle b2 = s.body(T::Dynamic, Vector3(0, 0.25f, 0));
        GenericJoint joint = GenericJoint::spherical();
        joint.contacts_enabled = c.contacts_enabled;
        // box_is_body1 decides which body the joint lists first.
        c.box_is_body1 ? s.joints.insert(b1, b2, joint, false) : s.joints.insert(b2, b1, joint, false);
        expect_links_touch(s, b1, b2, c.contacts_enabled);
    }
}

// One multibody scene: which links carry the capsules, their collider order, the link joint's
// contact flag, the multibody's self-contact flag and the expected result.
struct MultibodyCase {
    const char* name;
    // The pair's links are parent and child; otherwise grandparent and
    // grandchild.
    bool joined_directly;
    bool child_is_collider1;
    bool link_contacts;
    bool self_contacts;
    bool touches;
};

// Overlapping capsules on two links of one multibody: a link joint turns off
// the contacts of the two links it joins only; the multibody's own flag
// those of every pair of its links.
TEST(ComputeContacts, MultibodyLinksTouchUnlessTheirJointOrTheirMultibodyTurnsContactsOff) {
    // Case 5 turns the joint off between links that are not the capsules' pair, and they still
    // touch. Case 6 turns self contacts off and filters links that are not directly joined.
    const MultibodyCase cases[] = {
        {"joint off", true, false, false, true, false},
        {"joint off, child first", true, true, false, true, false},
        {"all on", true, false, true, true, true},
        {"self contacts off", true, true, true, false, false},
        {"joint off between others", false, false, false, true, true},
        {"self contacts off, not joined", false, true, true, false, false},
    };
    for (const MultibodyCase& c : cases) {
        SCOPED_TRACE(c.name);
        test::Scene s;
        const RigidBodyHandle root = s.body(T::Dynamic, Vector3(0, 0, 0));
        // The middle body gets no collider; it only serves as the link between root and leaf when
        // they are not joined directly.
        const RigidBodyHandle middle = s.body(T::Dynamic, Vector3(5, 0, 0));
        const RigidBodyHandle leaf = s.body(T::Dynamic, Vector3(0, 0.25f, 0));
        MultibodyJoint joint = MultibodyJoint::with_axis_locks(kAxesLin);
        joint.generic.contacts_enabled = c.link_contacts;
        Multibody mb = Multibody::with_root(root);
        // When joined directly the leaf's parent is link 0, the root. Otherwise the middle body is
        // added as link 0's child and its returned index becomes the leaf's parent.
        const std::size_t leaf_parent = c.joined_directly ? 0 : mb.add_link(0, joint, middle);
        mb.add_link(leaf_parent, joint, leaf);
        mb.self_contacts_enabled = c.self_contacts;
        s.multibodies.insert(std::move(mb));
        c.child_is_collider1 ? expect_links_touch(s, leaf, root, c.touches)
                             : expect_links_touch(s, root, leaf, c.touches);
    }
}

// Turning the box fixed gives a fixed-fixed pair, which the default mask rejects, so the
// recomputed pair is cleared.
TEST(ComputeContacts, AFailingBodyTypePairIsClearedAndMask0x20LetsFixedTouchFixed) {
    Pair s;
    s.detect();
    ASSERT_GT(s.solver_contacts(), 0u);
    s.box_body().set_body_type(T::Fixed, false);
    // Without marking, detect() would leave the pair untouched and keep its old contacts.
    s.touch(s.box);
    s.detect();
    expect_cleared(s.the_pair());

    // Adding the 0x20 bit on one collider alone admits fixed against fixed again.
    s.co(s.ground).active_collision_types = kDefaultActiveCollisionTypes | 0x20;
    s.touch(s.box);
    s.detect();
    EXPECT_GT(s.solver_contacts(), 0u);
}

// The first group setting rejects the pair in one direction, so it is cleared. Changing the box's
// second field to 0x1 lets it through, while the solver groups share no bit either way.
TEST(ComputeContacts, CollisionGroupsDropThePairSolverGroupsOnlyItsImpulses) {
    Pair s;
    s.co(s.box).collision_groups = {0x2, 0x2};
    s.co(s.ground).collision_groups = {0x1, 0x3};
    s.detect();
    expect_cleared(s.the_pair());

    s.co(s.box).collision_groups = {0x2, 0x1};
    s.co(s.box).solver_groups = {0x2, 0x2};
    s.co(s.ground).solver_groups = {0x1, 0x1};
    s.touch(s.box);
    s.detect();
    EXPECT_GT(s.solver_contacts(), 0u);
    // The contacts are kept but carry solver flags 0, so no impulses are computed for them.
    EXPECT_EQ(s.the_pair().manifolds[0].data.solver_flags, 0u);
}

struct KeepCase {
    const char* name;
    Real speed;  // of the upper box along y
    bool kept;
};

// A point exactly at the prediction distance stays only when the bodies
// approach by the end of the step.
TEST(ComputeContacts, APointAtThePredictionDistanceStaysOnlyWhenTheBodiesApproach) {
    // The gap equals the prediction passed to detect(), so the manifold point lies exactly at the
    // prediction distance.
    constexpr Real kGap = 0.25f;
    for (const KeepCase c : {KeepCase{"at rest", 0, false}, KeepCase{"approaching", -1, true},
                             KeepCase{"leaving", 1, false}}) {
        SCOPED_TRACE(c.name);
        Pair s(kGap);
        // -1 moves the box down towards the ground, 1 moves it away.
        s.box_body().velocity.linear = Vector3(0, c.speed, 0);
        s.detect(kGap);
        ASSERT_EQ(s.the_pair().manifolds.size(), 1u);
        ASSERT_FALSE(s.the_pair().manifolds[0].points.empty());
        // Exact equality: the point's distance is the unchanged gap.
        EXPECT_EQ(s.the_pair().manifolds[0].points[0].dist, kGap);
        EXPECT_EQ(s.solver_contacts() > 0, c.kept);
        EXPECT_EQ(s.the_pair().has_active_contact, c.kept);
    }
}

TEST(ComputeContacts, ASpinningBodysPointVelocitiesDecideItsSpeculativeContacts) {
    // Turning about z, the box's left edge comes down and its right edge
    // goes up: only the left points stay.
    Pair s(0.25f);
    // The cross product gives a point at x a y velocity of x. A point at x = -0.5 on the box moves
    // down at 0.5 m/s; one at x = 0.5 moves up.
    s.box_body().velocity.angular = Vector3(0, 0, 1);
    s.detect(0.25f);
    const auto& contacts = s.the_pair().manifolds[0].data.solver_contacts;
    ASSERT_FALSE(contacts.empty());
    for (const SolverContact& c : contacts) EXPECT_LT(c.point.x(), 0.0f);
}

// Only the sweep widens the prediction here: detect() runs with the default prediction of 0.002,
// far below the 0.05 gap.
TEST(ComputeContacts, ASweepingBodyWidensThePredictionOnlyTowardsItsTarget) {
    // 0.05 apart; 6 m/s covers 0.1 in the step. The sweep distance caps the
    // velocity to 0.03 per step: too short to reach.
    for (const Real sweep : {1.0f, 0.03f}) {
        for (const Real speed : {-6.0f, 6.0f}) {
            SCOPED_TRACE(testing::Message() << "sweep " << sweep << ", speed " << speed);
            Pair s(0.05f);
            s.box_body().ccd.sweep_distance = sweep;
            s.box_body().velocity.linear = Vector3(0, speed, 0);
            s.detect();
            if (speed < 0 && sweep == 1.0f) {
                EXPECT_GT(s.solver_contacts(), 0u);
                // The solver contact keeps the real gap of 0.05, not the predicted travel.
                EXPECT_NEAR(s.the_pair().manifolds[0].data.solver_contacts[0].dist, 0.05f, 1e-6f);
            } else if (speed > 0) {
                // Moving away, the boxes never meet: no manifold at all.
                expect_cleared(s.the_pair());
            } else {
                // The capped travel (0.03) does not reach the points.
                EXPECT_EQ(s.solver_contacts(), 0u);
            }
        }
    }
}

// The second cube at x = 5 is never paired; it exists only so that something can be marked.
TEST(ComputeContacts, UnchangedPairsKeepLastStepsSolverContacts) {
    Pair s;
    const ColliderHandle other = s.cube(T::Dynamic, Vector3(5, 0, 0));
    s.detect();
    const std::size_t before = s.solver_contacts();
    ASSERT_GT(before, 0u);
    // The box is moved away behind the narrow phase's back; only an
    // unrelated collider is marked.
    s.co(s.box).position = Pose::from_translation(Vector3(0, 10, 0));
    // The box is not in the modified list, so its pair is not recomputed even though detect()
    // runs.
    s.touch(other);
    s.detect();
    EXPECT_EQ(s.solver_contacts(), before);
    EXPECT_TRUE(s.the_pair().has_active_contact);
    // Nothing marked at all: nothing runs either.
    s.detect();
    EXPECT_EQ(s.solver_contacts(), before);
}

// Each step writes the solver's impulses back into the manifold points. The next step's solver
// contacts start from them.
TEST(ComputeContacts, ImpulsesCarryOverThroughTheManifoldPointsStepAfterStep) {
    Pair s;
    // Wakes the box so the island update puts it in an island and collect() returns its manifold.
    s.islands.wake_up(s.bodies, s.parent_of(s.box), true);
    for (int step = 1; step <= 3; ++step) {
        SCOPED_TRACE(step);
        // The box settles a little deeper each step, so the manifold is
        // recomputed and its points continue.
        s.move_body(s.parent_of(s.box), Pose::from_translation(Vector3(0, 0.99f - 0.001f * step, 0)));
        s.detect();
        s.islands.update_active_set(test::kDt, 1, s.bodies, s.colliders, s.narrow_phase, s.joints, s.multibodies, 128);
        test::Scene::Collected collected = s.collect();
        ASSERT_EQ(collected.manifolds.size(), 1u);
        ContactManifold& m = *collected.manifolds[0];
        ASSERT_EQ(m.data.solver_contacts.size(), m.points.size());
        for (const SolverContact& c : m.data.solver_contacts) {
            // Step n sees warm impulse n - 1 and tangent (n - 1) / 2, as written back in step n -
            // 1.
            const Real previous = Real(step - 1);
            EXPECT_EQ(c.warm_impulse, previous);
            EXPECT_EQ(c.warm_tangent_impulse[0], previous / 2);
            // A point whose total impulse was 0 counts as new, even though it
            // existed last step.
            EXPECT_EQ(c.is_new, step == 1 || (step == 3 && c.point_index == 0));
        }
        // The solver's write-back.
        for (const SolverContact& c : m.data.solver_contacts) {
            dynamics::ContactImpulses& impulses = m.points[c.point_index].data;
            impulses.warm_impulse = Real(step);
            impulses.warm_tangent_impulse = {Real(step) / 2, 0};
            // Point 0 gets total impulse 0 in step 2 only, which is why it counts as new again in
            // step 3.
            impulses.impulse = (step == 2 && c.point_index == 0) ? 0 : Real(step) * 4;
        }
    }
}

TEST(ComputeContacts, CollisionEventsFollowTheActiveFlagWhenAColliderAsksForThem) {
    Pair s;
    s.detect();
    // No collider asks for events yet, so the contact that started here sends nothing.
    EXPECT_TRUE(s.events.events.empty());
    EXPECT_FALSE(s.the_pair().collision_started);

    // From now on the ground's flags alone are enough for events of its pairs.
    s.co(s.ground).event_flags = kEventCollisions;
    s.move_body(s.parent_of(s.box), Pose::from_translation(Vector3(0, 3, 0)));
    // Moving away ends the contact begun in the first detect(), so the first event is Stopped.
    s.detect();
    s.move_body(s.parent_of(s.box), Pose::from_translation(Vector3(0, 0.99f, 0)));
    s.detect();
    EXPECT_TRUE(s.the_pair().collision_started);
    // Still touching at 0.98: no new event.
    s.move_body(s.parent_of(s.box), Pose::from_translation(Vector3(0, 0.98f, 0)));
    s.detect();
    s.move_body(s.parent_of(s.box), Pose::from_translation(Vector3(0, 3, 0)));
    s.detect();
    EXPECT_FALSE(s.the_pair().collision_started);
    // Every event carries its pair, and the handles keep the pair's ground-then-box order.
    const std::vector<RecordedEvent> expected{
        {{Kind::Stopped, 0, s.ground, s.box}, true},
        {{Kind::Started, 0, s.ground, s.box}, true},
        {{Kind::Stopped, 0, s.ground, s.box}, true},
    };
    EXPECT_EQ(s.events.events, expected);
}

class TestHooks final : public UserHooks {
public:
    // Returning the unset optional rejects the pair. A value, even 0, accepts it with those solve
    // flags.
    std::optional<PairSolveFlags> accept_contact_pair(const PairFilterContext& context) override {
        ++filter_calls;
        EXPECT_TRUE(context.rigid_body1.has_value());
        return answer;
    }
    // Keeps only the first contact, sets its friction to 2, flips the normal and stores 42. The
    // test reads each change back.
    void adjust_solver_contacts(ContactAdjustContext& context) override {
        context.solver_contacts.resize(1);
        context.solver_contacts[0].friction_coefficient = 2;
        context.normal = -context.normal;
        context.user_data = 42;
    }
    std::optional<PairSolveFlags> answer;
    int filter_calls = 0;
};

// Installing hooks does nothing until a collider's hook_flags ask for them.
TEST(ComputeContacts, HooksFilterAndAdjustOnlyForCollidersThatAskForThem) {
    Pair s;
    TestHooks hooks;
    s.hooks = &hooks;
    s.detect();
    EXPECT_EQ(hooks.filter_calls, 0);
    EXPECT_GT(s.solver_contacts(), 1u);

    s.co(s.box).hook_flags = kHookFilterContactPairs;
    s.touch(s.box);
    s.detect();
    EXPECT_EQ(hooks.filter_calls, 1);
    // The filter answered with an empty optional, so the pair is cleared.
    expect_cleared(s.the_pair());

    // The box's filter flag is still set, so the filter runs again and now accepts with flags 0.
    // The ground's modify flag then lets the adjustment run on the same pair.
    hooks.answer = 0;
    s.co(s.ground).hook_flags = kHookModifySolverContacts;
    s.touch(s.box);
    s.detect();
    const ContactManifoldData& data = s.the_pair().manifolds[0].data;
    EXPECT_EQ(data.solver_flags, 0u);
    ASSERT_EQ(data.solver_contacts.size(), 1u);
    EXPECT_EQ(data.solver_contacts[0].friction_coefficient, 2);
    test::expect_near(data.normal, Vector3(0, -1, 0));
    EXPECT_EQ(data.user_data, 42u);
}

// The mesh lies at y = 0.5, the ground's top, so the overlapping box touches both the ground and
// the mesh. Both sweeping and non-sweeping boxes are checked.
TEST(ComputeContacts, NaNPosesAndVelocitiesGiveNoContactAndNoCrash) {
    const std::vector<Vector3> vertices{{-5, 0.5f, -5}, {5, 0.5f, -5}, {0, 0.5f, 5}, {0, 0.5f, -9}};
    const std::vector<std::array<std::uint32_t, 3>> triangles{{0, 2, 1}, {0, 1, 3}};
    for (const bool sweeping : {false, true}) {
        SCOPED_TRACE(sweeping);
        Pair s;
        const ColliderHandle mesh = s.add_static(ColliderBuilder::trimesh(vertices, triangles));
        s.pair(mesh, s.box);
        s.detect();
        ASSERT_GT(s.solver_contact_count(mesh, s.box), 0u);

        s.box_body().ccd.sweep_distance = sweeping ? 1.0f : 0.0f;
        s.box_body().velocity.linear = Vector3(kNaN, 0, 0);
        s.box_body().velocity.angular = Vector3(0, kNaN, 0);
        // move_body marks the box's colliders, so both of its pairs are recomputed with NaN
        // inputs.
        s.move_body(s.parent_of(s.box), Pose::from_translation(Vector3(0, kNaN, 0)));
        s.detect();
        EXPECT_EQ(s.solver_contacts(), 0u);
        EXPECT_EQ(s.solver_contact_count(mesh, s.box), 0u);
        EXPECT_FALSE(s.the_pair().has_active_contact);
    }
}

// A negative margin stops only a pair whose body sweeps.
TEST(ComputeContacts, ANegativeBoxMarginOfASweepingPairStops) {
    Pair s;
    s.box_body().ccd.sweep_distance = 1;
    s.co(s.box).aabb_margin = -0.1f;
    EXPECT_STOPS_WITH(s.detect(), "The loosening margin must be positive.");
}

TEST(ComputeContacts, AMissingParentBodyStops) {
    Pair s;
    // Points the box at a body index that does not exist, so looking up the parent stops.
    s.co(s.box).parent->handle = RigidBodyHandle{40, 0};
    EXPECT_STOPS_WITH(s.detect(), "No element at index");
}

}  // namespace
}  // namespace corvane::dynamics

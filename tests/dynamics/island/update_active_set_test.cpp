/*
 * Tests run IslandManager::update_active_set on small scenes built with test::Scene. They cover
 * when bodies fall asleep and how sleep spreads through joints and contacts. They cover how
 * islands split by extra solver iterations and by the minimum island size. They also cover
 * kinematic bodies waking what they touch, NaN velocities, fixed bodies leaving the active list,
 * timestamp wrap-around and stops on bad input. Each check reads back the activation state, the
 * active sets, the island boundaries and the per-body ids that the update writes.
 */
#include "dynamics/narrow_phase/scene.hpp"

#include "geometry/expect_stop.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace corvane::dynamics {
namespace {

using T = RigidBodyType;
using Handles = std::vector<RigidBodyHandle>;
using Sizes = std::vector<std::size_t>;

// The default minimum, larger than any island here, so connected groups merge into one island
// unless a test passes less.
constexpr std::size_t kMinIslandSize = 128;

struct Islands : test::Scene {
    // Builds a dynamic body with the given velocity and extra iterations, clears its change flags
    // and wakes it, which puts it on the active list before any update.
    RigidBodyHandle awake_body(const Vector3& velocity = Vector3::Zero(), std::size_t extra_iterations = 0) {
        const RigidBodyHandle h = body(T::Dynamic, Vector3::Zero());
        rb(h).velocity.linear = velocity;
        rb(h).additional_solver_iterations = extra_iterations;
        rb(h).changes = 0;
        islands.wake_up(bodies, h, true);
        return h;
    }
    void update(Real dt, std::size_t min_island_size = kMinIslandSize) {
        islands.update_active_set(dt, 1, bodies, colliders, narrow_phase, joints, multibodies, min_island_size);
    }
    RigidBodyActivation& activation(RigidBodyHandle h) { return rb(h).activation; }
};

// Three ways to join the two bodies: an impulse joint, or a two-link multibody with either body at
// the root.
enum class Join { ImpulseJoint, MultibodyStillAtRoot, MultibodyMoverAtRoot };

struct SleepCase {
    Join join;
    bool joint_enabled;
    // The update at which the still body sleeps, or 0 when it stays awake through update 6.
    int still_body_sleeps_in;  // update number; 0: not before the mover stops
};

// A still body joined to a moving one (dt 0.5, default thresholds): it
// stays awake while its partner moves, its timer running on; once both are
// still they fall asleep together, at rest, timers at 2 s. Links of a
// multibody are joined by their link joint, either way round.
TEST(UpdateActiveSet, SleepSpreadsThroughAnEnabledJointOnly) {
    // With dt 0.5 the still body's timer grows 0.5 per update. Behind a disabled joint it sleeps
    // at update 4, when 4 × 0.5 = 2 s. Behind an enabled joint it stays awake, its timer reaching
    // 3 s by update 6.
    const SleepCase cases[] = {
        {Join::ImpulseJoint, true, 0},          {Join::ImpulseJoint, false, 4},
        {Join::MultibodyStillAtRoot, true, 0},  {Join::MultibodyStillAtRoot, false, 4},
        {Join::MultibodyMoverAtRoot, true, 0},  {Join::MultibodyMoverAtRoot, false, 4},
    };
    for (const SleepCase c : cases) {
        SCOPED_TRACE(testing::Message() << "join " << int(c.join) << ", enabled " << c.joint_enabled);
        Islands s;
        const RigidBodyHandle still = s.awake_body();
        const RigidBodyHandle mover = s.awake_body(Vector3(1, 0, 0));
        const JointEnabled enabled = c.joint_enabled ? JointEnabled::Enabled : JointEnabled::Disabled;
        if (c.join == Join::ImpulseJoint) {
            GenericJoint joint = GenericJoint::spherical();
            joint.enabled = enabled;
            s.joints.insert(still, mover, joint, false);
        } else {
            const bool still_at_root = c.join == Join::MultibodyStillAtRoot;
            MultibodyJoint joint = MultibodyJoint::with_axis_locks(kAxesLin);
            joint.generic.enabled = enabled;
            Multibody mb = Multibody::with_root(still_at_root ? still : mover);
            mb.add_link(0, joint, still_at_root ? mover : still);
            s.multibodies.insert(std::move(mb));
        }

        for (int update = 1; update <= 6; ++update) {
            SCOPED_TRACE(update);
            s.update(0.5f);
            const bool asleep = c.still_body_sleeps_in != 0 && update >= c.still_body_sleeps_in;
            EXPECT_EQ(s.activation(still).sleeping, asleep);
            EXPECT_EQ(s.activation(still).time_since_can_sleep, asleep ? 2.0f : 0.5f * update);
            EXPECT_FALSE(s.activation(mover).sleeping);
            EXPECT_EQ(s.islands.active_dynamic_set.size(), asleep ? 1u : 2u);
            // The still body must sit in the active set at its recorded id exactly while it is
            // awake.
            EXPECT_EQ(active_list_holds(s.islands.active_dynamic_set, still, s.rb(still).ids.active_set_id), !asleep);
        }
        if (!c.joint_enabled) continue;

        // Slow enough to count as still from now on.
        s.rb(mover).velocity.linear = Vector3(0.1f, 0, 0);
        // The mover's timer starts at update 7 and reaches 2 s at update 10 (4 × 0.5), when both
        // bodies fall asleep together.
        for (int update = 7; update <= 10; ++update) {
            SCOPED_TRACE(update);
            s.update(0.5f);
            EXPECT_EQ(s.activation(mover).sleeping, update == 10);
            EXPECT_EQ(s.activation(still).sleeping, update == 10);
        }
        for (RigidBodyHandle h : {still, mover}) {
            EXPECT_EQ(s.activation(h).time_since_can_sleep, 2.0f);
            // Falling asleep zeroes the velocity of both bodies.
            EXPECT_EQ(s.rb(h).velocity, RigidBodyVelocity::zero());
        }
        EXPECT_TRUE(s.islands.active_dynamic_set.empty());
        // With nobody awake there is still one island, empty, with 0 extra iterations.
        EXPECT_EQ(s.islands.active_islands, (Sizes{0, 0}));
        EXPECT_EQ(s.islands.active_islands_additional_solver_iterations, Sizes{0});
    }
}

struct ExtraCase {
    // Per-body extra iterations, expected island boundaries as offsets into the active set, and
    // each island's extra iteration count.
    std::size_t extra[3];
    Sizes boundaries;
    Sizes counts;
};

// Unconnected moving bodies share islands until one asks for other extra
// substeps.
TEST(UpdateActiveSet, ExtraSubstepsSplitIslandsBetweenConnectedGroups) {
    // In {0, 2, 0} the middle body splits the others, since islands follow active-set order: three
    // islands, {0, 1, 2, 3}. In {3, 3, 1} the first two share an island with 3 extra, and the last
    // is alone with 1.
    const ExtraCase cases[] = {
        {{0, 2, 0}, {0, 1, 2, 3}, {0, 2, 0}},
        {{0, 0, 0}, {0, 3}, {0}},
        {{3, 3, 1}, {0, 2, 3}, {3, 1}},
    };
    for (const ExtraCase& c : cases) {
        Islands s;
        Handles bodies;
        for (std::size_t extra : c.extra) bodies.push_back(s.awake_body(Vector3(1, 0, 0), extra));
        s.update(1.0f / 240);
        EXPECT_EQ(s.islands.active_islands, c.boundaries);
        EXPECT_EQ(s.islands.active_islands_additional_solver_iterations, c.counts);
        EXPECT_EQ(s.islands.active_dynamic_set, bodies);
        EXPECT_EQ(s.islands.num_islands(), c.counts.size());
    }
}

// Two jointed chains of five: one island until the minimum size lets the
// second chain start its own.
TEST(UpdateActiveSet, ConnectedGroupsMergeUntilTheMinimumIslandSize) {
    for (const std::size_t min_size : {kMinIslandSize, std::size_t{1}, std::size_t{5}, std::size_t{6}}) {
        SCOPED_TRACE(min_size);
        Islands s;
        Handles chain;
        for (int k = 0; k < 10; ++k) chain.push_back(s.awake_body(Vector3(1, 0, 0)));
        for (int k = 0; k < 10; ++k) {
            // k % 5 != 4 skips k = 4 and 9, forming chains 0–4 and 5–9; it also keeps chain[k + 1]
            // in range.
            if (k % 5 != 4) s.joints.insert(chain[k], chain[k + 1], GenericJoint::spherical(), false);
        }
        s.update(1.0f / 240, min_size);
        // With a minimum of 5 or less, the first chain already fills an island, so the second
        // starts its own: {0, 5, 10}. With 6 or more they merge: {0, 10}.
        const Sizes expected = min_size <= 5 ? Sizes{0, 5, 10} : Sizes{0, 10};
        EXPECT_EQ(s.islands.active_islands, expected);
        for (std::size_t k = 0; k < 10; ++k) {
            const RigidBodyIds& ids = s.rb(s.islands.active_dynamic_set[k]).ids;
            // Each body records its place in the active set, its island, its offset within that
            // island and the current timestamp.
            EXPECT_EQ(ids.active_set_id, k);
            EXPECT_EQ(ids.active_island_id, min_size <= 5 && k >= 5 ? 1u : 0u);
            EXPECT_EQ(ids.active_set_offset, min_size <= 5 && k >= 5 ? k - 5 : k);
            EXPECT_EQ(ids.active_set_timestamp, s.islands.timestamp);
        }
    }
}

// A dynamic cube on top of another one, both touching.
struct TouchingBoxes : Islands {
    TouchingBoxes() {
        lower = cube(T::Dynamic, Vector3::Zero());
        // The upper cube sits 0.99 above the lower one, and pair plus detect give the two a
        // contact before any update.
        upper = cube(T::Dynamic, Vector3(0, 0.99f, 0));
        pair(lower, upper);
        detect();
    }
    ColliderHandle lower, upper;
};

TEST(UpdateActiveSet, AnAwakeBodyWakesWhatItTouchesWithoutRestartingItsTimer) {
    TouchingBoxes s;
    const RigidBodyHandle sleeper = s.parent_of(s.lower);
    // The sleeper's timer starts at 2 s. Being woken through contact leaves it there while moving
    // it onto the active list after the mover.
    s.activation(sleeper) = {.time_since_can_sleep = 2, .sleeping = true};
    s.rb(s.parent_of(s.upper)).velocity.linear = Vector3(1, 0, 0);
    s.islands.wake_up(s.bodies, s.parent_of(s.upper), true);
    s.update(0.5f);
    EXPECT_FALSE(s.activation(sleeper).sleeping);
    EXPECT_EQ(s.activation(sleeper).time_since_can_sleep, 2.0f);
    EXPECT_EQ(s.islands.active_dynamic_set, (Handles{s.parent_of(s.upper), sleeper}));
    EXPECT_EQ(s.islands.active_islands, (Sizes{0, 2}));

    // Apart, the pair has no solver contacts and wakes nobody.
    s.move_body(s.parent_of(s.upper), Pose::from_translation(Vector3(0, 3, 0)));
    s.detect();
    s.activation(sleeper) = {.time_since_can_sleep = 2, .sleeping = true};
    // The active list is reset by hand to just the mover at id 0, so only the missing contact
    // decides whether the sleeper wakes.
    s.islands.active_dynamic_set = {s.parent_of(s.upper)};
    s.rb(s.parent_of(s.upper)).ids.active_set_id = 0;
    s.update(0.5f);
    EXPECT_TRUE(s.activation(sleeper).sleeping);
}

TEST(UpdateActiveSet, AMovingKinematicBodyWakesWhatItTouches) {
    for (const bool moving : {false, true}) {
        SCOPED_TRACE(moving);
        Islands s;
        const ColliderHandle lift = s.cube(T::KinematicVelocityBased, Vector3::Zero());
        const ColliderHandle box = s.cube(T::Dynamic, Vector3(0, 0.99f, 0));
        s.pair(lift, box);
        s.detect();
        // The lift is placed on the kinematic list by hand. A NaN angular velocity counts as
        // moving, as the NaN test below shows for linear velocity.
        s.islands.active_kinematic_set = {s.parent_of(lift)};
        if (moving) s.rb(s.parent_of(lift)).velocity.angular = Vector3(0, std::numeric_limits<Real>::quiet_NaN(), 0);
        s.activation(s.parent_of(box)).sleeping = true;
        s.update(0.5f);
        EXPECT_EQ(s.activation(s.parent_of(box)).sleeping, !moving);
        EXPECT_EQ(s.islands.active_dynamic_set, moving ? Handles{s.parent_of(box)} : Handles{});
        // Kinematic bodies are never placed in islands.
        EXPECT_EQ(s.rb(s.parent_of(lift)).ids.active_set_timestamp, 0u);
    }
}

TEST(UpdateActiveSet, ANaNVelocityCountsAsMovingAndAFixedBodyLeavesTheActiveList) {
    Islands s;
    const RigidBodyHandle nan_body = s.awake_body(Vector3(std::numeric_limits<Real>::quiet_NaN(), 0, 0));
    const RigidBodyHandle made_fixed = s.awake_body(Vector3(1, 0, 0));
    s.rb(made_fixed).body_type = T::Fixed;
    // Over six updates of 0.5 s, the NaN body's timer never leaves 0, and the body switched to
    // Fixed after waking is dropped from the active list.
    for (int update = 0; update < 6; ++update) s.update(0.5f);
    EXPECT_FALSE(s.activation(nan_body).sleeping);
    EXPECT_EQ(s.activation(nan_body).time_since_can_sleep, 0.0f);
    EXPECT_EQ(s.islands.active_dynamic_set, Handles{nan_body});
}

TEST(UpdateActiveSet, WithoutAwakeBodiesThereIsOneEmptyIsland) {
    Islands s;
    s.update(0.5f);
    EXPECT_EQ(s.islands.active_islands, (Sizes{0, 0}));
    EXPECT_EQ(s.islands.active_islands_additional_solver_iterations, Sizes{0});
    EXPECT_EQ(s.islands.num_islands(), 1u);
    // Each update advances the timestamp by one, so a single update leaves it at 1.
    EXPECT_EQ(s.islands.timestamp, 1u);
}

TEST(UpdateActiveSet, TheTimestampWraps) {
    Islands s;
    const RigidBodyHandle h = s.awake_body(Vector3(1, 0, 0));
    // Trace: max − 1 goes to max, then wraps to 0, then to 1. The body's active-set timestamp
    // follows the current value each time.
    s.islands.timestamp = std::numeric_limits<std::uint32_t>::max() - 1;
    s.update(0.5f);
    EXPECT_EQ(s.islands.timestamp, std::numeric_limits<std::uint32_t>::max());
    EXPECT_EQ(s.rb(h).ids.active_set_timestamp, s.islands.timestamp);
    s.update(0.5f);
    EXPECT_EQ(s.islands.timestamp, 0u);
    s.update(0.5f);
    EXPECT_EQ(s.islands.timestamp, 1u);
    EXPECT_EQ(s.islands.active_dynamic_set, Handles{h});
}

TEST(UpdateActiveSet, StopsOnAZeroMinimumIslandSizeAndOnAMissingBody) {
    Islands s;
    // Zero is refused as a minimum island size. A handle {3, 0} naming no body, on either the
    // dynamic or the kinematic list, stops with the arena's lookup message.
    EXPECT_STOPS_WITH(s.update(0.5f, 0), "The minimum island size must be at least 1.");
    s.islands.active_dynamic_set = {RigidBodyHandle{3, 0}};
    EXPECT_STOPS_WITH(s.update(0.5f), "No element at index");
    s.islands.active_dynamic_set.clear();
    s.islands.active_kinematic_set = {RigidBodyHandle{3, 0}};
    EXPECT_STOPS_WITH(s.update(0.5f), "No element at index");
}

}  // namespace
}  // namespace corvane::dynamics

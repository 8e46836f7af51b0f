/*
 * Tests a rigid body set's change tracking. Insertion marks a body with every change and lists it
 * as modified. A mutable lookup lists a body once per step. Insertion resets the body's collider
 * list and island ids. The velocity and body-type setters store, skip, wake or keep sleeping
 * depending on body type, sleep state and the wake flag. The fixture's SetUp clears everything
 * that insertion marked, so each test starts from a state where no body is marked or listed as
 * modified.
 */
#include "dynamics/body/rigid_body_builder.hpp"
#include "dynamics/body/rigid_body_set.hpp"

#include "geometry/expect_stop.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace corvane::dynamics {
namespace {

using Handles = std::vector<RigidBodyHandle>;

// Two bodies inserted, then the step's clean-up: change words cleared and the
// modified list drained.
class SteppedSet : public ::testing::Test {
protected:
    void SetUp() override {
        a = set.insert(RigidBodyBuilder::dynamic().build());
        b = set.insert(RigidBodyBuilder::fixed().build());
        // Insertion order is the order of the modified list.
        EXPECT_EQ(set.modified_bodies(), (Handles{a, b}));
        EXPECT_EQ(set[a].changes, kBodyAllChanges);
        EXPECT_EQ(set.take_modified(), (Handles{a, b}));
        // Clearing through the internal iterator leaves the modified list empty. A cleared word is
        // what lets get_mut list a body again below.
        for (auto [handle, body] : set.iter_mut_internal()) body.changes = 0;
    }
    RigidBodySet set;
    RigidBodyHandle a, b;
};

TEST_F(SteppedSet, GetMutListsABodyOncePerStepAndKeepsOnlyTheModifiedBit) {
    set.index_mut_internal(b).changes = kBodyType;  // a change left without the modified bit
    // The modified bit is missing, so get_mut lists b and rewrites its word to that bit alone,
    // dropping kBodyType.
    set.get_mut(b);
    EXPECT_EQ(set[b].changes, kBodyModified);

    set.get_mut(a)->changes |= kBodyPosition;
    // The second get_mut finds the modified bit already set and does not list a again, so a
    // appears once.
    set.get_mut(a)->changes |= kBodySleep;
    EXPECT_EQ(set[a].changes, kBodyModified | kBodyPosition | kBodySleep);
    // b comes first because it was reached through get_mut before a.
    EXPECT_EQ(set.modified_bodies(), (Handles{b, a}));

    // Missing bodies are none, and nothing is listed for them.
    EXPECT_EQ(set.get_mut({7, 0}), nullptr);
    // The index exists but the generation 1 does not match, so the handle is stale.
    EXPECT_EQ(set.get_mut({a.index, 1}), nullptr);
    EXPECT_EQ(set.get({7, 0}), nullptr);
    // Indexing with a missing handle stops with a message rather than returning null.
    EXPECT_STOPS_WITH(set[(RigidBodyHandle{7, 0})], "No element at index");
    EXPECT_EQ(set.modified_bodies(), (Handles{b, a}));
}

TEST_F(SteppedSet, InsertResetsCollidersAndIslandIds) {
    RigidBody body = RigidBodyBuilder::dynamic().build();
    body.colliders.handles.push_back({3, 0});
    body.ids.active_set_id = 5;
    body.changes = 0;
    const RigidBodyHandle c = set.insert(body);
    // Index 2 follows the two bodies of SetUp, with generation 0 for a slot never used.
    EXPECT_EQ(c, (RigidBodyHandle{2, 0}));
    EXPECT_TRUE(set[c].colliders.handles.empty());
    EXPECT_EQ(set[c].ids.active_set_id, 0u);
    // The change word is reset to all changes even though it was cleared before insertion.
    EXPECT_EQ(set[c].changes, kBodyAllChanges);
    EXPECT_EQ(set.modified_bodies(), (Handles{c}));
    EXPECT_EQ(set.len(), 3u);
}

struct VelocityCase {
    const char* name;
    RigidBodyType type;
    bool sleeping, wake_up;
    Vector3 velocity;
    // Expected afterwards.
    Vector3 stored;
    RigidBodyChanges changes;
    bool still_sleeping;
    Real time_since;
};

TEST(RigidBodySetters, SetLinearVelocity) {
    const Vector3 v(1, 2, 3);
    const Vector3 old(0, 0, 1);
    // Only dynamic bodies with wake_up set both wake and reset the time to 0; kBodySleep is added
    // only when the body was asleep. An unchanged velocity is a no-op. A velocity-based kinematic
    // body stores the value but stays asleep. Position-based kinematic and fixed bodies keep the
    // old value.
    const VelocityCase cases[] = {
        {"sleeping dynamic, wake", RigidBodyType::Dynamic, true, true, v, v, kBodySleep, false, 0},
        {"awake dynamic, wake", RigidBodyType::Dynamic, false, true, v, v, 0, false, 0},
        {"sleeping dynamic, no wake", RigidBodyType::Dynamic, true, false, v, v, 0, true, 1.5f},
        {"same velocity", RigidBodyType::Dynamic, true, true, old, old, 0, true, 1.5f},
        {"velocity kinematic", RigidBodyType::KinematicVelocityBased, true, true, v, v, 0, true, 1.5f},
        {"position kinematic", RigidBodyType::KinematicPositionBased, false, true, v, old, 0, false, 1.5f},
        {"fixed", RigidBodyType::Fixed, false, true, v, old, 0, false, 1.5f},
    };
    for (const VelocityCase& c : cases) {
        SCOPED_TRACE(c.name);
        RigidBody body = RigidBodyBuilder::of_type(c.type).build();
        body.changes = 0;
        body.velocity.linear = old;
        body.activation.sleeping = c.sleeping;
        body.activation.time_since_can_sleep = 1.5f;
        body.set_linear_velocity(c.velocity, c.wake_up);
        EXPECT_EQ(body.velocity.linear, c.stored);
        EXPECT_EQ(body.changes, c.changes);
        EXPECT_EQ(body.activation.sleeping, c.still_sleeping);
        EXPECT_EQ(body.activation.time_since_can_sleep, c.time_since);
    }
}

TEST(RigidBodySetters, NaNVelocityNeverEqualsSoItIsAlwaysStored) {
    RigidBody body = RigidBodyBuilder::dynamic().build();
    const Real nan = std::numeric_limits<Real>::quiet_NaN();
    // A NaN never compares equal to the stored value, so each call counts as a change. The second
    // call therefore wakes the body even though the value repeats.
    body.set_linear_velocity({nan, 0, 0}, false);
    EXPECT_TRUE(std::isnan(body.velocity.linear.x()));
    body.activation.sleeping = true;
    body.changes = 0;
    body.set_linear_velocity({nan, 0, 0}, true);
    EXPECT_FALSE(body.activation.sleeping);
    EXPECT_EQ(body.changes, kBodySleep);
}

TEST(RigidBodySetters, SetBodyType) {
    struct Case {
        const char* name;
        RigidBodyType from, to;
        bool sleeping, wake_up;
        RigidBodyChanges changes;
        bool stopped, still_sleeping;
    };
    // Only the move from dynamic to fixed zeroes the velocity. The same type changes nothing, not
    // even the sleep flag. Waking on a type change happens only for a sleeping body becoming
    // dynamic with wake_up set; kinematic stays asleep.
    const Case cases[] = {
        {"dynamic to fixed", RigidBodyType::Dynamic, RigidBodyType::Fixed, false, true, kBodyType, true, false},
        {"same type", RigidBodyType::Dynamic, RigidBodyType::Dynamic, true, true, 0, false, true},
        {"fixed to sleeping dynamic, wake", RigidBodyType::Fixed, RigidBodyType::Dynamic, true, true,
         kBodyType | kBodySleep, false, false},
        {"fixed to dynamic, no wake", RigidBodyType::Fixed, RigidBodyType::Dynamic, true, false, kBodyType, false, true},
        {"dynamic to kinematic", RigidBodyType::Dynamic, RigidBodyType::KinematicVelocityBased, true, true, kBodyType,
         false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RigidBody body = RigidBodyBuilder::of_type(c.from).build();
        body.changes = 0;
        body.velocity = {{1, 0, 0}, {0, 1, 0}};
        body.activation.sleeping = c.sleeping;
        body.set_body_type(c.to, c.wake_up);
        EXPECT_EQ(body.body_type, c.to);
        EXPECT_EQ(body.changes, c.changes);
        // The velocity starts nonzero, so equality with zero shows whether the setter stopped the
        // body.
        EXPECT_EQ(body.velocity == RigidBodyVelocity::zero(), c.stopped);
        EXPECT_EQ(body.activation.sleeping, c.still_sleeping);
    }
}

}  // namespace
}  // namespace corvane::dynamics

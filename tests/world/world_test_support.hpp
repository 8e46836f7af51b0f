#pragma once
// What the world's tests share: a fingerprint of everything a builder may
// change, to show that a refused call changed nothing.
#include "world/world.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <optional>
#include <string>

namespace corvane::world::test {

struct WorldCounts {
    std::size_t bodies, colliders, joints, rope_links, gear, modified_bodies, modified_colliders, to_wake;
    std::optional<RigidBodyHandle> climber, rope_anchor, belayer;
    Real belay_device_friction;

    explicit WorldCounts(const World& w)
        : bodies(w.bodies.len()),
          colliders(w.colliders.len()),
          joints(w.impulse_joints.len()),
          rope_links(w.rope_links.size()),
          gear(w.gear.size()),
          modified_bodies(w.bodies.modified_bodies().size()),
          modified_colliders(w.colliders.modified_colliders().size()),
          to_wake(w.impulse_joints.to_wake_up().size()),
          climber(w.climber),
          rope_anchor(w.rope_anchor),
          belayer(w.belayer),
          belay_device_friction(w.belay_device_friction) {}

    friend bool operator==(const WorldCounts&, const WorldCounts&) = default;
};

// A refusal of the given kind and text, with the world as it was.
template <class T>
void expect_refused(const Outcome<T>& outcome, Refusal::Kind kind, const std::string& message) {
    ASSERT_FALSE(outcome.ok()) << "expected the refusal: " << message;
    EXPECT_EQ(outcome.refusal().kind, kind);
    EXPECT_EQ(outcome.refusal().message, message);
}

}  // namespace corvane::world::test

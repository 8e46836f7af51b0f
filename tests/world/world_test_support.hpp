#pragma once
// What the world's tests share: a fingerprint of everything a builder may
// change, to show that a refused call changed nothing, the checks of a
// refusal, the impulse a piece's clips report, set by hand, distances
// between points and links, where the climber is tied in, a body's energy,
// and a mesh of many triangles.
#include "geometry/mass_properties/mass_properties.hpp"
#include "world/world.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

namespace corvane::world::test {

inline double distance(const Point3& a, const Point3& b) {
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
}

// A body's energy of rotation, J.
inline double rotation_energy(const dynamics::RigidBody& b) {
    const Vector3& omega = b.velocity.angular;
    return 0.5 * double(dot(omega, b.mprops.world_angular_inertia() * omega));
}

// A body's kinetic and potential energy under `gravity`, J (0 for a fixed
// body's motion and height alike).
inline double body_energy(const dynamics::RigidBody& b, const Vector3& gravity) {
    const double m = geometry::inv_or_zero(b.mprops.local_mass_properties.inverse_mass);
    const Vector3& v = b.velocity.linear;
    return 0.5 * m * double(dot(v, v)) + rotation_energy(b) - m * double(dot(gravity, b.mprops.world_com));
}

// Where the rope holds the world's climber: his tie-in, the climber's side
// of the joint that hangs him. (0, 0, 0) without a climber.
inline Point3 tie_in(const World& w) {
    if (!w.climber) return {0, 0, 0};
    const dynamics::RigidBody* body = w.bodies.get(*w.climber);
    const std::uint32_t* node = w.impulse_joints.body_node(*w.climber);
    if (!body || !node) return {0, 0, 0};
    for (const auto interaction : w.impulse_joints.joint_graph().interactions_with(*node)) {
        const dynamics::ImpulseJoint& joint = interaction.weight;
        if (joint.body2 != *w.climber) continue;
        const Vector3 at = body->position().transform_point(joint.data.local_frame2.translation);
        return {at.x(), at.y(), at.z()};
    }
    return {0, 0, 0};
}

// The largest distance between neighbouring links of the world's ropes, in
// link lengths: 1 while every joint is closed.
inline double widest_gap(const World& w, double link) {
    const std::vector<Point3> at = w.get_rope_positions();
    double widest = 0;
    for (std::size_t k = 1; k < at.size(); ++k) widest = std::max(widest, distance(at[k], at[k - 1]) / link);
    return widest;
}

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

// Every piece's impulse over the last step as a step of one engine step
// leaves it: what the joints between it and rope links hold now.
inline void take_clip_impulses(World& w) {
    for (GearPiece& piece : w.gear) piece.clip_impulse = w.clip_impulse_on(piece.body).value_or(Vector3::Zero());
}

// Every joint at `piece` reports that it gave the piece `impulse` over the
// last step (stored as the joint's impulse on its body 1).
inline void set_impulse_on(World& w, RigidBodyHandle piece, const Vector3& impulse) {
    const std::uint32_t* node = w.impulse_joints.body_node(piece);
    ASSERT_NE(node, nullptr);
    std::vector<std::uint32_t> edges;
    for (const auto interaction : w.impulse_joints.joint_graph().interactions_with(*node)) edges.push_back(interaction.edge);
    for (const std::uint32_t edge : edges) {
        dynamics::ImpulseJoint& joint = w.impulse_joints.joint_at_edge_mut(edge);
        joint.linear_impulse = joint.body1 == piece ? impulse : Vector3(-impulse);
    }
    take_clip_impulses(w);
}

// A mesh of `sides` triangles fanned around its first vertex, on a circle of
// radius 1 about `centre` in the level plane: near that vertex every
// triangle meets a body lying there.
inline std::vector<Point3> fan(const Point3& centre, int sides) {
    std::vector<Point3> vertices;
    for (int k = 0; k < sides + 2; ++k) {
        const double a = 2 * std::numbers::pi * k / (sides + 2);
        vertices.push_back({centre[0] + std::cos(a), centre[1], centre[2] + std::sin(a)});
    }
    return vertices;
}

// A refusal for memory whose message is `prefix`, a number, `suffix`; the
// number, the limit the world found, within a factor of two of `limit`, as
// what the process can still allocate moves while it runs.
template <class T>
void expect_refused_for_memory(const Outcome<T>& outcome, const std::string& prefix, const std::string& suffix,
                               std::uint64_t limit) {
    ASSERT_FALSE(outcome.ok()) << "expected the refusal: " << prefix;
    EXPECT_EQ(outcome.refusal().kind, Refusal::Kind::OutOfMemory);
    const std::string& message = outcome.refusal().message;
    ASSERT_EQ(message.substr(0, prefix.size()), prefix) << message;
    ASSERT_GT(message.size(), prefix.size() + suffix.size()) << message;
    ASSERT_EQ(message.substr(message.size() - suffix.size()), suffix) << message;
    const std::uint64_t found =
        std::stoull(message.substr(prefix.size(), message.size() - prefix.size() - suffix.size()));
    EXPECT_GE(found, limit / 2) << message;
    EXPECT_LE(found / 2, limit) << message;
}

}  // namespace corvane::world::test

#pragma once
// The engine's results, pinned: a handful of scenes stepped a few hundred
// times, each folding the bits of every body's pose into a digest after every
// step (pose_digest.hpp). A speed-up of the engine must leave every digest as
// it is; a change that is meant to change results changes them in
// `kEngineDigests` at the end of this file, and nowhere else. `engine_digests` (built with the tests)
// prints the current values in the table's own form.
#include "dynamics/pipeline/pose_digest.hpp"
#include "dynamics/pipeline/rope_scene.hpp"
#include "world/world.hpp"

#include <cstdint>
#include <string_view>
#include <vector>

namespace corvane::world::test {

using dynamics::test::PoseDigest;
using dynamics::test::RopeScene;
using dynamics::test::StepScene;

template <class Scene>
std::uint64_t digest_of_steps(Scene& scene, int steps) {
    PoseDigest digest;
    for (int i = 0; i < steps; ++i) {
        scene.step();
        digest.add(scene.bodies);
    }
    return digest.value();
}

inline std::uint64_t digest_of_world_steps(World& w, int steps) {
    PoseDigest digest;
    for (int i = 0; i < steps; ++i) {
        if (!w.step(1.0 / 240.0).ok()) return 0;
        digest.add(w.bodies);
    }
    return digest.value();
}

// The world of examples/fall.py: a 10-link rope of 0.5 m links hanging from
// (0, 12, 0), clipped to two bolts and a cam of placement quality 0, with an
// 80 kg climber.
inline std::uint64_t fall_example_digest() {
    World w(9.81);
    const auto at = [](int k) { return Point3{0, 12 - 0.5 * k, 0}; };
    const std::vector<RigidBodyHandle> rope = w.add_rope(at(0), at(9), 5, 0.065, 0.5, 50, 5).value();
    for (const int k : {2, 4}) w.clip_rope_to_gear(std::uint64_t(k), w.add_bolt(at(k), 25).value()).value();
    w.clip_rope_to_gear(7, w.add_cam(at(7), 12, 0, {0, -1, 0}).value()).value();
    w.add_climber(rope.back(), 80).value();
    return digest_of_world_steps(w, 480);
}

// The world benchmark's reference scene: 200 links of 0.25 m hanging from
// (0, 50, 0), a bolt beside every 40th link, the climber at the end.
inline std::uint64_t world_rope_digest() {
    World w(9.81);
    const std::uint64_t links = 200;
    const double length = double(links) * 0.25;
    const std::vector<RigidBodyHandle> rope = w.add_rope({0, length, 0}, {0, 0.25, 0}, length, 0.065, 0.25, 200, 20).value();
    for (std::uint64_t k = 1; k <= 5; ++k) {
        const std::uint64_t link = k * (links - 1) / 5;
        const Vector3 at = w.translation_of(rope[link]);
        w.clip_rope_to_gear(link, w.add_bolt({0.02, double(at.y()), 0}, 25).value()).value();
    }
    w.add_climber(rope.back(), 80).value();
    return digest_of_world_steps(w, 240);
}

// Resting boxes on a fixed 40 m slab whose top is y = 0: `count` 1 m boxes
// 3 m apart, released touching it.
inline std::uint64_t boxes_on_slab_digest(int count) {
    StepScene scene;
    scene.add_fixed(dynamics::ColliderBuilder::cuboid(20, 0.5f, 20), Pose::from_translation(Vector3(0, -0.5f, 0)));
    for (int i = 0; i < count; ++i) {
        scene.add_dynamic(dynamics::ColliderBuilder::cuboid(0.5f, 0.5f, 0.5f),
                          Pose::from_translation(Vector3(3 * Real(i), 0.5f, 0)));
    }
    return digest_of_steps(scene, 480);
}

inline std::uint64_t box_stack_digest() {
    StepScene scene;
    scene.add_fixed(dynamics::ColliderBuilder::cuboid(20, 0.5f, 20), Pose::from_translation(Vector3(0, -0.5f, 0)));
    for (const Real y : {0.5f, 1.5f}) {
        scene.add_dynamic(dynamics::ColliderBuilder::cuboid(0.5f, 0.5f, 0.5f), Pose::from_translation(Vector3(0, y, 0)));
    }
    return digest_of_steps(scene, 480);
}

// Four boxes, slightly turned, dropped 5 cm onto a fixed two-triangle mesh
// far apart: they land, rock and settle as one four-wide contact group.
inline std::uint64_t boxes_on_mesh_digest() {
    StepScene scene;
    std::vector<Vector3> vertices{{-50, 0, -50}, {50, 0, -50}, {50, 0, 50}, {-50, 0, 50}};
    std::vector<std::array<std::uint32_t, 3>> triangles{{0, 2, 1}, {0, 3, 2}};
    scene.add_fixed(dynamics::ColliderBuilder::trimesh(vertices, triangles), Pose());
    const Rotation turn(Eigen::AngleAxis<Real>(0.05f, Vector3(1, 0, 0.5f).normalized()));
    for (const Real x : {-40.0f, -25.0f, -10.0f, 5.0f}) {
        scene.add_dynamic(dynamics::ColliderBuilder::cuboid(0.3f, 0.15f, 0.2f), Pose{turn, Vector3(x, 0.25f, 20)});
    }
    return digest_of_steps(scene, 480);
}

inline std::uint64_t swinging_rope_digest() {
    RopeScene rope;
    rope.build_swinging_rope(40);
    return digest_of_steps(rope, 480);
}

inline std::uint64_t hanging_rope_digest() {
    RopeScene rope;
    rope.build_rope(40);
    return digest_of_steps(rope, 480);
}

struct EngineDigest {
    std::string_view scene;
    std::uint64_t (*run)();
    std::uint64_t pinned;
};

// The pinned digests: the only place they are written.
inline constexpr EngineDigest kEngineDigests[] = {
    {"swinging rope, 40 bare links", swinging_rope_digest, 0xd9e7895649b6ce2aull},
    {"hanging rope, 40 links with motors and bolts", hanging_rope_digest, 0x3323b728b8ea4dbdull},
    {"fall example world", fall_example_digest, 0xa9bb1ad223bad67aull},
    {"world rope of 200 links, 5 bolts", world_rope_digest, 0x24480b3d48571ef8ull},
    {"box resting on a slab", [] { return boxes_on_slab_digest(1); }, 0x68c242cdf7fcb7cbull},
    {"four boxes resting on a slab", [] { return boxes_on_slab_digest(4); }, 0x41394107647fdcdcull},
    {"stack of two boxes", box_stack_digest, 0x08b24b0430145ca4ull},
    {"four turned boxes dropped on a mesh", boxes_on_mesh_digest, 0x4827277ffecdab7bull},
};

}  // namespace corvane::world::test

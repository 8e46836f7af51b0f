#pragma once
// The engine's results, pinned: a handful of scenes stepped a few hundred
// times, each folding the bits of every body's pose into a digest after every
// step (pose_digest.hpp). A speed-up of the engine must leave every digest as
// it is; a change that is meant to change results changes them in
// `kEngineDigests` at the end of this file, and nowhere else. `engine_digests` (built with the tests)
// prints the current values in the table's own form.
#include "dynamics/pipeline/pose_digest.hpp"
#include "dynamics/pipeline/rope_scene.hpp"
#include "engine_digest_scenes.hpp"
#include "fall_example.hpp"
#include "world/world.hpp"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <numbers>
#include <string>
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

template <class Scene, class... Args>
std::uint64_t scene_digest(int steps, Args... args) {
    Scene scene(args...);
    return digest_of_steps(scene, steps);
}

inline std::uint64_t digest_of_world_steps(World& w, int steps) {
    PoseDigest digest;
    for (int i = 0; i < steps; ++i) {
        if (!w.step(1.0 / 240.0).ok()) return 0;
        digest.add(w.bodies);
    }
    return digest.value();
}

// The world of examples/fall.py (fall_example.hpp).
inline std::uint64_t fall_example_digest() {
    World w(9.81);
    furnish_fall_example(w);
    return digest_of_world_steps(w, 360);
}

// The world's scene for its rope: an 80 kg climber hanging from 40 links of
// 0.1 m (0.065 kg/m) hanging straight down, released at rest.
inline std::uint64_t world_hanging_rope_digest() {
    World w(9.81);
    const std::vector<RigidBodyHandle> rope = w.add_rope({0, 4, 0}, {0, 0.1, 0}, 4, 0.065, 0.1, 50, 5).value();
    w.add_climber(rope.back(), 80).value();
    return digest_of_world_steps(w, 240);
}

// The world benchmark's reference scene: 200 links of 0.25 m hanging from
// (0, 50, 0), a bolt 2 cm beside every 40th link, the climber at the end.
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

// --- Terrain: ledges and rock faces ---

// A ledge's top (y = 10, -3 < x < 0, |z| < 2) and the face under its lip,
// plumb to its foot at y = 0. A rope of 35 links of 0.1 m laid on the top
// from 1.5 m behind the lip and on past it over the air, an 80 kg climber
// on its end: the end falls, and the climber loads the rope over the lip
// and swings in against the face.
inline std::uint64_t rope_over_a_lip_digest() {
    World w(9.81);
    w.add_static_mesh({{-3, 10, -2}, {0, 10, -2}, {0, 10, 2}, {-3, 10, 2}}, 0.5).value();
    w.add_static_mesh({{0, 10, -2}, {0, 0, -2}, {0, 0, 2}, {0, 10, 2}}, 0.5).value();
    const auto rope = w.add_rope({-1.5, 10.0055, 0}, {1.9, 10.0055, 0}, 3.45, 0.065, 0.1, 50, 5).value();
    w.add_climber(rope.back(), 80).value();
    return digest_of_world_steps(w, 240);
}

// A 6 m square ledge top at y = 10 cut into 4 x 4 square meshes, turned 30
// degrees about the vertical, with a rope of 30 links of 0.1 m laid resting
// on it (its link centres 5.5 mm up) and an 80 kg climber on its end, his
// capsule laid sunk into the top across the squares' shared edges: he is
// pushed out as from one face and rests. The world holds the squares joined
// as the few triangles of their union.
inline std::uint64_t climber_on_cut_ledge_digest() {
    World w(9.81);
    const double turn = std::numbers::pi / 6, c = std::cos(turn), s = std::sin(turn);
    const auto turned = [&](double x, double y, double z) { return Point3{c * x + s * z, y, -s * x + c * z}; };
    const auto at = [](int i) { return -3.0 + 1.5 * i; };
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            w.add_static_mesh({turned(at(i), 10, at(j)), turned(at(i + 1), 10, at(j)), turned(at(i + 1), 10, at(j + 1)),
                               turned(at(i), 10, at(j + 1))},
                              0.5)
                .value();
        }
    }
    const auto rope = w.add_rope(turned(-1.5, 10.0055, 0), turned(1.4, 10.0055, 0), 2.95, 0.065, 0.1, 50, 5).value();
    w.add_climber(rope.back(), 80).value();
    return digest_of_world_steps(w, 120);
}

// A level disc of radius 3 m at y = 10, one mesh fanned round its centre
// into 360 slivers, its rim rounded by noses. A rope of 40 links of 0.1 m
// laid level 0.2 m above it from 1 m inside the centre out past the rim, an
// 80 kg climber on its end: the rope lands on the slivers and hangs over
// the rim's noses.
inline std::uint64_t rope_onto_fanned_disc_digest() {
    World w(9.81);
    std::vector<Point3> disc{{0, 10, 0}};
    for (int j = 0; j <= 360; ++j) {
        const double turn = 2 * std::numbers::pi * j / 360;
        disc.push_back({3 * std::cos(turn), 10, 3 * std::sin(turn)});
    }
    w.add_static_mesh(disc, 0.5).value();
    const auto rope = w.add_rope({-1, 10.2, 0.3}, {2.9, 10.2, 0.3}, 3.95, 0.065, 0.1, 50, 5).value();
    w.add_climber(rope.back(), 80).value();
    return digest_of_world_steps(w, 240);
}

// The digests hold for the C library's single-precision sine, cosine, arc
// sine, arc cosine, arc tangent and logarithm as they answered where the
// digests were pinned (glibc 2.36 on x86-64 with FMA). Another library, or
// another of glibc's variants (it picks them by processor features), may
// answer an argument one unit in the last place apart, and every pose that
// goes through it then differs in its last bits. Each probe below is an
// argument where the pinning library answers so: where the variants without
// FMA differ from it, or where it is not correctly rounded (a correctly
// rounded library answers otherwise). A library that answers any of them
// otherwise cannot reproduce the digests.
struct LibmProbe {
    std::string_view call;
    float (*answer)(float);
    float argument;
    std::uint32_t pinned;
};

inline const LibmProbe kLibmProbes[] = {
    {"cosf", [](float x) { return std::cos(x); }, 0x1.1475b6p+4f, 0xb7b4f770u},
    // The engine takes sine and cosine of one angle together (sincosf).
    {"cosf beside sinf", [](float x) { return std::cos(x) + 0 * std::sin(x); }, 0x1.78edb2p+4f, 0xbb803f6bu},
    {"sinf beside cosf", [](float x) { return std::sin(x) + 0 * std::cos(x); }, 0x1.250cp-11f, 0x3a128600u},
    {"sinf", [](float x) { return std::sin(x); }, 0x1.250cp-11f, 0x3a128600u},
    {"cosf", [](float x) { return std::cos(x); }, 0x1.0da308p-9f, 0x3f7fffddu},
    {"asinf", [](float x) { return std::asin(x); }, 0x1.250bdep-11f, 0x3a1285f0u},
    {"acosf", [](float x) { return std::acos(x); }, 0x1.001222p-11f, 0x3fc8ffdau},
    {"atan2f", [](float x) { return std::atan2(x, 0.75f); }, 0x1.000004p-11f, 0x3a2aaaabu},
    {"logf", [](float x) { return std::log(x); }, 0x1.009c2p-1f, 0xbf30d627u},
};

// The first probe that this platform's library answers otherwise, described;
// empty when it answers every probe as pinned.
inline std::string libm_difference() {
    for (const LibmProbe& probe : kLibmProbes) {
        // Read at run time: the compiler would otherwise answer for the library.
        volatile float argument = probe.argument;
        const std::uint32_t now = std::bit_cast<std::uint32_t>(probe.answer(argument));
        if (now != probe.pinned) {
            char text[160];
            std::snprintf(text, sizeof text, "%.*s(%a) is 0x%08x here, 0x%08x where the digests were pinned",
                          int(probe.call.size()), probe.call.data(), double(probe.argument), now, probe.pinned);
            return text;
        }
    }
    return {};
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
    {"fall example world", fall_example_digest, 0x63ded778ff7c3005ull},
    {"world hanging rope of 40 links, climber", world_hanging_rope_digest, 0x5cac8a89e54e03bfull},
    {"world rope of 200 links, 5 bolts", world_rope_digest, 0x95f5fd9175b352e2ull},
    {"box resting on a slab", [] { return boxes_on_slab_digest(1); }, 0x017e74496c4a9fa5ull},
    {"four boxes resting on a slab", [] { return boxes_on_slab_digest(4); }, 0x792aa1ceddf4612full},
    {"stack of two boxes", box_stack_digest, 0x07e4ceece32063a2ull},
    {"four turned boxes dropped on a mesh", boxes_on_mesh_digest, 0x5d12e74c1fed01fcull},
    {"multibody: motored hinge, ball joint, limited sprung slider, striking boxes",
     [] { return scene_digest<MultibodyScene>(480); }, 0x3a5a65c5ce69ff43ull},
    {"fast bodies at thin walls with CCD", [] { return scene_digest<CcdScene>(240, 1); }, 0xc91a25a3b7096ad1ull},
    {"fast bodies at thin walls with CCD in up to 4 substeps",
     [] { return scene_digest<CcdScene>(240, 4); }, 0x2892bce258e8c1e5ull},
    {"joint limits and motors: hinges, slider, ball joint",
     [] { return scene_digest<JointLimitsScene>(480); }, 0xa2864713758e4864ull},
    {"hinged planks on boxes: contacts and joints in one island",
     [] { return scene_digest<ContactsAndJointsScene>(480); }, 0x8752d5ca96e53130ull},
    {"world rope loaded over a ledge's lip, the face under it", rope_over_a_lip_digest, 0xfcecbf5bae67b14aull},
    {"world climber laid on a turned ledge cut into 4 x 4 squares", climber_on_cut_ledge_digest, 0x931d1d758f599d5dull},
    {"world rope landing on a disc fanned into 360 slivers", rope_onto_fanned_disc_digest, 0x744dce0362b2db78ull},
};

}  // namespace corvane::world::test

// Bodies the world joins never touch: over whole falls, no pair of colliders
// whose bodies a joint joins (neighbouring rope links, a clipped link and
// its piece, the climber and the link he hangs from) ever has a contact
// manifold, though their boxes overlap and the narrow phase holds their pair.
#include "fall_example.hpp"
#include "world/world.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <set>
#include <utility>
#include <vector>

namespace corvane::world {
namespace {

constexpr double kDt = 1.0 / 240;

enum Joined : std::size_t { kNeighbourLinks, kLinkAndPiece, kClimberAndLink, kOther, kJoinedKinds };
constexpr const char* kJoinedNames[kJoinedKinds] = {"neighbouring links", "a clipped link and its piece",
                                                    "the climber and his link", "other joined bodies"};

std::uint64_t key(RigidBodyHandle h) { return std::uint64_t{h.index} << 32 | h.generation; }

using BodyPair = std::pair<std::uint64_t, std::uint64_t>;

BodyPair unordered(RigidBodyHandle a, RigidBodyHandle b) { return std::minmax(key(a), key(b)); }

// The bodies every joint of `w` joins.
std::set<BodyPair> joined_pairs(const World& w) {
    std::set<BodyPair> joined;
    for (const auto& edge : w.impulse_joints.joint_graph().graph.edges()) {
        joined.insert(unordered(edge.weight.body1, edge.weight.body2));
    }
    return joined;
}

Joined kind_of(const World& w, RigidBodyHandle a, RigidBodyHandle b) {
    const auto is_link = [&](RigidBodyHandle h) { return std::ranges::find(w.rope_links, h) != w.rope_links.end(); };
    const auto is_piece = [&](RigidBodyHandle h) {
        return std::ranges::any_of(w.gear, [&](const GearPiece& piece) { return piece.body == h; });
    };
    const auto is_climber = [&](RigidBodyHandle h) { return w.climber == h; };
    if (is_link(a) && is_link(b)) return kNeighbourLinks;
    if ((is_link(a) && is_piece(b)) || (is_piece(a) && is_link(b))) return kLinkAndPiece;
    if ((is_link(a) && is_climber(b)) || (is_climber(a) && is_link(b))) return kClimberAndLink;
    return kOther;
}

struct FallScene {
    const char* name;
    std::function<void(World&)> furnish;
    int steps;
};

// The climber hangs 0.9 m below his link's centre and reaches 0.55 m above
// his own: only links longer than 0.7 m overlap him. A rope of four 1 m
// links folded between an anchor and a point 1 m below it, clipped at the
// second link to a cam, the climber under the last: the fold opens as he
// falls, and the rope catches him.
void furnish_long_links(World& w) {
    const std::vector<RigidBodyHandle> rope = w.add_rope({0, 4, 0}, {0, 3, 0}, 4, 0.065, 1, 50, 5).value();
    const Vector3 second = w.translation_of(rope[1]);
    w.clip_rope_to_gear(1, w.add_cam({second.x() + 0.02, second.y(), second.z()}, 12, 1, {0, -1, 0}).value())
        .value();
    w.add_climber(rope.back(), 80).value();
}

TEST(JoinedBodies, NeverTouchOverAWholeFall) {
    const FallScene scenes[] = {
        {"the fall example", test::furnish_fall_example, 360},
        {"a fall on 1 m links", furnish_long_links, 480},
    };
    // Per kind, the times a joined pair was held by the narrow phase after a
    // step, and among them those it had a manifold or a contact.
    std::array<int, kJoinedKinds> held{}, touched{};
    for (const FallScene& scene : scenes) {
        SCOPED_TRACE(scene.name);
        World w(9.81);
        scene.furnish(w);
        const std::set<BodyPair> joined = joined_pairs(w);
        for (int i = 0; i < scene.steps; ++i) {
            ASSERT_TRUE(w.step(kDt).ok());
            for (const auto& edge : w.narrow_phase.contact_graph().graph.edges()) {
                const dynamics::ContactPair& pair = edge.weight;
                const auto body1 = w.colliders[pair.collider1].parent_handle();
                const auto body2 = w.colliders[pair.collider2].parent_handle();
                if (!body1 || !body2 || !joined.contains(unordered(*body1, *body2))) continue;
                const Joined kind = kind_of(w, *body1, *body2);
                ++held[kind];
                if (!pair.manifolds.empty() || pair.has_active_contact) ++touched[kind];
            }
        }
    }
    for (std::size_t kind = 0; kind < kJoinedKinds; ++kind) {
        EXPECT_EQ(touched[kind], 0) << kJoinedNames[kind] << " touched";
        if (kind != kOther) {
            EXPECT_GT(held[kind], 0) << kJoinedNames[kind] << " never overlapped: the scenes show nothing of them";
        }
    }
}

}  // namespace
}  // namespace corvane::world

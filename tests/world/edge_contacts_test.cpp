#include "world/world.hpp"
#include "world_test_support.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace corvane::world {
namespace {

using test::expect_refused;

// A link's own damping before any edge reaches it, 1/s.
constexpr Real kLinkDamping = 0.05f;

Real damping(const World& w, std::size_t link) { return w.bodies[w.rope_links[link]].linear_damping; }

// Two links on the x axis at 0.15 m and exactly 0.3 m from the origin (0.3f
// is twice 0.15f, so both distances are exact in single precision), one link
// length apart.
World two_link_world() {
    World w(9.81);
    w.add_rope({0.15, 0, 0}, {0.3, 0, 0}, 0.3, 0.065, 0.15, 50, 5).value();
    return w;
}

TEST(EdgeContacts, DampLinksWithinReachLinearlyInTheDistance) {
    World w = two_link_world();
    ASSERT_TRUE(w.set_rope_edge_contacts({{0, 0, 0, 1.0}}).ok());
    // (0.15 / -0.3 + 1) x 1.0 x 3.0 on top of the link's own damping.
    EXPECT_EQ(damping(w, 0), kLinkDamping + 1.5f);
    // At exactly the reach: nothing.
    EXPECT_EQ(damping(w, 1), kLinkDamping);
    ASSERT_EQ(w.edge_contacts.size(), 1u);
    EXPECT_EQ(w.edge_contacts[0].friction, 1.0f);
    // Every link is fetched for change, reached or not.
    EXPECT_EQ(w.bodies.modified_bodies().size(), 2u);
}

TEST(EdgeContacts, AddUpOverContactsAndCalls) {
    World w = two_link_world();
    ASSERT_TRUE(w.set_rope_edge_contacts({{0, 0, 0, 1.0}, {0.15, 0, 0, 0.5}}).ok());
    // 1.5 from the first contact, 3 x 0.5 at the second.
    EXPECT_EQ(damping(w, 0), (kLinkDamping + 1.5f) + 1.5f);
    EXPECT_EQ(damping(w, 1), kLinkDamping + ((0.15f / -0.3f) + 1) * 0.5f * 3.0f);
    const Real after_first = damping(w, 0);
    ASSERT_TRUE(w.set_rope_edge_contacts({{0, 0, 0, 1.0}}).ok());
    EXPECT_EQ(damping(w, 0), after_first + 1.5f);
    EXPECT_EQ(w.edge_contacts.size(), 1u);
    // An empty list replaces the contacts and damps nothing.
    ASSERT_TRUE(w.set_rope_edge_contacts({}).ok());
    EXPECT_TRUE(w.edge_contacts.empty());
    EXPECT_EQ(damping(w, 0), after_first + 1.5f);
}

TEST(EdgeContacts, NumbersOutsideTheirRangesAreRefusedBeforeAnythingChanges) {
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    constexpr double kInf = std::numeric_limits<double>::infinity();
    const char* const kPoint = "contacts coordinates must be between -10000 and 10000 m";
    const char* const kFriction = "contacts friction must be between 0 and 100";
    const struct {
        std::vector<std::array<double, 4>> contacts;
        const char* message;
    } cases[] = {
        {{{0, 0, 0, kNaN}}, kFriction},
        {{{0, 0, 0, -0.1}}, kFriction},
        {{{0, 0, 0, 100.001}}, kFriction},
        {{{0, 0, 0, 1.0}, {kInf, 0, 0, 1.0}}, kPoint},
        {{{0, 0, -10000.01, 1.0}}, kPoint},
    };
    for (const auto& c : cases) {
        World w = two_link_world();
        ASSERT_TRUE(w.set_rope_edge_contacts({{5, 5, 5, 0.2}}).ok());
        const auto modified = w.bodies.modified_bodies().size();
        const Outcome<> r = w.set_rope_edge_contacts(c.contacts);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.refusal(), invalid_value(c.message));
        EXPECT_EQ(damping(w, 0), kLinkDamping);
        ASSERT_EQ(w.edge_contacts.size(), 1u);
        EXPECT_EQ(w.edge_contacts[0].x, 5.0f);
        EXPECT_EQ(w.bodies.modified_bodies().size(), modified);
    }
    // The edges of the ranges are accepted.
    World w = two_link_world();
    EXPECT_TRUE(w.set_rope_edge_contacts({{-10000, 10000, 0, 0}, {0, 0, 0, 100}}).ok());
}

}  // namespace
}  // namespace corvane::world

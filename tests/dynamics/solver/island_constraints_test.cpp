// An island's constraint sets as init builds them: which kind each
// interaction lands in and how many records it gets.
#include "dynamics/solver/island_solve_data.hpp"

#include "dynamics/island/island_manager.hpp"
#include "dynamics/solver/solver_scene.hpp"

#include <gtest/gtest.h>

#include <array>
#include <numeric>
#include <string>
#include <vector>

namespace corvane::dynamics {
namespace {

using test::kLetterBodies;
using test::SolverScene;

// One island of the 26 letter bodies.
IslandManager letter_island(SolverScene& scene) {
    IslandManager islands;
    for (char c = 'A'; c < char('A' + kLetterBodies); ++c) islands.active_dynamic_set.push_back(*scene.body(c));
    islands.active_islands = {0, kLetterBodies};
    return islands;
}

// Records per contact kind, in kind order without the generic kinds:
// two-body, two-body four-wide, one-body, one-body four-wide.
using KindCounts = std::array<std::size_t, 4>;

KindCounts record_counts(const ContactConstraintsSet& set) {
    EXPECT_EQ(set.builders.two_body.size(), set.records.two_body.size());
    EXPECT_EQ(set.builders.two_body_simd.size(), set.records.two_body_simd.size());
    EXPECT_EQ(set.builders.one_body.size(), set.records.one_body.size());
    EXPECT_EQ(set.builders.one_body_simd.size(), set.records.one_body_simd.size());
    EXPECT_TRUE(set.records.generic_two_body.empty() && set.records.generic_one_body.empty());
    return {set.records.two_body.size(), set.records.two_body_simd.size(), set.records.one_body.size(),
            set.records.one_body_simd.size()};
}

// Builds the contacts of an island with the given manifolds ("AB:3": 3 solver
// contacts between A and B; '#' is a fixed body, which dominates).
KindCounts contact_records(IslandSolveData& solve, const std::vector<std::string>& specs) {
    SolverScene scene;
    for (const std::string& spec : specs) {
        const std::size_t i = scene.manifold(spec);
        ContactManifoldData& data = scene.manifolds[i]->data;
        data.relative_dominance = std::int16_t((spec[0] == '#' ? 128 : 0) - (spec[1] == '#' ? 128 : 0));
        data.normal = Vector3(0, 1, 0);
    }
    const IslandManager islands = letter_island(scene);
    std::vector<std::size_t> indices(scene.manifolds.size());
    std::iota(indices.begin(), indices.end(), 0);
    MultibodyJointSet multibodies;
    solve.init_constraints(0, islands, scene.bodies, multibodies, scene.manifolds, indices);
    return record_counts(solve.contact_constraints);
}

std::string with_contacts(const char* bodies, std::size_t n) { return std::string(bodies) + ":" + std::to_string(n); }

TEST(IslandConstraints, ContactRecordCountsForOneToNineContactsPerManifold) {
    // One solve data reused for every case, as the step reuses it: storage
    // from a larger case must not leak into a smaller one.
    IslandSolveData solve;
    for (std::size_t n = 1; n <= 9; ++n) {
        SCOPED_TRACE(testing::Message() << n << " contacts per manifold");
        const std::size_t r = (n + 3) / 4;
        EXPECT_EQ(contact_records(solve, {with_contacts("AB", n)}), (KindCounts{r, 0, 0, 0}));
        EXPECT_EQ(contact_records(solve, {with_contacts("#A", n)}), (KindCounts{0, 0, r, 0}));
        EXPECT_EQ(contact_records(solve, {with_contacts("AB", n), with_contacts("CD", n), with_contacts("EF", n),
                                          with_contacts("GH", n)}),
                  (KindCounts{0, r, 0, 0}));
        // Five manifolds on one fixed body: a group of four and one alone.
        EXPECT_EQ(contact_records(solve, {with_contacts("#A", n), with_contacts("#B", n), with_contacts("#C", n),
                                          with_contacts("#D", n), with_contacts("#E", n)}),
                  (KindCounts{0, 0, r, r}));
        // A group takes its count from its first manifold; counts differing
        // by one never share a group.
        EXPECT_EQ(contact_records(solve, {with_contacts("AB", n), with_contacts("CD", n + 1),
                                          with_contacts("EF", n), with_contacts("GH", n + 1)}),
                  (KindCounts{2 * r + 2 * ((n + 4) / 4), 0, 0, 0}));
    }
    // No solver contact: no record.
    EXPECT_EQ(contact_records(solve, {"AB:0", "#C:0"}), (KindCounts{0, 0, 0, 0}));
    // Nothing at all: every array empty.
    EXPECT_EQ(contact_records(solve, {}), (KindCounts{0, 0, 0, 0}));
}

TEST(IslandConstraints, ContactRecordsRememberTheirManifoldAndPoints) {
    IslandSolveData solve;
    // Six contacts: records of four and two, both naming manifold 1.
    contact_records(solve, {"#A:1", "AB:6"});
    const ContactConstraintsSet& set = solve.contact_constraints;
    ASSERT_EQ(set.records.two_body.size(), 2u);
    EXPECT_EQ(set.records.two_body[0].manifold_index, 1u);
    EXPECT_EQ(set.records.two_body[0].contact_count, 4);
    EXPECT_EQ(set.records.two_body[1].manifold_index, 1u);
    EXPECT_EQ(set.records.two_body[1].contact_count, 2);
    ASSERT_EQ(set.records.one_body.size(), 1u);
    EXPECT_EQ(set.records.one_body[0].manifold_index, 0u);
}

}  // namespace
}  // namespace corvane::dynamics

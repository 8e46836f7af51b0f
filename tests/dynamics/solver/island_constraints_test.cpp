// An island's constraint sets as init builds them: which kind each
// interaction lands in and how many records it gets.
#include "dynamics/solver/island_solve_data.hpp"

#include "dynamics/island/island_manager.hpp"
#include "dynamics/solver/joint/joint_rows_build.hpp"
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
    const ImpulseJointSet joints;
    solve.init_constraints(0, islands, scene.bodies, multibodies, scene.manifolds, indices, joints, {});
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

// Rows per joint kind, in the same order as `KindCounts`, for joints between
// the named bodies ("AB", "#A": '#' is a fixed body).
KindCounts joint_rows(IslandSolveData& solve, const std::vector<std::string>& pairs, const GenericJoint& joint) {
    SolverScene scene;
    ImpulseJointSet joints;
    std::vector<std::size_t> indices;
    for (const std::string& pair : pairs) {
        joints.insert(*scene.body(pair[0]), *scene.body(pair[1]), joint, false);
        indices.push_back(indices.size());
    }
    const IslandManager islands = letter_island(scene);
    MultibodyJointSet multibodies;
    solve.init_constraints(0, islands, scene.bodies, multibodies, {}, {}, joints, indices);
    const JointConstraintsSet& set = solve.joint_constraints;
    EXPECT_TRUE(set.records.generic_two_body.empty() && set.records.generic_one_body.empty());
    return {set.records.two_body.size(), set.records.two_body_simd.size(), set.records.one_body.size(),
            set.records.one_body_simd.size()};
}

enum class FreeAxes { Free, Motorised, Limited };

TEST(IslandConstraints, JointRowCountsForEveryAxisMask) {
    IslandSolveData solve;
    for (unsigned mask = 0; mask < 64; ++mask) {
        for (const FreeAxes free : {FreeAxes::Free, FreeAxes::Motorised, FreeAxes::Limited}) {
            SCOPED_TRACE(testing::Message() << "locked " << mask << ", free axes " << int(free));
            GenericJoint joint = GenericJoint::with_axis_locks(JointAxisBits(mask));
            const unsigned free_axes = ~mask & 0x3Fu;
            for (std::size_t axis = 0; axis < 6; ++axis) {
                if (!(free_axes & (1u << axis))) continue;
                if (free == FreeAxes::Motorised) joint.set_motor(axis, 0, 0, 50, 5);
                if (free == FreeAxes::Limited) {
                    joint.limit_axes |= JointAxisBits(1u << axis);
                    joint.limits[axis].min = -0.5f;
                    joint.limits[axis].max = 0.5f;
                }
            }
            const std::size_t two = joint_row_count(joint, JointRowSides::TwoBodies);
            const std::size_t one = joint_row_count(joint, JointRowSides::OneBody);
            EXPECT_EQ(joint_rows(solve, {"AB"}, joint), (KindCounts{two, 0, 0, 0}));
            EXPECT_EQ(joint_rows(solve, {"#A"}, joint), (KindCounts{0, 0, one, 0}));
            // Four joints of distinct bodies: one four-wide group when they
            // only lock, one by one otherwise.
            const bool grouped = free == FreeAxes::Free || free_axes == 0;
            EXPECT_EQ(joint_rows(solve, {"AB", "CD", "EF", "GH"}, joint),
                      (grouped ? KindCounts{0, two, 0, 0} : KindCounts{4 * two, 0, 0, 0}));
            EXPECT_EQ(joint_rows(solve, {"#A", "#B", "#C", "#D"}, joint),
                      (grouped ? KindCounts{0, 0, 0, one} : KindCounts{0, 0, 4 * one, 0}));
        }
    }
}

}  // namespace
}  // namespace corvane::dynamics

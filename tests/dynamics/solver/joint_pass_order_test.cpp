// Joint passes solved side by side: the order keeps every body's sequence of
// joints as the passes one after another visit them, and the solved
// velocities and impulses are bit for bit those of the passes one by one.
#include "dynamics/dynamics_test_support.hpp"
#include "dynamics/solver/joint/joint_island.hpp"
#include "dynamics/solver/joint_pass_order.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace corvane::dynamics {
namespace {

JointUnit unit(std::uint32_t rows, std::initializer_list<std::uint32_t> bodies) {
    JointUnit u;
    u.rows = rows;
    for (const std::uint32_t b : bodies) u.bodies[u.body_count++] = b;
    return u;
}

// Unit i moves bodies i and i + 1.
std::vector<JointUnit> chain(std::uint32_t n) {
    std::vector<JointUnit> units;
    for (std::uint32_t i = 0; i < n; ++i) units.push_back(unit(6, {i, i + 1}));
    return units;
}

struct OrderCase {
    std::string name;
    std::vector<JointUnit> units;
    std::size_t passes;
    // At most this many slots: two joints side by side nearly all the way.
    std::size_t most_slots;
};

std::vector<OrderCase> order_cases() {
    std::vector<JointUnit> rope = chain(20);
    // The rope's anchor joint comes last, as the one-body kind does.
    rope.push_back(unit(6, {0}));
    std::vector<JointUnit> star;
    for (std::uint32_t i = 0; i < 6; ++i) star.push_back(unit(3, {0, i + 1}));
    std::vector<JointUnit> apart;
    for (std::uint32_t i = 0; i < 7; ++i) apart.push_back(unit(3, {2 * i, 2 * i + 1}));
    // Four-wide groups of a chain's even and odd joints, a joint of a body
    // with itself and one-body joints.
    std::vector<JointUnit> mixed = {unit(3, {0, 1, 2, 3, 4, 5, 6, 7}), unit(3, {1, 2, 3, 4, 5, 6, 7, 8}),
                                    unit(6, {8, 8}),                   unit(3, {0, 9}),
                                    unit(6, {9}),                      unit(3, {2, 4, 6, 8})};
    return {
        {"one joint", {unit(3, {0, 1})}, 3, 3},
        {"chain, one pass", chain(12), 1, 12},
        {"chain, three passes", chain(12), 3, 20},
        {"rope anchored last, three passes", rope, 3, 33},
        {"rope anchored last, two passes", rope, 2, 22},
        {"star", star, 2, 12},
        {"joints apart", apart, 2, 7},
        {"four-wide groups, a joint of a body with itself, one-body joints", mixed, 3, 12},
        {"no joint", {}, 3, 0},
    };
}

TEST(JointPassOrder, KeepsEveryBodysJointsInTheirPassOrder) {
    for (const OrderCase& c : order_cases()) {
        SCOPED_TRACE(c.name);
        JointPassOrder order;
        order.build(c.units, c.passes);
        // What each body sees, passes one after another and in the order.
        std::map<std::uint32_t, std::vector<std::uint32_t>> expected, got;
        for (std::size_t pass = 0; pass < c.passes; ++pass) {
            for (std::uint32_t i = 0; i < c.units.size(); ++i) {
                for (std::size_t b = 0; b < c.units[i].body_count; ++b) expected[c.units[i].bodies[b]].push_back(i);
            }
        }
        std::vector<std::size_t> visits(c.units.size(), 0);
        for (const JointSlot& slot : order.slots()) {
            ASSERT_GE(slot.count, 1);
            std::vector<std::uint32_t> slot_bodies;
            for (std::size_t k = 0; k < slot.count; ++k) {
                const JointUnit& u = c.units.at(slot.units[k]);
                ++visits[slot.units[k]];
                std::vector<std::uint32_t> own(u.bodies.begin(), u.bodies.begin() + u.body_count);
                std::sort(own.begin(), own.end());
                own.erase(std::unique(own.begin(), own.end()), own.end());
                for (const std::uint32_t b : own) {
                    EXPECT_EQ(std::count(slot_bodies.begin(), slot_bodies.end(), b), 0) << "body " << b << " twice in a slot";
                    slot_bodies.push_back(b);
                }
                for (std::size_t b = 0; b < u.body_count; ++b) got[u.bodies[b]].push_back(slot.units[k]);
            }
        }
        EXPECT_EQ(got, expected);
        for (const std::size_t v : visits) EXPECT_EQ(v, c.passes);
        EXPECT_LE(order.slots().size(), c.most_slots);
    }
}

std::uint32_t bits(float x) { return std::bit_cast<std::uint32_t>(x); }

// An island of every plain joint kind: a chain of motorised links (two-body
// rows), bare joints between pairs of bodies (grouped four by four), links
// held by motorised and bare joints to fixed bodies (one-body rows, scalar
// and four-wide), and a body joined to itself.
test::JointIsland mixed_island(int link_count = 9) {
    test::JointIsland island;
    island.gravity = Vector3(0, -9.81f, 0);
    const RigidBodyHandle fixed = island.add_fixed(Pose::from_translation(Vector3(0, 2, 0)));
    std::vector<RigidBodyHandle> links;
    for (int i = 0; i < link_count; ++i) {
        const Pose pose = Pose::from_translation(Vector3(0.1f * Real(i % 3), -0.3f * Real(i), 0.05f * Real(i % 2)));
        links.push_back(island.add_dynamic(pose, test::solid_box(0.2f + 0.1f * Real(i), Vector3(0.05f, 0.15f, 0.05f)),
                                           Vector3(0.3f * Real(i % 4), -1, 0.2f), Vector3(1, 0.5f * Real(i % 3), -2)));
    }
    const auto join = [&](RigidBodyHandle a, RigidBodyHandle b, bool motors) {
        GenericJoint joint = GenericJoint::spherical();
        joint.local_frame1.translation = Vector3(0.02f, -0.15f, 0);
        joint.local_frame2.translation = Vector3(0, 0.15f, -0.01f);
        if (motors) {
            for (std::size_t axis = 3; axis < 6; ++axis) joint.set_motor(axis, 0.1f, 0, 50, 5);
        }
        island.add_joint(a, b, joint);
    };
    join(fixed, links[0], true);
    for (std::size_t i = 0; i + 1 < links.size(); ++i) join(links[i], links[i + 1], true);
    for (std::size_t i = 0; i + 1 < links.size(); i += 2) join(links[i], links[i + 1], false);
    for (std::size_t i = 1; i < links.size(); i += 2) join(links[i], fixed, false);
    join(links[links.size() / 2], links[links.size() / 2], true);
    return island;
}

// Every plain kind's joints, one after another in kind order, `passes` times.
template <class Prepare>
void solve_one_by_one(JointConstraintsSet& set, std::vector<SolverVelocity>& v, std::size_t passes, Prepare prepare) {
    const auto kind = [&](const auto& builders, auto& rows) {
        for (const auto& b : builders) solve_joint_rows(std::span(rows).subspan(b.first_row, b.row_count), std::span(v), prepare);
    };
    for (std::size_t pass = 0; pass < passes; ++pass) {
        kind(set.builders.two_body, set.records.two_body);
        kind(set.builders.two_body_simd, set.records.two_body_simd);
        kind(set.builders.one_body, set.records.one_body);
        kind(set.builders.one_body_simd, set.records.one_body_simd);
    }
}

void expect_same_bits(const std::vector<SolverVelocity>& a, const std::vector<SolverVelocity>& b) {
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(bits(a[i].linear[k]), bits(b[i].linear[k])) << "body " << i;
            EXPECT_EQ(bits(a[i].angular[k]), bits(b[i].angular[k])) << "body " << i;
        }
    }
}

template <class Row>
void expect_same_impulses(const std::vector<Row>& a, const std::vector<Row>& b) {
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t r = 0; r < a.size(); ++r) {
        const auto x = lane_values(a[r].impulse), y = lane_values(b[r].impulse);
        for (std::size_t lane = 0; lane < x.size(); ++lane) EXPECT_EQ(bits(x[lane]), bits(y[lane])) << "row " << r;
    }
}

TEST(JointPassOrder, PassesSideBySideSolveAsPassesOneByOne) {
    test::JointIsland island = mixed_island();
    island.step();
    EXPECT_GT(island.row_counts()[0], 0u);
    EXPECT_GT(island.row_counts()[1], 0u);
    EXPECT_GT(island.row_counts()[2], 0u);
    EXPECT_GT(island.row_counts()[3], 0u);
    for (const bool stabilising : {false, true}) {
        for (const std::size_t passes : {1u, 2u, 3u}) {
            SCOPED_TRACE(testing::Message() << "passes " << passes << (stabilising ? ", stabilising" : ""));
            // The rows as the last substep's update left them.
            JointConstraintsSet side_by_side = island.data.joint_constraints, one_by_one = side_by_side;
            std::vector<SolverVelocity> v_side = island.solver.velocities, v_one = v_side;
            if (stabilising) {
                side_by_side.remove_bias_and_solve(v_side, {}, passes);
                solve_one_by_one(one_by_one, v_one, passes, [](auto& row) { row.remove_bias(); });
            } else {
                side_by_side.solve(v_side, {}, passes);
                solve_one_by_one(one_by_one, v_one, passes, [](auto&) {});
            }
            expect_same_bits(v_side, v_one);
            expect_same_impulses(side_by_side.records.two_body, one_by_one.records.two_body);
            expect_same_impulses(side_by_side.records.two_body_simd, one_by_one.records.two_body_simd);
            expect_same_impulses(side_by_side.records.one_body, one_by_one.records.one_body);
            expect_same_impulses(side_by_side.records.one_body_simd, one_by_one.records.one_body_simd);
        }
    }
}

// The orders kept from the steps of one island serve another island with
// other joints only once rebuilt: its steps come out as those of a fresh set.
TEST(JointPassOrder, AnotherIslandsJointsGetTheirOwnOrder) {
    test::JointIsland first = mixed_island(9), fresh = mixed_island(7), reused = mixed_island(7);
    first.params.gauss_seidel_passes = reused.params.gauss_seidel_passes = fresh.params.gauss_seidel_passes = 3;
    first.step();
    reused.data.joint_constraints = first.data.joint_constraints;
    for (int s = 0; s < 3; ++s) {
        fresh.step();
        reused.step();
    }
    for (const RigidBodyHandle h : fresh.island) {
        const Pose& a = fresh.body(h).position();
        const Pose& b = reused.body(h).position();
        for (int k = 0; k < 3; ++k) EXPECT_EQ(bits(a.translation[k]), bits(b.translation[k]));
        for (int k = 0; k < 4; ++k) EXPECT_EQ(bits(a.rotation.coeffs()[k]), bits(b.rotation.coeffs()[k]));
    }
}

}  // namespace
}  // namespace corvane::dynamics

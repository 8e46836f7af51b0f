/*
 * Checks the manifold record used in tests: a newly built manifold and point hold empty or zero
 * fields, and take() hands over the point list, leaving the source's points empty while its other
 * fields stay in both records and the solver contacts are duplicated.
 */
#include "geometry/query/test_manifold.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

namespace corvane::geometry {
namespace {

TEST(ContactManifold, NewRecordsAreEmptyAndZero) {
    const TestManifold m;
    EXPECT_TRUE(m.points.empty());
    EXPECT_EQ(m.normal1, Vector3::Zero());
    EXPECT_FALSE(m.part_pos1);
    EXPECT_FALSE(m.data.body1);
    EXPECT_TRUE(m.data.solver_contacts.empty());
    const TestPoint p;
    EXPECT_EQ(p.data.impulse, 0);
    EXPECT_EQ(p.data.tangent_impulse[1], 0);
    EXPECT_EQ(p.feature1, PackedFeatureId::UNKNOWN);
}

TEST(ContactManifold, TakeMovesThePointsAndCopiesTheRest) {
    TestManifold src;
    for (int i = 0; i < 3; ++i) {
        TestPoint p;
        p.dist = static_cast<Real>(i);
        p.data.impulse = 10.0f + static_cast<Real>(i);
        src.points.push_back(p);
    }
    src.normal1 = {0, 1, 0};
    src.normal2 = {0, -1, 0};
    src.part_id1 = 4;
    src.part_id2 = 7;
    src.part_pos2 = Pose::from_translation({1, 2, 3});
    src.data.solver_contacts.resize(2);
    src.data.body1 = 5;

    TestManifold out = src.take();
    ASSERT_EQ(out.points.size(), 3u);
    // Point 2 was given impulse 10 + 2 = 12, so this also checks that the points keep their order.
    EXPECT_EQ(out.points[2].data.impulse, 12);
    EXPECT_EQ(out.normal1, src.normal1);
    EXPECT_EQ(out.normal2, src.normal2);
    EXPECT_EQ(out.part_id1, 4u);
    EXPECT_EQ(out.part_id2, 7u);
    ASSERT_TRUE(out.part_pos2);
    EXPECT_EQ(out.part_pos2->translation, Vector3(1, 2, 3));
    EXPECT_EQ(out.data.body1, std::optional<std::uint32_t>(5));

    EXPECT_TRUE(src.points.empty());
    EXPECT_EQ(src.normal1, Vector3(0, 1, 0));
    EXPECT_EQ(src.part_id2, 7u);

    // The solver contacts are a copy of their own.
    out.data.solver_contacts[0].dist = 9;
    // Editing and growing the output's vector must leave the source's two default contacts
    // untouched, so the two vectors share no storage.
    out.data.solver_contacts.push_back({});
    EXPECT_EQ(src.data.solver_contacts.size(), 2u);
    EXPECT_EQ(src.data.solver_contacts[0].dist, 0);
}

}  // namespace
}  // namespace corvane::geometry

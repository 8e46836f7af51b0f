/*
 * Tests the narrow phase's pair rules. body_types_may_touch checks body-type pairs against each
 * collider's active collision types. combine_coefficients merges two materials by the ranking of
 * their rules. The dominance tests read relative_dominance from computed manifolds. The last two
 * tests run through a real scene so the combined values can be seen in solver contacts.
 */
#include "dynamics/narrow_phase/pair_rules.hpp"

#include "dynamics/narrow_phase/scene.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace corvane::dynamics {
namespace {

using T = RigidBodyType;

struct TypePairCase {
    RigidBodyType type1, type2;
    bool touch;
};

// The ten unordered pairs of body types under the default mask: contacts
// only where a side is dynamic.
TEST(BodyTypePairMask, DefaultMaskLetsOnlyPairsWithADynamicSideTouch) {
    // Each case is checked in both argument orders, so the rule must be symmetric.
    const TypePairCase cases[] = {
        {T::Dynamic, T::Dynamic, true},
        {T::Dynamic, T::Fixed, true},
        {T::Dynamic, T::KinematicPositionBased, true},
        {T::Dynamic, T::KinematicVelocityBased, true},
        {T::Fixed, T::Fixed, false},
        {T::Fixed, T::KinematicPositionBased, false},
        {T::Fixed, T::KinematicVelocityBased, false},
        {T::KinematicPositionBased, T::KinematicPositionBased, false},
        {T::KinematicPositionBased, T::KinematicVelocityBased, false},
        {T::KinematicVelocityBased, T::KinematicVelocityBased, false},
    };
    for (const TypePairCase& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.type1) << "-" << int(c.type2));
        EXPECT_EQ(body_types_may_touch(kDefaultActiveCollisionTypes, kDefaultActiveCollisionTypes, c.type1, c.type2),
                  c.touch);
        EXPECT_EQ(body_types_may_touch(kDefaultActiveCollisionTypes, kDefaultActiveCollisionTypes, c.type2, c.type1),
                  c.touch);
    }
    // Bit 4 * 1 + 1 on either collider admits fixed against fixed.
    EXPECT_TRUE(body_types_may_touch(0x20, 0, T::Fixed, T::Fixed));
    EXPECT_TRUE(body_types_may_touch(0, 0x20, T::Fixed, T::Fixed));
    // The 0x20 bit does not admit fixed against a kinematic body.
    EXPECT_FALSE(body_types_may_touch(0x20, 0, T::Fixed, T::KinematicVelocityBased));
}

struct CombineCase {
    CoefficientCombineRule rule1, rule2;
    Real expected;
};

TEST(CoefficientCombineRule, TheLargerRuleCombinesBothCoefficients) {
    using R = CoefficientCombineRule;
    // The winners here rank Average below Min, Min below Multiply and Multiply below Max. The
    // winning rule combines both values whichever side gives it.
    const CombineCase cases[] = {
        {R::Average, R::Average, (0.4f + 0.5f) / 2},
        {R::Average, R::Min, 0.4f},
        {R::Multiply, R::Min, 0.4f * 0.5f},
        {R::Max, R::Average, 0.5f},
        {R::Multiply, R::Max, 0.5f},
    };
    for (const CombineCase& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.rule1) << "/" << int(c.rule2));
        EXPECT_EQ(combine_coefficients(c.rule1, c.rule2, 0.4f, 0.5f), c.expected);
        EXPECT_EQ(combine_coefficients(c.rule2, c.rule1, 0.4f, 0.5f), c.expected);
    }
    const Real nan = std::numeric_limits<Real>::quiet_NaN();
    // Min and Max return the other value when one side is NaN, while Average propagates the NaN.
    EXPECT_EQ(combine_coefficients(R::Min, R::Min, nan, 0.5f), 0.5f);
    EXPECT_EQ(combine_coefficients(R::Min, R::Average, 0.4f, nan), 0.4f);
    EXPECT_EQ(combine_coefficients(R::Max, R::Max, nan, 0.5f), 0.5f);
    EXPECT_TRUE(std::isnan(combine_coefficients(R::Average, R::Average, nan, 0.5f)));
}

TEST(CoefficientCombineRule, SolverContactsCarryThePairsCombinedMaterial) {
    test::Scene s;
    const ColliderHandle ground = s.cube(T::Fixed, Vector3(0, 0, 0));
    const ColliderHandle box = s.cube(T::Dynamic, Vector3(0, 0.99f, 0));
    s.co(ground).friction = 0.4f;
    // Multiply outranks the box's rule, so the box's default friction is multiplied in: 0.4 * 0.5.
    s.co(ground).friction_combine_rule = CoefficientCombineRule::Multiply;
    s.co(box).restitution = 0.3f;
    // Max picks the box's 0.3 over the ground's restitution.
    s.co(box).restitution_combine_rule = CoefficientCombineRule::Max;
    s.pair(ground, box);
    s.detect();
    ASSERT_GT(s.solver_contact_count(ground, box), 0u);
    for (const SolverContact& c : s.contact(ground, box).manifolds[0].data.solver_contacts) {
        EXPECT_EQ(c.friction_coefficient, 0.4f * 0.5f);
        EXPECT_EQ(c.restitution, 0.3f);
    }
}

struct DominanceCase {
    const char* name;
    bool mesh_first;
    std::int16_t expected;
};

// A collider without a body, or on a non-dynamic body, outranks every
// dominance group.
TEST(RelativeDominance, NonDynamicSidesCount128AndDynamicOnesTheirGroup) {
    const std::vector<Vector3> vertices{{-5, 0, -5}, {5, 0, -5}, {0, 0, 5}};
    const std::vector<std::array<std::uint32_t, 3>> triangles{{0, 2, 1}};
    for (const DominanceCase& c :
         {DominanceCase{"mesh, dynamic", true, 128}, DominanceCase{"dynamic, mesh", false, -128}}) {
        SCOPED_TRACE(c.name);
        test::Scene s;
        const ColliderHandle mesh = s.add_static(ColliderBuilder::trimesh(vertices, triangles));
        const ColliderHandle box = s.cube(T::Dynamic, Vector3(0, 0.499f, 0));
        c.mesh_first ? s.pair(mesh, box) : s.pair(box, mesh);
        s.detect();
        ASSERT_GT(s.solver_contact_count(mesh, box), 0u);
        EXPECT_EQ(s.contact(mesh, box).manifolds[0].data.relative_dominance, c.expected);
    }

    test::Scene s;
    const ColliderHandle a = s.cube(T::Dynamic, Vector3(0, 0, 0));
    const ColliderHandle b = s.cube(T::Dynamic, Vector3(0, 0.99f, 0));
    s.rb(s.parent_of(a)).dominance_group = 5;
    s.rb(s.parent_of(b)).dominance_group = -3;
    s.pair(a, b);
    s.detect();
    ASSERT_GT(s.solver_contact_count(a, b), 0u);
    // Body1's group minus body2's: 5 - (-3) = 8.
    EXPECT_EQ(s.contact(a, b).manifolds[0].data.relative_dominance, 8);
}

}  // namespace
}  // namespace corvane::dynamics

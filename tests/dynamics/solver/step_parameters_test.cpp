#include "dynamics/solver/step_parameters.hpp"

#include <gtest/gtest.h>

namespace corvane::dynamics {
namespace {

// The world's parameters at its substep: a 1/240 s step over 4 substeps.
StepParameters world_substep() {
    StepParameters p;
    p.dt = p.dt / 4.0f;
    return p;
}

TEST(StepParameters, SoftConstraintRatesAtTheWorldSubstep) {
    const StepParameters p = world_substep();
    EXPECT_EQ(p.dt, 1.0f / 960.0f);
    EXPECT_FLOAT_EQ(p.inv_dt(), 960.0f);
    // The reference values are given to f32 rounding (within 4 ulps).
    EXPECT_FLOAT_EQ(p.contact_bias_rate(), 18.486574f);
    EXPECT_FLOAT_EQ(p.contact_softness_factor(), 0.6668941f);
    EXPECT_FLOAT_EQ(p.joint_bias_rate(), 959.70667f);
    EXPECT_FLOAT_EQ(p.joint_softness(), 2.3348743e-8f);
}

TEST(StepParameters, ZeroStepHasNoInverseAndNoSoftness) {
    StepParameters p;
    p.dt = 0;
    EXPECT_EQ(p.inv_dt(), 0.0f);
    // The rates stay finite, but with no time there is nothing to soften.
    EXPECT_EQ(p.contact_bias_rate(), kTwoPi * 30.0f / 10.0f);
    EXPECT_EQ(p.contact_softness_factor(), 0.0f);
    EXPECT_EQ(p.joint_softness(), 0.0f);
}

TEST(StepParameters, BiasFloorScalesWithTheLengthUnitUnlessUnbounded) {
    StepParameters p;
    p.length_unit = 2.0f;
    EXPECT_EQ(p.contact_bias_floor(), -20.0f);
    EXPECT_EQ(p.allowed_error(), 0.002f);
    p.max_bias_velocity = kMaxReal;
    EXPECT_EQ(p.contact_bias_floor(), -kMaxReal);
}

}  // namespace
}  // namespace corvane::dynamics

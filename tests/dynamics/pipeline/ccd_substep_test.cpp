// How a step's time is split between CCD substeps.
#include "dynamics/pipeline/ccd_substep.hpp"

#include "dynamics/solver/step_parameters.hpp"

#include <gtest/gtest.h>

#include <optional>

namespace corvane::dynamics {
namespace {

TEST(CcdSubstep, SubstepsAllowedAndWhenTheImpactSearchRuns) {
    EXPECT_EQ(initial_ccd_substeps_left(0), 1u);
    EXPECT_EQ(initial_ccd_substeps_left(1), 1u);
    EXPECT_EQ(initial_ccd_substeps_left(3), 3u);
    // CCD off: one substep, never a search.
    EXPECT_FALSE(searches_ccd_impact(0, 1));
    // The world's single substep and every last substep: no search.
    EXPECT_FALSE(searches_ccd_impact(1, 1));
    EXPECT_FALSE(searches_ccd_impact(3, 1));
    EXPECT_TRUE(searches_ccd_impact(3, 3));
    EXPECT_TRUE(searches_ccd_impact(3, 2));

    const CcdSubstep last = last_ccd_substep(0.004f);
    EXPECT_EQ(last.dt, 0.004f);
    EXPECT_EQ(last.rest, 0.0f);
    EXPECT_EQ(last.substeps_left, 0u);
}

struct SubstepCase {
    const char* name;
    Real remaining;
    std::uint64_t substeps_left;
    std::optional<Real> impact;
    Real expected_dt;
    Real expected_rest;
    std::uint64_t expected_left;
};

TEST(CcdSubstep, IntervalAndMergeRules) {
    const Real min_dt = StepParameters().min_ccd_dt;
    const Real dt = 1.0f / 60.0f;
    const Real third = dt / 3.0f;
    const Real late = 0.9f * dt;
    const Real late_dt = late + (dt - late) / 3.0f;
    const Real short_third = 0.0001f / 3.0f;
    const SubstepCase cases[] = {
        {"no impact: all of the time, last", dt, 3, std::nullopt, dt, 0, 0},
        {"impact inside the first interval: one interval", dt, 3, 0.1f * dt, third, dt - third, 2},
        {"impact at the interval's end: up to it plus a share", dt, 3, third, third + (dt - third) / 3.0f,
         dt - (third + (dt - third) / 3.0f), 2},
        {"late impact: up to it plus a third of the rest", dt, 3, late, late_dt, dt - late_dt, 2},
        {"impact at 0 still takes an interval", dt, 2, 0.0f, dt / 2.0f, dt - dt / 2.0f, 1},
        // The rest equals the smallest substep: merged, last.
        {"rest at the smallest substep: merged", 2 * min_dt, 2, 0.0f, 2 * min_dt, min_dt, 0},
        // A rest just above it starts another substep.
        {"rest above the smallest substep: kept", 2.0f * 0.00017f, 2, 0.0f, 0.00017f, 0.00017f, 1},
        // Time left below the smallest substep: all of it now.
        {"short remainder: merged", 0.0001f, 3, 0.0f, short_third + (0.0001f - short_third), 0.0001f - short_third, 0},
    };
    for (const SubstepCase& c : cases) {
        SCOPED_TRACE(c.name);
        const CcdSubstep s = searched_ccd_substep(c.remaining, c.substeps_left, c.impact, min_dt);
        EXPECT_EQ(s.dt, c.expected_dt);
        EXPECT_EQ(s.rest, c.expected_rest);
        EXPECT_EQ(s.substeps_left, c.expected_left);
    }
}

}  // namespace
}  // namespace corvane::dynamics

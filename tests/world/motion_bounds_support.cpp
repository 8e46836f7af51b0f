/*
 * Checks each group's held kinetic energy and collider box reach against the energy bound taken at
 * its start.
 */
#include "motion_bounds.hpp"

#include <gtest/gtest.h>

namespace corvane::world::test {

void expect_motion_within_bounds(World& w, int groups) {
    for (int k = 0; k < groups; ++k) {
        const Real energy = kinetic_energy_bound(energy_sources(w), kGroup);
        GroupMotion motion;
        ASSERT_TRUE(step_group(w, {energy}, motion));
        EXPECT_LE(motion.held, energy + kEnergyRounding) << "group " << k;
        EXPECT_LE(motion.worst_ratio[0], 1) << "group " << k << ": a box moved " << motion.moved[0] << " m";
        // HasFailure covers the whole test, so a failure from before this call also stops it after
        // one group.
        if (::testing::Test::HasFailure()) return;
    }
}

}  // namespace corvane::world::test

// The engine's results bit for bit: every scene of `kEngineDigests` stepped
// again must give its pinned digest of every pose after every step.
#include "engine_digests.hpp"

#include <gtest/gtest.h>

#include <cstdio>

namespace corvane::world::test {
namespace {

TEST(EngineDigest, EveryPoseBitOfEveryStepIsAsPinned) {
    for (const EngineDigest& pinned : kEngineDigests) {
        char now[32];
        std::snprintf(now, sizeof now, "0x%016llxull", static_cast<unsigned long long>(pinned.run()));
        char was[32];
        std::snprintf(was, sizeof was, "0x%016llxull", static_cast<unsigned long long>(pinned.pinned));
        EXPECT_STREQ(now, was) << pinned.scene << ": the engine's results changed";
    }
}

}  // namespace
}  // namespace corvane::world::test

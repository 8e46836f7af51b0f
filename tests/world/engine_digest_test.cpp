// The engine's results bit for bit: every scene of `kEngineDigests` stepped
// again must give its pinned digest of every pose after every step. The test
// is skipped, with the reason, on a platform whose C library answers the
// probes of `kLibmProbes` otherwise than where the digests were pinned: the
// engine's results there differ in their last bits from the start, and the
// digests cannot tell a change of the engine from that.
#include "engine_digests.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace corvane::world::test {
namespace {

TEST(EngineDigest, EveryPoseBitOfEveryStepIsAsPinned) {
    if (const std::string difference = libm_difference(); !difference.empty()) {
        GTEST_SKIP() << "the pinned digests need the C library they were pinned with: " << difference;
    }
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

// Prints each scene's digest now beside the pinned one: the before/after
// check of a change to the engine, and the values to pin when a change is
// meant to change results.
#include "engine_digests.hpp"

#include <cstdio>
#include <string>

int main() {
    const std::string difference = corvane::world::test::libm_difference();
    if (!difference.empty()) {
        std::printf("the C library differs from the one the digests were pinned with: %s\n", difference.c_str());
    }
    int changed = 0;
    for (const corvane::world::test::EngineDigest& pinned : corvane::world::test::kEngineDigests) {
        const std::uint64_t now = pinned.run();
        changed += now != pinned.pinned ? 1 : 0;
        std::printf("0x%016llxull  %-8s %.*s\n", static_cast<unsigned long long>(now),
                    now == pinned.pinned ? "pinned" : "CHANGED", int(pinned.scene.size()), pinned.scene.data());
    }
    return changed == 0 ? 0 : 1;
}

#pragma once
// A running FNV-1a digest of the bits of every body's pose: folded in after
// every step of a run, it changes with any bit of any pose at any step, so a
// change of the engine that must leave its results alone must leave it alone.
#include "dynamics/body/rigid_body_set.hpp"

#include <bit>
#include <cstdint>

namespace corvane::dynamics::test {

class PoseDigest {
public:
    // Folds in every body's rotation (i, j, k, w) and translation, in slot
    // order.
    void add(const RigidBodySet& bodies) {
        for (const auto& [handle, body] : bodies.iter()) {
            const Pose& pose = body.position();
            const float values[7] = {pose.rotation.x(),    pose.rotation.y(),    pose.rotation.z(),   pose.rotation.w(),
                                     pose.translation.x(), pose.translation.y(), pose.translation.z()};
            for (const float value : values) value_ = (value_ ^ std::bit_cast<std::uint32_t>(value)) * kPrime;
        }
    }

    std::uint64_t value() const { return value_; }

private:
    static constexpr std::uint64_t kPrime = 1099511628211ull;
    std::uint64_t value_ = 14695981039346656037ull;
};

}  // namespace corvane::dynamics::test

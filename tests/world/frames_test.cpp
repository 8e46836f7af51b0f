/*
 * Checks that serialising a SimFrameData to JSON writes every NaN and infinity as null, keeps
 * finite numbers and signed zero, and leaves out the velocity and failure fields.
 */
#include "world/frames.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace corvane::world {
namespace {

TEST(FramesJson, NonFiniteNumbersAreWrittenAsNull) {
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    constexpr double kInf = std::numeric_limits<double>::infinity();
    SimFrame f;
    f.timestamp_ms = kInf;
    f.anchor_force_kn = kNaN;
    f.climber_position = {-kInf, -0.0, 1.5};
    f.rope_positions = {{kNaN, 2, -kInf}};
    f.per_gear_forces = {kNaN, -0.0, kInf};
    // Left out of the document: they must not matter.
    f.climber_velocity = {kNaN, kNaN, kNaN};
    // The failure list is not written either, so its non-finite fields never reach the output.
    f.failures = {FailureEvent{0, kNaN, kInf, kNaN}};
    const SimFrameData data{{f}, kNaN, -kInf};
    // Gear forces carry four decimals, so -0.0 reads "-0.0000" there but "-0" in the climber's
    // position.
    EXPECT_EQ(to_json(data),
              "{\"dt_s\":null,\"total_s\":null,\"frames\":[{\"t\":null,\"anchor_kn\":null,"
              "\"climber\":[null,-0,1.5],\"rope\":[[null,2,null]],\"gear\":[null,-0.0000,null]}]}");
}

}  // namespace
}  // namespace corvane::world

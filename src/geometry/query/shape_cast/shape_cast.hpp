#pragma once
// Linear shape casts: when shape 2, moving at a constant velocity relative to
// shape 1 and without turning, first comes within a target distance of
// shape 1. Time is in whatever unit the velocity uses.
#include "math/real.hpp"

#include <cstdint>

namespace corvane::geometry {

struct ShapeCastSettings {
    // A later impact is no impact.
    Real max_time = kMaxReal;
    // The cast stops when the shapes come this close; 0 means touching.
    Real target_distance = 0;
    // A cast that starts in contact (or within the target distance) reports
    // it even when the shapes are separating.
    bool stop_if_penetrating = false;
    // A support-map cast that starts in contact takes its witnesses and
    // normals from an actual contact.
    bool penetration_geometry = false;
};

enum class ShapeCastOutcome : std::uint8_t {
    // An impact was found.
    Converged = 1,
    // An iterative cast stopped without an answer.
    Failed = 2,
    // The shapes are in contact, or within the target distance, at the reported time.
    Penetrating = 3,
};

struct ShapeCastResult {
    Real time_of_impact = 0;
    // Where the shapes touch at the time of impact, each in its shape's frame.
    Vector3 witness1 = Vector3::Zero();
    Vector3 witness2 = Vector3::Zero();
    // Unit, out of shape 1 (its frame) and out of shape 2 (its frame).
    Vector3 normal1 = Vector3::Zero();
    Vector3 normal2 = Vector3::Zero();
    ShapeCastOutcome status = ShapeCastOutcome::Converged;

    // The same impact seen with the two shapes exchanged.
    ShapeCastResult flipped() const { return {time_of_impact, witness2, witness1, normal2, normal1, status}; }
};

// A time of impact below this counts as contact at the start of the cast.
inline constexpr Real kEarlyContactTime = 1e-5f;

}  // namespace corvane::geometry

#pragma once
// Records the world hands back to its hosts: failure events, recorded frames
// and the pendulum-fall result. Double precision, SI units, forces in kN.
#include <array>
#include <cstdint>
#include <vector>

namespace corvane::world {

using Point3 = std::array<double, 3>;

struct FailureEvent {
    std::uint64_t gear_index = 0;
    double timestamp_ms = 0;
    double force_kn = 0;
    double mbs_kn = 0;
};

struct SimFrame {
    double timestamp_ms = 0;
    std::vector<Point3> rope_positions;
    Point3 climber_position{};
    Point3 climber_velocity{};
    double anchor_force_kn = 0;
    std::vector<double> per_gear_forces;
    std::vector<FailureEvent> failures;
};

struct SimFrameData {
    std::vector<SimFrame> frames;
    double dt_seconds = 0;
    double total_time_seconds = 0;
};

struct PendulumResult {
    std::vector<Point3> swing_arc_positions;
    double wall_impact_velocity_mps = 0;
    double wall_impact_force_kn = 0;
    bool terrain_contact = false;
};

}  // namespace corvane::world

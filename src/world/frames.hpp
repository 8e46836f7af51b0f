#pragma once
// What the faces read from a run's recorded frames: the anchor force's
// peak and curve, and the frames as JSON.
#include <string>
#include <vector>

#include "world/records.hpp"

namespace corvane::world {

// The largest anchor force over the frames, at least 0; NaN frames are skipped.
double peak_anchor_force(const SimFrameData& data);

// Peak anchor force in multiples of an 80 kg climber's weight.
double peak_deceleration_g(const SimFrameData& data);

// Every frame's anchor force, in frame order.
std::vector<double> force_curve(const SimFrameData& data);

// One line of JSON, a non-finite number written as null:
// {"dt_s":..,"total_s":..,"frames":[{"t":..,"anchor_kn":..,"climber":[..],"rope":[[..]],"gear":[..]}]}
std::string to_json(const SimFrameData& data);
std::string frame_to_json(const SimFrame& frame);
std::string rope_points_json(const std::vector<Point3>& points);
std::string gear_forces_json(const std::vector<double>& forces);

}  // namespace corvane::world

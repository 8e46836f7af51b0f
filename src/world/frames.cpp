// What the faces read from recorded frames: the anchor force's peak and
// curve, and the frames written as one line of JSON each, a non-finite
// number as null.
#include "world/frames.hpp"

#include "platform/text_format.hpp"

#include <cmath>

namespace corvane::world {
namespace {

// JSON has no NaN or infinity: a non-finite number is written as null, so
// that every document this writes parses.
void write_json_fixed(std::string& out, double v, int decimals) {
    if (std::isfinite(v))
        write_fixed(out, v, decimals);
    else
        out += "null";
}

void write_json_shortest(std::string& out, double v) {
    if (std::isfinite(v))
        write_shortest(out, v);
    else
        out += "null";
}

void write_json_point(std::string& out, const Point3& p) {
    out += '[';
    write_json_shortest(out, p[0]);
    out += ',';
    write_json_shortest(out, p[1]);
    out += ',';
    write_json_shortest(out, p[2]);
    out += ']';
}

}  // namespace

double peak_anchor_force(const SimFrameData& data) {
    double peak = 0.0;
    for (const SimFrame& f : data.frames)
        if (f.anchor_force_kn > peak) peak = f.anchor_force_kn;
    return peak;
}

double peak_deceleration_g(const SimFrameData& data) {
    // 80 kg x 9.81 m/s^2, as the double product rounds it.
    constexpr double kReferenceWeightN = 80.0 * 9.81;
    return peak_anchor_force(data) * 1000.0 / kReferenceWeightN;
}

std::vector<double> force_curve(const SimFrameData& data) {
    std::vector<double> out;
    out.reserve(data.frames.size());
    for (const SimFrame& f : data.frames) out.push_back(f.anchor_force_kn);
    return out;
}

std::string rope_points_json(const std::vector<Point3>& points) {
    std::string out = "[";
    for (std::size_t i = 0; i < points.size(); ++i) {
        if (i) out += ',';
        write_json_point(out, points[i]);
    }
    out += ']';
    return out;
}

std::string gear_forces_json(const std::vector<double>& forces) {
    std::string out = "[";
    for (std::size_t i = 0; i < forces.size(); ++i) {
        if (i) out += ',';
        write_json_fixed(out, forces[i], 4);
    }
    out += ']';
    return out;
}

std::string frame_to_json(const SimFrame& f) {
    std::string out = "{\"t\":";
    write_json_fixed(out, f.timestamp_ms, 3);
    out += ",\"anchor_kn\":";
    write_json_fixed(out, f.anchor_force_kn, 4);
    out += ",\"climber\":";
    write_json_point(out, f.climber_position);
    out += ",\"rope\":";
    out += rope_points_json(f.rope_positions);
    out += ",\"gear\":";
    out += gear_forces_json(f.per_gear_forces);
    out += '}';
    return out;
}

std::string to_json(const SimFrameData& data) {
    std::string out = "{\"dt_s\":";
    write_json_fixed(out, data.dt_seconds, 6);
    out += ",\"total_s\":";
    write_json_fixed(out, data.total_time_seconds, 4);
    out += ",\"frames\":[";
    for (std::size_t i = 0; i < data.frames.size(); ++i) {
        if (i) out += ',';
        out += frame_to_json(data.frames[i]);
    }
    out += "]}";
    return out;
}

}  // namespace corvane::world

/*
 * Python classes for four of the world's result records, each a ClassDef specialization giving a
 * class name, a null doc, a tuple of attributes that point at the record's fields, and a text
 * function that formats its printed form. SimFrameData also gets four methods that take no
 * arguments, each reading self as a SimFrameData and returning what a world function computes from
 * it. py_records.cpp registers each class in its own group through add_class.
 */
#pragma once
// Python classes of the world's result records.
#include "module/binding.hpp"
#include "world/frames.hpp"
#include "world/records.hpp"

namespace corvane::py {

// The printed form shortens the attribute names: gear stands for gear_index and t for
// timestamp_ms, while the forces are labelled kN.
template <>
struct ClassDef<world::FailureEvent> {
    using R = world::FailureEvent;
    static constexpr const char* name = "FailureEvent";
    static constexpr const char* doc = nullptr;
    static constexpr auto attributes =
        std::make_tuple(attribute("gear_index", &R::gear_index), attribute("timestamp_ms", &R::timestamp_ms),
                        attribute("force_kn", &R::force_kn), attribute("mbs_kn", &R::mbs_kn));
    static std::string text(const R& r) {
        return format("FailureEvent(gear={}, t={:.1}ms, force={:.2}kN, mbs={:.2}kN)",
                      {r.gear_index, r.timestamp_ms, r.force_kn, r.mbs_kn});
    }
};

template <>
struct ClassDef<world::SimFrame> {
    using R = world::SimFrame;
    static constexpr const char* name = "SimFrame";
    static constexpr const char* doc = nullptr;
    // Attributes reach Python under these names in this order, and text reports only some of them.
    static constexpr auto attributes = std::make_tuple(
        attribute("timestamp_ms", &R::timestamp_ms), attribute("rope_positions", &R::rope_positions),
        attribute("climber_position", &R::climber_position), attribute("climber_velocity", &R::climber_velocity),
        attribute("anchor_force_kn", &R::anchor_force_kn), attribute("per_gear_forces", &R::per_gear_forces),
        attribute("failures", &R::failures));
    // Only the number of failures is printed, not the events themselves, so a frame's printed form
    // stays one short line.
    static std::string text(const R& r) {
        return format("SimFrame(t={:.1}ms, anchor={:.2}kN, failures={})",
                      {r.timestamp_ms, r.anchor_force_kn, r.failures.size()});
    }
};

namespace world_records {

// Each wrapper ignores its second, unnamed argument and hands the world function a const
// SimFrameData, so none of them can change the record.
inline PyObject* sim_frame_data_peak_anchor_force(PyObject* self, PyObject*) {
    return call_noargs<world::SimFrameData>(self, [](const world::SimFrameData& d) { return world::peak_anchor_force(d); });
}
inline PyObject* sim_frame_data_force_curve_numpy(PyObject* self, PyObject*) {
    return call_noargs<world::SimFrameData>(self, [](const world::SimFrameData& d) { return world::force_curve(d); });
}
inline PyObject* sim_frame_data_peak_deceleration_g(PyObject* self, PyObject*) {
    return call_noargs<world::SimFrameData>(self,
                                            [](const world::SimFrameData& d) { return world::peak_deceleration_g(d); });
}
inline PyObject* sim_frame_data_to_json(PyObject* self, PyObject*) {
    return call_noargs<world::SimFrameData>(self, [](const world::SimFrameData& d) { return world::to_json(d); });
}

// The table ends with an all-null entry, which the Python C API uses to find its end; a method
// added without it would run past the array.
inline PyMethodDef kSimFrameDataMethods[] = {
    CORVANE_NOARGS_METHOD_DEF("peak_anchor_force", sim_frame_data_peak_anchor_force, "peak_anchor_force($self)\n--\n\n"),
    CORVANE_NOARGS_METHOD_DEF("force_curve_numpy", sim_frame_data_force_curve_numpy, "force_curve_numpy($self)\n--\n\n"),
    CORVANE_NOARGS_METHOD_DEF("peak_deceleration_g", sim_frame_data_peak_deceleration_g, "peak_deceleration_g($self)\n--\n\n"),
    CORVANE_NOARGS_METHOD_DEF("to_json", sim_frame_data_to_json, "to_json($self)\n--\n\n"),
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace world_records

template <>
struct ClassDef<world::SimFrameData> {
    using R = world::SimFrameData;
    static constexpr const char* name = "SimFrameData";
    static constexpr const char* doc = nullptr;
    static constexpr auto attributes =
        std::make_tuple(attribute("frames", &R::frames), attribute("dt_seconds", &R::dt_seconds),
                        attribute("total_time_seconds", &R::total_time_seconds));
    // SimFrameData is the only one of these four classes that supplies a method table.
    static PyMethodDef* methods() { return world_records::kSimFrameDataMethods; }
    // Printing works out peak_anchor_force again over all frames each time, so its cost grows with
    // the number of frames.
    static std::string text(const R& r) {
        return format("SimFrameData(frames={}, dt={:.4}s, total={:.2}s, peak={:.2}kN)",
                      {r.frames.size(), r.dt_seconds, r.total_time_seconds, world::peak_anchor_force(r)});
    }
};

template <>
struct ClassDef<world::PendulumResult> {
    using R = world::PendulumResult;
    static constexpr const char* name = "PendulumResult";
    static constexpr const char* doc = nullptr;
    static constexpr auto attributes = std::make_tuple(
        attribute("swing_arc_positions", &R::swing_arc_positions),
        attribute("wall_impact_velocity_mps", &R::wall_impact_velocity_mps),
        attribute("wall_impact_force_kn", &R::wall_impact_force_kn), attribute("terrain_contact", &R::terrain_contact));
    // wall= prints terrain_contact, which PendulumSwing sets only when the tracked body reached a
    // new highest speed within 0.3 m of the wall plane, so it stays false if he never got there
    // moving.
    static std::string text(const R& r) {
        return format("PendulumResult(impact_v={:.2}m/s, impact_f={:.2}kN, wall={})",
                      {r.wall_impact_velocity_mps, r.wall_impact_force_kn, r.terrain_contact});
    }
};

}  // namespace corvane::py

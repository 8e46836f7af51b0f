#pragma once
// Recording a run of steps: one frame per step, read from the world after
// that step. The room for the frames is decided before the first step: a
// count whose frames the memory cannot hold is refused then, and only a
// bounded part of the room is taken up front, the rest as the frames come.
#include "world/input_check.hpp"
#include "world/records.hpp"
#include "world/refusal.hpp"
#include "world/step_runs.hpp"
#include "world/world.hpp"

#include <cstdint>
#include <type_traits>
#include <utility>

namespace corvane::world {

// Frames reserved before the first step at most.
inline constexpr std::uint64_t kFrameReserveChunk = 4096;

// The most frames of this world that fit in memory beside what the world
// keeps for its rope links to land on meshes (kept_for_landing,
// world_memory.hpp): each holds every rope link's position and every
// piece's force.
std::uint64_t frame_limit(const World& w);

// An empty record for n steps of dt, room for its first frames reserved;
// refuses an n above `frame_limit`.
Outcome<SimFrameData> reserve_frames(const World& w, std::uint64_t n, double dt);

// The world as it is now: clock, rope, climber, anchor force, the force on
// every piece and the last step's failures.
SimFrame capture_frame(const World& w);

// Appends the frame of the world as it is now; refuses, with nothing
// appended, when its memory cannot be had.
Outcome<> append_frame(const World& w, SimFrameData& data);

// One step of `data.dt_seconds` done by `step(w, dt)`, and its frame. A step
// that returns a refusal records nothing and passes the refusal on; a frame
// that cannot be had is refused after its step, which stays done.
template <class Step>
Outcome<> record_step(World& w, SimFrameData& data, Step&& step) {
    if constexpr (std::is_void_v<std::invoke_result_t<Step&, World&, double>>) {
        step(w, data.dt_seconds);
    } else {
        if (Outcome<> stepped = step(w, data.dt_seconds); !stepped) return stepped;
    }
    return append_frame(w, data);
}

// n steps of dt, each done by `step(w, dt)` and recorded after it, paced by
// `pace` (step_runs.hpp). A dt outside its range, and a count whose frames
// cannot be had, are refused before the first step. A refused step or frame
// ends the run with its refusal; the steps before it stay done. A pace that
// ends the run early leaves the frames of the steps done.
template <class Step, class Pace>
Outcome<SimFrameData> record_steps(World& w, std::uint64_t n, double dt, Step&& step, Pace&& pace) {
    if (const Outcome<Real> dt32 = step_dt(dt); !dt32) return dt32.refusal();
    Outcome<SimFrameData> data = reserve_frames(w, n, dt);
    if (!data) return data;
    const Outcome<> run = run_steps(n, [&] { return record_step(w, data.value(), step); }, std::forward<Pace>(pace));
    if (!run) return run.refusal();
    return data;
}

}  // namespace corvane::world

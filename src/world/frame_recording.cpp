// Frames reserved against the memory rule before the first step, taken
// from the world after each step, and appended within the room reserved.
#include "world/frame_recording.hpp"

#include "platform/memory.hpp"
#include "platform/text_format.hpp"
#include "world/memory_budget.hpp"
#include "world/world_memory.hpp"

#include <algorithm>
#include <new>

namespace corvane::world {

namespace {

// What one frame of this world needs: the frame list grows by doubling, so
// up to twice the frames are held.
MemoryNeed frame_need(const World& w) {
    return MemoryNeed{.bytes = 2 * sizeof(SimFrame) + w.rope_links.size() * sizeof(Point3) +
                               w.gear.size() * sizeof(double)};
}

}  // namespace

std::uint64_t frame_limit(const World& w) {
    // Beside what the world keeps for its rope links to land on the meshes
    // beneath them, which later steps of the run may take. Not beside the
    // first step of the ropes not yet stepped: their figure counts what
    // their build has taken already (a fifth of it: bodies, colliders and
    // joints, twice), and counting it again would leave no frame to a rope
    // that fills the memory; the frames come after that step, each after
    // its own, and only kFrameReserveChunk of them are taken before it.
    return most_that_fit(frame_need(w), kept_for_landing(w), platform::available_memory_bytes());
}

Outcome<SimFrameData> reserve_frames(const World& w, std::uint64_t n, double dt) {
    // A run of steps asked for again and again reads the memory once in a
    // while (available_memory_bytes_for); a count refused is refused on a
    // fresh reading, which also names the limit.
    const MemoryNeed each = frame_need(w);
    const MemoryNeed kept = kept_for_landing(w);
    const std::uint64_t asked = saturating_plus(kept.total_bytes(), saturating_times(n, each.total_bytes()));
    if (n > most_that_fit(each, kept, platform::available_memory_bytes_for(asked))) {
        const std::uint64_t limit = frame_limit(w);
        if (n > limit) {
            return out_of_memory(
                format("{} frames of this world cannot be recorded: at most {} fit in memory", {n, limit}));
        }
    }
    SimFrameData data;
    data.dt_seconds = dt;
    data.total_time_seconds = static_cast<double>(n) * dt;
    data.frames.reserve(static_cast<std::size_t>(std::min(n, kFrameReserveChunk)));
    return data;
}

SimFrame capture_frame(const World& w) {
    SimFrame f;
    f.timestamp_ms = w.total_time_s * 1000.0;
    f.rope_positions = w.get_rope_positions();
    f.climber_position = w.climber_position();
    f.climber_velocity = w.climber_velocity();
    f.anchor_force_kn = w.anchor_force_kn;
    f.per_gear_forces = w.per_gear_forces();
    f.failures = w.last_failures;
    return f;
}

Outcome<> append_frame(const World& w, SimFrameData& data) {
    try {
        data.frames.push_back(capture_frame(w));
    } catch (const std::bad_alloc&) {
        return out_of_memory(format("out of memory recording the frame of step {}: that step stays done",
                                    {data.frames.size() + 1}));
    }
    return {};
}

}  // namespace corvane::world

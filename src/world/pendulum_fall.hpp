#pragma once
// The pendulum fall once its rope and climber hang
// (`World::start_pendulum_fall`): the swing that follows him towards the
// wall, and the figures the fall is judged by, its starting speed and the
// force of his impact.
#include "dynamics/data/arena_index.hpp"
#include "math/real.hpp"
#include "world/records.hpp"
#include "world/refusal.hpp"
#include "world/step_runs.hpp"

#include <cstdint>
#include <utility>

namespace corvane::world {

struct World;

// The five seconds of a pendulum fall, paced as the caller likes: steps of
// 1/240 s, each followed by the position of the tracked body, and the
// highest speed it reaches within 0.3 m in x of the wall plane x = wall_x.
class PendulumSwing {
public:
    static constexpr std::uint64_t kSteps = 1200;

    // Room for every step's position is had here, before anything is built:
    // throws std::bad_alloc when it cannot be.
    explicit PendulumSwing(Real wall_x);

    // The body whose swing is followed.
    void track(dynamics::RigidBodyHandle body) { tracked_ = body; }

    // The swing's steps of `w`, paced by `pace` (step_runs.hpp), and what
    // they showed; or the refusal of the step that ended the swing, the steps
    // before it staying done.
    template <class Pace>
    Outcome<PendulumResult> run(World& w, Pace&& pace) && {
        const Outcome<> swung = run_steps(kSteps, [&] { return step(w); }, std::forward<Pace>(pace));
        if (!swung) return swung.refusal();
        return std::move(*this).result();
    }

private:
    // One step of `w` and what it shows; a refused step records nothing.
    Outcome<> step(World& w);

    PendulumResult result() &&;

    dynamics::RigidBodyHandle tracked_;
    Real wall_x_;
    Real best_ = 0;
    PendulumResult result_;
};

// The speed of a fall through the lateral offset, sqrt(2 x 9.81 |offset|)
// whatever the world's gravity, signed as the offset: NaN counts as
// negative, -0.0 as positive.
Real swing_start_speed(double lateral_offset_m);

// What stopping a climber of 80 kg from `speed_mps` within 0.05 s takes, kN.
Real wall_impact_force_kn(Real speed_mps);

}  // namespace corvane::world

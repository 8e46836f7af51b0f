// The world's engine settings, chosen for a chain of light links under a
// heavy climber, a step cut into engine steps of at most 1/480 s, and the
// world made with them.
#include "world/world.hpp"

#include "world/contact_settings.hpp"
#include "world/input_check.hpp"

#include <cmath>
#include <cstdint>

namespace corvane::world {
namespace {

// The solver's settings for a chain of light links under a heavy climber
// (6.5 g links of 0.1 m, 80 kg: 12,000 to 1), on which Gauss-Seidel passes
// converge only slowly. The static stretch falls with the substep rate
// squared times the passes: 6,720 substeps per second of 3 passes hold 0.1 m
// links under an 80 kg climber to about 2 % of the rope's length, at any dt,
// since the rate, not the count, is fixed. The joints' position springs are
// tuned to the substep: at 1e6 Hz they close every error within one
// substep, and a hard catch then pulls the chain apart as the closing speeds
// whip its light links; at 3,500 Hz they close 60 % of it per substep
// (h w = 3.3) and the same catch holds. Of the settings that do both, this
// one costs the fewest instructions per step.
constexpr double kSubstepsPerSecond = 6720.0;
constexpr std::uint64_t kGaussSeidelPasses = 3;
constexpr Real kJointNaturalFrequency = 3500.0f;  // Hz
// The engine finds contacts once per engine step and holds them through its
// substeps, their points fixed in each body where the step found them; a
// world step is run as engine steps of at most 1/480 s (14 substeps). Held
// much longer, a contact goes stale while the bodies move on: a climber
// sliding down a rock face was spun by his (to 19 rad/s) and whipped the end
// of the chain until it tore in the catch, at steps of 1/240 s and 1/120 s,
// never at 1/480 s. Found afresh at one rate whatever the dt, a step of
// k/480 s is k steps of 1/480 s, and the rope behaves alike at any dt.
constexpr std::uint64_t kSubstepsPerEngineStep = 14;

}  // namespace

EngineSteps engine_steps(Real dt32) {
    // The substep's length decides how stiff the rope is: a hanging rope of
    // 0.1 m links stretched 1.8 % under substeps of 0.88/6720 s against 2.3 %
    // under 1/6720 s. The nearest whole count keeps it within a 28th of
    // 1/6720 s for every accepted dt, and exact for multiples of it.
    EngineSteps steps;
    const double count = std::round(double(dt32) * kSubstepsPerSecond);
    steps.substeps = count > 1.0 ? static_cast<std::uint64_t>(count) : 1;
    steps.count = (steps.substeps + kSubstepsPerEngineStep - 1) / kSubstepsPerEngineStep;
    steps.dt = dt32;
    return steps;
}

std::uint64_t EngineSteps::substeps_of(std::uint64_t k) const {
    return substeps / count + (k < substeps % count ? 1 : 0);
}

Real EngineSteps::dt_of(std::uint64_t k) const {
    if (substeps % count == 0) return dt / static_cast<Real>(count);
    return dt / static_cast<Real>(substeps) * static_cast<Real>(substeps_of(k));
}

World::World(double g) {
    // Negated after the conversion: a gravity of 0 gives -0.0.
    gravity = Vector3(0, -to_single(g), 0);
    params.gauss_seidel_passes = kGaussSeidelPasses;
    params.joint_natural_frequency = kJointNaturalFrequency;
    params.substep_count = engine_steps(params.dt).substeps_of(0);
    use_contact_settings(params);
}

Vector3 World::translation_of(RigidBodyHandle body) const {
    const dynamics::RigidBody* b = bodies.get(body);
    return b ? b->translation() : Vector3::Zero();
}

}  // namespace corvane::world

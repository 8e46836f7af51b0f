#include "world/world.hpp"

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
// A step longer than a second gets a second's worth of substeps, each
// longer than the rest: a step never costs more than a simulated second.
constexpr std::uint64_t kMaxSubstepsPerStep = 6720;
// dt x rate is a whole count for the usual steps (1/240 s: 28) but for the
// rounding of dt to single precision (a relative 6e-8, so below 4e-4 of a
// substep up to the cap), which must not add a substep.
constexpr double kCountTolerance = 1e-3;

}  // namespace

std::uint64_t solver_substeps(Real dt32) {
    const double count = std::ceil(double(dt32) * kSubstepsPerSecond - kCountTolerance);
    if (!(count > 1.0)) return 1;
    if (count >= double(kMaxSubstepsPerStep)) return kMaxSubstepsPerStep;
    return static_cast<std::uint64_t>(count);
}

World::World(double g) {
    // Negated after the conversion: a gravity of 0 gives -0.0.
    gravity = Vector3(0, -to_single(g), 0);
    params.gauss_seidel_passes = kGaussSeidelPasses;
    params.joint_natural_frequency = kJointNaturalFrequency;
    params.substep_count = solver_substeps(params.dt);
}

Vector3 World::translation_of(RigidBodyHandle body) const {
    const dynamics::RigidBody* b = bodies.get(body);
    return b ? b->translation() : Vector3::Zero();
}

}  // namespace corvane::world

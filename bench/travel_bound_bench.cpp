// How tight the travel bound is, over more scenes than the tests run.
// Nothing is timed. kSolverEnergyAllowance (src/world/travel_bound.hpp) and
// docs/figures.md (Cost: near rock) take their figures from here;
// tests/world/travel_bound_test.cpp holds a few of the seeded ropes to the
// bound.
//
// Part "sweep": seeded ropes (tests/world/rope_scenes.hpp), 1 s of each in
// groups of 1/480 s: 400 drawn from the usual ranges, 300 reaching the
// accepted extremes. Per group, at its start, the energy bound without the
// allowance and with it, and, for comparison, the bound the world had
// before the joints' and contacts' springs were counted (what the bodies
// hold and gravity gives, times four); after it, the kinetic energy the
// bodies hold and how far each collider's box reached out of its box
// before. Printed: per scene and over all, the largest ratio of the energy
// held to the bound without the allowance (above 1 where the solver gave
// more than its springs held), and of a box's reach to its body's travel
// bound, with the allowance and with the bound before (above 1: a body
// moved farther than its bound). Ratios of energies below 1e-6 J, rounding,
// are left out.
//
// Part "near": the farthest a rope link's travel bound reaches at the start
// of any group, in the terrain tests' scenes (terrain_reach_test.cpp): 40
// links of 0.1 m hanging plumb, an 80 kg climber on the end, released at
// rest, over 2 s (at the start, and as he bobs); 16 links of 0.25 m laid
// level, 80 kg swinging down from the end, 2 s; 80 kg falling on a slack
// rope of 0.25 m links from an anchor 24 m up, until he reaches 18 m/s.
#include "motion_bounds.hpp"
#include "rope_scenes.hpp"
#include "world/travel_bound.hpp"
#include "world/world.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

namespace {

using namespace corvane;
using namespace corvane::world;

constexpr Real kEnergyFloor = 1e-6f;

struct Worst {
    double energy = 0;
    double travel = 0;
    double travel_before = 0;
    // Groups whose bound was infinite, and all.
    int unbounded = 0;
    int groups = 0;

    void take(const Worst& o) {
        energy = std::max(energy, o.energy);
        travel = std::max(travel, o.travel);
        travel_before = std::max(travel_before, o.travel_before);
        unbounded += o.unbounded;
        groups += o.groups;
    }
};

Worst run(World& w, int groups) {
    const dynamics::ImpulseJointSet no_joints;
    const dynamics::NarrowPhase no_contacts;
    Worst worst;
    for (int k = 0; k < groups; ++k) {
        const Real bound = kinetic_energy_bound(test::energy_sources(w), test::kGroup);
        // What the bodies hold and gravity gives, times 4.
        const Real before = kinetic_energy_bound({w.bodies, w.colliders, no_joints, no_contacts, w.params, w.gravity},
                                                 test::kGroup) *
                            (4 / kSolverEnergyAllowance);
        test::GroupMotion motion;
        if (!test::step_group(w, {bound, before}, motion)) break;
        ++worst.groups;
        if (!std::isfinite(bound)) ++worst.unbounded;
        if (motion.held > kEnergyFloor) {
            worst.energy = std::max(worst.energy, double(motion.held / (bound / kSolverEnergyAllowance)));
        }
        worst.travel = std::max(worst.travel, double(motion.worst_ratio[0]));
        worst.travel_before = std::max(worst.travel_before, double(motion.worst_ratio[1]));
    }
    return worst;
}

void sweep() {
    for (const bool to_extremes : {false, true}) {
        std::printf("%s\n", to_extremes ? "to the extremes" : "usual ranges");
        Worst all;
        for (std::uint32_t seed = 0; seed < (to_extremes ? 300u : 400u); ++seed) {
            const test::RopeScene scene = test::rope_scene(seed, to_extremes);
            World w = scene.build();
            const Worst worst = run(w, 480);
            std::printf("  %-100s energy %.3f  travel %.3f  before %.3g  unbounded %d\n", scene.name().c_str(),
                        worst.energy, worst.travel, worst.travel_before, worst.unbounded);
            all.take(worst);
        }
        std::printf("  largest: energy %.3f, travel %.3f, travel on the bound before %.3g; %d of %d groups unbounded\n",
                    all.energy, all.travel, all.travel_before, all.unbounded, all.groups);
    }
}

// The farthest a dynamic rope link's bound reaches at the start of any of
// `groups` groups, and at the first.
void farthest(const char* name, World& w, int groups) {
    double first = 0, most = 0;
    for (int k = 0; k <= groups; ++k) {
        const Real energy = kinetic_energy_bound(test::energy_sources(w), test::kGroup);
        for (const RigidBodyHandle link : w.rope_links) {
            const dynamics::RigidBody& body = *w.bodies.get(link);
            if (!body.is_dynamic()) continue;
            const double travel = travel_bound(body, w.colliders, energy, test::kGroup);
            most = std::max(most, travel);
            if (k == 0) first = std::max(first, travel);
        }
        if (k < groups && !w.step(test::kGroup).ok()) break;
    }
    std::printf("  %-50s at the start %.3f m, farthest %.3f m\n", name, first, most);
}

void near() {
    std::printf("near\n");
    World hanging(9.81);
    const auto rope = hanging.add_rope({0, 4, 0}, {0, 0.1, 0}, 4, 0.065, 0.1, 50, 5).value();
    hanging.add_climber(rope.back(), 80).value();
    farthest("0.1 m links hanging, 80 kg bobbing", hanging, 960);
    World swinging(9.81);
    const auto level = swinging.add_rope({0, 10, 0}, {3.75, 10, 0}, 4, 0.065, 0.25, 50, 5).value();
    swinging.add_climber(level.back(), 80).value();
    farthest("0.25 m links swinging 80 kg down from level", swinging, 960);
    World falling(9.81);
    const auto slack = falling.add_rope({0, 24, 0}, {0, 20, 0}, 28, 0.065, 0.25, 50, 5).value();
    falling.add_climber(slack.back(), 80).value();
    farthest("0.25 m links falling with 80 kg to 18 m/s", falling, 888);
}

}  // namespace

int main(int argc, char** argv) {
    const bool all = argc < 2;
    if (all || std::strcmp(argv[1], "sweep") == 0) sweep();
    if (all || std::strcmp(argv[1], "near") == 0) near();
    return 0;
}

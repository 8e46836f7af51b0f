#pragma once
// How the bodies of a world move against the bounds travel_bound.hpp gives
// them, group by group: tests/world/travel_bound_test.cpp,
// terrain_reach_test.cpp and bench/travel_bound_bench.cpp share it.
#include "world/travel_bound.hpp"
#include "world/world.hpp"

#include <algorithm>
#include <cstddef>
#include <functional>
#include <limits>
#include <ostream>
#include <tuple>
#include <utility>
#include <vector>

namespace corvane::world::test {

inline constexpr Real kGroup = 1.0f / 480.0f;
// Kinetic energy of velocities at the size of their rounding, J: a weightless
// rope at rest holds some 1e-9 J that no joint put there.
inline constexpr Real kEnergyRounding = 1e-6f;

inline EnergySources energy_sources(const World& w) {
    return {w.bodies, w.colliders, w.impulse_joints, w.narrow_phase, w.params, w.gravity};
}

// How far `after` reaches out of `before`: the least growth of `before` that
// holds `after`, m.
inline Real moved_out(const geometry::Aabb& before, const geometry::Aabb& after) {
    Real out = 0;
    for (int a = 0; a < 3; ++a) {
        out = std::max({out, before.mins[a] - after.mins[a], after.maxs[a] - before.maxs[a]});
    }
    return out;
}

struct GroupMotion {
    // The kinetic energy the bodies hold after the group, J.
    Real held = 0;
    // For each energy asked about: the largest ratio, over the dynamic
    // bodies' colliders, of how far a collider's box reached out of its box
    // before to its body's travel bound with that energy (infinite for a
    // box that moved on a bound of 0), and how far the box moved for it, m.
    std::vector<Real> worst_ratio;
    std::vector<Real> moved;
};

// Steps `w` by one group of 1/480 s, its colliders measured against the
// travel bounds with each of `energies` at the group's start. False when the
// step was refused.
inline bool step_group(World& w, const std::vector<Real>& energies, GroupMotion& out) {
    struct Before {
        ColliderHandle collider;
        geometry::Aabb box;
        std::vector<Real> travel;
    };
    std::vector<Before> before;
    for (const auto [handle, body] : w.bodies.iter()) {
        (void)handle;
        if (!body.is_dynamic()) continue;
        std::vector<Real> travel;
        for (const Real energy : energies) travel.push_back(travel_bound(body, w.colliders, energy, kGroup));
        for (const ColliderHandle c : body.colliders.handles) {
            const dynamics::Collider& collider = *w.colliders.get(c);
            before.push_back({c, collider.shape->posed_aabb(collider.position), travel});
        }
    }
    if (!w.step(kGroup).ok()) return false;
    out.held = 0;
    for (const auto [handle, body] : w.bodies.iter()) {
        (void)handle;
        if (body.is_dynamic()) out.held += kinetic_energy(body);
    }
    out.worst_ratio.assign(energies.size(), 0);
    out.moved.assign(energies.size(), 0);
    for (const Before& b : before) {
        const dynamics::Collider& collider = *w.colliders.get(b.collider);
        const Real moved = moved_out(b.box, collider.shape->posed_aabb(collider.position));
        if (moved <= 0) continue;
        for (std::size_t i = 0; i < energies.size(); ++i) {
            const Real ratio = b.travel[i] > 0 ? moved / b.travel[i] : std::numeric_limits<Real>::infinity();
            if (ratio > out.worst_ratio[i]) std::tie(out.worst_ratio[i], out.moved[i]) = std::pair(ratio, moved);
        }
    }
    return true;
}

// Steps `w` by `groups` groups, expecting after each that no collider's box
// reached farther out of its box before than its body's bound and that the
// bodies hold no more kinetic energy than the energy bound, both taken at
// the group's start (motion_bounds_support.cpp). Stops at the first group
// that fails.
void expect_motion_within_bounds(World& w, int groups);

// A scene whose bodies' motion is held to their bounds over its seconds.
struct BoundedMotion {
    const char* name;
    std::function<World()> build;
    double seconds;
};

inline void PrintTo(const BoundedMotion& m, std::ostream* os) { *os << m.name; }

}  // namespace corvane::world::test

#pragma once
// What the impact prediction after the solve found for the CCD-active bodies.
#include "dynamics/data/arena_index.hpp"
#include "math/real.hpp"

#include <map>
#include <variant>

namespace corvane::dynamics {

// Bodies ordered by slot, then generation: a map whose walk never depends on
// addresses or capacity.
struct RigidBodyHandleOrder {
    bool operator()(RigidBodyHandle a, RigidBodyHandle b) const {
        return a.index != b.index ? a.index < b.index : a.generation < b.generation;
    }
};

using ImpactTimes = std::map<RigidBodyHandle, Real, RigidBodyHandleOrder>;

// Each body stopped by an impact with the time at which it was frozen, s.
struct Impacts {
    ImpactTimes times;
};
// Nothing within the step, but an impact at this time after it.
struct ImpactsAfterEndTime {
    Real time = 0;
};
struct NoImpacts {};

using PredictedImpacts = std::variant<Impacts, ImpactsAfterEndTime, NoImpacts>;

}  // namespace corvane::dynamics

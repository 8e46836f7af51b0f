#pragma once
// Solver velocities read into lanes and written back: one body per lane,
// named by the lane's solver index. A four-wide constraint relies on its
// grouping for distinct bodies in its lanes; written back in lane order, a body
// named twice keeps the last lane's value.
#include "dynamics/solver/solver_body.hpp"
#include "math/lanes.hpp"
#include "platform/failure.hpp"

#include <array>
#include <cstddef>
#include <span>

namespace corvane::dynamics {

template <class L>
struct LaneSolverVelocity {
    LaneVector3<L> linear;
    LaneVector3<L> angular;
};

inline LaneSolverVelocity<float> gather_velocity(std::span<const SolverVelocity> velocities, std::size_t i) {
    const SolverVelocity& v = at(velocities, i);
    return {to_lanes(v.linear), to_lanes(v.angular)};
}

inline LaneSolverVelocity<Simd4f> gather_velocity(std::span<const SolverVelocity> velocities,
                                                  const std::array<std::size_t, 4>& i) {
    const std::array<const SolverVelocity*, 4> v{&at(velocities, i[0]), &at(velocities, i[1]), &at(velocities, i[2]),
                                                 &at(velocities, i[3])};
    return {gather(std::array<Vector3, 4>{v[0]->linear, v[1]->linear, v[2]->linear, v[3]->linear}),
            gather(std::array<Vector3, 4>{v[0]->angular, v[1]->angular, v[2]->angular, v[3]->angular})};
}

inline void scatter_velocity(std::span<SolverVelocity> velocities, std::size_t i, const LaneSolverVelocity<float>& v) {
    SolverVelocity& out = at(velocities, i);
    out.linear = from_lanes(v.linear);
    out.angular = from_lanes(v.angular);
}

inline void scatter_velocity(std::span<SolverVelocity> velocities, const std::array<std::size_t, 4>& i,
                             const LaneSolverVelocity<Simd4f>& v) {
    const std::array<SolverVelocity*, 4> out{&at(velocities, i[0]), &at(velocities, i[1]), &at(velocities, i[2]),
                                             &at(velocities, i[3])};
    const std::array<Vector3, 4> linear = scatter(v.linear), angular = scatter(v.angular);
    for (std::size_t lane = 0; lane < 4; ++lane) {
        out[lane]->linear = linear[lane];
        out[lane]->angular = angular[lane];
    }
}

}  // namespace corvane::dynamics

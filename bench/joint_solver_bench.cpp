// The joints of a 200-link rope: capsule links hung from a fixed anchor, each
// joined to the next by a spherical joint with three angular motors (six rows
// a joint, 1200 rows in all). Timed per joint row:
//
//   ChainSolvePass    one Gauss-Seidel pass over the rows as the solver runs it
//                     (rows in their kind arrays, velocities by solver index);
//   ChainRowBuild     every row rebuilt from the current poses, as each
//                     substep starts;
//   ChainSubstep      one substep of the island's solver loop (velocity
//                     increments, every row rebuilt, one solve pass,
//                     integration, two stabilisation passes), per row and pass;
//   BareRowUpdate     the arithmetic of the same row updates alone: rows as
//                     plain floats, velocities in a plain array, no index
//                     checks, no conversions.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <vector>

#include "dynamics/body/rigid_body_builder.hpp"
#include "dynamics/body/rigid_body_set.hpp"
#include "dynamics/island/island_manager.hpp"
#include "dynamics/joint/impulse_joint_set.hpp"
#include "dynamics/multibody/multibody_joint_set.hpp"
#include "dynamics/solver/island_solve_data.hpp"
#include "geometry/mass_properties/mass_properties.hpp"
#include "platform/flush_to_zero.hpp"

namespace {

using namespace corvane;
using namespace corvane::dynamics;

constexpr std::size_t kLinks = 200;
constexpr Real kLinkLength = 0.1f;
constexpr Real kLinkRadius = 0.005f;
constexpr Real kLinkMass = 0.0065f;
// Bending stiffness (1/s^2) and damping (1/s) of the motors.
constexpr Real kStiffness = 50;
constexpr Real kDamping = 5;

struct Chain {
    RigidBodySet bodies;
    ImpulseJointSet joints;
    MultibodyJointSet multibodies;
    IslandManager islands;
    IslandSolveData data;
    StepParameters substep;

    Chain() {
        const RigidBodyHandle anchor = bodies.insert(RigidBodyBuilder::fixed().build());
        geometry::MassProperties link_mass = geometry::MassProperties::from_capsule(
            Vector3(0, -kLinkLength / 2, 0), Vector3(0, kLinkLength / 2, 0), kLinkRadius, 1, Rotation::Identity());
        link_mass.set_mass(kLinkMass, true);
        RigidBodyHandle previous = anchor;
        std::vector<std::size_t> joint_indices;
        for (std::size_t i = 0; i < kLinks; ++i) {
            RigidBodyBuilder b = RigidBodyBuilder::dynamic();
            // A slight zig-zag, so the motors have something to do.
            b.pose.translation = Vector3(i % 2 ? 0.01f : 0.0f, -kLinkLength * (Real(i) + 0.5f), 0);
            RigidBody body = b.build();
            body.mprops.local_mass_properties = link_mass;
            body.mprops.update_world_mass_properties(body.position());
            const RigidBodyHandle link = bodies.insert(std::move(body));
            bodies.index_mut_internal(link).ids.active_set_offset = islands.active_dynamic_set.size();
            islands.active_dynamic_set.push_back(link);

            GenericJoint joint = GenericJoint::spherical();
            joint.local_frame1.translation = Vector3(0, previous == anchor ? 0 : -kLinkLength / 2, 0);
            joint.local_frame2.translation = Vector3(0, kLinkLength / 2, 0);
            for (std::size_t axis = 3; axis < 6; ++axis) joint.set_motor(axis, 0, 0, kStiffness, kDamping);
            joints.insert(previous, link, joint, false);
            joint_indices.push_back(i);
            previous = link;
        }
        islands.active_islands = {0, kLinks};
        substep.dt = substep.dt / Real(substep.substep_count);
        data.velocity_solver.init_solver_bodies(substep, 0, islands, bodies, multibodies);
        data.init_constraints(0, islands, bodies, multibodies, {}, {}, joints, joint_indices);
        update();
    }

    VelocitySolver& solver() { return data.velocity_solver; }
    const JointConstraintRows& rows() const { return data.joint_constraints.records; }
    std::size_t row_count() const { return rows().one_body.size() + rows().two_body.size(); }

    void update() { data.joint_constraints.update(substep, multibodies, data.velocity_solver.bodies); }

    void solve_pass(bool without_bias) {
        if (without_bias) {
            data.joint_constraints.remove_bias_and_solve(data.velocity_solver.velocities,
                                                         data.velocity_solver.generic_velocities);
        } else {
            data.joint_constraints.solve(data.velocity_solver.velocities, data.velocity_solver.generic_velocities);
        }
    }
};

// Seconds per row, printed with its SI prefix (23.4n is 23.4 ns).
void report_per_row(benchmark::State& state, std::size_t rows_per_iteration) {
    state.counters["per_row"] = benchmark::Counter(double(rows_per_iteration),
                                                   benchmark::Counter::kIsIterationInvariantRate |
                                                       benchmark::Counter::kInvert);
}

void ChainSolvePass(benchmark::State& state) {
    const FlushToZeroGuard flush_to_zero;
    Chain chain;
    for (auto _ : state) {
        chain.solve_pass(false);
        benchmark::DoNotOptimize(chain.solver().velocities.data());
    }
    report_per_row(state, chain.row_count());
}
BENCHMARK(ChainSolvePass);

void ChainRowBuild(benchmark::State& state) {
    Chain chain;
    for (auto _ : state) {
        chain.update();
        benchmark::DoNotOptimize(chain.rows().two_body.data());
    }
    report_per_row(state, chain.row_count());
}
BENCHMARK(ChainRowBuild);

void ChainSubstep(benchmark::State& state) {
    const FlushToZeroGuard flush_to_zero;
    Chain chain;
    const std::vector<SolverBody> start_bodies = chain.solver().bodies;
    const std::vector<SolverVelocity> start_velocities = chain.solver().velocities;
    constexpr std::size_t kPasses = 3;  // one Gauss-Seidel pass, two stabilisation passes
    for (auto _ : state) {
        chain.data.solve_constraints(chain.substep, 1, chain.bodies, chain.multibodies);
        state.PauseTiming();
        chain.solver().bodies = start_bodies;
        chain.solver().velocities = start_velocities;
        state.ResumeTiming();
    }
    report_per_row(state, chain.row_count() * kPasses);
}
BENCHMARK(ChainSubstep);

// The solved numbers of one row as plain floats.
struct BareRow {
    std::size_t body1, body2;
    float j[3], a1[3], a2[3], m1[3], m2[3];
    float impulse, impulse_min, impulse_max, inv_lhs, rhs, compliance;
};

struct BareVelocity {
    float v[3], w[3];
};

inline float dot3(const float* a, const float* b) { return (a[0] * b[0] + a[1] * b[1]) + a[2] * b[2]; }

void BareRowUpdate(benchmark::State& state) {
    const FlushToZeroGuard flush_to_zero;
    Chain chain;
    const std::vector<SolverVelocity>& start = chain.solver().velocities;
    std::vector<BareVelocity> velocities(start.size() + 1);
    // Slot 0 stands for the anchor, which the one-body rows never move.
    for (std::size_t i = 0; i < start.size(); ++i) {
        for (int k = 0; k < 3; ++k) {
            velocities[i + 1].v[k] = start[i].linear[k];
            velocities[i + 1].w[k] = start[i].angular[k];
        }
    }
    std::vector<BareRow> rows;
    const auto copy = [](const LaneVector3<Real>& v, float* out) { out[0] = v.x, out[1] = v.y, out[2] = v.z; };
    for (const auto& r : chain.rows().two_body) {
        BareRow b{r.solver_body1 + 1, r.solver_body2 + 1, {}, {}, {}, {}, {}, 0, r.impulse_min, r.impulse_max,
                  r.inv_lhs, r.rhs, r.compliance};
        copy(r.linear_jacobian, b.j), copy(r.angular1, b.a1), copy(r.angular2, b.a2);
        copy(r.inv_mass1, b.m1), copy(r.inv_mass2, b.m2);
        rows.push_back(b);
    }
    for (const auto& r : chain.rows().one_body) {
        BareRow b{0, r.solver_body2 + 1, {}, {}, {}, {}, {}, 0, r.impulse_min, r.impulse_max, r.inv_lhs, r.rhs,
                  r.compliance};
        copy(r.linear_jacobian, b.j), copy(r.angular2, b.a2), copy(r.inv_mass2, b.m2);
        rows.push_back(b);
    }
    for (auto _ : state) {
        for (BareRow& r : rows) {
            BareVelocity& v1 = velocities[r.body1];
            BareVelocity& v2 = velocities[r.body2];
            const float dv[3] = {v2.v[0] - v1.v[0], v2.v[1] - v1.v[1], v2.v[2] - v1.v[2]};
            const float u = (dot3(r.j, dv) + dot3(r.a2, v2.w)) - dot3(r.a1, v1.w);
            float t = r.impulse + r.inv_lhs * ((u + r.rhs) - r.compliance * r.impulse);
            t = t < r.impulse_min ? r.impulse_min : (r.impulse_max < t ? r.impulse_max : t);
            const float delta = t - r.impulse;
            r.impulse = t;
            for (int k = 0; k < 3; ++k) {
                v1.v[k] += r.j[k] * delta * r.m1[k];
                v1.w[k] += r.a1[k] * delta;
                v2.v[k] -= r.j[k] * delta * r.m2[k];
                v2.w[k] -= r.a2[k] * delta;
            }
        }
        benchmark::DoNotOptimize(velocities.data());
    }
    report_per_row(state, rows.size());
}
BENCHMARK(BareRowUpdate);

}  // namespace

BENCHMARK_MAIN();

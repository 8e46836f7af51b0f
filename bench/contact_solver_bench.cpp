// 1,000 boxes resting on a triangle-mesh floor, four contact points each
// (one-body contacts), solved by the scalar kind (one record per box) and by
// the four-wide kind (one record per four boxes) in the same run. Each side
// times, over all records and per contact point:
//   - a pass: the normal rows of every record, then the friction rows;
//   - a substep's contact work with the world's settings: update, warm
//     start, one pass, and the two stabilisation passes (bias removal and
//     normal rows) with the closing friction pass.
// The manifolds come from the geometry library's dispatcher once, at rest.
#include <benchmark/benchmark.h>

#include <array>
#include <cstddef>
#include <cstdio>
#include <memory>
#include <vector>

#include "dynamics/body/rigid_body_builder.hpp"
#include "dynamics/body/rigid_body_set.hpp"
#include "dynamics/narrow_phase/contact_manifold.hpp"
#include "dynamics/solver/contact/contact_kinds.hpp"
#include "dynamics/solver/interaction_groups.hpp"
#include "dynamics/solver/velocity_solver.hpp"
#include "geometry/query/default_dispatcher/default_manifold_query_dispatcher.hpp"
#include "geometry/query/manifold/manifold_cache.hpp"
#include "geometry/shape/cuboid.hpp"
#include "geometry/shape/trimesh.hpp"
#include "platform/flush_to_zero.hpp"

namespace {

using namespace corvane;
using namespace corvane::dynamics;

// One box per floor cell, filled row by row: box b sits in cell (b / 32, b % 32). So 1,000 boxes
// leave the last 24 of the 1,024 cells empty.
constexpr std::size_t kBoxes = 1000;
// Floor cells of 4 m, two triangles each; a 1 m box sits inside one triangle.
constexpr std::size_t kCells = 32;
// The floor spans 32 x 4 = 128 m on x and z, at y = 0.
constexpr Real kCell = 4;
// The boxes rest 1.28 mm deep, as they settle.
constexpr Real kRestingDepth = 0.00128f;

// The boxes, their floor contacts and the settings that every Island reads. It is built once, and
// nothing is resized afterwards, so the pointers in manifolds stay valid.
struct Scene {
    RigidBodySet bodies;
    MultibodyJointSet multibodies;
    std::vector<RigidBodyHandle> island;
    // One list per box. The outer vector is sized to kBoxes before any list is filled, so it never
    // moves the lists that manifolds points into.
    std::vector<std::vector<ContactManifold>> pair_manifolds;
    // Only manifolds with at least one solver contact, in box order. An index into this vector is
    // what each record is generated with.
    std::vector<ContactManifold*> manifolds;
    // Total solver contacts over manifolds; it is the divisor of the per-point figure.
    std::size_t points = 0;
    StepParameters params;

    Scene() {
        std::vector<Vector3> vertices;
        std::vector<geometry::TrimeshTriangleIndices> triangles;
        // There are (kCells + 1)^2 vertices. Vertex (i, j) lies at x = 4i, z = 4j and is stored at
        // i * (kCells + 1) + j, as vertex() computes.
        for (std::size_t i = 0; i <= kCells; ++i) {
            for (std::size_t j = 0; j <= kCells; ++j) vertices.emplace_back(kCell * Real(i), 0, kCell * Real(j));
        }
        const auto vertex = [](std::size_t i, std::size_t j) { return std::uint32_t(i * (kCells + 1) + j); };
        for (std::size_t i = 0; i < kCells; ++i) {
            for (std::size_t j = 0; j < kCells; ++j) {
                // Each cell splits along its diagonal from (i, j + 1) to (i + 1, j); the first
                // triangle holds the corner at (i, j).
                triangles.push_back({vertex(i, j), vertex(i, j + 1), vertex(i + 1, j)});
                triangles.push_back({vertex(i + 1, j), vertex(i, j + 1), vertex(i + 1, j + 1)});
            }
        }
        const geometry::Trimesh floor(vertices, triangles);
        const geometry::Cuboid cube(Vector3(0.5f, 0.5f, 0.5f));
        const RigidBodyHandle floor_body = bodies.insert(RigidBodyBuilder::fixed().build());

        // The length of one of four substeps in a 1/240 s step. BM_ContactSubstep cycles its
        // solved time through these four.
        params.dt = (1.0f / 240.0f) / 4.0f;
        geometry::DefaultManifoldQueryDispatcher<ContactManifold> dispatcher;
        pair_manifolds.resize(kBoxes);
        for (std::size_t b = 0; b < kBoxes; ++b) {
            // The centroid of the cell's first triangle.
            const Real x = kCell * (Real(b / kCells) + 1.0f / 3.0f);
            // Box 33 gets x = z = 4 * (1 + 1/3) ≈ 5.33, the centroid of triangle (4, 4), (4, 8),
            // (8, 4). Its 1 m footprint reaches x + z = 11.67 at most, under the hypotenuse's 12,
            // so the box stays inside that triangle.
            const Real z = kCell * (Real(b % kCells) + 1.0f / 3.0f);
            RigidBodyBuilder builder = RigidBodyBuilder::dynamic();
            // With half extent 0.5, the bottom face sits at y = -kRestingDepth, overlapping the
            // floor by exactly the resting depth.
            builder.pose = Pose::from_translation(Vector3(x, 0.5f - kRestingDepth, z));
            RigidBody body = builder.build();
            body.mprops.local_mass_properties = cube.mass_properties(1);
            body.mprops.update_world_mass_properties(body.position());
            const RigidBodyHandle h = bodies.insert(std::move(body));
            // Records the body's place in island, taken just before it is appended there.
            bodies.index_mut_internal(h).ids.active_set_offset = island.size();
            island.push_back(h);

            std::unique_ptr<geometry::ManifoldCache> cache;
            std::vector<ContactManifold>& list = pair_manifolds[b];
            (void)dispatcher.contact_manifolds(bodies[h].position(), floor, cube, params.prediction_distance, list,
                                               cache);
            // The fixed floor is body1 and the box is body2. This makes each manifold a one-body
            // contact in which only the box is solved.
            for (ContactManifold& m : list) {
                m.data.body1 = floor_body;
                m.data.body2 = h;
                m.data.solver_flags = kComputeImpulses;
                m.data.normal = m.normal1;
                m.data.relative_dominance = 128;
                for (std::size_t i = 0; i < m.points.size(); ++i) {
                    SolverContact c;
                    c.point_index = std::uint8_t(i);
                    // The world point halfway between the floor's witness point and the box's. The
                    // box's point is moved into the world by its pose; the floor's is used as is,
                    // because the box pose is also what the dispatcher took as the pose relative
                    // to the floor.
                    c.point = (m.points[i].point1 + bodies[h].position().transform_point(m.points[i].point2)) * 0.5f;
                    c.dist = m.points[i].dist;
                    c.friction_coefficient = 0.5f;
                    c.is_new = true;
                    m.data.solver_contacts.push_back(c);
                }
                // A manifold without points yields no rows, so it is left out of both manifolds
                // and points.
                if (!m.data.solver_contacts.empty()) {
                    manifolds.push_back(&m);
                    points += m.data.solver_contacts.size();
                }
            }
        }
    }
};

// Not const: filling the solver bodies may register multibodies in the sets.
Scene& scene() {
    // Built on first call, which main makes before any benchmark runs. Construction is therefore
    // untimed, and both kinds solve the same manifolds.
    static Scene s;
    return s;
}

// One solver state and the records of one kind over the whole scene.
struct Island {
    VelocitySolver solver;
    std::vector<OneBodyConstraintBuilder> builders;
    std::vector<OneBodyConstraint> records;
    std::vector<OneBodyConstraintBuilderSimd> wide_builders;
    std::vector<OneBodyConstraintSimd> wide_records;

    // With four_wide false, every manifold gets scalar records. With it true, the manifolds the
    // grouping takes go into four-wide records, and any it leaves out go scalar.
    explicit Island(bool four_wide) {
        Scene& s = scene();
        std::vector<std::size_t> all(s.manifolds.size());
        for (std::size_t i = 0; i < all.size(); ++i) all[i] = i;
        InteractionGroups groups;
        if (four_wide) {
            groups.group_manifolds(s.island.size(), s.bodies, s.manifolds, all);
        } else {
            groups.ungrouped_indices = all;
        }
        // grouped_indices is read four at a time, so its size must be a multiple of four.
        for (std::size_t g = 0; g < groups.grouped_indices.size(); g += 4) {
            const std::array<std::size_t, 4> indices{groups.grouped_indices[g], groups.grouped_indices[g + 1],
                                                     groups.grouped_indices[g + 2], groups.grouped_indices[g + 3]};
            std::array<const ContactManifold*, 4> group;
            for (unsigned l = 0; l < 4; ++l) group[l] = s.manifolds[indices[l]];
            // The record count is taken from the group's first manifold and used for all four
            // lanes.
            const std::size_t n = contact_record_count(group[0]->data.solver_contacts.size());
            wide_builders.resize(wide_builders.size() + n);
            wide_records.resize(wide_records.size() + n);
            // last(n) hands generate the n records just appended, so each call fills only its own
            // slots.
            OneBodyConstraintSimd::generate(indices, group, s.bodies, std::span(wide_builders).last(n),
                                            std::span(wide_records).last(n));
        }
        for (const std::size_t i : groups.ungrouped_indices) {
            const std::size_t n = contact_record_count(s.manifolds[i]->data.solver_contacts.size());
            builders.resize(builders.size() + n);
            records.resize(records.size() + n);
            OneBodyConstraint::generate(i, *s.manifolds[i], s.bodies, std::span(builders).last(n),
                                        std::span(records).last(n));
        }
        // Fills the solver's per-body state after the records exist; substep reads the box poses
        // from it through each record's solver_body2.
        solver.init_solver_bodies(s.params, s.island, s.bodies, s.multibodies);
    }

    // Visits the scalar records first, then the four-wide ones. In four-wide mode both vectors can
    // hold records.
    template <class F>
    void each(F&& f) {
        for (OneBodyConstraint& r : records) f(r);
        for (OneBodyConstraintSimd& r : wide_records) f(r);
    }

    // true in the second argument selects the normal rows and true in the third the friction rows,
    // so every record's normal rows are solved before any friction row.
    void pass() {
        each([&](auto& r) { r.solve(solver.velocities, true, false); });
        each([&](auto& r) { r.solve(solver.velocities, false, true); });
    }

    void substep(Real solved_time) {
        const StepParameters& p = scene().params;
        solver.add_velocity_increments();
        // Refreshes each scalar record for this substep's solved time from the box's solver pose.
        // The floor needs no pose, as it is not a solver body.
        for (std::size_t i = 0; i < records.size(); ++i) {
            OneBodyConstraint::update(builders[i], p, solved_time, solver.bodies[records[i].solver_body2].pose,
                                      records[i]);
        }
        for (std::size_t i = 0; i < wide_records.size(); ++i) {
            OneBodyConstraintSimd::update(wide_builders[i], p, solved_time, solver.bodies, wide_records[i]);
        }
        each([&](auto& r) { r.warmstart(solver.velocities); });
        pass();
        // Each of the two stabilisation passes drops the bias before solving the normal rows
        // again.
        for (int stabilisation = 0; stabilisation < 2; ++stabilisation) {
            each([&](auto& r) {
                r.remove_bias();
                r.solve(solver.velocities, true, false);
            });
        }
        each([&](auto& r) { r.solve(solver.velocities, false, true); });
    }
};

void set_per_point(benchmark::State& state, const Island& island) {
    state.counters["records"] = double(island.records.size() + island.wide_records.size());
    // kIsIterationInvariantRate multiplies the points by the iteration count, and kInvert turns
    // that rate into time per point. For example, 4,000 points in a 1 ms pass show 250 ns.
    state.counters["per_point"] = benchmark::Counter(
        double(scene().points), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_ContactPass(benchmark::State& state) {
    // Flush-to-zero stays set until the guard leaves scope at the end of the benchmark.
    const FlushToZeroGuard ftz;
    Island island(state.range(0) != 0);
    for (auto _ : state) {
        island.pass();
        benchmark::DoNotOptimize(island.solver.velocities.data());
    }
    set_per_point(state, island);
}
BENCHMARK(BM_ContactPass)->ArgName("four_wide")->Arg(0)->Arg(1);

void BM_ContactSubstep(benchmark::State& state) {
    const FlushToZeroGuard ftz;
    Island island(state.range(0) != 0);
    int s = 0;
    for (auto _ : state) {
        // solved_time runs 0, dt, 2dt, 3dt, 0, ..., as in the four substeps of a step. Velocities
        // carry over from one iteration to the next.
        island.substep(Real(s % 4) * scene().params.dt);
        ++s;
        benchmark::DoNotOptimize(island.solver.velocities.data());
    }
    set_per_point(state, island);
}
BENCHMARK(BM_ContactSubstep)->ArgName("four_wide")->Arg(0)->Arg(1);

}  // namespace

int main(int argc, char** argv) {
    // This first call to scene() builds the scene here, before any benchmark runs.
    std::printf("%zu manifolds, %zu contact points\n", scene().manifolds.size(), scene().points);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

// Queries of a capsule against a triangle mesh of 20,000 triangles through
// the default dispatcher: the deepest contact, the distance, and a nonlinear
// cast of a falling, turning capsule. Beside them, when FCL is installed, the
// same queries through FCL: collision with contact, distance, and continuous
// collision by conservative advancement.
#include "geometry/query/default_dispatcher/default_query_dispatcher.hpp"
#include "geometry/shape/capsule.hpp"
#include "geometry/shape/trimesh.hpp"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#ifdef CORVANE_BENCH_WITH_FCL
#include <fcl/geometry/bvh/BVH_model.h>
#include <fcl/geometry/shape/capsule.h>
#include <fcl/math/bv/OBBRSS.h>
#include <fcl/math/bv/RSS.h>
#include <fcl/narrowphase/collision.h>
#include <fcl/narrowphase/continuous_collision.h>
#include <fcl/narrowphase/distance.h>
#endif

namespace {

using namespace corvane;
using namespace corvane::geometry;

constexpr int kCells = 100;  // 100 x 100 cells, two triangles each
constexpr Real kCellSize = 1.0f;
constexpr std::size_t kPoses = 256;
constexpr Real kHalfHeight = 0.4f;
constexpr Real kRadius = 0.2f;

Real terrain_height(Real x, Real z) { return 0.6f * std::sin(x / 3.0f) * std::cos(z / 4.0f); }

struct Scene {
    std::vector<Vector3> vertices;
    std::vector<TrimeshTriangleIndices> indices;
    Trimesh mesh;
    Capsule capsule{Vector3(0, -kHalfHeight, 0), Vector3(0, kHalfHeight, 0), kRadius};
    // The capsule's poses in the mesh's frame: over the terrain, some
    // touching it, some within half a metre of it.
    std::vector<Pose> poses;
    // Falling and turning motions over one unit of time.
    std::vector<ShapeMotion> motions;

    static std::vector<Vector3> grid_vertices() {
        std::vector<Vector3> v;
        for (int i = 0; i <= kCells; ++i) {
            for (int j = 0; j <= kCells; ++j) {
                const Real x = (i - kCells / 2) * kCellSize, z = (j - kCells / 2) * kCellSize;
                v.emplace_back(x, terrain_height(x, z), z);
            }
        }
        return v;
    }
    static std::vector<TrimeshTriangleIndices> grid_indices() {
        std::vector<TrimeshTriangleIndices> t;
        const auto id = [](int i, int j) { return static_cast<std::uint32_t>(i * (kCells + 1) + j); };
        for (int i = 0; i < kCells; ++i) {
            for (int j = 0; j < kCells; ++j) {
                t.push_back({id(i, j), id(i, j + 1), id(i + 1, j + 1)});
                t.push_back({id(i, j), id(i + 1, j + 1), id(i + 1, j)});
            }
        }
        return t;
    }

    Scene() : vertices(grid_vertices()), indices(grid_indices()), mesh(vertices, indices) {
        std::mt19937 gen(12345);
        std::uniform_real_distribution<Real> coord(-40, 40), lift(-0.2f, 0.5f), angle(-1.5f, 1.5f), unit(-1, 1);
        for (std::size_t k = 0; k < kPoses; ++k) {
            const Real x = coord(gen), z = coord(gen);
            const Vector3 axis = Vector3(unit(gen), unit(gen), unit(gen)).normalized();
            const Rotation r(Eigen::AngleAxis<Real>(angle(gen), axis));
            poses.push_back({r, Vector3(x, terrain_height(x, z) + kHalfHeight + kRadius + lift(gen), z)});
            ShapeMotion m;
            m.start = {r, Vector3(x, terrain_height(x, z) + 2.5f, z)};
            m.linear_velocity = Vector3(unit(gen), -4.0f, unit(gen));
            // Under half a turn over the motion: FCL's interpolation between
            // the end poses then follows the same path.
            m.angular_velocity = Vector3(unit(gen), unit(gen), unit(gen)) * 1.7f;
            motions.push_back(m);
        }
    }
};

const Scene& scene() {
    static const Scene s;
    return s;
}

const DefaultQueryDispatcher kDispatcher;

// The deepest contact within a prediction (the argument, in millimetres): 0
// is FCL's question, the narrow phase asks with a margin.
void CorvaneContact(benchmark::State& state) {
    const Scene& s = scene();
    const Real prediction = Real(state.range(0)) * 1e-3f;
    std::size_t i = 0, found = 0;
    for (auto _ : state) {
        const auto c = kDispatcher.contact(s.poses[i++ % kPoses], s.mesh, s.capsule, prediction);
        found += c.value().has_value();
        benchmark::DoNotOptimize(c);
    }
    state.counters["queries/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["with contact"] = double(found) / double(state.iterations());
}
BENCHMARK(CorvaneContact)->Arg(0)->Arg(100);

void CorvaneDistance(benchmark::State& state) {
    const Scene& s = scene();
    std::size_t i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(kDispatcher.distance(s.poses[i++ % kPoses], s.mesh, s.capsule));
    state.counters["queries/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(CorvaneDistance);

void CorvaneNonlinearCast(benchmark::State& state) {
    const Scene& s = scene();
    std::size_t i = 0, hits = 0;
    for (auto _ : state) {
        const auto r = kDispatcher.nonlinear_shape_cast(ShapeMotion::identity(), s.mesh, s.motions[i++ % kPoses],
                                                        s.capsule, 0.0f, 1.0f, true);
        hits += r.value().has_value();
        benchmark::DoNotOptimize(r);
    }
    state.counters["queries/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["with impact"] = double(hits) / double(state.iterations());
}
BENCHMARK(CorvaneNonlinearCast);

#ifdef CORVANE_BENCH_WITH_FCL

// FCL's capsule lies along z; ours along y: turn it a quarter about x.
fcl::Transform3d to_fcl(const Pose& p) {
    fcl::Transform3d tf = fcl::Transform3d::Identity();
    const Rotation along_y = p.rotation * Rotation(Eigen::AngleAxis<Real>(-kHalfPi, Vector3::UnitX()));
    tf.linear() = along_y.cast<double>().toRotationMatrix();
    tf.translation() = p.translation.cast<double>();
    return tf;
}

template <class BV>
std::shared_ptr<fcl::BVHModel<BV>> fcl_mesh() {
    const Scene& s = scene();
    auto model = std::make_shared<fcl::BVHModel<BV>>();
    std::vector<fcl::Vector3d> points;
    for (const Vector3& v : s.vertices) points.emplace_back(v.cast<double>());
    std::vector<fcl::Triangle> triangles;
    for (const auto& t : s.indices) triangles.emplace_back(t[0], t[1], t[2]);
    model->beginModel();
    model->addSubModel(points, triangles);
    model->endModel();
    return model;
}

struct FclScene {
    std::shared_ptr<fcl::BVHModel<fcl::OBBRSSd>> mesh = fcl_mesh<fcl::OBBRSSd>();
    std::shared_ptr<fcl::BVHModel<fcl::RSSd>> rss_mesh = fcl_mesh<fcl::RSSd>();
    std::shared_ptr<fcl::Capsuled> capsule = std::make_shared<fcl::Capsuled>(kRadius, 2 * kHalfHeight);
    std::vector<fcl::Transform3d> poses;
    std::vector<std::pair<fcl::Transform3d, fcl::Transform3d>> motions;

    FclScene() {
        const Scene& s = scene();
        for (const Pose& p : s.poses) poses.push_back(to_fcl(p));
        for (const ShapeMotion& m : s.motions) motions.emplace_back(to_fcl(m.start), to_fcl(m.position_at_time(1.0f)));
    }
};

const FclScene& fcl_scene() {
    static const FclScene s;
    return s;
}

void FclContact(benchmark::State& state) {
    const FclScene& s = fcl_scene();
    const fcl::Transform3d identity = fcl::Transform3d::Identity();
    fcl::CollisionRequestd request(1, true);
    std::size_t i = 0, found = 0;
    for (auto _ : state) {
        fcl::CollisionResultd result;
        fcl::collide(s.mesh.get(), identity, s.capsule.get(), s.poses[i++ % kPoses], request, result);
        found += result.isCollision();
        benchmark::DoNotOptimize(result);
    }
    state.counters["queries/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["with contact"] = double(found) / double(state.iterations());
}
BENCHMARK(FclContact);

void FclDistance(benchmark::State& state) {
    const FclScene& s = fcl_scene();
    const fcl::Transform3d identity = fcl::Transform3d::Identity();
    fcl::DistanceRequestd request(false);
    std::size_t i = 0;
    for (auto _ : state) {
        fcl::DistanceResultd result;
        benchmark::DoNotOptimize(
            fcl::distance(s.mesh.get(), identity, s.capsule.get(), s.poses[i++ % kPoses], request, result));
    }
    state.counters["queries/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(FclDistance);

// The solver kind is the argument: conservative advancement or FCL's naive
// sampling of discrete collisions along the motion. The motion interpolates
// the end poses as the casts' motions run: the capsule turns at a constant
// rate about a fixed axis through its centre, which moves at a constant
// velocity.
void FclContinuousCollision(benchmark::State& state) {
    const FclScene& s = fcl_scene();
    const fcl::Transform3d identity = fcl::Transform3d::Identity();
    fcl::ContinuousCollisionRequestd request;
    request.ccd_motion_type = fcl::CCDM_LINEAR;
    request.ccd_solver_type = static_cast<fcl::CCDSolverType>(state.range(0));
    std::size_t i = 0, hits = 0;
    for (auto _ : state) {
        const auto& m = s.motions[i++ % kPoses];
        fcl::ContinuousCollisionResultd result;
        fcl::continuousCollide(s.rss_mesh.get(), identity, identity, s.capsule.get(), m.first, m.second, request,
                               result);
        hits += result.is_collide;
        benchmark::DoNotOptimize(result);
    }
    state.counters["queries/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["with impact"] = double(hits) / double(state.iterations());
}
BENCHMARK(FclContinuousCollision)->Arg(fcl::CCDC_CONSERVATIVE_ADVANCEMENT)->Arg(fcl::CCDC_NAIVE);

// FCL's sampling on its OBB-RSS tree, which its discrete collision prefers:
// sampling needs no RSS, so this is its fastest entry for the same motions.
void FclSamplingObbRss(benchmark::State& state) {
    const FclScene& s = fcl_scene();
    const fcl::Transform3d identity = fcl::Transform3d::Identity();
    fcl::ContinuousCollisionRequestd request;
    request.ccd_motion_type = fcl::CCDM_LINEAR;
    request.ccd_solver_type = fcl::CCDC_NAIVE;
    std::size_t i = 0, hits = 0;
    for (auto _ : state) {
        const auto& m = s.motions[i++ % kPoses];
        fcl::ContinuousCollisionResultd result;
        fcl::continuousCollide(s.mesh.get(), identity, identity, s.capsule.get(), m.first, m.second, request, result);
        hits += result.is_collide;
        benchmark::DoNotOptimize(result);
    }
    state.counters["queries/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["with impact"] = double(hits) / double(state.iterations());
}
BENCHMARK(FclSamplingObbRss);

// The impacts that FCL's sampling finds and the nonlinear cast misses, over
// all motions, beside the impacts each finds (the cast sees between the
// samples, so it may find more). FCL reports a sample's time, not the time of
// contact, so only the verdicts are compared.
void ImpactsAgainstFclSampling(benchmark::State& state) {
    const Scene& s = scene();
    const FclScene& f = fcl_scene();
    const fcl::Transform3d identity = fcl::Transform3d::Identity();
    fcl::ContinuousCollisionRequestd request;
    request.ccd_motion_type = fcl::CCDM_LINEAR;
    request.ccd_solver_type = fcl::CCDC_NAIVE;
    std::size_t fcl_hits = 0, ours = 0, missed = 0;
    for (auto _ : state) {
        fcl_hits = ours = missed = 0;
        for (std::size_t k = 0; k < kPoses; ++k) {
            fcl::ContinuousCollisionResultd result;
            fcl::continuousCollide(f.rss_mesh.get(), identity, identity, f.capsule.get(), f.motions[k].first,
                                   f.motions[k].second, request, result);
            const bool found = kDispatcher
                                   .nonlinear_shape_cast(ShapeMotion::identity(), s.mesh, s.motions[k], s.capsule,
                                                         0.0f, 1.0f, true)
                                   .value()
                                   .has_value();
            fcl_hits += result.is_collide;
            ours += found;
            missed += result.is_collide && !found;
        }
    }
    state.counters["fcl_impacts"] = double(fcl_hits);
    state.counters["cast_impacts"] = double(ours);
    state.counters["missed"] = double(missed);
}
BENCHMARK(ImpactsAgainstFclSampling)->Iterations(1);

#endif

}  // namespace

BENCHMARK_MAIN();

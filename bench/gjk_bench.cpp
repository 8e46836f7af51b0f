// GJK distance between capsules and between boxes, and GJK + EPA penetration
// of overlapping boxes, each over a fixed set of random poses. When FCL and
// libccd are installed, the same pairs run through FCL's distance query (its
// default libccd solver and its own GJK) and libccd's GJK + EPA penetration.
// Run by hand: build with -DCORVANE_BUILD_BENCH=ON and run build/.../gjk_bench.
#include <benchmark/benchmark.h>

#include "geometry/query/epa/epa3.hpp"
#include "geometry/query/gjk/gjk.hpp"
#include "geometry/shape/capsule.hpp"
#include "geometry/shape/cuboid.hpp"

#include <cmath>
#include <random>
#include <vector>

#ifdef CORVANE_BENCH_WITH_PEERS
#include <ccd/ccd.h>
#include <fcl/geometry/shape/box.h>
#include <fcl/geometry/shape/capsule.h>
#include <fcl/narrowphase/distance.h>
#endif

namespace {

using namespace corvane;
using namespace corvane::geometry;

constexpr std::size_t kPairs = 1024;  // a power of two: the loop masks its index

// Rope-link capsules and cam-sized boxes, in metres.
const Capsule kCapsule({0, -0.15f, 0}, {0, 0.15f, 0}, 0.01f);
const Cuboid kBox1(Vector3(0.02f, 0.03f, 0.02f));
const Cuboid kBox2(Vector3(0.03f, 0.02f, 0.025f));

// Poses of shape 2 in shape 1's frame: a random rotation and a translation
// whose length lies in [min_len, max_len].
std::vector<Pose> random_poses(unsigned seed, Real min_len, Real max_len) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<Real> unit(-1, 1), len(min_len, max_len);
    std::vector<Pose> poses;
    while (poses.size() < kPairs) {
        Vector3 axis(unit(gen), unit(gen), unit(gen)), dir(unit(gen), unit(gen), unit(gen));
        if (axis.squaredNorm() < 1e-2f || dir.squaredNorm() < 1e-2f) continue;
        const Rotation q(Eigen::AngleAxis<Real>(unit(gen) * kPi, axis.normalized()));
        poses.push_back({q, dir.normalized() * len(gen)});
    }
    return poses;
}

// Separated: farther apart than the shapes' bounding spheres allow touching.
const std::vector<Pose> kCapsulePoses = random_poses(1, 0.4f, 0.8f);
const std::vector<Pose> kBoxPoses = random_poses(2, 0.1f, 0.2f);
// Overlapping: centres closer than the smallest half extents add up to.
const std::vector<Pose> kOverlapPoses = random_poses(3, 0.0f, 0.035f);

GjkOutcome corvane_distance(const Pose& pos12, const SupportMap& s1, const SupportMap& s2) {
    VoronoiSimplex3 simplex;
    simplex.reset(minkowski_point_from_shapes(pos12, s1, s2, pos12.translation / norm(pos12.translation)));
    return gjk_closest_points(pos12, s1, s2, kMaxReal, true, simplex);
}

void CorvaneCapsuleDistance(benchmark::State& state) {
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(corvane_distance(kCapsulePoses[i++ & (kPairs - 1)], kCapsule, kCapsule));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(CorvaneCapsuleDistance);

void CorvaneBoxDistance(benchmark::State& state) {
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(corvane_distance(kBoxPoses[i++ & (kPairs - 1)], kBox1, kBox2));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(CorvaneBoxDistance);

void CorvaneBoxPenetration(benchmark::State& state) {
    std::size_t i = 0;
    for (auto _ : state) {
        VoronoiSimplex3 simplex;
        benchmark::DoNotOptimize(
            contact_pfm_pfm_gjk_epa(kOverlapPoses[i++ & (kPairs - 1)], kBox1, kBox2, 0, simplex, std::nullopt));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(CorvaneBoxPenetration);

#ifdef CORVANE_BENCH_WITH_PEERS

fcl::Transform3d to_fcl(const Pose& p) {
    fcl::Transform3d tf = fcl::Transform3d::Identity();
    tf.linear() = p.rotation.cast<double>().toRotationMatrix();
    tf.translation() = p.translation.cast<double>();
    return tf;
}

void fcl_distance(benchmark::State& state, const fcl::CollisionGeometryd& g1, const fcl::CollisionGeometryd& g2,
                  const std::vector<Pose>& poses, fcl::GJKSolverType solver) {
    std::vector<fcl::Transform3d> tfs;
    for (const Pose& p : poses) tfs.push_back(to_fcl(p));
    const fcl::Transform3d identity = fcl::Transform3d::Identity();
    fcl::DistanceRequestd request(true);
    request.gjk_solver_type = solver;
    std::size_t i = 0;
    for (auto _ : state) {
        fcl::DistanceResultd result;
        benchmark::DoNotOptimize(fcl::distance(&g1, identity, &g2, tfs[i++ & (kPairs - 1)], request, result));
    }
    state.SetItemsProcessed(state.iterations());
}

const fcl::Capsuled kFclCapsule(0.01, 0.3);
const fcl::Boxd kFclBox1(0.04, 0.06, 0.04);
const fcl::Boxd kFclBox2(0.06, 0.04, 0.05);

void FclCapsuleDistance(benchmark::State& state) {
    // FCL's capsules run along z: turn ours (along y) onto it on both sides.
    static const std::vector<Pose> poses = [] {
        const Rotation y_to_z(Eigen::AngleAxis<Real>(kHalfPi, Vector3::UnitX()));
        std::vector<Pose> out;
        const Pose turn{y_to_z, Vector3::Zero()};
        for (const Pose& p : kCapsulePoses) out.push_back(turn * p * turn.inverse());
        return out;
    }();
    fcl_distance(state, kFclCapsule, kFclCapsule, poses, static_cast<fcl::GJKSolverType>(state.range(0)));
}
BENCHMARK(FclCapsuleDistance)->Arg(fcl::GST_LIBCCD)->Arg(fcl::GST_INDEP);

void FclBoxDistance(benchmark::State& state) {
    fcl_distance(state, kFclBox1, kFclBox2, kBoxPoses, static_cast<fcl::GJKSolverType>(state.range(0)));
}
BENCHMARK(FclBoxDistance)->Arg(fcl::GST_LIBCCD)->Arg(fcl::GST_INDEP);

// A box for libccd: half extents at a pose, in double precision.
struct CcdBox {
    Eigen::Vector3d half;
    Eigen::Quaterniond rotation;
    Eigen::Vector3d translation;
};

void ccd_box_support(const void* obj, const ccd_vec3_t* dir, ccd_vec3_t* out) {
    const auto* box = static_cast<const CcdBox*>(obj);
    const Eigen::Vector3d local = box->rotation.conjugate() * Eigen::Vector3d(dir->v[0], dir->v[1], dir->v[2]);
    const Eigen::Vector3d corner(std::copysign(box->half.x(), local.x()), std::copysign(box->half.y(), local.y()),
                                 std::copysign(box->half.z(), local.z()));
    const Eigen::Vector3d world = box->rotation * corner + box->translation;
    out->v[0] = world.x();
    out->v[1] = world.y();
    out->v[2] = world.z();
}

void CcdBoxPenetration(benchmark::State& state) {
    std::vector<CcdBox> boxes2;
    for (const Pose& p : kOverlapPoses) {
        boxes2.push_back({kBox2.half_extents.cast<double>(), p.rotation.cast<double>(), p.translation.cast<double>()});
    }
    const CcdBox box1{kBox1.half_extents.cast<double>(), Eigen::Quaterniond::Identity(), Eigen::Vector3d::Zero()};
    ccd_t ccd;
    CCD_INIT(&ccd);
    ccd.support1 = ccd_box_support;
    ccd.support2 = ccd_box_support;
    ccd.max_iterations = 10000;
    // The argument n sets the EPA tolerance to 10^-n: libccd's default 10^-4
    // misses the depth of cam-sized boxes by up to their size; 10^-10 matches
    // the closed form as closely as the code above does.
    ccd.epa_tolerance = std::pow(10.0, -static_cast<double>(state.range(0)));
    std::size_t i = 0;
    for (auto _ : state) {
        ccd_real_t depth;
        ccd_vec3_t dir, pos;
        benchmark::DoNotOptimize(ccdGJKPenetration(&box1, &boxes2[i++ & (kPairs - 1)], &ccd, &depth, &dir, &pos));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(CcdBoxPenetration)->Arg(4)->Arg(10);

#endif

}  // namespace

BENCHMARK_MAIN();

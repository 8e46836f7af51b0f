// GJK distance between capsules and between boxes, and GJK + EPA penetration
// of overlapping boxes, each over a fixed set of random poses; capsule pairs
// through the dispatcher's closed form; and the accuracy of distances against
// exact double-precision answers: curved shapes from 5 mm to 10 m against
// boxes and triangles, and boxes with nearly parallel faces. When FCL and
// libccd are installed, the same pairs run through FCL's distance query (its
// default libccd solver and its own GJK), FCL's capsule-capsule closed form in
// f32 and libccd's GJK + EPA penetration.
// Run by hand: build with -DCORVANE_BUILD_BENCH=ON and run build/.../gjk_bench.
#include <benchmark/benchmark.h>

#include "exact_distance.hpp"
#include "geometry/query/default_dispatcher/default_query_dispatcher.hpp"
#include "geometry/query/epa/epa3.hpp"
#include "geometry/query/gjk/gjk.hpp"
#include "geometry/shape/ball.hpp"
#include "geometry/shape/capsule.hpp"
#include "geometry/shape/cuboid.hpp"
#include "geometry/shape/cylinder.hpp"
#include "geometry/shape/triangle.hpp"

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

#ifdef CORVANE_BENCH_WITH_PEERS
#include <ccd/ccd.h>
#include <fcl/geometry/shape/box.h>
#include <fcl/geometry/shape/capsule.h>
#include <fcl/narrowphase/detail/primitive_shape_algorithm/capsule_capsule.h>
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

// ---- Accuracy bookkeeping ----

struct Accuracy {
    std::size_t cases = 0;
    std::size_t beyond = 0;
    double worst = 0;

    void add(double error, double tolerance) {
        ++cases;
        beyond += error > tolerance;
        worst = std::max(worst, error);
    }
    void report(benchmark::State& state) const {
        state.counters["cases"] = double(cases);
        state.counters["beyond_tol"] = double(beyond);
        state.counters["worst_err_m"] = worst;
    }
};

// Eight units in the last place of an f32 of magnitude `scale`.
double f32_rounding(double scale) { return 8 * std::ldexp(scale, -24); }

// ---- Capsule pairs through the dispatcher ----

// Rope links 0.3 m long with a 1 cm radius, anywhere within 0.6 m of each
// other: crossing, touching and apart.
const std::vector<Pose> kLinkPairPoses = random_poses(4, 0.0f, 0.6f);
const DefaultQueryDispatcher kDispatcher;

// The closed form's distance against the exact one, each within f32
// rounding of the pair's extent.
Accuracy capsule_pair_accuracy() {
    Accuracy acc;
    for (const Pose& p : kLinkPairPoses) {
        const double exact = exact::capsule_capsule(kCapsule, kCapsule, p);
        const double got = kDispatcher.distance(p, kCapsule, kCapsule).value();
        acc.add(std::fabs(got - exact), f32_rounding(norm(p.translation) + 0.16));
    }
    return acc;
}

void DispatcherCapsuleCapsuleDistance(benchmark::State& state) {
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(kDispatcher.distance(kLinkPairPoses[i++ & (kPairs - 1)], kCapsule, kCapsule));
    }
    capsule_pair_accuracy().report(state);
}
BENCHMARK(DispatcherCapsuleCapsuleDistance);

void DispatcherCapsuleCapsuleClosestPoints(benchmark::State& state) {
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            kDispatcher.closest_points(kLinkPairPoses[i++ & (kPairs - 1)], kCapsule, kCapsule, 0.1f));
    }
}
BENCHMARK(DispatcherCapsuleCapsuleClosestPoints);

void DispatcherCapsuleCapsuleContact(benchmark::State& state) {
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(kDispatcher.contact(kLinkPairPoses[i++ & (kPairs - 1)], kCapsule, kCapsule, 0.1f));
    }
}
BENCHMARK(DispatcherCapsuleCapsuleContact);

void DispatcherCapsuleCapsuleIntersection(benchmark::State& state) {
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(kDispatcher.intersection_test(kLinkPairPoses[i++ & (kPairs - 1)], kCapsule, kCapsule));
    }
}
BENCHMARK(DispatcherCapsuleCapsuleIntersection);

// ---- Curved shapes against boxes and triangles, 5 mm to 10 m ----

enum class Round { Capsule, Cylinder, Ball };
enum class Flat { Box, Triangle };

struct CurvedCase {
    std::unique_ptr<Shape> round;
    std::unique_ptr<Shape> flat;
    Pose pos12;
    double exact;
};

// 800 disjoint pairs per kind: the round shape's radius log-uniform in
// [5 mm, 10 m], its length up to three radii; the box or triangle from half
// to twenty times that size (at most 10 m); the pair up to a few sizes apart.
std::vector<CurvedCase> curved_cases(Round round, Flat flat) {
    std::mt19937 gen(100 + 3 * int(round) + int(flat));
    std::uniform_real_distribution<Real> u01(0, 1), um(-1, 1);
    const auto log_uniform = [&](double lo, double hi) { return Real(lo * std::pow(hi / lo, u01(gen))); };
    std::vector<CurvedCase> cases;
    while (cases.size() < 800) {
        CurvedCase c;
        const Real r = log_uniform(0.005, 10);
        const Real h = r * (0.5f + 2.5f * u01(gen));
        switch (round) {
            case Round::Capsule: c.round = std::make_unique<Capsule>(Vector3(0, -h, 0), Vector3(0, h, 0), r); break;
            case Round::Cylinder: c.round = std::make_unique<Cylinder>(h, r); break;
            case Round::Ball: c.round = std::make_unique<Ball>(r); break;
        }
        const Real size = std::min(r * log_uniform(0.5, 20), Real(10));
        const auto corner = [&]() -> Vector3 { return Vector3(um(gen), um(gen), um(gen)) * size; };
        if (flat == Flat::Box) {
            c.flat = std::make_unique<Cuboid>(Vector3(0.2f + u01(gen), 0.2f + u01(gen), 0.2f + u01(gen)) * size);
        } else {
            c.flat = std::make_unique<Triangle>(corner(), corner(), corner());
        }
        const Vector3 axis = corner(), dir = corner();
        if (axis.squaredNorm() < 1e-2f * size * size || dir.squaredNorm() < 1e-2f * size * size) continue;
        const Rotation q(Eigen::AngleAxis<Real>(um(gen) * kPi, axis.normalized()));
        c.pos12 = {q, dir.normalized() * ((3 * r + 1.8f * size) * (0.3f + 1.2f * u01(gen)))};
        c.exact = exact::distance(*c.round, *c.flat, c.pos12);
        if (c.exact > 1e-6 * r) cases.push_back(std::move(c));
    }
    return cases;
}

const std::vector<CurvedCase>& cached_cases(Round round, Flat flat) {
    static std::vector<CurvedCase> cache[3][2];
    std::vector<CurvedCase>& c = cache[int(round)][int(flat)];
    if (c.empty()) c = curved_cases(round, flat);
    return c;
}

// Within 1e-5 m plus 1e-4 of the distance.
double curved_tolerance(double exact) { return 1e-5 + 1e-4 * exact; }

// Through the dispatcher (arguments: round kind, flat kind).
void CurvedShapeDistance(benchmark::State& state) {
    const auto& cases = cached_cases(Round(state.range(0)), Flat(state.range(1)));
    Accuracy acc;
    for (const CurvedCase& c : cases) {
        const double got = kDispatcher.distance(c.pos12, *c.round, *c.flat).value();
        acc.add(std::fabs(got - c.exact), curved_tolerance(c.exact));
    }
    std::size_t i = 0;
    for (auto _ : state) {
        const CurvedCase& c = cases[i++ % cases.size()];
        benchmark::DoNotOptimize(kDispatcher.distance(c.pos12, *c.round, *c.flat));
    }
    acc.report(state);
}
BENCHMARK(CurvedShapeDistance)->ArgsProduct({{0, 1, 2}, {0, 1}});

// GJK itself on the whole round shape (no core), as the manifold generators
// and casts run it.
double gjk_distance(const CurvedCase& c) {
    const GjkOutcome out = corvane_distance(c.pos12, *c.round->as_support_map(), *c.flat->as_support_map());
    return out.kind == GjkOutcome::Kind::ClosestPointsFound ? double(norm(out.point1 - out.point2)) : 0.0;
}

void CurvedShapeGjk(benchmark::State& state) {
    const auto& cases = cached_cases(Round(state.range(0)), Flat(state.range(1)));
    Accuracy acc;
    for (const CurvedCase& c : cases) acc.add(std::fabs(gjk_distance(c) - c.exact), curved_tolerance(c.exact));
    std::size_t i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(gjk_distance(cases[i++ % cases.size()]));
    acc.report(state);
}
BENCHMARK(CurvedShapeGjk)->ArgsProduct({{0, 1}, {0, 1}});

// ---- Boxes with nearly parallel faces ----

// A cam-sized box over a wider base, tilted by up to a milliradian and lifted
// 1 mm to 10 cm: its lowest corner lies over the base's top face, so the
// exact distance is that corner's height above it.
const Cuboid kBase(Vector3(0.04f, 0.02f, 0.04f));
const Cuboid kCam(Vector3(0.02f, 0.015f, 0.02f));

struct ParallelCase {
    Pose pos12;
    double exact;
};

const std::vector<ParallelCase> kParallelCases = [] {
    std::mt19937 gen(5);
    std::uniform_real_distribution<Real> um(-1, 1), u01(0, 1);
    std::vector<ParallelCase> cases;
    for (std::size_t k = 0; k < kPairs; ++k) {
        const Rotation yaw(Eigen::AngleAxis<Real>(um(gen) * kPi, Vector3::UnitY()));
        const Rotation tilt(Eigen::AngleAxis<Real>(um(gen) * 1e-3f, Vector3(um(gen), 0, um(gen) + 2).normalized()));
        const Real gap = 0.001f * std::pow(100.0f, u01(gen));
        const Pose p{tilt * yaw, Vector3(um(gen) * 0.01f, 0.02f + 0.015f + gap, um(gen) * 0.01f)};
        const Eigen::Quaterniond q = p.rotation.cast<double>();
        double lowest = 1e300;
        for (int corner = 0; corner < 8; ++corner) {
            const Vector3 v(corner & 1 ? 0.02f : -0.02f, corner & 2 ? 0.015f : -0.015f, corner & 4 ? 0.02f : -0.02f);
            lowest = std::min(lowest, (q * v.cast<double>()).y() + double(p.translation.y()));
        }
        cases.push_back({p, lowest - 0.02});
    }
    return cases;
}();

void CorvaneBoxDistanceNearParallel(benchmark::State& state) {
    Accuracy acc;
    for (const ParallelCase& c : kParallelCases) {
        const GjkOutcome out = corvane_distance(c.pos12, kBase, kCam);
        acc.add(std::fabs(norm(out.point1 - out.point2) - c.exact), f32_rounding(0.1));
    }
    std::size_t i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(corvane_distance(kParallelCases[i++ & (kPairs - 1)].pos12, kBase, kCam));
    acc.report(state);
}
BENCHMARK(CorvaneBoxDistanceNearParallel);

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

// FCL's capsule-capsule closed form in f32, on the same link pairs.
void FclCapsuleCapsuleClosedForm(benchmark::State& state) {
    const fcl::Capsulef capsule(0.01f, 0.3f);
    const Rotation y_to_z(Eigen::AngleAxis<Real>(kHalfPi, Vector3::UnitX()));
    const Pose turn{y_to_z, Vector3::Zero()};
    std::vector<fcl::Transform3f> tfs;
    for (const Pose& p : kLinkPairPoses) {
        fcl::Transform3f tf = fcl::Transform3f::Identity();
        const Pose q = turn * p * turn.inverse();
        tf.linear() = q.rotation.toRotationMatrix();
        tf.translation() = q.translation;
        tfs.push_back(tf);
    }
    const fcl::Transform3f identity = fcl::Transform3f::Identity();
    Accuracy acc;
    for (std::size_t k = 0; k < kPairs; ++k) {
        float dist;
        fcl::Vector3f p1, p2;
        fcl::detail::capsuleCapsuleDistance(capsule, identity, capsule, tfs[k], &dist, &p1, &p2);
        const double exact = exact::capsule_capsule(kCapsule, kCapsule, kLinkPairPoses[k]);
        acc.add(std::fabs(std::max(double(dist), 0.0) - exact), f32_rounding(norm(kLinkPairPoses[k].translation) + 0.16));
    }
    std::size_t i = 0;
    for (auto _ : state) {
        float dist;
        fcl::Vector3f p1, p2;
        benchmark::DoNotOptimize(
            fcl::detail::capsuleCapsuleDistance(capsule, identity, capsule, tfs[i++ & (kPairs - 1)], &dist, &p1, &p2));
        benchmark::DoNotOptimize(dist);
    }
    acc.report(state);
}
BENCHMARK(FclCapsuleCapsuleClosedForm);

void FclBoxDistanceNearParallel(benchmark::State& state) {
    const fcl::Boxd base(0.08, 0.04, 0.08);
    const fcl::Boxd cam(0.04, 0.03, 0.04);
    std::vector<fcl::Transform3d> tfs;
    for (const ParallelCase& c : kParallelCases) tfs.push_back(to_fcl(c.pos12));
    const fcl::Transform3d identity = fcl::Transform3d::Identity();
    fcl::DistanceRequestd request(true);
    request.gjk_solver_type = static_cast<fcl::GJKSolverType>(state.range(0));
    Accuracy acc;
    for (std::size_t k = 0; k < kPairs; ++k) {
        fcl::DistanceResultd result;
        fcl::distance(&base, identity, &cam, tfs[k], request, result);
        acc.add(std::fabs(result.min_distance - kParallelCases[k].exact), f32_rounding(0.1));
    }
    std::size_t i = 0;
    for (auto _ : state) {
        fcl::DistanceResultd result;
        benchmark::DoNotOptimize(fcl::distance(&base, identity, &cam, tfs[i++ & (kPairs - 1)], request, result));
    }
    acc.report(state);
}
BENCHMARK(FclBoxDistanceNearParallel)->Arg(fcl::GST_LIBCCD)->Arg(fcl::GST_INDEP);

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

// Contact-manifold updates through the dispatcher's pair slot, as the narrow
// phase runs them once per step: capsule-capsule, capsule-cuboid,
// cuboid-cuboid and a capsule (radius 5 mm to 0.15 m) on a 20,000-triangle
// mesh, each in steady contact (the pair barely moved, so the points are
// reused) and on first contact (the manifold starts empty and is generated). With FCL installed
// the cuboid pairs also run through FCL's box-box contact query.
// Run by hand: build with -DCORVANE_BUILD_BENCH=ON and run build/.../manifold_bench.
#include <benchmark/benchmark.h>

#include "dynamics/narrow_phase/contact_manifold.hpp"
#include "geometry/query/default_dispatcher/default_manifold_query_dispatcher.hpp"
#include "ledge_mesh.hpp"
#include "geometry/query/manifold/manifold_cache.hpp"
#include "geometry/shape/capsule.hpp"
#include "geometry/shape/cuboid.hpp"
#include "geometry/shape/trimesh.hpp"

#include <cmath>
#include <cstdio>
#include <string>
#include <map>
#include <memory>
#include <random>
#include <vector>

#ifdef CORVANE_BENCH_WITH_FCL
#include <fcl/geometry/shape/box.h>
#include <fcl/narrowphase/collision.h>
#include <fcl/narrowphase/detail/primitive_shape_algorithm/box_box.h>
#endif

namespace {

using namespace corvane;
using namespace corvane::geometry;

// The engine's manifolds, laid out as the narrow phase keeps them.
using ContactManifold = dynamics::ContactManifold;
using Dispatcher = DefaultManifoldQueryDispatcher<ContactManifold>;

constexpr std::size_t kPairs = 1024;  // a power of two: the loop masks its index
constexpr Real kPrediction = 0.002f;

// Rope links and cam-sized boxes, in metres, as the fall simulation builds them.
const Capsule kLink({0, -0.15f, 0}, {0, 0.15f, 0}, 0.01f);
const Cuboid kBase(Vector3(0.04f, 0.02f, 0.04f));
const Cuboid kCam(Vector3(0.02f, 0.015f, 0.02f));

Rotation about(const Vector3& axis, Real angle) { return Rotation(Eigen::AngleAxis<Real>(angle, axis.normalized())); }

// Shape 2 resting on shape 1's top face at y = top, turned about y, tilted a
// little and sunk by up to 2 mm; `lift` is shape 2's lowest point below its
// centre when level.
std::vector<Pose> resting_poses(unsigned seed, Real top, Real lift, const Rotation& base, Real spread) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<Real> unit(-1, 1), depth(0.0002f, 0.002f);
    std::vector<Pose> poses;
    for (std::size_t k = 0; k < kPairs; ++k) {
        const Rotation yaw = about({0, 1, 0}, unit(gen) * kPi);
        const Rotation tilt = about({unit(gen), 0, unit(gen) + 2}, unit(gen) * 0.02f);
        poses.push_back({tilt * yaw * base, {unit(gen) * spread, top + lift - depth(gen), unit(gen) * spread}});
    }
    return poses;
}

const Rotation kLying = about({0, 0, 1}, kPi / 2);
const std::vector<Pose> kCapsuleOnCapsule = resting_poses(1, 0.01f, 0.01f, kLying, 0.05f);
const std::vector<Pose> kCapsuleOnBox = resting_poses(2, 0.02f, 0.01f, kLying, 0.02f);
const std::vector<Pose> kBoxOnBox = resting_poses(3, 0.02f, 0.015f, Rotation::Identity(), 0.015f);

struct PairState {
    std::vector<ContactManifold> manifolds;
    std::unique_ptr<ManifoldCache> cache;
};

void update(const Dispatcher& dispatcher, const Pose& pos12, const Shape& s1, const Shape& s2,
            PairState& pair) {
    benchmark::DoNotOptimize(dispatcher.contact_manifolds(pos12, s1, s2, kPrediction, pair.manifolds, pair.cache));
}

// Every pair keeps its manifold list between updates; its shape 2 trembles
// by 1e-6 m, well within the reuse bounds.
void steady(benchmark::State& state, const Shape& s1, const Shape& s2, const std::vector<Pose>& poses) {
    const Dispatcher dispatcher;
    std::vector<PairState> pairs(poses.size());
    for (std::size_t k = 0; k < poses.size(); ++k) update(dispatcher, poses[k], s1, s2, pairs[k]);
    std::size_t i = 0;
    for (auto _ : state) {
        const std::size_t k = i & (kPairs - 1);
        Pose pose = poses[k];
        pose.translation.x() += (i & kPairs) ? 1e-6f : 0.0f;
        update(dispatcher, pose, s1, s2, pairs[k]);
        ++i;
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

// Every update starts from a manifold with no points and no normal, as a
// pair that has just come into contact; a mesh pair also from no cache.
void first_contact(benchmark::State& state, const Shape& s1, const Shape& s2, const std::vector<Pose>& poses) {
    const Dispatcher dispatcher;
    PairState pair;
    std::size_t i = 0, found = 0;
    for (auto _ : state) {
        for (ContactManifold& m : pair.manifolds) {
            m.points.clear();
            m.normal1 = m.normal2 = Vector3::Zero();
        }
        pair.cache.reset();
        if (s1.as_composite_shape() != nullptr) pair.manifolds.clear();
        update(dispatcher, poses[i++ & (kPairs - 1)], s1, s2, pair);
        for (const ContactManifold& m : pair.manifolds) found += m.points.size();
    }
    state.counters["contacts"] = double(found) / double(state.iterations());
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

void CapsuleCapsuleSteady(benchmark::State& state) { steady(state, kLink, kLink, kCapsuleOnCapsule); }
void CapsuleCapsuleFirstContact(benchmark::State& state) { first_contact(state, kLink, kLink, kCapsuleOnCapsule); }
void CapsuleCuboidSteady(benchmark::State& state) { steady(state, kBase, kLink, kCapsuleOnBox); }
void CapsuleCuboidFirstContact(benchmark::State& state) { first_contact(state, kBase, kLink, kCapsuleOnBox); }
void CuboidCuboidSteady(benchmark::State& state) { steady(state, kBase, kCam, kBoxOnBox); }
void CuboidCuboidFirstContact(benchmark::State& state) { first_contact(state, kBase, kCam, kBoxOnBox); }
BENCHMARK(CapsuleCapsuleSteady);
BENCHMARK(CapsuleCapsuleFirstContact);
BENCHMARK(CapsuleCuboidSteady);
BENCHMARK(CapsuleCuboidFirstContact);
BENCHMARK(CuboidCuboidSteady);
BENCHMARK(CuboidCuboidFirstContact);

// A ledge of 100 x 100 cells of 5 cm: 20,000 triangles.
Real ledge_height(Real x, Real z) { return ledge::height(x, z); }
Trimesh make_ledge() { return ledge::mesh(100); }

const Trimesh& ledge() {
    static const Trimesh mesh = make_ledge();
    return mesh;
}

// Links of the given radius lying on the ledge all over it, sunk 0.5 mm
// below its surface.
std::vector<Pose> links_on_ledge(Real radius) {
    std::mt19937 gen(4);
    std::uniform_real_distribution<Real> unit(-1, 1);
    std::vector<Pose> poses;
    for (std::size_t k = 0; k < kPairs; ++k) {
        const Real x = unit(gen) * 2, z = unit(gen) * 2;
        const Rotation yaw = about({0, 1, 0}, unit(gen) * kPi);
        poses.push_back({yaw * kLying, {x, ledge_height(x, z) + radius - 0.0005f, z}});
    }
    return poses;
}

// A 0.3 m link with the radius in millimetres given as the argument, with
// its poses on the ledge.
struct LinkOnLedge {
    Capsule link;
    std::vector<Pose> poses;
};

const LinkOnLedge& link_on_ledge(std::int64_t radius_mm) {
    static std::map<std::int64_t, LinkOnLedge> cache;
    auto it = cache.find(radius_mm);
    if (it == cache.end()) {
        const Real r = Real(radius_mm) * 1e-3f;
        it = cache.emplace(radius_mm, LinkOnLedge{Capsule({0, -0.15f, 0}, {0, 0.15f, 0}, r), links_on_ledge(r)}).first;
    }
    return it->second;
}

// Triangles in each pair's list after the first update, averaged.
void report_triangles(benchmark::State& state, const Shape& s2, const std::vector<Pose>& poses) {
    const Dispatcher dispatcher;
    std::size_t lists = 0, with_points = 0;
    for (const Pose& pose : poses) {
        PairState pair;
        update(dispatcher, pose, ledge(), s2, pair);
        lists += pair.manifolds.size();
        for (const ContactManifold& m : pair.manifolds) with_points += !m.points.empty();
    }
    state.counters["triangles"] = double(lists) / double(poses.size());
    state.counters["touching"] = double(with_points) / double(poses.size());
}

void CapsuleMeshSteady(benchmark::State& state) {
    const LinkOnLedge& l = link_on_ledge(state.range(0));
    steady(state, ledge(), l.link, l.poses);
    report_triangles(state, l.link, l.poses);
}
void CapsuleMeshFirstContact(benchmark::State& state) {
    const LinkOnLedge& l = link_on_ledge(state.range(0));
    first_contact(state, ledge(), l.link, l.poses);
}
BENCHMARK(CapsuleMeshSteady)->Arg(5)->Arg(10)->Arg(50)->Arg(150);
BENCHMARK(CapsuleMeshFirstContact)->Arg(5)->Arg(10)->Arg(150);

#ifdef CORVANE_BENCH_WITH_FCL
fcl::Transform3d to_fcl(const Pose& p) {
    fcl::Transform3d tf = fcl::Transform3d::Identity();
    tf.linear() = p.rotation.cast<double>().toRotationMatrix();
    tf.translation() = p.translation.cast<double>();
    return tf;
}

// FCL's box-box contact (its own box-box clipping), up to 8 contacts per
// pair, on the same resting boxes.
void FclCuboidCuboidContact(benchmark::State& state) {
    const fcl::Boxd base(2 * kBase.half_extents.x(), 2 * kBase.half_extents.y(), 2 * kBase.half_extents.z());
    const fcl::Boxd cam(2 * kCam.half_extents.x(), 2 * kCam.half_extents.y(), 2 * kCam.half_extents.z());
    std::vector<fcl::Transform3d> tfs;
    for (const Pose& p : kBoxOnBox) tfs.push_back(to_fcl(p));
    const fcl::Transform3d identity = fcl::Transform3d::Identity();
    fcl::CollisionRequestd request(8, true);
    std::size_t i = 0;
    for (auto _ : state) {
        fcl::CollisionResultd result;
        benchmark::DoNotOptimize(fcl::collide(&base, identity, &cam, tfs[i++ & (kPairs - 1)], request, result));
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(FclCuboidCuboidContact);

// FCL's box-box routine itself in single precision, called directly as a
// first contact runs it: the separating axes and the clipping of the same
// resting boxes, keeping up to 8 contacts (about 4.1 per call, as many as the
// dispatcher's manifold holds), without the collision request around it.
struct FclBoxPair {
    fcl::Vector3f side1 = (2 * kBase.half_extents).cast<float>();
    fcl::Vector3f side2 = (2 * kCam.half_extents).cast<float>();
    std::vector<fcl::Transform3f> tfs;
    fcl::Transform3f identity = fcl::Transform3f::Identity();

    FclBoxPair() {
        for (const Pose& p : kBoxOnBox) tfs.push_back(to_fcl(p).cast<float>());
    }

    int contact(std::size_t k, std::vector<fcl::ContactPoint<float>>& contacts) const {
        contacts.clear();
        fcl::Vector3f normal;
        float depth = 0;
        int code = 0;
        return fcl::detail::boxBox2<float>(side1, identity, side2, tfs[k], normal, &depth, &code, 8, contacts);
    }
};

void FclBoxBox2Float(benchmark::State& state) {
    const FclBoxPair boxes;
    std::vector<fcl::ContactPoint<float>> contacts;
    std::size_t i = 0, found = 0;
    for (auto _ : state) {
        found += std::size_t(boxes.contact(i++ & (kPairs - 1), contacts));
        benchmark::DoNotOptimize(contacts.data());
    }
    state.counters["contacts"] = double(found) / double(state.iterations());
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(FclBoxBox2Float);
#endif

// `manifold_bench --calls <cuboid|fcl-box-box> N` makes N first-contact
// calls of one side and nothing else, for instruction counts (under
// callgrind with --toggle-collect on the call).
bool run_calls(const std::string& side, std::size_t n) {
    if (side == "cuboid") {
        const Dispatcher dispatcher;
        PairState pair;
        for (std::size_t i = 0; i < n; ++i) {
            for (ContactManifold& m : pair.manifolds) {
                m.points.clear();
                m.normal1 = m.normal2 = Vector3::Zero();
            }
            update(dispatcher, kBoxOnBox[i & (kPairs - 1)], kBase, kCam, pair);
        }
        return true;
    }
#ifdef CORVANE_BENCH_WITH_FCL
    if (side == "fcl-box-box") {
        const FclBoxPair boxes;
        std::vector<fcl::ContactPoint<float>> contacts;
        for (std::size_t i = 0; i < n; ++i) boxes.contact(i & (kPairs - 1), contacts);
        return true;
    }
#endif
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "--calls") {
        if (run_calls(argv[2], std::stoul(argv[3]))) return 0;
        std::fprintf(stderr, "unknown side %s\n", argv[2]);
        return 2;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

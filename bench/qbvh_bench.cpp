// The four-wide tree over 100,000 random boxes: full build, box-overlap
// queries and first-hit ray casts, each with the nodes a query visits and the
// time per node visited. When FCL is found, its dynamic AABB tree runs the
// same boxes and queries in the same program for comparison.
#include <benchmark/benchmark.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "geometry/partitioning/qbvh.hpp"
#include "geometry/partitioning/qbvh_visitors.hpp"

#ifdef CORVANE_BENCH_WITH_FCL
#include <fcl/broadphase/broadphase_dynamic_AABB_tree.h>
#include <fcl/geometry/shape/box.h>
#include <fcl/narrowphase/collision_object.h>
#endif

namespace {

using corvane::Real;
using corvane::Vector3;
using corvane::geometry::Aabb;
using corvane::geometry::Qbvh;

constexpr std::size_t kBoxes = 100000;
constexpr std::size_t kQueries = 1000;
constexpr Real kWorld = 1000;
// Rays are cut at this length, which is longer than any distance from a point in the cube to a box
// corner (about 1741), so a ray can reach any box in its direction.
constexpr Real kRayLength = 2000;

// `dir` is made unit length in Scene, so slab entry times are distances along the ray.
struct Ray {
    Vector3 origin;
    Vector3 dir;
};

// Drawn once and shared by every benchmark here, including the FCL ones, so both trees index the
// same boxes and answer the same queries.
struct Scene {
    std::vector<Aabb> boxes;
    std::vector<Aabb> queries;
    std::vector<Ray> rays;

    Scene() {
        // The fixed seed makes every run draw the same boxes, queries and rays, so hit counts
        // compare across runs.
        std::mt19937 rng(20240611);
        std::uniform_real_distribution<Real> pos(0, kWorld);
        std::uniform_real_distribution<Real> size(0.5f, 5);
        // Query boxes are cubes, since `Constant` gives all three sides the same drawn size.
        std::uniform_real_distribution<Real> query_size(20, 50);
        // Three normal draws divided by their norm give a direction spread evenly over the sphere.
        std::normal_distribution<Real> gauss(0, 1);
        for (std::size_t i = 0; i < kBoxes; ++i) {
            const Vector3 lo(pos(rng), pos(rng), pos(rng));
            boxes.push_back({lo, lo + Vector3(size(rng), size(rng), size(rng))});
        }
        // Each query draws its corner, size, direction and origin in this order from one
        // generator; reordering these draws changes the whole data set.
        for (std::size_t i = 0; i < kQueries; ++i) {
            const Vector3 lo(pos(rng), pos(rng), pos(rng));
            queries.push_back({lo, lo + Vector3::Constant(query_size(rng))});
            Vector3 d(gauss(rng), gauss(rng), gauss(rng));
            rays.push_back({Vector3(pos(rng), pos(rng), pos(rng)), d / d.norm()});
        }
    }
};

// The scene is built on the first call, which every benchmark makes before its timed loop, so
// construction is never timed.
const Scene& scene() {
    static const Scene s;
    return s;
}

// Entry time of a ray into a box within [0, max_time], or a negative value.
Real slab_entry(const Aabb& b, const Vector3& o, const Vector3& d, Real max_time) {
    // Starting `tmin` at 0 ignores the part of the ray behind its origin; a ray starting inside
    // the box returns 0.
    Real tmin = 0;
    Real tmax = max_time;
    for (int k = 0; k < 3; ++k) {
        // A ray parallel to this slab never crosses its planes: it misses unless the origin lies
        // between them, and the division below is skipped.
        if (d[k] == 0) {
            if (o[k] < b.mins[k] || o[k] > b.maxs[k]) return -1;
            continue;
        }
        const Real inv = 1 / d[k];
        // For o = 20, d = -0.5, mins = 10, maxs = 12: inv = -2, t1 = 20, t2 = 16, and the swap
        // orders them as 16 and 20.
        Real t1 = (b.mins[k] - o[k]) * inv;
        Real t2 = (b.maxs[k] - o[k]) * inv;
        if (t1 > t2) std::swap(t1, t2);
        tmin = std::max(tmin, t1);
        tmax = std::min(tmax, t2);
        // The intervals of the axes seen so far, capped at `max_time`, no longer overlap, so the
        // ray misses within the allowed length.
        if (tmin > tmax) return -1;
    }
    return tmin;
}

// Adapts the box list to what `rebuild` reads: a count and a walk yielding each box with its
// index, which becomes the leaf's data and later indexes `scene().boxes` again.
struct BoxSource {
    // Held by reference, so a BoxSource must not outlive the vector; `scene()` keeps it alive for
    // the program.
    const std::vector<Aabb>& boxes;
    std::size_t count() const { return boxes.size(); }
    template <class F>
    void for_each(F&& sink) const {
        for (std::uint32_t i = 0; i < boxes.size(); ++i) sink(i, boxes[i]);
    }
};

// The same rebuild as Corvane_Build, for the query benchmarks, which call it before timing.
Qbvh<std::uint32_t> built_tree() {
    Qbvh<std::uint32_t> tree;
    tree.rebuild(BoxSource{scene().boxes}, true, 0);
    return tree;
}

void Corvane_Build(benchmark::State& state) {
    const Scene& s = scene();
    for (auto _ : state) {
        // A new tree each iteration, so every rebuild starts empty and the tree's destruction is
        // timed as well.
        Qbvh<std::uint32_t> tree;
        tree.rebuild(BoxSource{s.boxes}, true, 0);
        benchmark::DoNotOptimize(tree.nodes().data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kBoxes));
}

// Nodes per query and the time per node visited, from the time per query.
void report_nodes(benchmark::State& state, double nodes_per_query) {
    state.counters["nodes_per_query"] = nodes_per_query;
    // The counter's value is the total nodes visited in the timed loop; as an inverted rate the
    // library divides elapsed time by it, giving time per node.
    state.counters["ns_per_node"] = benchmark::Counter(
        static_cast<double>(state.iterations() * kQueries) * nodes_per_query,
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The nodes that the collection of overlapping leaves visits: the same walk
// with a counting visitor.
double box_query_nodes(const Qbvh<std::uint32_t>& tree) {
    std::size_t nodes = 0;
    for (const Aabb& q : scene().queries) {
        const corvane::geometry::SimdAabb query = corvane::geometry::SimdAabb::splat(q);
        // Called once per visited node with its four child boxes; descending only into children
        // whose lanes overlap the query matches the walk that collects overlapping leaves.
        tree.traverse_depth_first([&](const corvane::geometry::SimdAabb& boxes,
                                      const corvane::geometry::QbvhLeafData<std::uint32_t>*) {
            ++nodes;
            return corvane::geometry::SimdVisitStatus::maybe_continue(boxes.intersects(query));
        });
    }
    // The walk is the same on every pass, so one untimed pass gives the average.
    return static_cast<double>(nodes) / static_cast<double>(kQueries);
}

void Corvane_BoxQuery(benchmark::State& state) {
    const Scene& s = scene();
    const auto tree = built_tree();
    std::vector<std::uint32_t> out;
    // Summed over all iterations and divided below by the total number of queries.
    std::size_t found = 0;
    for (auto _ : state) {
        for (const Aabb& q : s.queries) {
            // Cleared per query so `out.size()` counts this query's leaves alone; the vector keeps
            // its capacity between queries.
            out.clear();
            tree.collect_overlapping_leaves(q, out);
            found += out.size();
        }
    }
    state.counters["hits_per_query"] = static_cast<double>(found) / static_cast<double>(state.iterations() * kQueries);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kQueries));
    // Measured after the timed loop, so counting adds nothing to the reported time.
    report_nodes(state, box_query_nodes(tree));
}

// One first-hit ray cast; `nodes` counts the nodes its walk visits.
bool cast_ray(const Qbvh<std::uint32_t>& tree, const Ray& r, std::size_t* nodes) {
    const Scene& s = scene();
    // The leaf test: the box's slab entry time is the weight the best-first walk orders hits by; a
    // miss within `kRayLength` gives no result.
    auto hit_box = [&](const std::uint32_t& i) -> std::optional<corvane::geometry::WeightedResult<std::uint32_t>> {
        const Real t = slab_entry(s.boxes[i], r.origin, r.dir, kRayLength);
        if (t < 0) return std::nullopt;
        return corvane::geometry::WeightedResult<std::uint32_t>{t, i};
    };
    using Visitor = corvane::geometry::QbvhRayVisitor<std::uint32_t, std::uint32_t, decltype(hit_box)>;
    Visitor visitor(r.origin, r.dir, kRayLength, hit_box);
    // The timed path passes no counter and so runs the visitor without the counting wrapper.
    if (nodes == nullptr) return tree.traverse_best_first(visitor, 0, corvane::kMaxReal).has_value();
    // Forwards the best time so far unchanged, so the counted walk prunes exactly as the timed
    // one.
    auto counting = [&](Real best, const corvane::geometry::SimdAabb& boxes,
                        const corvane::geometry::QbvhLeafData<std::uint32_t>* leaf) {
        ++*nodes;
        return visitor(best, boxes, leaf);
    };
    return tree.traverse_best_first(counting, 0, corvane::kMaxReal).has_value();
}

void Corvane_RayCast(benchmark::State& state) {
    const Scene& s = scene();
    const auto tree = built_tree();
    std::size_t hits = 0;
    for (auto _ : state) {
        for (const Ray& r : s.rays) hits += cast_ray(tree, r, nullptr);
    }
    state.counters["hit_fraction"] = static_cast<double>(hits) / static_cast<double>(state.iterations() * kQueries);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kQueries));
    std::size_t nodes = 0;
    // An untimed pass over the same rays to count visited nodes.
    for (const Ray& r : s.rays) cast_ray(tree, r, &nodes);
    report_nodes(state, static_cast<double>(nodes) / static_cast<double>(kQueries));
}

// The same depth-first walk of the box queries, its stack either allocated
// afresh for every query (argument 0, as every walk did before the walks kept
// their storage) or the walk's own storage kept from query to query (1).
void Corvane_BoxWalkStack(benchmark::State& state) {
    const Scene& s = scene();
    const auto tree = built_tree();
    const bool kept = state.range(0) != 0;
    std::size_t found = 0;
    for (auto _ : state) {
        for (const Aabb& q : s.queries) {
            const corvane::geometry::SimdAabb query = corvane::geometry::SimdAabb::splat(q);
            auto visit = [&](const corvane::geometry::SimdAabb& boxes,
                             const corvane::geometry::QbvhLeafData<std::uint32_t>* leaf) {
                const auto mask = boxes.intersects(query);
                // At a leaf node each set lane is an overlapping leaf box, so the mask's popcount
                // adds that node's hits.
                if (leaf != nullptr) found += static_cast<std::size_t>(std::popcount(mask.bits()));
                return corvane::geometry::SimdVisitStatus::maybe_continue(mask);
            };
            // The kept path uses the tree's own walk storage; the other path allocates a new empty
            // stack for every query, inside the timed loop.
            if (kept) {
                tree.traverse_depth_first(visit);
            } else {
                std::vector<std::uint32_t> fresh;
                tree.traverse_depth_first_with_stack(visit, 0, fresh);
            }
        }
    }
    // Keeps the hit count, and so the visitor's work, from being optimized away.
    benchmark::DoNotOptimize(found);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kQueries));
    report_nodes(state, box_query_nodes(tree));
}

BENCHMARK(Corvane_Build)->Unit(benchmark::kMillisecond);
BENCHMARK(Corvane_BoxWalkStack)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(Corvane_BoxQuery)->Unit(benchmark::kMicrosecond);
BENCHMARK(Corvane_RayCast)->Unit(benchmark::kMicrosecond);

#ifdef CORVANE_BENCH_WITH_FCL

using FclObject = fcl::CollisionObjectf;
using FclManager = fcl::DynamicAABBTreeCollisionManagerf;

// FCL boxes are centred on their origin; fcl_object moves each to the Aabb's centre without
// rotation, so its bounds equal the Aabb.
std::shared_ptr<fcl::CollisionGeometryf> fcl_box(const Aabb& b) {
    const Vector3 size = b.maxs - b.mins;
    return std::make_shared<fcl::Boxf>(size.x(), size.y(), size.z());
}

std::unique_ptr<FclObject> fcl_object(const Aabb& b) {
    auto obj = std::make_unique<FclObject>(fcl_box(b));
    obj->setTranslation(fcl::Vector3f((b.mins + b.maxs) * Real(0.5)));
    // Recomputes the bounds after the translation so the manager registers the box where it is.
    obj->computeAABB();
    return obj;
}

struct FclScene {
    // `owned` keeps the objects alive; `objects` holds the raw pointers that `registerObjects`
    // takes, in the same order as the boxes.
    std::vector<std::unique_ptr<FclObject>> owned;
    std::vector<FclObject*> objects;
    // The query objects are never registered; they are only passed to `collide`.
    std::vector<std::unique_ptr<FclObject>> queries;

    FclScene() {
        for (const Aabb& b : scene().boxes) {
            owned.push_back(fcl_object(b));
            objects.push_back(owned.back().get());
        }
        for (const Aabb& q : scene().queries) queries.push_back(fcl_object(q));
    }
};

const FclScene& fcl_scene() {
    static const FclScene s;
    return s;
}

void Fcl_Build(benchmark::State& state) {
    const FclScene& s = fcl_scene();
    for (auto _ : state) {
        // A new manager each iteration, so each build starts from no objects.
        FclManager manager;
        manager.registerObjects(s.objects);
        manager.setup();
        benchmark::DoNotOptimize(&manager);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kBoxes));
}

bool count_pair(FclObject*, FclObject*, void* data) {
    ++*static_cast<std::size_t*>(data);
    // Returning false lets the manager report every overlapping object rather than stop at the
    // first.
    return false;
}

void Fcl_BoxQuery(benchmark::State& state) {
    const FclScene& s = fcl_scene();
    FclManager manager;
    manager.registerObjects(s.objects);
    manager.setup();
    std::size_t found = 0;
    for (auto _ : state) {
        // `found` reaches `count_pair` through the callback's data pointer.
        for (const auto& q : s.queries) manager.collide(q.get(), &found, count_pair);
    }
    state.counters["hits_per_query"] = static_cast<double>(found) / static_cast<double>(state.iterations() * kQueries);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kQueries));
}

// FCL's broad phase has no ray query; this is a nearest-first descent of its
// binary tree with the same slab test and pruning at the best hit so far.
void Fcl_RayCast(benchmark::State& state) {
    const FclScene& s = fcl_scene();
    FclManager manager;
    manager.registerObjects(s.objects);
    manager.setup();
    using Node = std::remove_pointer_t<decltype(manager.getTree().getRoot())>;
    auto box_of = [](const Node* n) { return Aabb{n->bv.min_, n->bv.max_}; };
    std::size_t hits = 0;
    // One stack reused for every ray and cleared per ray, so its capacity is kept across rays and
    // iterations.
    std::vector<std::pair<const Node*, Real>> stack;
    for (auto _ : state) {
        for (const Ray& r : scene().rays) {
            // Starting at `kRayLength` caps every slab test at the ray's length; each hit then
            // shortens it.
            Real best = kRayLength;
            bool hit = false;
            stack.clear();
            const Node* root = manager.getTree().getRoot();
            const Real t_root = slab_entry(box_of(root), r.origin, r.dir, best);
            if (t_root >= 0) stack.emplace_back(root, t_root);
            while (!stack.empty()) {
                const auto [node, entry] = stack.back();
                stack.pop_back();
                // The entry time was computed when the node was pushed; a hit found since then may
                // make the node unable to improve on it.
                if (entry >= best) continue;
                if (node->isLeaf()) {
                    best = entry;  // the leaf's box is the object's box
                    hit = true;
                    continue;
                }
                // Both children are tested against the current best, so a child entered only
                // beyond it already gets a negative time.
                std::pair<const Node*, Real> near{node->children[0], slab_entry(box_of(node->children[0]), r.origin, r.dir, best)};
                std::pair<const Node*, Real> far{node->children[1], slab_entry(box_of(node->children[1]), r.origin, r.dir, best)};
                // The farther child goes on the stack first, so the nearer is popped first.
                if (far.second < near.second) std::swap(near, far);
                // A negative time marks a child the ray misses or enters beyond the best hit, and
                // it is not pushed.
                if (far.second >= 0) stack.push_back(far);
                if (near.second >= 0) stack.push_back(near);
            }
            // A bool adds one per ray that hit anything, as in Corvane_RayCast, so the hit
            // fractions compare directly.
            hits += hit;
        }
    }
    state.counters["hit_fraction"] = static_cast<double>(hits) / static_cast<double>(state.iterations() * kQueries);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kQueries));
}

BENCHMARK(Fcl_Build)->Unit(benchmark::kMillisecond);
BENCHMARK(Fcl_BoxQuery)->Unit(benchmark::kMicrosecond);
BENCHMARK(Fcl_RayCast)->Unit(benchmark::kMicrosecond);

#endif

}  // namespace

BENCHMARK_MAIN();

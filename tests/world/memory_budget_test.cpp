// The figures of the world's memory rule hold what a stepped world really
// keeps, with room to spare: a change that makes a step keep more per link,
// per overlapping pair or per mesh triangle fails here before a rope the rule
// accepts could fail to step. And the search for the count a refusal names
// finds the largest count accepted.
#include "world/memory_budget.hpp"
#include "world/start_overlaps.hpp"
#include "world/world.hpp"
#include "world/world_memory.hpp"
#include "failing_allocation.hpp"
#include "world_test_support.hpp"

#include <gtest/gtest.h>

#include <malloc.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <functional>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

namespace corvane::world {
namespace {

using test::fan;

std::uint64_t heap_in_use() {
    const struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
}

// What a world furnished by `furnish` keeps over its build and two steps:
// heap bytes, and what the rule counted for it.
struct Kept {
    double bytes;
    MemoryNeed need;
};

Kept kept_by(const std::function<void(World&)>& furnish) {
    const std::uint64_t before = heap_in_use();
    Kept kept{};
    {
        World w(9.81);
        furnish(w);
        kept.need = w.unstepped;
        kept.need += w.beneath;
        w.step(1.0 / 240).value();
        w.step(1.0 / 240).value();
        kept.bytes = static_cast<double>(heap_in_use() - before);
    }
    return kept;
}

void hang(World& w, const Point3& start, double link, std::uint64_t links, double spacing = 1.0) {
    const double drop = link * spacing * static_cast<double>(links - 1);
    w.add_rope(start, {start[0], start[1] - drop, start[2]}, link * static_cast<double>(links), 0.065, link, 50, 5)
        .value();
}

// What the figures keep beyond the heap measured here: the margin of 1.5 less
// what the address space adds to the heap (page and allocator rounding).
constexpr double kHeadroom = 1.25;

TEST(MemoryBudget, AStepKeepsWithinTheFigurePerLink) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's allocator keeps its own accounts";
#endif
    constexpr std::uint64_t kLinks = 10000;
    const Kept hanging = kept_by([](World& w) { hang(w, {0, 0, 0}, 0.25, kLinks); });
    ASSERT_EQ(hanging.need, MemoryNeed{.links = kLinks});
    const double per_link = hanging.bytes / kLinks;
    EXPECT_LE(per_link * kHeadroom, double(kLinkBytes)) << per_link << " bytes per link";
}

// The terrain's colliders: ledges of one quad, a mesh and four noses each.
// What their first steps add to the heap stays within what the rule weighs
// for them until then.
TEST(MemoryBudget, AStepKeepsWithinTheFigurePerTerrainCollider) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's allocator keeps its own accounts";
#endif
    constexpr int kLedges = 2000;
    World w(9.81);
    w.step(1.0 / 240).value();
    for (int k = 0; k < kLedges; ++k) {
        const double x = 2.0 * (k % 100), z = 2.0 * (k / 100);
        w.add_static_mesh({{x, 0, z}, {x + 1, 0, z}, {x + 1, 0, z + 1}, {x, 0, z + 1}}, 0.5).value();
    }
    const std::uint64_t colliders = 5 * kLedges;
    ASSERT_EQ(w.terrain.noses().size(), 4u * kLedges);
    EXPECT_EQ(w.unstepped, MemoryNeed{.bytes = colliders * kTerrainColliderBytes});
    const std::uint64_t built = heap_in_use();
    w.step(1.0 / 240).value();
    w.step(1.0 / 240).value();
    const double per_collider = static_cast<double>(heap_in_use() - built) / static_cast<double>(colliders);
    EXPECT_LE(per_collider * kHeadroom, double(kTerrainColliderBytes)) << per_collider << " bytes per collider";
}

// A ledge or rock face at the peak of its build, per vertex given: outlines
// cut into graded triangles, fans of noisy ones and one listed from its own
// rim, and quads added one after another. What each takes stays within the
// figure the rule weighs for it before it is planned.
TEST(MemoryBudget, AMeshIsBuiltWithinTheFigurePerVertex) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's allocator keeps its own accounts";
#endif
    constexpr int kPoints = 20000;
    // A ring of kPoints points round the origin, 30 m across, the radius
    // and height given by the point's number.
    const auto ring = [](const std::function<double(int)>& radius, const std::function<double(int)>& height) {
        std::vector<Point3> points;
        for (int k = 0; k <= kPoints; ++k) {
            const double a = 2 * std::numbers::pi * k / kPoints;
            points.push_back({radius(k) * std::cos(a), height(k), radius(k) * std::sin(a)});
        }
        return points;
    };
    const auto centred = [](std::vector<Point3> rim) {
        rim.insert(rim.begin(), Point3{0, 0, 0});
        return rim;
    };
    const auto flat = [](int) { return 0.0; };
    const auto round = [](int) { return 15.0; };
    struct Outline {
        const char* name;
        std::vector<Point3> points;
    };
    std::vector<Outline> outlines = {
        {"disc", centred(ring(round, flat))},
        {"star", centred(ring([](int k) { return (k / 50) % 2 ? 15.0 : 10.0; }, flat))},
        {"wavy rim", centred(ring([](int k) { return 15 + std::sin(k * 0.0628); }, flat))},
        // 3 mm out of the plane either way: fanned.
        {"noisy disc", centred(ring(round, [](int k) { return 0.003 * std::sin(k * 12.9898); }))},
        {"disc from its rim", ring(round, flat)},
    };
    outlines.back().points.pop_back();
    for (const Outline& outline : outlines) {
        SCOPED_TRACE(outline.name);
        World w(9.81);
        std::vector<Point3> points = outline.points;
        const std::int64_t before = test::heap_bytes();
        test::reset_heap_peak();
        w.add_static_mesh(std::move(points), 0.5).value();
        const double per_vertex =
            static_cast<double>(test::heap_peak() - before) / static_cast<double>(outline.points.size());
        EXPECT_LE(per_vertex * kHeadroom, double(kMeshVertexBytes)) << per_vertex << " bytes per vertex";
    }
    // Quads 5 cm across and 5 cm apart, the copy of the sets made.
    World w(9.81);
    w.step(1.0 / 240).value();
    constexpr int kQuads = 4000;
    const std::int64_t before = test::heap_bytes();
    test::reset_heap_peak();
    for (int k = 0; k < kQuads; ++k) {
        const double x = 0.1 * (k % 100), z = 0.1 * (k / 100);
        w.add_static_mesh({{x, 0, z}, {x + 0.05, 0, z}, {x + 0.05, 0, z + 0.05}, {x, 0, z + 0.05}}, 0.5).value();
    }
    const double per_vertex = static_cast<double>(test::heap_peak() - before) / (4.0 * kQuads);
    EXPECT_LE(per_vertex * kHeadroom, double(kMeshVertexBytes)) << per_vertex << " bytes per vertex of a quad";
}

// Each scene twice: with its overlaps and laid apart, the same links and
// bodies. What the overlaps add to the heap stays within what the figure
// gives the pairs counted for them.
TEST(MemoryBudget, AStepKeepsWithinTheFigurePerOverlappingPair) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's allocator keeps its own accounts";
#endif
    struct Scene {
        std::string name;
        std::function<void(World&, bool)> furnish;
        // Least the scene must count, so that it weighs the figure it is for.
        MemoryNeed least;
    };
    const std::vector<Scene> scenes = {
        {"ropes laid together",
         [](World& w, bool together) {
             hang(w, {0, 0, 0}, 0.25, 5000);
             hang(w, {together ? 0.0 : 1.0, 0, 0}, 0.25, 5000);
         },
         {.pairs = 14900}},
        {"ropes of short links laid together",
         [](World& w, bool together) {
             hang(w, {0, 0, 0}, 0.01, 5000);
             hang(w, {together ? 0.0 : 1.0, 0, 0}, 0.01, 5000);
         },
         {.pairs = 24900}},
        // A rope's own pairs: short ropes each heaped on a point.
        {"heaps",
         [](World& w, bool heaped) {
             for (int i = 0; i < 100; ++i) hang(w, {double(i), 0, 0}, 0.25, 40, heaped ? 0.0 : 1.0);
         },
         {.pairs = 10000}},
    };
    for (const Scene& s : scenes) {
        SCOPED_TRACE(s.name);
        const Kept apart = kept_by([&](World& w) { s.furnish(w, false); });
        const Kept overlapping = kept_by([&](World& w) { s.furnish(w, true); });
        ASSERT_EQ(apart.need.links, overlapping.need.links);
        const MemoryNeed added{.pairs = overlapping.need.pairs - apart.need.pairs};
        ASSERT_GE(added.pairs, s.least.pairs);
        const double extra = overlapping.bytes - apart.bytes;
        EXPECT_LE(extra * kHeadroom, double(added.total_bytes())) << extra << " bytes for " << added.pairs << " pairs";
    }
}

// The most the heap held over furnishing a world and stepping it, beyond
// what it held before, and what the rule counted for it.
Kept peak_of(const std::function<void(World&)>& furnish, int steps) {
    const std::int64_t before = test::heap_bytes();
    test::reset_heap_peak();
    Kept kept{};
    {
        World w(9.81);
        furnish(w);
        kept.need = w.unstepped;
        kept.need += w.beneath;
        for (int k = 0; k < steps; ++k) w.step(1.0 / 240).value();
        kept.bytes = static_cast<double>(test::heap_peak() - before);
    }
    return kept;
}

// Ropes that come to rest on meshes, each scene twice: with the mesh beneath
// them and set aside, the same links and triangles. What the mesh adds to
// the heap at its peak, the move of the solver's growing lists included,
// stays within what the figures give the mesh triangles and the pairs
// counted for them.
TEST(MemoryBudget, RopesOnMeshesTakeWithinTheFiguresPerMeshTriangle) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's allocator keeps its own accounts";
#endif
    struct Scene {
        std::string name;
        std::function<void(World&, double)> furnish;
        int steps;
        // Least the scene must count, so that it weighs the figures.
        MemoryNeed least;
    };
    // The first vertex of these meshes stands 2 cm below the others, an
    // apex: the world keeps their slivers fanned round it as given rather
    // than cutting them into graded triangles, and the ropes lie over
    // thousands of them.
    const auto with_apex = [](std::vector<Point3> mesh) {
        mesh[0][1] -= 0.02;
        return mesh;
    };
    // 801 vertices fanned from the centre of a 2 m disc: every sliver meets
    // the others there.
    std::vector<Point3> disc = {{0, 0, 0}};
    for (int k = 0; k < 800; ++k) {
        const double a = 2 * std::numbers::pi * k / 800;
        disc.push_back({std::cos(a), 0, std::sin(a)});
    }
    disc = with_apex(disc);
    const std::vector<Scene> scenes = {
        // Links lying over slivers of a mesh, most of them far from the link.
        {"a rope along a ledge of slivers",
         [](World& w, double aside) {
             // Two fans of 50 slivers each, too few vertices to be cut.
             for (const int from : {0, 50}) {
                 std::vector<Point3> slivers = {{-1 + aside + 6.0 * from, 0, -1}};
                 for (int k = from; k <= from + 50; ++k) slivers.push_back({-1 + aside + 6.0 * k, 0, 1});
                 w.add_static_mesh(slivers, 0.6).value();
             }
             w.add_rope({-2, 0.004, 0}, {497.75, 0.004, 0}, 500, 0.065, 0.25, 50, 5).value();
         },
         2, {.mesh_parts = 2000, .mesh_contacts = 2000}},
        // Links lying across the corner of fans, touching most triangles
        // under them.
        {"ropes across fans",
         [&](World& w, double aside) {
             for (int c = 0; c < 100; ++c) {
                 w.add_static_mesh(with_apex(fan({10.0 * c + aside, 0, 0}, 256)), 0.6).value();
                 w.add_rope({10.0 * c + 0.9, 0.004, -0.25}, {10.0 * c + 0.9, 0.004, 0.25}, 1.0, 0.065, 0.1, 50, 5)
                     .value();
             }
         },
         2, {.mesh_parts = 20000, .mesh_contacts = 15000}},
        // A rope folded 5 cm above the disc's centre: it lands on thousands
        // of slivers, with up to six points on each.
        {"a rope falling onto the centre of a disc of slivers",
         [&](World& w, double aside) {
             std::vector<Point3> moved = disc;
             for (Point3& p : moved) p[0] += aside;
             w.add_static_mesh(moved, 0.6).value();
             w.add_rope({-0.5, 0.05, 0}, {0.5, 0.05, 0}, 10, 0.065, 0.1, 50, 5).value();
         },
         30, {.mesh_parts = 10000, .mesh_contacts = 8000}},
    };
    for (const Scene& s : scenes) {
        SCOPED_TRACE(s.name);
        const Kept aside = peak_of([&](World& w) { s.furnish(w, 1000); }, s.steps);
        const Kept beneath = peak_of([&](World& w) { s.furnish(w, 0); }, s.steps);
        ASSERT_EQ(aside.need.mesh_parts, 0u);
        const MemoryNeed added{.pairs = beneath.need.pairs - aside.need.pairs,
                               .mesh_parts = beneath.need.mesh_parts,
                               .mesh_contacts = beneath.need.mesh_contacts};
        ASSERT_GE(added.mesh_parts, s.least.mesh_parts);
        ASSERT_GE(added.mesh_contacts, s.least.mesh_contacts);
        const double extra = beneath.bytes - aside.bytes;
        EXPECT_LE(extra * kHeadroom, double(added.total_bytes()))
            << extra << " bytes for " << added.mesh_parts << " mesh triangles, " << added.mesh_contacts
            << " of them touching, and " << added.pairs << " pairs";
    }
}

// The process's resident memory and its peak since the last reset, bytes.
struct Resident {
    std::uint64_t now = 0, peak = 0;
};

Resident resident() {
    std::ifstream status("/proc/self/status");
    Resident r;
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0) r.now = std::stoull(line.substr(6)) * 1024;
        if (line.rfind("VmHWM:", 0) == 0) r.peak = std::stoull(line.substr(6)) * 1024;
    }
    return r;
}

bool reset_peak() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.flush();
    return clear.good();
}

// Ropes laid on a ledge side by side one after another, a step after each:
// every step finds more contacts than the last. What it takes for a while
// beyond what it keeps stays within the figure for the contacts solved
// before it.
TEST(MemoryBudget, AStepThatFindsMoreContactsTakesForAWhileWithinTheFigurePerContactItSolved) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's allocator keeps its own accounts";
#endif
    if (!reset_peak()) GTEST_SKIP() << "the peak of the resident memory cannot be reset here";
    World w(9.81);
    w.add_static_mesh({{-10, 0, -10}, {110, 0, -10}, {110, 0, 10}, {-10, 0, 10}}, 0.5).value();
    std::uint64_t weighed = 0;
    for (int rope = 0; rope < 9; ++rope) {
        SCOPED_TRACE(rope);
        const std::uint64_t contacts = solved_contacts(w.narrow_phase, w.bodies, w.colliders);
        // 1,000 links of 0.1 m resting on the ledge along x.
        const double z = 0.5 * rope;
        w.add_rope({0, 0.005, z}, {99.9, 0.005, z}, 100, 0.065, 0.1, 50, 5).value();
        ASSERT_TRUE(reset_peak());
        w.step(1.0 / 240).value();
        const Resident r = resident();
        if (contacts < 10000) continue;
        ++weighed;
        const double moved = static_cast<double>(r.peak - r.now);
        EXPECT_LE(moved * kHeadroom, double(MemoryNeed{.moved_contacts = contacts}.total_bytes()))
            << moved << " bytes for " << contacts << " contacts";
    }
    EXPECT_GE(weighed, 5u);
}

// The arrays of bodies, colliders and joints double when their slots run
// out, in the world and in its copy: what a rope that makes them double
// takes at its peak stays within what the rule weighs for it, and a rope
// that fits in the free slots is weighed nothing for them.
TEST(SlotGrowth, WeighsTheArraysThatMustDoubleInTheWorldAndItsCopy) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's allocator keeps its own accounts";
#endif
    World w(9.81);
    hang(w, {0, 0, 0}, 0.25, 2000);
    w.step(1.0 / 240).value();
    ASSERT_EQ(w.bodies.len(), 2000u);
    ASSERT_EQ(w.bodies.capacity(), 2048u);
    EXPECT_EQ(slot_growth_bytes(w, 48), 0u);
    const std::uint64_t weighed = slot_growth_bytes(w, 49);
    EXPECT_GE(weighed, 2 * 2048 * (dynamics::RigidBodySet::kSlotBytes + dynamics::ColliderSet::kSlotBytes));

    // The build of 49 links, beyond what 49 links take in free slots.
    const auto build_peak = [](World& world, std::uint64_t links) {
        const std::int64_t before = test::heap_bytes();
        test::reset_heap_peak();
        hang(world, {5, 0, 0}, 0.25, links);
        return static_cast<std::uint64_t>(test::heap_peak() - before);
    };
    World fitting(9.81);
    hang(fitting, {0, 0, 0}, 0.25, 1951);
    fitting.step(1.0 / 240).value();
    ASSERT_EQ(fitting.bodies.capacity(), 2048u);
    const std::uint64_t in_free_slots = build_peak(fitting, 49);
    const std::uint64_t doubling = build_peak(w, 49);
    EXPECT_GT(doubling, in_free_slots + weighed / 4);
    EXPECT_LE(doubling - in_free_slots, weighed);
}

TEST(MemoryNeed, WeighsEachTermByItsFigureAndSaturates) {
    EXPECT_EQ(
        (MemoryNeed{.links = 2, .pairs = 3, .mesh_parts = 5, .mesh_contacts = 13, .moved_contacts = 11, .bytes = 7})
            .total_bytes(),
        2 * kLinkBytes + 3 * kOverlapPairBytes + 5 * kMeshPartBytes + 13 * kMeshContactBytes + 11 * kMovedContactBytes +
            7);
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    EXPECT_EQ((MemoryNeed{.links = kMax / 2}).total_bytes(), kMax);
    EXPECT_EQ((MemoryNeed{.pairs = 1, .bytes = kMax - 1}).total_bytes(), kMax);
    MemoryNeed sum{.links = kMax, .pairs = 1};
    sum += MemoryNeed{.links = 1, .pairs = 2};
    EXPECT_EQ(sum, (MemoryNeed{.links = kMax, .pairs = 3}));

    // Beside 3 links held, 17 more fit in the bytes of 20.
    EXPECT_EQ(most_that_fit(MemoryNeed{.links = 1}, MemoryNeed{.links = 3}, 20 * kLinkBytes + 1), 17u);
    EXPECT_EQ(most_that_fit(MemoryNeed{.links = 1}, MemoryNeed{.links = 30}, 20 * kLinkBytes), 0u);
    EXPECT_EQ(most_that_fit(MemoryNeed{.bytes = 100}, {}, 1050), 10u);
    EXPECT_TRUE(fits(MemoryNeed{.links = 20}, 20 * kLinkBytes));
    EXPECT_FALSE(fits(MemoryNeed{.links = 20, .bytes = 1}, 20 * kLinkBytes));
    EXPECT_EQ(named_count_budget(3200), 3100u);
}

// A count whose bytes grow with it, as a rope's do, and the weighings taken.
struct Weigher {
    std::function<std::uint64_t(std::uint64_t)> bytes;
    std::function<bool(std::uint64_t)> other_refusal = [](std::uint64_t) { return false; };
    std::uint64_t budget;
    std::vector<std::uint64_t> weighed;

    Weighed operator()(std::uint64_t c) {
        weighed.push_back(c);
        return {bytes(c) <= budget && !other_refusal(c), bytes(c)};
    }
};

TEST(LargestAccepted, FindsTheLargestCountAcceptedInFewWeighings) {
    struct Case {
        std::string name;
        std::function<std::uint64_t(std::uint64_t)> bytes;
        std::function<bool(std::uint64_t)> other_refusal;
        std::uint64_t budget, lo, hi;
        // Most weighings allowed: a few where the bytes grow evenly, twice
        // the halvings at worst.
        std::size_t most_weighings;
    };
    const auto linear = [](std::uint64_t c) { return 1000 * c + 17; };
    const auto none = [](std::uint64_t) { return false; };
    const std::vector<Case> cases = {
        {"even growth", linear, none, 1000 * 123456 + 17, 2, 10000000, 4},
        // Pairs that grow with the square of the count past some point.
        {"square growth", [](std::uint64_t c) { return 1000 * c + (c > 5000 ? (c - 5000) * (c - 5000) : 0); }, none,
         100000000, 2, 10000000, 48},
        // Refused for another reason from 46 on, whatever the bytes.
        {"refused past 45", linear, [](std::uint64_t c) { return c > 45; }, 1000000000, 2, 10000000, 48},
        {"only the lowest", linear, none, 2017, 2, 1000, 2},
        {"not even the lowest", linear, none, 2016, 2, 1000, 1},
        {"an empty range", linear, none, 1000000, 5, 5, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Weigher weigh{c.bytes, c.other_refusal, c.budget, {}};
        const std::optional<std::uint64_t> found = largest_accepted(c.lo, c.hi, c.bytes(c.hi), c.budget, weigh);
        // Each case accepts the counts up to some count and refuses the rest.
        std::optional<std::uint64_t> largest;
        Weigher each{c.bytes, c.other_refusal, c.budget, {}};
        for (std::uint64_t n = c.hi; n > c.lo && !largest; --n) {
            if (each(n - 1).accepted) largest = n - 1;
        }
        EXPECT_EQ(found, largest);
        EXPECT_LE(weigh.weighed.size(), c.most_weighings);
        for (const std::uint64_t w : weigh.weighed) {
            EXPECT_GE(w, c.lo);
            EXPECT_LT(w, c.hi);
        }
    }
}

}  // namespace
}  // namespace corvane::world

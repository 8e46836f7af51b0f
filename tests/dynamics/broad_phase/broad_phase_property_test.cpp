// A random scene of moving, appearing, disappearing and reshaped colliders of
// mixed sizes: after every update the pairs the broad phase holds open are the
// overlapping pairs of a brute-force scan, and a second run gives the same
// events bit for bit.
#include "dynamics/broad_phase/broad_phase_multi_sap.hpp"

#include "dynamics/body/rigid_body_builder.hpp"
#include "dynamics/broad_phase/broad_phase_scene.hpp"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace corvane::dynamics {
namespace {

using testing::BroadPhaseScene;
using Pair = BroadPhaseScene::Pair;

constexpr Real kArea = 15;

struct RandomScene {
    BroadPhaseScene s;
    std::mt19937 rng;
    std::vector<ColliderHandle> handles;
    std::vector<Vector3> velocity;
    std::vector<bool> enabled;
    // With `mostly_still`, one collider in four rides a body and moves every
    // step; the others, attached to nothing, change only now and then, by
    // hand, so that most updates find none of them changed.
    bool mostly_still = false;
    std::vector<bool> carried;

    // With `layers_first`, five cubes come first, one per size class the
    // random shapes fall in (depths -1 to 3), smallest first: every layer
    // then exists from the first update on, each created above the others.
    explicit RandomScene(unsigned seed, bool layers_first = false, bool mostly_still = false)
        : rng(seed), mostly_still(mostly_still) {
        if (layers_first) {
            for (const Real half : {0.0058f, 0.029f, 0.144f, 0.72f, 3.6f}) {
                ColliderBuilder builder = ColliderBuilder::cuboid(half, half, half);
                builder.pose = random_pose();
                add(builder);
            }
        }
        for (int i = 0; i < 250; ++i) spawn();
    }

    Real uniform(Real lo, Real hi) { return std::uniform_real_distribution<Real>(lo, hi)(rng); }
    bool chance(double p) { return std::bernoulli_distribution(p)(rng); }

    geometry::SharedShape random_shape() {
        switch (std::uniform_int_distribution<int>(0, 4)(rng)) {
            case 0: return geometry::SharedShape::capsule_along_y(0.05f, 0.005f);  // rope link
            case 1: return geometry::SharedShape::cuboid(0.2f, 0.9f, 0.15f);      // climber
            case 2: return geometry::SharedShape::cuboid(1.0f, 0.15f, 0.5f);      // ledge
            case 3: return geometry::SharedShape::cuboid(0.03f, 0.03f, 0.03f);
            default: return geometry::SharedShape::cuboid(uniform(0.01f, 3), uniform(0.01f, 1), uniform(0.01f, 3));
        }
    }
    Pose random_pose() {
        Pose pose = Pose::from_translation({uniform(0, kArea), uniform(0, 10), uniform(0, kArea)});
        if (chance(0.5)) {
            pose.rotation = Rotation(Eigen::AngleAxis<Real>(uniform(0, 3), Vector3(uniform(-1, 1), 1, uniform(-1, 1)).normalized()));
        }
        return pose;
    }
    void add(const ColliderBuilder& builder) {
        carried.push_back(mostly_still && chance(0.25));
        if (carried.back()) {
            const RigidBodyHandle body = s.bodies.insert(RigidBodyBuilder::dynamic().build());
            handles.push_back(s.colliders.insert_with_parent(builder.build(), body, s.bodies));
        } else {
            handles.push_back(s.colliders.insert(builder.build()));
        }
        s.modified.push_back(handles.back());
        velocity.push_back({uniform(-0.05f, 0.05f), uniform(-0.05f, 0.05f), uniform(-0.05f, 0.05f)});
        enabled.push_back(true);
    }
    void spawn() {
        ColliderBuilder builder(random_shape());
        builder.pose = random_pose();
        add(builder);
    }

    void step() {
        for (std::size_t i = 0; i < handles.size(); ++i) {
            const ColliderHandle h = handles[i];
            const bool still = mostly_still && !carried[i];
            if (chance(still ? 0.001 : 0.01)) {
                enabled[i] ? s.disable(h) : s.enable(h);
                enabled[i] = !enabled[i];
            }
            if (!enabled[i]) continue;
            if (chance(still ? 0.0005 : 0.005)) s.set_shape(h, random_shape());
            if (chance(still ? 0.001 : 0.01)) {
                s.move_to(h, random_pose());
            } else if (chance(still ? 0.001 : 0.9)) {
                Pose pose = s.collider(h).position;
                pose.translation += velocity[i];
                for (int d = 0; d < 3; ++d) {
                    const Real hi = d == 1 ? 10 : kArea;
                    if (pose.translation[d] < 0 || pose.translation[d] > hi) velocity[i][d] = -velocity[i][d];
                }
                s.move_to(h, pose);
            }
        }
        if (chance(0.2) && handles.size() < 400) spawn();
        s.update();
    }

    // Overlapping pairs of enabled colliders, and among them those that only
    // touch on some axis: a touch reached without crossing, or a batch
    // insertion whose start equals an old end, is not reported until the
    // boxes next cross.
    void brute_force(std::set<Pair>& overlapping, std::set<Pair>& touching) const {
        std::vector<geometry::Aabb> boxes(handles.size());
        for (std::size_t i = 0; i < handles.size(); ++i) boxes[i] = s.box_of(s.colliders[handles[i]]);
        for (std::size_t i = 0; i < handles.size(); ++i) {
            if (!enabled[i]) continue;
            for (std::size_t j = i + 1; j < handles.size(); ++j) {
                if (!enabled[j] || !boxes[i].intersects(boxes[j])) continue;
                const Pair p{handles[i].index, handles[j].index};
                overlapping.insert(p);
                for (int d = 0; d < 3; ++d) {
                    if (boxes[i].mins[d] == boxes[j].maxs[d] || boxes[i].maxs[d] == boxes[j].mins[d]) touching.insert(p);
                }
            }
        }
    }
};

// After the first update and each of `steps` steps, the broad phase holds open
// exactly the overlapping pairs, but for those that only touch.
void expect_open_pairs_overlap(RandomScene& scene, int steps) {
    scene.s.update();
    for (int step = 0; step < steps; ++step) {
        std::set<Pair> overlapping, touching;
        scene.brute_force(overlapping, touching);
        for (const Pair& p : scene.s.active) {
            ASSERT_TRUE(overlapping.count(p)) << "step " << step << ": pair " << p.first << "-" << p.second << " held open";
        }
        for (const Pair& p : overlapping) {
            ASSERT_TRUE(scene.s.active.count(p) || touching.count(p))
                << "step " << step << ": pair " << p.first << "-" << p.second << " missed";
        }
        scene.step();
    }
}

TEST(BroadPhaseProperty, OpenPairsAreTheOverlappingPairsAfterEveryUpdate) {
    RandomScene scene(2024);
    expect_open_pairs_overlap(scene, 200);
    EXPECT_GT(scene.s.active.size(), 50u);
}

// Regions pass over the endpoints of colliders attached to nothing while none
// of them changed; one moved, reshaped, removed or brought back by hand among
// colliders moving on bodies is still seen at once.
TEST(BroadPhaseProperty, CollidersChangedByHandAmongStillOnesKeepTheirPairsRight) {
    RandomScene scene(2025, false, true);
    expect_open_pairs_overlap(scene, 300);
    EXPECT_GT(scene.s.active.size(), 50u);
}

// The proxies each region of `bp` must hold after an update, by brute force
// over the proxy table: the live collider proxies of its layer and of coarser
// ones whose boxes overlap it (a coarse box is pushed down into every finer
// region it overlaps), and the regions of the next finer layer registered in
// it. Checks each region's present set, and where its endpoints are, against
// them; returns how many proxies were present in all.
std::size_t expect_regions_hold_what_overlaps_them(BroadPhaseMultiSap& bp, int step) {
    std::size_t present = 0;
    for (SapLayer& layer : bp.layers) {
        for (const auto& [key, region_id] : layer.regions.ordered()) {
            SCOPED_TRACE(::testing::Message() << "step " << step << ", layer depth " << int(layer.depth)
                                              << ", region " << region_id);
            SapRegion& region = bp.proxies.region(region_id);
            const geometry::Aabb& bounds = bp.proxies[region_id].aabb();
            std::set<std::uint32_t> expected(region.subregions.begin(), region.subregions.end());
            for (std::uint32_t id = 0; id < bp.proxies.size(); ++id) {
                const SapProxy& proxy = bp.proxies[id];
                if (proxy.data.is_region() || is_deleted(proxy.aabb())) continue;
                if (proxy.layer_depth >= layer.depth && proxy.aabb().intersects(bounds)) expected.insert(id);
            }
            for (int d = 0; d < 3; ++d) {
                std::set<std::uint32_t> placed(region.to_insert.begin(), region.to_insert.end());
                for (const SapEndpoint& e : region.axes[d].endpoints()) {
                    if (!e.is_sentinel()) placed.insert(e.proxy());
                }
                EXPECT_EQ(placed, expected) << "axis " << d;
            }
            // Ids past the table too: the set may be larger than the table.
            std::set<std::uint32_t> contained;
            for (std::uint32_t id = 0; id < bp.proxies.size() + 64; ++id) {
                if (region.present.contains(id)) contained.insert(id);
            }
            EXPECT_EQ(contained, expected) << "present";
            present += expected.size();
        }
    }
    return present;
}

// Colliders appear, move within and across regions, jump far, change size
// class and disappear, and proxy ids are freed and reused: after every update
// each region's present set is the brute-force set of what overlaps it.
//
// The layers all exist from the first update on. A layer inserted between
// two others in the update in which the larger one took in the smaller one's
// regions would leave those regions waiting in the larger one's regions,
// unregistered as subregions there, and present there from then on.
TEST(BroadPhaseProperty, EveryRegionHoldsExactlyTheProxiesThatOverlapIt) {
    RandomScene scene(99, true);
    scene.s.update();
    const std::size_t layers = scene.s.bp.layers.size();
    EXPECT_EQ(layers, 5u);
    std::size_t present = 0;
    for (int step = 0; step < 150; ++step) {
        present += expect_regions_hold_what_overlaps_them(scene.s.bp, step);
        if (::testing::Test::HasFailure()) return;
        scene.step();
    }
    EXPECT_EQ(scene.s.bp.layers.size(), layers);
    EXPECT_GT(present, 10000u);
}

// The second run also updates once more after every step with nothing
// changed, as the physics step's first pass does: such an update reports
// nothing, and the run's events stay those of the first run.
TEST(BroadPhaseProperty, TwoRunsGiveTheSameEventsWithOrWithoutUpdatesThatChangeNothing) {
    std::vector<std::vector<BroadPhasePairEvent>> runs[2];
    for (int r = 0; r < 2; ++r) {
        RandomScene scene(77);
        runs[r].push_back(scene.s.update());
        for (int step = 0; step < 120; ++step) {
            scene.step();
            runs[r].push_back(scene.s.events);
            if (r == 1) {
                ASSERT_TRUE(scene.s.update().empty()) << "step " << step;
            }
        }
    }
    ASSERT_EQ(runs[0].size(), runs[1].size());
    for (std::size_t i = 0; i < runs[0].size(); ++i) EXPECT_EQ(runs[0][i], runs[1][i]) << "update " << i;
}

// Everything an update leaves in the regions and the proxy table, as bytes.
std::string regions_state(BroadPhaseMultiSap& bp) {
    std::string out;
    const auto put = [&](const auto& value) { out.append(reinterpret_cast<const char*>(&value), sizeof value); };
    for (SapLayer& layer : bp.layers) {
        put(layer.depth);
        for (const auto& [key, region_id] : layer.regions.ordered()) {
            const SapRegion& region = bp.proxies.region(region_id);
            put(key);
            put(region_id);
            put(region.update_count);
            put(region.sub_proper_count);
            put(region.parent_slot);
            put(region.pending_cleanup);
            for (const SapAxis& axis : region.axes) {
                put(axis.endpoints().size());
                out.append(reinterpret_cast<const char*>(axis.endpoints().data()),
                           axis.endpoints().size() * sizeof(SapEndpoint));
            }
            put(region.to_insert.size());
            for (const std::uint32_t id : region.to_insert) put(id);
            put(region.subregions.size());
            for (const std::uint32_t id : region.subregions) put(id);
        }
    }
    for (std::uint32_t id = 0; id < bp.proxies.size(); ++id) {
        const SapProxy& proxy = bp.proxies[id];
        put(proxy.aabb());
        put(proxy.next_free);
        put(proxy.layer_id);
    }
    return out;
}

// An update visits only the regions whose visit may change anything. Beside
// a broad phase that visits every region at every update, the same scenes,
// with every layer there from the start or layers made as the sizes come,
// give the same events and leave the same regions after every update.
TEST(BroadPhaseProperty, VisitingOnlyTheRegionsAnUpdateMayChangeGivesWhatVisitingEveryRegionGives) {
    for (const auto& [seed, layers_first] : {std::pair(5u, true), std::pair(6u, false), std::pair(7u, false)}) {
        SCOPED_TRACE(seed);
        RandomScene lazy(seed, layers_first);
        RandomScene every(seed, layers_first);
        every.s.bp.visit_every_region = true;
        ASSERT_EQ(lazy.s.update(), every.s.update());
        for (int step = 0; step < 100; ++step) {
            lazy.step();
            every.step();
            ASSERT_EQ(lazy.s.events, every.s.events) << "step " << step;
            ASSERT_EQ(regions_state(lazy.s.bp), regions_state(every.s.bp)) << "step " << step;
        }
    }
}

}  // namespace
}  // namespace corvane::dynamics

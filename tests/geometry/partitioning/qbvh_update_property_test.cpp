// Random sequences of insertions, moves, removals, refits and rebalances,
// checked after every step against a brute-force model of the data.
#include "geometry/partitioning/qbvh.hpp"

#include "geometry/partitioning/qbvh_fixtures.hpp"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <random>

namespace corvane::geometry {
namespace {

using Tree = Qbvh<std::uint32_t>;
using Leaf = QbvhLeafData<std::uint32_t>;

struct Model {
    std::map<std::uint32_t, Aabb> current;  // live data and their true boxes
    // The box each live datum had at the last refit since it was inserted:
    // the tree must find it by that box until the next refit.
    std::map<std::uint32_t, std::optional<Aabb>> seen;

    // True when every live datum has been refitted since it was inserted and its refitted box
    // still contains its true box; an empty model counts as clean, and any datum inserted after
    // the last refit makes it false.
    bool clean() const {
        for (const auto& [d, b] : seen) {
            if (!b || !b->contains(current.at(d))) return false;
        }
        return true;
    }
};

class Sequence {
public:
    explicit Sequence(std::uint32_t seed) : rng_(seed) {}

    // The lower corner is uniform in [-extent, extent) on each axis and each side is uniform in
    // [0, extent / 10), so with the default of 100 a box has sides under 10 and can reach up to
    // 110.
    Aabb random_box(Real extent = 100) {
        std::uniform_real_distribution<Real> pos(-extent, extent);
        std::uniform_real_distribution<Real> size(0, extent / 10);
        const Vector3 lo(pos(rng_), pos(rng_), pos(rng_));
        return {lo, lo + Vector3(size(rng_), size(rng_), size(rng_))};
    }
    // Uniform over 0 to n - 1 inclusive; n must be at least 1.
    std::uint32_t pick(std::uint32_t n) { return std::uniform_int_distribution<std::uint32_t>(0, n - 1)(rng_); }

    std::mt19937& rng() { return rng_; }

private:
    std::mt19937 rng_;
};

// The walk's result must be exactly the brute-force scan of the tree's own
// leaf lanes, must hold every datum whose last refitted box overlaps, and
// must hold nothing that was removed.
void check_queries(const Tree& tree, const Model& model, Sequence& seq) {
    // One snapshot serves all six queries because nothing here changes the tree.
    const auto placed = test::placed_lanes(tree);
    for (int q = 0; q < 6; ++q) {
        // A wider extent than the data's, so some queries also reach past the populated region.
        const Aabb query = seq.random_box(120);
        std::vector<std::uint32_t> expected;
        for (const auto& [d, lane] : placed) {
            if (lane.intersects(query)) expected.push_back(d);
        }
        expected = test::sorted(expected);

        std::vector<std::uint32_t> collected;
        tree.collect_overlapping_leaves(query, collected);
        ASSERT_EQ(test::sorted(collected), expected);

        std::vector<std::uint32_t> walked;
        const SimdAabb q4 = SimdAabb::splat(query);
        // Second path to the same answer: a depth-first walk that records only occupied leaf lanes
        // whose boxes hit the query.
        tree.traverse_depth_first([&](const SimdAabb& boxes, const Leaf* leaf) {
            const Simd4Mask mask = boxes.intersects(q4);
            if (leaf != nullptr) {
                for (unsigned k = 0; k < 4; ++k)
                    if ((*leaf)[k] != nullptr && mask.lane(k)) walked.push_back(*(*leaf)[k]);
            }
            // The intersection mask goes back to the walk for each node, leaf or not.
            return SimdVisitStatus::maybe_continue(mask);
        });
        ASSERT_EQ(test::sorted(walked), expected);

        // No removed datum may still be reported, even where its stale lane box remains.
        for (const std::uint32_t d : expected) ASSERT_TRUE(model.current.count(d)) << "removed datum " << d;
        for (const auto& [d, b] : model.seen) {
            // A datum with no refitted box yet is skipped: its lane need not hold its box before
            // the next refit.
            if (b && b->intersects(query)) {
                ASSERT_TRUE(std::binary_search(expected.begin(), expected.end(), d)) << "lost datum " << d;
            }
        }
    }
}

// With every box refitted, the nearest datum by box distance found best
// first is the brute-force nearest.
void check_nearest(const Tree& tree, const Model& model, Sequence& seq) {
    // With no data there is nothing to be nearest.
    if (model.current.empty()) return;
    const Aabb probe = seq.random_box(150);
    const Vector3 p = probe.mins;
    auto distance = [&](const Aabb& b) {
        // Per-axis gap from point to box, zero where the point lies within the box on that axis;
        // for x in [1, 2], p.x of 0 or 3 gives a gap of 1, and p.x of 1.5 gives 0.
        const Vector3 g = (b.mins - p).cwiseMax(p - b.maxs).cwiseMax(Vector3::Zero());
        return norm(g);
    };
    Real best = kMaxReal;
    for (const auto& [d, b] : model.current) best = std::min(best, distance(b));

    const Simd4f px = Simd4f::splat(p.x()), py = Simd4f::splat(p.y()), pz = Simd4f::splat(p.z());
    const auto found = tree.traverse_best_first(
        [&](Real cut, const SimdAabb& boxes, const Leaf* leaf) {
            // Inner lanes are scored by their tree boxes against the probe point.
            Simd4f w = boxes.point_distances(px, py, pz);
            std::array<std::optional<std::uint32_t>, 4> results;
            // In a leaf, occupied lanes are rescored with the exact distance to the datum's
            // current box and named as results; empty lanes keep their tree-box score but offer no
            // result.
            if (leaf != nullptr) {
                auto lanes = w.lanes();
                for (unsigned k = 0; k < 4; ++k) {
                    if ((*leaf)[k] == nullptr) continue;
                    results[k] = *(*leaf)[k];
                    lanes[k] = distance(model.current.at(*(*leaf)[k]));
                }
                w = Simd4f::load(lanes);
            }
            // Only lanes scoring below the current cut stay eligible.
            return SimdBestFirstVisitStatus<std::uint32_t>::maybe_continue(lt(w, Simd4f::splat(cut)), w, results);
        },
        0, kMaxReal);
    ASSERT_TRUE(found.has_value());
    // Exact equality holds because both sides come from the same lambda applied to the same
    // current box.
    ASSERT_EQ(distance(model.current.at(found->second)), best);
}

// Parent links, proxy back-links and lane boxes that cover what lies below.
void check_structure(const Tree& tree) {
    const auto nodes = tree.nodes();
    if (nodes.empty()) return;
    // The walk starts at node 0 and pushes only inner children, so leaves are handled through
    // their parents' lanes.
    std::vector<std::uint32_t> stack{0};
    std::size_t data = 0;
    while (!stack.empty()) {
        const std::uint32_t id = stack.back();
        stack.pop_back();
        const QbvhNode& node = nodes[id];
        for (std::uint8_t k = 0; k < 4; ++k) {
            const std::uint32_t child = node.children[k];
            if (child == kQbvhNone) continue;
            // A leaf's children are datum ids that index proxies; an inner node's children are
            // node ids.
            if (node.is_leaf()) {
                ASSERT_EQ(tree.proxies()[child].node, (QbvhNodeLane{id, k}));
                ++data;
            } else {
                ASSERT_LT(child, nodes.size());
                ASSERT_EQ(nodes[child].parent, (QbvhNodeLane{id, k}));
                // Containment rather than equality, since a refit may leave a lane larger than
                // what lies below it.
                ASSERT_TRUE(node.simd_aabb.extract_lane(k).contains(nodes[child].simd_aabb.enclosing_aabb()))
                    << "node " << id << " lane " << int(k);
                stack.push_back(child);
            }
        }
    }
    std::size_t attached = 0;
    // Every attached proxy must be reached from the root, and no datum may be reached twice.
    for (const auto& proxy : tree.proxies()) attached += !proxy.is_detached();
    ASSERT_EQ(data, attached);
}

TEST(QbvhUpdateProperty, RandomSequencesKeepEveryDatumFindable) {
    // Twelve seeds of 400 steps each; SCOPED_TRACE reports the seed of a failing run.
    for (std::uint32_t seed = 1; seed <= 12; ++seed) {
        SCOPED_TRACE(seed);
        Sequence seq(seed);
        Tree tree;
        Model model;
        QbvhUpdateBuffers buffers;
        // The refit reads true boxes from the model, so refitted lanes match current.
        auto box_of = [&](std::uint32_t d) { return model.current.at(d); };
        // Ids come from a small universe so removed slots get reused.
        const std::uint32_t universe = 150;
        for (int step = 0; step < 400; ++step) {
            // Of 100 values, 0 to 39 insert, 40 to 64 move, 65 to 79 remove, 80 to 91 refit and 92
            // to 99 rebalance.
            const std::uint32_t op = seq.pick(100);
            const std::uint32_t d = seq.pick(universe);
            if (op < 40) {
                // A skipped step also skips that step's checks.
                if (model.current.count(d)) continue;
                model.current[d] = seq.random_box();
                // Not refitted yet, so queries are not yet required to find it.
                model.seen[d] = std::nullopt;
                tree.insert_or_mark_dirty(d, d);
            } else if (op < 65) {
                if (!model.current.count(d)) continue;
                // Small moves mostly stay inside the old lane, large ones leave it.
                model.current[d] = seq.pick(2) ? seq.random_box() : model.current[d];
                if (seq.pick(2)) {
                    Aabb& b = model.current[d];
                    // Taking a quarter off each side halves every extent about the centre: a side
                    // of 8 becomes 4.
                    const Vector3 shrink = (b.maxs - b.mins) * Real(0.25);
                    b = {b.mins + shrink, b.maxs - shrink};
                }
                tree.insert_or_mark_dirty(d, d);
            } else if (op < 80) {
                // Ids that are not live reach remove too, which must then change nothing.
                model.current.erase(d);
                model.seen.erase(d);
                tree.remove(d);
            } else if (op < 92) {
                tree.refit(0, buffers, box_of);
                for (auto& [id, b] : model.seen) b = model.current.at(id);
            } else {
                tree.rebalance(0, buffers);
            }
            ASSERT_NO_FATAL_FAILURE(check_queries(tree, model, seq)) << "step " << step << " op " << op;
            ASSERT_NO_FATAL_FAILURE(check_structure(tree)) << "step " << step << " op " << op;
            // Only right after a refit must every lane contain its datum's true box and the
            // nearest search see exact boxes.
            if (op >= 80 && op < 92) {
                ASSERT_TRUE(model.clean());
                for (const auto& [id, lane] : test::placed_lanes(tree)) {
                    ASSERT_TRUE(lane.contains(model.current.at(id))) << "datum " << id;
                }
                ASSERT_NO_FATAL_FAILURE(check_nearest(tree, model, seq)) << "step " << step;
            }
        }
    }
}

}  // namespace
}  // namespace corvane::geometry

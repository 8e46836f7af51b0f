/*
 * Tests check Graph's linked edge lists and its swap removal. Each node holds, for each direction
 * k, the index of its first edge, and each edge holds the next edge index for both of its end
 * nodes' lists. Removing an element moves the last one into its slot, so every link that named the
 * moved index must be rewritten. expect_state compares the whole graph against hand-written lists
 * after each step. InteractionGraph's walks are checked for order, self-loops and in-place weight
 * changes.
 */
#include "dynamics/data/graph.hpp"
#include "dynamics/data/interaction_graph.hpp"

#include "geometry/expect_stop.hpp"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

namespace corvane::dynamics {
namespace {

using G = Graph<char, std::string>;
using List = std::vector<std::uint32_t>;
// Ends every list, both at a node's head and in an edge's next link.
constexpr std::uint32_t kNone = INVALID_USIZE;

// Starts at node n's head for list k and follows each edge's next[k] until kNone, so the result is
// in list order, newest edge first.
List walk(const G& g, std::uint32_t n, std::size_t k) {
    List out;
    for (std::uint32_t e = g.nodes()[n].next[k]; e != kNone; e = g.edges()[e].next[k]) out.push_back(e);
    return out;
}

// Every node's weight and both lists, every edge's weight and endpoints.
struct NodeState {
    char weight;
    List outgoing, incoming;
    friend bool operator==(const NodeState&, const NodeState&) = default;
};
struct EdgeState {
    std::string weight;
    std::uint32_t source, target;
    friend bool operator==(const EdgeState&, const EdgeState&) = default;
};

void expect_state(const G& g, const std::vector<NodeState>& nodes, const std::vector<EdgeState>& edges) {
    // Counts are asserted first so the per-index checks below stay in range.
    ASSERT_EQ(g.node_count(), nodes.size());
    ASSERT_EQ(g.edge_count(), edges.size());
    for (std::uint32_t n = 0; n < nodes.size(); ++n) {
        SCOPED_TRACE(testing::Message() << "node " << n);
        EXPECT_EQ((NodeState{g.node_weight(n), walk(g, n, kOutgoing), walk(g, n, kIncoming)}), nodes[n]);
    }
    for (std::uint32_t e = 0; e < edges.size(); ++e) {
        SCOPED_TRACE(testing::Message() << "edge " << e);
        const auto& edge = g.edges()[e];
        EXPECT_EQ((EdgeState{edge.weight, edge.source(), edge.target()}), edges[e]);
    }
}

// Nodes A, B, C with edges A->B, B->C, C->A, A->C: every swap-remove below
// moves an element whose links must be rewritten.
class TriangleGraph : public ::testing::Test {
protected:
    void SetUp() override {
        for (char c : {'A', 'B', 'C'}) g.add_node(c);
        // Edge indices follow insertion order, 0 to 3.
        EXPECT_EQ(g.add_edge(0, 1, "AB"), 0u);
        EXPECT_EQ(g.add_edge(1, 2, "BC"), 1u);
        EXPECT_EQ(g.add_edge(2, 0, "CA"), 2u);
        EXPECT_EQ(g.add_edge(0, 2, "AC"), 3u);
    }
    G g = G::with_capacity(10, 10);
};

// Each new edge is pushed at the head: A's outgoing list [0] becomes [3, 0] after AC, and C's
// incoming list [1] becomes [3, 1].
TEST_F(TriangleGraph, NewEdgesHeadBothLists) {
    expect_state(g, {{'A', {3, 0}, {2}}, {'B', {1}, {0}}, {'C', {2}, {3, 1}}},
                 {{"AB", 0, 1}, {"BC", 1, 2}, {"CA", 2, 0}, {"AC", 0, 2}});
}

TEST_F(TriangleGraph, SwapRemovalsRelinkTheMovedElements) {
    // Edge 3 (A->C) moves into slot 0.
    EXPECT_EQ(g.remove_edge(0), "AB");
    // AC moved from slot 3 to 0, so A's outgoing list and C's incoming list now name 0 where they
    // named 3.
    expect_state(g, {{'A', {0}, {2}}, {'B', {1}, {}}, {'C', {2}, {0, 1}}},
                 {{"AC", 0, 2}, {"BC", 1, 2}, {"CA", 2, 0}});

    // A's three edges go, each removal moving the last edge; then node C
    // moves into A's index and its edges name index 0.
    EXPECT_EQ(g.remove_node(0), 'A');
    // Removing A drops AC and CA. Then C, the last node, takes index 0, so BC's target becomes 0
    // and C's incoming list is {0}.
    expect_state(g, {{'C', {}, {0}}, {'B', {0}, {}}}, {{"BC", 1, 0}});

    // Removing the last node or edge moves nothing.
    EXPECT_EQ(g.remove_node(1), 'B');
    expect_state(g, {{'C', {}, {}}}, {});
}

// Removing edge 3, the last edge, only unlinks AC; no other edge changes index.
TEST_F(TriangleGraph, RemovingTheLastEdgeMovesNothing) {
    EXPECT_EQ(g.remove_edge(3), "AC");
    expect_state(g, {{'A', {0}, {2}}, {'B', {1}, {0}}, {'C', {2}, {1}}},
                 {{"AB", 0, 1}, {"BC", 1, 2}, {"CA", 2, 0}});
}

TEST_F(TriangleGraph, OutOfRangeRemovalsChangeNothing) {
    // Out-of-range indices, kNone included, return nothing, and the graph stays exactly as SetUp
    // built it.
    EXPECT_FALSE(g.remove_edge(4).has_value());
    EXPECT_FALSE(g.remove_edge(kNone).has_value());
    EXPECT_FALSE(g.remove_node(3).has_value());
    expect_state(g, {{'A', {3, 0}, {2}}, {'B', {1}, {0}}, {'C', {2}, {3, 1}}},
                 {{"AB", 0, 1}, {"BC", 1, 2}, {"CA", 2, 0}, {"AC", 0, 2}});
}

TEST_F(TriangleGraph, EdgeToAMissingNodeStops) {
    // Either endpoint out of range stops the call, and no edge is added.
    EXPECT_STOPS_WITH(g.add_edge(0, 5, "bad"), "Graph::add_edge: node indices out of bounds");
    EXPECT_STOPS_WITH(g.add_edge(3, 0, "bad"), "Graph::add_edge: node indices out of bounds");
    EXPECT_EQ(g.edge_count(), 4u);
}

TEST(Graph, SelfLoopsSitInBothListsOfTheirNode) {
    G g;
    g.add_node('A');
    g.add_node('B');
    g.add_edge(0, 1, "AB");
    g.add_edge(0, 0, "AA");
    g.add_edge(1, 0, "BA");
    // AA sits in both of A's lists: outgoing {1, 0} and incoming {2, 1}.
    expect_state(g, {{'A', {1, 0}, {2, 1}}, {'B', {2}, {0}}}, {{"AB", 0, 1}, {"AA", 0, 0}, {"BA", 1, 0}});

    // The self-loop is removed once; edge 2 moves into its slot.
    EXPECT_EQ(g.remove_edge(1), "AA");
    expect_state(g, {{'A', {0}, {1}}, {'B', {1}, {0}}}, {{"AB", 0, 1}, {"BA", 1, 0}});

    // A moved node's self-loop names the new index at both ends.
    g.add_edge(1, 1, "BB");
    // B moves from index 1 to 0, so BB's source and target both become 0.
    EXPECT_EQ(g.remove_node(0), 'A');
    expect_state(g, {{'B', {0}, {0}}}, {{"BB", 0, 0}});
}

using IG = InteractionGraph<char, int>;

// Collects, in walk order, each interaction's edge index, its source and target node weights, and
// the edge weight.
std::vector<std::tuple<std::uint32_t, char, char, int>> interactions(const IG& ig, std::uint32_t n) {
    std::vector<std::tuple<std::uint32_t, char, char, int>> out;
    for (auto i : ig.interactions_with(n)) out.emplace_back(i.edge, i.source, i.target, i.weight);
    return out;
}

TEST(InteractionGraph, YieldsOutgoingThenIncomingAndSelfLoopsOnce) {
    auto ig = IG::with_capacity(10, 10);
    for (char c : {'a', 'b', 'c'}) ig.graph.add_node(c);
    ig.graph.add_edge(0, 1, 10);
    ig.graph.add_edge(0, 0, 11);
    ig.graph.add_edge(2, 0, 12);
    ig.graph.add_edge(0, 2, 13);
    using T = std::tuple<std::uint32_t, char, char, int>;
    // Node 0 yields its outgoing list head first (3, 1, 0), then its incoming list (2, 1),
    // skipping the self-loop 1 already yielded. Indices past the last node yield nothing.
    EXPECT_EQ(interactions(ig, 0), (std::vector<T>{{3, 'a', 'c', 13}, {1, 'a', 'a', 11}, {0, 'a', 'b', 10}, {2, 'c', 'a', 12}}));
    EXPECT_EQ(interactions(ig, 1), (std::vector<T>{{0, 'a', 'b', 10}}));
    EXPECT_TRUE(interactions(ig, 3).empty());
    EXPECT_TRUE(interactions(ig, kNone).empty());

    // Weights change in place while walking.
    for (auto i : ig.interactions_with_mut(0)) i.weight += 100;
    // Edges 2 and 3 both touch node 0, so node 2's walk shows both raised by 100.
    EXPECT_EQ(interactions(ig, 2), (std::vector<T>{{2, 'c', 'a', 112}, {3, 'a', 'c', 113}}));
}

}  // namespace
}  // namespace corvane::dynamics

#pragma once
// A directed multigraph with intrusive per-node edge lists. Each node heads
// two singly linked lists threaded through the edges: its outgoing edges
// (linked by next[0]) and its incoming edges (linked by next[1]). New edges go
// to the head of both lists, so a list yields the newest edge first. Removal
// swaps the last element into the freed index and relinks it, so indices stay
// dense but are not stable across removals.
#include "dynamics/data/arena_index.hpp"
#include "platform/failure.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace corvane::dynamics {

// "None" in the node and edge lists, and the count at which insertion stops.
inline constexpr std::uint32_t INVALID_USIZE = kU32Max;

// List selectors for next[] and node[].
inline constexpr std::size_t kOutgoing = 0;
inline constexpr std::size_t kIncoming = 1;

template <class N, class E>
class Graph {
public:
    struct Node {
        N weight;
        // First outgoing edge, first incoming edge.
        std::array<std::uint32_t, 2> next{INVALID_USIZE, INVALID_USIZE};
    };

    struct Edge {
        E weight;
        // Next outgoing edge of the source, next incoming edge of the target.
        std::array<std::uint32_t, 2> next{INVALID_USIZE, INVALID_USIZE};
        // Source, target.
        std::array<std::uint32_t, 2> node{INVALID_USIZE, INVALID_USIZE};

        std::uint32_t source() const { return node[kOutgoing]; }
        std::uint32_t target() const { return node[kIncoming]; }
    };

    Graph() = default;
    static Graph with_capacity(std::size_t node_capacity, std::size_t edge_capacity) {
        Graph g;
        g.nodes_.reserve(node_capacity);
        g.edges_.reserve(edge_capacity);
        return g;
    }

    std::uint32_t add_node(N weight) {
        if (nodes_.size() == INVALID_USIZE) fail("assertion failed: the node count is below INVALID_USIZE");
        nodes_.push_back(Node{std::move(weight)});
        return static_cast<std::uint32_t>(nodes_.size() - 1);
    }

    // Adds the edge a -> b at the head of a's outgoing and b's incoming list.
    std::uint32_t add_edge(std::uint32_t a, std::uint32_t b, E weight) {
        if (edges_.size() == INVALID_USIZE) fail("assertion failed: the edge count is below INVALID_USIZE");
        if (std::max(a, b) >= nodes_.size()) fail("Graph::add_edge: node indices out of bounds");
        const auto e = static_cast<std::uint32_t>(edges_.size());
        Edge edge{std::move(weight)};
        edge.node = {a, b};
        // For a self-loop both heads are a's, so both lists take the edge.
        edge.next = {nodes_[a].next[kOutgoing], nodes_[b].next[kIncoming]};
        nodes_[a].next[kOutgoing] = e;
        nodes_[b].next[kIncoming] = e;
        edges_.push_back(std::move(edge));
        return e;
    }

    // Removes edge e and moves the last edge into its index; none when e is
    // not an edge.
    std::optional<E> remove_edge(std::uint32_t e) {
        if (e >= edges_.size()) return std::nullopt;
        const std::array<std::uint32_t, 2> node = edges_[e].node;
        const std::array<std::uint32_t, 2> next = edges_[e].next;
        for (std::size_t k : {kOutgoing, kIncoming}) replace_link(node[k], k, e, next[k]);

        std::optional<E> removed(std::move(edges_[e].weight));
        if (e + 1 != edges_.size()) edges_[e] = std::move(edges_.back());
        edges_.pop_back();

        // The edge that moved from the old last index into e.
        if (e < edges_.size()) {
            const auto old_index = static_cast<std::uint32_t>(edges_.size());
            const std::array<std::uint32_t, 2> moved = edges_[e].node;
            for (std::size_t k : {kOutgoing, kIncoming}) replace_link(moved[k], k, old_index, e);
        }
        return removed;
    }

    // Removes node n with all its edges and moves the last node into its
    // index; none when n is not a node. The owner must then update its
    // handle-to-node table for the moved node.
    std::optional<N> remove_node(std::uint32_t n) {
        if (n >= nodes_.size()) return std::nullopt;
        for (std::size_t k : {kOutgoing, kIncoming}) {
            while (nodes_[n].next[k] != INVALID_USIZE) remove_edge(nodes_[n].next[k]);
        }

        std::optional<N> removed(std::move(nodes_[n].weight));
        if (n + 1 != nodes_.size()) nodes_[n] = std::move(nodes_.back());
        nodes_.pop_back();

        if (n < nodes_.size()) {
            for (std::size_t k : {kOutgoing, kIncoming}) {
                for (std::uint32_t e = nodes_[n].next[k]; e < edges_.size(); e = edges_[e].next[k]) {
                    edges_[e].node[k] = n;
                }
            }
        }
        return removed;
    }

    std::size_t node_count() const { return nodes_.size(); }
    std::size_t edge_count() const { return edges_.size(); }
    const std::vector<Node>& nodes() const { return nodes_; }
    const std::vector<Edge>& edges() const { return edges_; }

    const N& node_weight(std::uint32_t n) const { return at(nodes_, n).weight; }
    const E& edge_weight(std::uint32_t e) const { return at(edges_, e).weight; }
    // Weights may change in place; the structure changes only through the
    // operations above.
    E& edge_weight(std::uint32_t e) { return at(edges_, e).weight; }

    // The edges at node n by index: its outgoing list, then its incoming list
    // without the edges that leave n (a self-loop is visited once). The walk
    // reads each link as it advances, so the caller may change edge weights
    // but not the structure while walking. A node index beyond the nodes
    // visits nothing.
    class EdgesAt {
    public:
        class Iterator {
        public:
            using value_type = std::uint32_t;
            using difference_type = std::ptrdiff_t;

            Iterator() = default;
            Iterator(const Graph* g, std::uint32_t node, std::uint32_t edge, std::size_t list)
                : g_(g), node_(node), edge_(edge), list_(list) {
                settle();
            }
            std::uint32_t operator*() const { return edge_; }
            Iterator& operator++() {
                edge_ = g_->edges_[edge_].next[list_];
                settle();
                return *this;
            }
            friend bool operator==(const Iterator& a, const Iterator& b) { return a.edge_ == b.edge_; }

        private:
            // Moves on to the incoming list at the end of the outgoing one and
            // skips incoming edges whose source is the node itself.
            void settle() {
                for (;;) {
                    if (edge_ >= g_->edges_.size()) {
                        if (list_ == kIncoming) {
                            edge_ = INVALID_USIZE;
                            return;
                        }
                        list_ = kIncoming;
                        edge_ = g_->nodes_[node_].next[kIncoming];
                        continue;
                    }
                    if (list_ == kIncoming && g_->edges_[edge_].source() == node_) {
                        edge_ = g_->edges_[edge_].next[kIncoming];
                        continue;
                    }
                    return;
                }
            }

            const Graph* g_ = nullptr;
            std::uint32_t node_ = 0;
            std::uint32_t edge_ = INVALID_USIZE;
            std::size_t list_ = kOutgoing;
        };

        Iterator begin() const {
            if (node_ >= g_->nodes_.size()) return end();
            return {g_, node_, g_->nodes_[node_].next[kOutgoing], kOutgoing};
        }
        Iterator end() const { return {}; }

    private:
        friend class Graph;
        EdgesAt(const Graph* g, std::uint32_t node) : g_(g), node_(node) {}
        const Graph* g_;
        std::uint32_t node_;
    };

    EdgesAt edges_at(std::uint32_t n) const { return {this, n}; }

private:
    // In list k walked from node's head, replaces the first link equal to
    // `from` by `to`; the walk stops at an index that names no edge.
    void replace_link(std::uint32_t node, std::size_t k, std::uint32_t from, std::uint32_t to) {
        if (node >= nodes_.size()) return;
        std::uint32_t* link = &nodes_[node].next[k];
        for (;;) {
            if (*link == from) {
                *link = to;
                return;
            }
            if (*link >= edges_.size()) return;
            link = &edges_[*link].next[k];
        }
    }

    std::vector<Node> nodes_;
    std::vector<Edge> edges_;
};

}  // namespace corvane::dynamics

#pragma once
// A graph whose node weights are entity handles and whose edge weights are
// the interactions between them: contact pairs and intersections between
// colliders, joints between bodies. The owner keeps the node index of each
// handle in a coarena.
#include "dynamics/data/graph.hpp"

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace corvane::dynamics {

template <class N, class E>
struct InteractionGraph {
    using GraphType = Graph<N, E>;

    template <bool Const>
    struct Interaction {
        std::uint32_t edge;
        const N& source;
        const N& target;
        std::conditional_t<Const, const E&, E&> weight;
    };

    // The interactions at one node in the order of `Graph::edges_at`. Each
    // step looks the edge up by index, so the caller may change weights while
    // walking.
    template <bool Const>
    class Interactions {
        using G = std::conditional_t<Const, const GraphType, GraphType>;
        using Edges = typename GraphType::EdgesAt;

    public:
        class Iterator {
        public:
            using value_type = Interaction<Const>;
            using difference_type = std::ptrdiff_t;

            Iterator() = default;
            Iterator(G* g, typename Edges::Iterator it) : g_(g), it_(it) {}
            Interaction<Const> operator*() const {
                const std::uint32_t e = *it_;
                const auto& edge = g_->edges()[e];
                return {e, g_->node_weight(edge.source()), g_->node_weight(edge.target()), g_->edge_weight(e)};
            }
            Iterator& operator++() {
                ++it_;
                return *this;
            }
            friend bool operator==(const Iterator& a, const Iterator& b) { return a.it_ == b.it_; }

        private:
            G* g_ = nullptr;
            typename Edges::Iterator it_;
        };

        Interactions(G* g, std::uint32_t node) : g_(g), edges_(g->edges_at(node)) {}
        Iterator begin() const { return {g_, edges_.begin()}; }
        Iterator end() const { return {g_, edges_.end()}; }

    private:
        G* g_;
        Edges edges_;
    };

    static InteractionGraph with_capacity(std::size_t node_capacity, std::size_t edge_capacity) {
        return {GraphType::with_capacity(node_capacity, edge_capacity)};
    }

    // (edge, source weight, target weight, edge weight) for every edge at
    // `node`: outgoing edges newest first, then incoming ones; a self-loop
    // once. A node index beyond the nodes yields nothing.
    Interactions<true> interactions_with(std::uint32_t node) const { return {&graph, node}; }
    Interactions<false> interactions_with_mut(std::uint32_t node) { return {&graph, node}; }

    GraphType graph;
};

}  // namespace corvane::dynamics

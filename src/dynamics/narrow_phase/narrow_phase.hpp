#pragma once
// The narrow phase: for every pair of colliders whose broad-phase boxes
// overlap, the record of their interaction, kept as the edge weight of one of
// two graphs whose nodes are colliders. Solid pairs live in the contact graph
// with persistent manifolds; pairs with a sensor live in the intersection
// graph with a flag. The broad phase's pair events create and remove the
// edges; every step recomputes the pairs whose colliders changed.
#include "dynamics/broad_phase/broad_phase_pair_event.hpp"
#include "dynamics/data/arena_index.hpp"
#include "dynamics/data/coarena.hpp"
#include "dynamics/data/interaction_graph.hpp"
#include "dynamics/narrow_phase/contact_pair.hpp"
#include "geometry/query/dispatcher/query_dispatcher.hpp"
#include "math/real.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace corvane::dynamics {

class ColliderSet;
class EventSink;
class ImpulseJointSet;
class MultibodyJointSet;
class RigidBodySet;
class UserHooks;
struct IslandManager;

using ContactGraph = InteractionGraph<ColliderHandle, ContactPair>;
using IntersectionGraph = InteractionGraph<ColliderHandle, IntersectionPair>;

// A collider's nodes in the two graphs; U32_MAX: none.
struct ColliderGraphIndices {
    std::uint32_t contact_graph_index = kU32Max;
    std::uint32_t intersection_graph_index = kU32Max;
};

// Which graph `NarrowPhase::remove_pair` removes from.
enum class PairRemovalMode : std::uint8_t {
    ContactGraph = 0,
    IntersectionGraph = 1,
    // The intersection graph when either collider is a sensor.
    Auto = 2,
};

class NarrowPhase {
public:
    NarrowPhase();

    // The contact pair of two colliders, in either order.
    const ContactPair* contact_pair(ColliderHandle collider1, ColliderHandle collider2) const;

    // A new pair of overlapping boxes: an edge in the graph its sensor flags
    // choose, unless it is already there. Colliders of one body never pair.
    void add_pair(const ColliderSet& colliders, const ColliderPair& pair);

    // Boxes that stopped overlapping: the pair's edge goes. A touching pair
    // wakes its bodies (when `islands` is given) and reports its end.
    void remove_pair(IslandManager* islands, const ColliderSet& colliders, RigidBodySet& bodies,
                     const ColliderPair& pair, EventSink& events, PairRemovalMode mode);

    // Drops the nodes of removed colliders with their pairs, wakes what a
    // changed collider touches, and moves the pairs of a collider whose
    // sensor flag changed into the other graph.
    void handle_user_changes(IslandManager* islands, const std::vector<ColliderHandle>& modified_colliders,
                             const std::vector<ColliderHandle>& removed_colliders, const ColliderSet& colliders,
                             RigidBodySet& bodies, EventSink& events);

    // Recomputes every contact pair with a changed collider: filters,
    // manifolds, solver contacts and collision events. `prediction_distance`
    // is the step's (prediction distance times length unit).
    void compute_contacts(Real prediction_distance, Real dt, const RigidBodySet& bodies, const ColliderSet& colliders,
                          const ImpulseJointSet& impulse_joints, const MultibodyJointSet& multibody_joints,
                          const std::vector<ColliderHandle>& modified_colliders, UserHooks& hooks,
                          EventSink& events);

    // Recomputes every intersection pair with a changed collider.
    void compute_intersections(const RigidBodySet& bodies, const ColliderSet& colliders,
                               const std::vector<ColliderHandle>& modified_colliders, UserHooks& hooks,
                               EventSink& events);

    // Hands each island the manifolds it must solve: `manifolds` receives
    // them and `island_manifolds[i]` their positions in it; a pair with a
    // manifold handed out puts its contact-graph edge on `force_event_pairs`.
    // The first `islands.num_islands()` lists are emptied first. The pairs
    // are looked at in edge order: only those of awake dynamic bodies while
    // such bodies are few beside the graph's colliders.
    void collect_island_contacts(const IslandManager& islands, const RigidBodySet& bodies,
                                 std::vector<std::uint32_t>& force_event_pairs,
                                 std::vector<ContactManifold*>& manifolds,
                                 std::vector<std::vector<std::size_t>>& island_manifolds);

    // Calls f(collider1, collider2, pair) for each contact pair of `collider`,
    // collider1 and collider2 being the edge's source and target.
    template <class F>
    void for_each_contact_pair_of(ColliderHandle collider, F&& f) const {
        const ColliderGraphIndices* indices = graph_indices_.get(collider);
        if (!indices) return;
        for (auto interaction : contact_graph_.interactions_with(indices->contact_graph_index)) {
            f(interaction.source, interaction.target, interaction.weight);
        }
    }

    const ContactGraph& contact_graph() const { return contact_graph_; }
    const IntersectionGraph& intersection_graph() const { return intersection_graph_; }
    const ColliderGraphIndices* graph_indices(ColliderHandle collider) const { return graph_indices_.get(collider); }
    // The pair at a contact-graph edge (the step's force-event index).
    const ContactPair& contact_pair_at_edge(std::uint32_t edge) const {
        return contact_graph_.graph.edge_weight(edge);
    }
    const std::shared_ptr<const geometry::ManifoldQueryDispatcher<ContactManifold>>& query_dispatcher() const {
        return query_dispatcher_;
    }

private:
    // Appends to `edges_` the edges of `graph` at `collider` (`index` names
    // its node there).
    template <class G>
    void add_edges_at(const G& graph, std::uint32_t ColliderGraphIndices::*index, ColliderHandle collider) {
        const ColliderGraphIndices* indices = graph_indices_.get(collider);
        if (!indices) return;
        for (const std::uint32_t e : graph.edges_at(indices->*index)) edges_.push_back(e);
    }
    // `edges_` in ascending order, each once: the pairs a pass over every
    // edge works on, when it can tell which colliders those pairs are at,
    // in the order that pass takes them, whatever the number of pairs of
    // colliders that never move.
    void sort_edges();
    // Sets `edges_` to every edge of a graph of `count`, in order: where the
    // colliders a pass works at are half the graph's or more, gathering
    // their pairs would cost more than passing over the others.
    void take_every_edge(std::size_t count);
    // Puts the contact pairs of `edges_` in the order of their colliders'
    // `solve_order` keys, ties as they were: with no keyed collider, as
    // they were.
    void order_by_key();
    // Sets `edges_` to the edges of `graph` at the colliders of
    // `modified_colliders` whose change the narrow phase must see, sorted,
    // or to every edge when those may be most of them.
    template <class G>
    void collect_changed_edges(const G& graph, std::uint32_t ColliderGraphIndices::*index,
                               const std::vector<ColliderHandle>& modified_colliders, const ColliderSet& colliders);

    // Removes a removed collider's node from `graph`; the collider whose node
    // moved into the freed index gets it as its `index`.
    template <class G>
    void remove_collider_node(G& graph, std::uint32_t node, std::uint32_t ColliderGraphIndices::*index);

    ContactGraph contact_graph_;
    IntersectionGraph intersection_graph_;
    Coarena<ColliderGraphIndices> graph_indices_;
    // The edges a pass works on, reused from pass to pass.
    std::vector<std::uint32_t> edges_;
    std::shared_ptr<const geometry::ManifoldQueryDispatcher<ContactManifold>> query_dispatcher_;
};

}  // namespace corvane::dynamics

/*
 * Keeps the two collider graphs in step with broad-phase pair events and user changes, and hands
 * solver islands their manifolds. `graph_indices_` maps each collider to its node in each graph,
 * and each node's weight is its collider handle, so removing a node must patch the entry of the
 * collider whose node took the freed index. Pairs enter through `add_pair` and leave through
 * `remove_pair`, which wakes bodies and reports stopped collisions. `collect_island_contacts`
 * fills the reused `edges_` buffer, orders it by `solve_order`, then assigns manifolds to islands.
 */
#include "dynamics/narrow_phase/narrow_phase.hpp"

#include "dynamics/body/rigid_body_set.hpp"
#include "dynamics/collider/collider_set.hpp"
#include "dynamics/island/island_manager.hpp"
#include "dynamics/narrow_phase/event_sink.hpp"
#include "dynamics/narrow_phase/pair_rules.hpp"
#include "geometry/query/default_dispatcher/default_manifold_query_dispatcher.hpp"
#include "platform/failure.hpp"

#include <algorithm>
#include <numeric>
#include <utility>

namespace corvane::dynamics {

namespace {

inline constexpr std::size_t kInitialGraphCapacity = 10;

// The first edge joining nodes a and b: a's outgoing edges, then its
// incoming ones.
template <class G>
std::optional<std::uint32_t> edge_between(const G& graph, std::uint32_t a, std::uint32_t b) {
    // Lookup ignores direction: an edge leaving a matches on its target, and any other edge at a
    // matches on its source, so (a, b) and (b, a) find the same edge.
    for (std::uint32_t e : graph.edges_at(a)) {
        const auto& edge = graph.edges()[e];
        if (edge.source() == a ? edge.target() == b : edge.source() == b) return e;
    }
    return std::nullopt;
}

// Adds the edge a -> b with `weight` unless a and b are already joined,
// giving each collider its node in the graph first.
template <class G, class W>
void add_edge_once(G& graph, std::uint32_t& node1, std::uint32_t& node2, ColliderHandle c1, ColliderHandle c2,
                   W weight) {
    // kU32Max marks a collider not yet in this graph; the new node's index is written through the
    // reference into the collider's entry.
    if (node1 == kU32Max) node1 = graph.add_node(c1);
    if (node2 == kU32Max) node2 = graph.add_node(c2);
    // A repeated add keeps the existing edge and its weight, so the pair's manifolds and cache are
    // not reset.
    if (edge_between(graph, node1, node2)) return;
    graph.add_edge(node1, node2, std::move(weight));
}

// A collider without a parent body, or a null lookup, wakes nothing.
void wake_parent(IslandManager& islands, RigidBodySet& bodies, const Collider* collider) {
    if (collider && collider->parent) islands.wake_up(bodies, collider->parent->handle, true);
}

}  // namespace

NarrowPhase::NarrowPhase()
    : contact_graph_(ContactGraph::with_capacity(kInitialGraphCapacity, kInitialGraphCapacity)),
      intersection_graph_(IntersectionGraph::with_capacity(kInitialGraphCapacity, kInitialGraphCapacity)),
      query_dispatcher_(std::make_shared<const geometry::DefaultManifoldQueryDispatcher<ContactManifold>>()) {}

const ContactPair* NarrowPhase::contact_pair(ColliderHandle collider1, ColliderHandle collider2) const {
    const ColliderGraphIndices* indices1 = graph_indices_.get(collider1);
    const ColliderGraphIndices* indices2 = graph_indices_.get(collider2);
    // A collider with no entry has never been paired, so there is no pair to return.
    if (!indices1 || !indices2) return nullptr;
    const auto& graph = contact_graph_.graph;
    const std::optional<std::uint32_t> e =
        edge_between(graph, indices1->contact_graph_index, indices2->contact_graph_index);
    if (!e) return nullptr;
    const auto& edge = graph.edges()[*e];
    // Guards against an edge whose endpoints lie outside the live node range before handing out a
    // pointer into the graph's edge storage.
    if (edge.source() >= graph.node_count() || edge.target() >= graph.node_count()) return nullptr;
    return &edge.weight;
}

void NarrowPhase::add_pair(const ColliderSet& colliders, const ColliderPair& pair) {
    const Collider* co1 = colliders.get(pair.collider1);
    const Collider* co2 = colliders.get(pair.collider2);
    if (!co1 || !co2) return;
    // Colliders on the same body never interact, so neither an entry nor an edge is created for
    // them.
    if (co1->parent && co2->parent && co1->parent->handle == co2->parent->handle) return;

    // Colliders seen for the first time get an entry with both indices at kU32Max, which
    // `add_edge_once` then fills in.
    auto [indices1, indices2] = graph_indices_.pair_entries(pair.collider1, pair.collider2, ColliderGraphIndices{});
    if (!co1->is_sensor() && !co2->is_sensor()) {
        ContactPair contact(pair.collider1, pair.collider2);
        // The smaller key goes first, so the key does not depend on which collider the broad phase
        // named first: keys 9 and 4 give {4, 9}.
        const auto [first, second] = std::minmax(co1->solve_order, co2->solve_order);
        contact.solve_order = {first, second};
        add_edge_once(contact_graph_.graph, indices1.contact_graph_index, indices2.contact_graph_index,
                      pair.collider1, pair.collider2, std::move(contact));
    } else {
        // Any pair with a sensor goes here, including one between two sensors, with `intersecting`
        // starting false.
        add_edge_once(intersection_graph_.graph, indices1.intersection_graph_index,
                      indices2.intersection_graph_index, pair.collider1, pair.collider2, IntersectionPair{});
    }
}

void NarrowPhase::remove_pair(IslandManager* islands, const ColliderSet& colliders, RigidBodySet& bodies,
                              const ColliderPair& pair, EventSink& events, PairRemovalMode mode) {
    const Collider* co1 = colliders.get(pair.collider1);
    const Collider* co2 = colliders.get(pair.collider2);
    if (!co1 || !co2) return;
    const ColliderGraphIndices* indices1 = graph_indices_.get(pair.collider1);
    const ColliderGraphIndices* indices2 = graph_indices_.get(pair.collider2);
    if (!indices1 || !indices2) return;

    // Collision events are sent when either collider asks for them.
    const bool wants_events = ((co1->event_flags | co2->event_flags) & kEventCollisions) != 0;
    const bool sensor_pair = co1->is_sensor() || co2->is_sensor();
    // An explicit mode overrides the sensor test, because `handle_user_changes` removes a pair
    // from its old graph after the sensor flag already points to the other graph.
    if (mode == PairRemovalMode::IntersectionGraph || (mode == PairRemovalMode::Auto && sensor_pair)) {
        auto& graph = intersection_graph_.graph;
        const auto e = edge_between(graph, indices1->intersection_graph_index, indices2->intersection_graph_index);
        if (!e) return;
        const std::optional<IntersectionPair> removed = graph.remove_edge(*e);
        // Only a pair that was intersecting reports its end. Its event carries the sensor flag,
        // the colliders in the caller's order, and no contact pair.
        if (removed->intersecting && wants_events) {
            const CollisionEvent event{CollisionEvent::Kind::Stopped, kCollisionEventSensor, pair.collider1,
                                       pair.collider2};
            events.on_collision_event(bodies, colliders, event, nullptr);
        }
        return;
    }

    auto& graph = contact_graph_.graph;
    const auto e = edge_between(graph, indices1->contact_graph_index, indices2->contact_graph_index);
    if (!e) return;
    std::optional<ContactPair> removed = graph.remove_edge(*e);
    // A pair with no solver contact in its last computation ends silently: there is no wake-up and
    // no event.
    if (!removed->has_active_contact) return;
    if (islands) {
        wake_parent(*islands, bodies, co1);
        wake_parent(*islands, bodies, co2);
    }
    if (wants_events) {
        // The removed copy is marked as not started before it is reported, so the sink sees the
        // ended state. The event names the colliders in the pair's stored order.
        removed->collision_started = false;
        const CollisionEvent event{CollisionEvent::Kind::Stopped, 0, removed->collider1, removed->collider2};
        events.on_collision_event(bodies, colliders, event, &*removed);
    }
}

void NarrowPhase::handle_user_changes(IslandManager* islands, const std::vector<ColliderHandle>& modified_colliders,
                                      const std::vector<ColliderHandle>& removed_colliders,
                                      const ColliderSet& colliders, RigidBodySet& bodies, EventSink& events) {
    for (ColliderHandle removed : removed_colliders) {
        // Taking the entry out first means a collider removed twice, or never paired, is skipped.
        const std::optional<ColliderGraphIndices> indices = graph_indices_.remove(removed, ColliderGraphIndices{});
        if (!indices) continue;

        for (auto interaction : contact_graph_.interactions_with(indices->contact_graph_index)) {
            const ContactPair& pair = interaction.weight;
            if (islands) {
                // A removed collider may no longer be in `colliders`; its null lookup is ignored
                // by `wake_parent`.
                wake_parent(*islands, bodies, colliders.get(pair.collider1));
                wake_parent(*islands, bodies, colliders.get(pair.collider2));
            }
            // Removal reports only pairs whose collision had started, whatever the colliders'
            // event flags. The event carries the Removed flag and the pair.
            if (pair.collision_started) {
                const CollisionEvent event{CollisionEvent::Kind::Stopped, kCollisionEventRemoved, pair.collider1,
                                           pair.collider2};
                events.on_collision_event(bodies, colliders, event, &pair);
            }
        }
        for (auto interaction : intersection_graph_.interactions_with(indices->intersection_graph_index)) {
            if (!interaction.weight.collision_started) continue;
            const CollisionEvent event{CollisionEvent::Kind::Stopped, kCollisionEventSensor | kCollisionEventRemoved,
                                       interaction.source, interaction.target};
            events.on_collision_event(bodies, colliders, event, nullptr);
        }

        remove_collider_node(intersection_graph_.graph, indices->intersection_graph_index,
                             &ColliderGraphIndices::intersection_graph_index);
        remove_collider_node(contact_graph_.graph, indices->contact_graph_index,
                             &ColliderGraphIndices::contact_graph_index);
    }

    // Pairs to move are collected first and changed afterwards, since removing or adding edges
    // while walking `interactions_with` would alter the graph being walked.
    std::vector<std::pair<ColliderPair, PairRemovalMode>> moved_pairs;
    for (ColliderHandle handle : modified_colliders) {
        const Collider* co = colliders.get(handle);
        if (!co || !needs_narrow_phase_update(co->changes)) continue;
        const ColliderGraphIndices* indices = graph_indices_.get(handle);
        if (!indices) continue;

        if (islands) {
            // A changed collider wakes its own body and the body of each contact partner;
            // intersection partners are not woken.
            wake_parent(*islands, bodies, co);
            for (auto interaction : contact_graph_.interactions_with(indices->contact_graph_index)) {
                const ColliderHandle other = interaction.source == handle ? interaction.target : interaction.source;
                wake_parent(*islands, bodies, colliders.get(other));
            }
        }

        // Only a type change can move pairs, and the collider's current sensor flag tells which
        // way.
        if (!(co->changes & kColliderType)) continue;
        if (co->is_sensor()) {
            for (auto interaction : contact_graph_.interactions_with(indices->contact_graph_index)) {
                moved_pairs.push_back({{interaction.source, interaction.target}, PairRemovalMode::ContactGraph});
            }
        } else {
            for (auto interaction : intersection_graph_.interactions_with(indices->intersection_graph_index)) {
                // Now solid: only pairs whose other collider is also solid move, since a pair with
                // any sensor stays in the intersection graph.
                if (colliders[interaction.source].is_sensor() || colliders[interaction.target].is_sensor()) continue;
                moved_pairs.push_back(
                    {{interaction.source, interaction.target}, PairRemovalMode::IntersectionGraph});
            }
        }
    }

    // All removals run before all adds. A pair listed twice, because both its colliders changed,
    // is removed once (the second removal finds no edge) and added once (the second add finds the
    // edge). `add_pair` recreates it, with fresh state, in the graph its current sensor flags
    // pick.
    for (const auto& [pair, mode] : moved_pairs) remove_pair(islands, colliders, bodies, pair, events, mode);
    for (const auto& [pair, mode] : moved_pairs) add_pair(colliders, pair);
}

template <class G>
void NarrowPhase::remove_collider_node(G& graph, std::uint32_t node, std::uint32_t ColliderGraphIndices::*index) {
    // A failed removal, or removal of the highest index, moves no node. With 5 nodes, removing
    // node 1 leaves 4, and the collider of former node 4 gets index 1; removing node 4 leaves 4
    // and returns here.
    if (!graph.remove_node(node) || node >= graph.node_count()) return;
    // The last node moved into the freed index.
    ColliderGraphIndices* moved = graph_indices_.get_mut(graph.node_weight(node));
    // A moved node whose collider has no entry means the index mapping is broken, which is treated
    // as an internal failure.
    if (!moved) fail("internal error: entered unreachable code");
    moved->*index = node;
}

void NarrowPhase::sort_edges() {
    // An edge joining two gathered colliders is appended once from each end, and sorting then
    // `unique` keeps one: {7, 3, 7} becomes {3, 7}.
    std::sort(edges_.begin(), edges_.end());
    edges_.erase(std::unique(edges_.begin(), edges_.end()), edges_.end());
}

void NarrowPhase::order_by_key() {
    const auto& graph = contact_graph_.graph;
    const auto by_key = [&graph](std::uint32_t a, std::uint32_t b) {
        // `std::array` compares lexicographically, so {2, 5} precedes {2, 8}, which precedes {3,
        // 0}.
        return graph.edge_weight(a).solve_order < graph.edge_weight(b).solve_order;
    };
    // The check skips sorting when the order already holds. The stable sort keeps ascending edge
    // order among equal keys.
    if (!std::is_sorted(edges_.begin(), edges_.end(), by_key)) std::stable_sort(edges_.begin(), edges_.end(), by_key);
}

void NarrowPhase::take_every_edge(std::size_t count) {
    edges_.resize(count);
    // Edge indices are taken as 0 to count - 1, so a count of 3 gives {0, 1, 2}.
    std::iota(edges_.begin(), edges_.end(), std::uint32_t{0});
}

void NarrowPhase::collect_island_contacts(const IslandManager& islands, const RigidBodySet& bodies,
                                          std::vector<std::uint32_t>& force_event_pairs,
                                          std::vector<ContactManifold*>& manifolds,
                                          std::vector<std::vector<std::size_t>>& island_manifolds) {
    const std::size_t island_count = islands.num_islands();
    if (island_manifolds.size() < island_count) index_failure(island_count, island_manifolds.size());
    // Only the first `island_count` lists are cleared; `manifolds` and `force_event_pairs` are
    // appended to, not cleared.
    for (std::size_t i = 0; i < island_count; ++i) island_manifolds[i].clear();

    // A manifold goes to the island of an awake dynamic body on either side:
    // only their pairs can hand any out.
    auto& graph = contact_graph_.graph;
    // Awake dynamic bodies are weighed against collider nodes. With 6 bodies and 10 nodes, 12 >=
    // 10 takes every edge; with 4 bodies and 10 nodes, 8 < 10 gathers only the edges at those
    // bodies' colliders.
    if (2 * islands.active_dynamic_set.size() >= graph.node_count()) {
        take_every_edge(graph.edge_count());
    } else {
        edges_.clear();
        for (const auto [handle, body] : bodies.iter()) {
            (void)handle;
            if (!body.is_dynamic() || body.is_sleeping()) continue;
            for (const ColliderHandle collider : body.colliders.handles) {
                add_edges_at(graph, &ColliderGraphIndices::contact_graph_index, collider);
            }
        }
        sort_edges();
    }
    order_by_key();
    for (const std::uint32_t e : edges_) {
        bool handed_out = false;
        for (ContactManifold& manifold : graph.edge_weight(e).manifolds) {
            const ContactManifoldData& data = manifold.data;
            // A manifold whose pair filter withheld impulses, or that kept no solver contact, goes
            // to no island.
            if (!(data.solver_flags & kComputeImpulses) || data.solver_contacts.empty()) continue;
            const RigidBody* rb1 = data.body1 ? &bodies[*data.body1] : nullptr;
            const RigidBody* rb2 = data.body2 ? &bodies[*data.body2] : nullptr;
            const auto awake_dynamic = [](const RigidBody* rb) { return rb && rb->is_dynamic() && !rb->is_sleeping(); };
            const auto asleep_dynamic = [](const RigidBody* rb) { return rb && rb->is_dynamic() && rb->is_sleeping(); };

            const RigidBody* owner = nullptr;
            // If rb1 is awake dynamic and rb2 is not a sleeping dynamic body, rb1 owns the
            // manifold. Otherwise an awake dynamic rb2 owns it. Any other combination is skipped.
            if (awake_dynamic(rb1) && !asleep_dynamic(rb2)) {
                owner = rb1;
            } else if (awake_dynamic(rb2)) {
                owner = rb2;
            } else {
                continue;
            }
            const std::size_t island = owner->ids.active_island_id;
            if (island >= island_count) index_failure(island, island_count);
            // The recorded position is the manifold's index in `manifolds`, which may already hold
            // entries: with 3 there, the new one is recorded as 3.
            island_manifolds[island].push_back(manifolds.size());
            manifolds.push_back(&manifold);
            handed_out = true;
        }
        // A pair's edge is listed once however many of its manifolds were handed out, and only if
        // at least one was.
        if (handed_out) force_event_pairs.push_back(e);
    }
}

}  // namespace corvane::dynamics

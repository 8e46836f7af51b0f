#pragma once
// A collider set driven the way the physics step drives the broad phase:
// changes mark colliders modified, each update gets the modified and removed
// lists, and the change words are cleared afterwards.
#include "dynamics/body/rigid_body_set.hpp"
#include "dynamics/broad_phase/broad_phase_multi_sap.hpp"
#include "dynamics/collider/collider_builder.hpp"
#include "dynamics/collider/collider_set.hpp"

#include <algorithm>
#include <cstdint>
#include <set>
#include <utility>
#include <vector>

namespace corvane::dynamics::testing {

inline constexpr Real kPrediction = 0.002f;
inline constexpr Real kDt = 1.0f / 240.0f;

class BroadPhaseScene {
public:
    using Pair = std::pair<std::uint32_t, std::uint32_t>;  // collider indices, smaller first

    BroadPhaseMultiSap bp;
    ColliderSet colliders;
    RigidBodySet bodies;
    std::vector<ColliderHandle> modified;
    std::vector<ColliderHandle> removed;
    std::vector<BroadPhasePairEvent> events;
    // Pairs added and not yet deleted, kept as the narrow phase keeps them: a
    // removed collider's pairs go with it.
    std::set<Pair> active;

    ColliderHandle add(ColliderBuilder builder, const Vector3& at) {
        builder.pose = Pose::from_translation(at);
        const ColliderHandle h = colliders.insert(builder.build());
        modified.push_back(h);
        return h;
    }
    ColliderHandle add_cuboid(const Vector3& half, const Vector3& at) {
        return add(ColliderBuilder::cuboid(half.x(), half.y(), half.z()), at);
    }
    Collider& collider(ColliderHandle h) { return colliders.index_mut_internal(h); }

    void touch(ColliderHandle h, ColliderChanges bits) {
        Collider& c = collider(h);
        if ((c.changes & kColliderModified) == 0) modified.push_back(h);
        c.changes |= kColliderModified | bits;
    }
    void move_to(ColliderHandle h, const Pose& pose) {
        collider(h).position = pose;
        touch(h, kColliderPosition);
    }
    void move_to(ColliderHandle h, const Vector3& at) { move_to(h, Pose::from_translation(at)); }
    void set_shape(ColliderHandle h, geometry::SharedShape shape) {
        collider(h).shape = std::move(shape);
        touch(h, kColliderShape);
    }
    // As the step does with a collider that became disabled: it is both
    // modified and removed for one update.
    void disable(ColliderHandle h) {
        collider(h).enabled = ColliderEnabled::Disabled;
        touch(h, kColliderEnabled);
        removed.push_back(h);
    }
    void enable(ColliderHandle h) {
        collider(h).enabled = ColliderEnabled::Enabled;
        touch(h, kColliderEnabled);
    }

    const std::vector<BroadPhasePairEvent>& update() {
        events.clear();
        colliders.take_modified();
        bp.update(kDt, kPrediction, colliders, bodies, modified, removed, events);
        for (const ColliderHandle h : modified) {
            if (Collider* c = colliders.get_mut_internal(h)) c->changes = 0;
        }
        modified.clear();
        for (const ColliderHandle h : removed) {
            std::erase_if(active, [&](const Pair& p) { return p.first == h.index || p.second == h.index; });
        }
        removed.clear();
        for (const BroadPhasePairEvent& e : events) {
            const Pair p = std::minmax(e.pair.collider1.index, e.pair.collider2.index);
            if (e.kind == BroadPhasePairEvent::Kind::AddPair) {
                active.insert(p);
            } else {
                active.erase(p);
            }
        }
        return events;
    }

    std::uint32_t proxy_of(ColliderHandle h) const { return colliders[h].proxy_index; }
    const SapProxy& proxy(ColliderHandle h) const { return bp.proxies[proxy_of(h)]; }

    // The box the broad phase gives an enabled collider.
    geometry::Aabb box_of(const Collider& c) const {
        return c.shape->posed_aabb(c.position).loosen(c.aabb_margin + 0.5f * kPrediction);
    }
};

}  // namespace corvane::dynamics::testing

// The sides, kept in a map ordered by collider and surface (the same order
// every run), forgotten a while after their surface last spoke for the
// body, and followed through surfaces a new mesh merged.
#include "world/terrain/sides.hpp"

#include "dynamics/body/rigid_body_set.hpp"

#include <utility>

namespace corvane::world {

void TerrainSides::begin_engine_step(const dynamics::RigidBodySet& bodies, std::uint64_t substeps) {
    for (auto it = sides_.begin(); it != sides_.end();) {
        const dynamics::RigidBody* body = bodies.get(it->second.body);
        const bool asleep = body && body->is_sleeping();
        if (it->second.seen + kForgetAfterSubsteps < substeps_ && !asleep) {
            it = sides_.erase(it);
        } else {
            ++it;
        }
    }
    substeps_ += substeps;
}

TerrainSides::Side* TerrainSides::find(const Key& key) {
    const auto it = sides_.find(key);
    return it == sides_.end() ? nullptr : &it->second;
}

TerrainSides::Side& TerrainSides::remember(const Key& key, dynamics::RigidBodyHandle body, int side) {
    Side& s = sides_[key];
    s = Side{body, static_cast<std::int8_t>(side > 0 ? 1 : -1), kNoTriangle, -1, substeps_};
    return s;
}

void TerrainSides::follow(const std::vector<SurfaceMerge>& merges) noexcept {
    for (const SurfaceMerge& merge : merges) {
        // Moved aside first, so that entering them again cannot meet them.
        std::map<Key, Side> moved;
        for (auto it = sides_.begin(); it != sides_.end();) {
            const auto next = std::next(it);
            if (it->first.surface == merge.from) moved.insert(sides_.extract(it));
            it = next;
        }
        while (!moved.empty()) {
            auto node = moved.extract(moved.begin());
            node.key().surface = merge.into;
            if (merge.flipped) node.mapped().side = static_cast<std::int8_t>(-node.mapped().side);
            const auto there = sides_.find(node.key());
            if (there == sides_.end()) {
                sides_.insert(std::move(node));
            } else if (there->second.side != node.mapped().side) {
                sides_.erase(there);
            }
        }
    }
}

}  // namespace corvane::world

#pragma once
// Which side of each terrain surface the bodies near it are on. A body's
// side is remembered while some triangle of the surface speaks for it
// (regions.hpp), and for a while after; it changes only round a free edge
// (a rope over the lip of a ledge whose lip is over air), never through a
// face.
#include "dynamics/data/arena_index.hpp"
#include "world/terrain/surfaces.hpp"

#include <cstdint>
#include <map>
#include <tuple>
#include <vector>

namespace corvane::dynamics {
class RigidBodySet;
}

namespace corvane::world {

// Substeps a side is kept after the last triangle of its surface spoke for
// the body (1/60 s at 6,720 substeps a second). The engine keeps a
// body's pair with a mesh only while their boxes come within the prediction
// distance: a link on the lip of a ledge that swings a few centimetres out
// and back would otherwise be told its side afresh from the sliver of it
// back inside a triangle's prism, which may lie on the wrong side.
inline constexpr std::uint64_t kForgetAfterSubsteps = 112;

class TerrainSides {
public:
    struct Key {
        dynamics::ColliderHandle collider;
        std::uint32_t surface = 0;
        friend bool operator<(const Key& x, const Key& y) {
            return std::tie(x.collider.index, x.collider.generation, x.surface) <
                   std::tie(y.collider.index, y.collider.generation, y.surface);
        }
    };
    struct Side {
        dynamics::RigidBodyHandle body;
        // +1 the surface's front, -1 its back.
        std::int8_t side = 0;
        // While the body has crossed: the triangle it is being put back out
        // of, and the free edge it goes back round (-1: through the face).
        std::uint32_t out_of = kNoTriangle;
        std::int8_t round_edge = -1;
        // The substeps counted to the end of the engine step in which a
        // triangle of the surface last spoke for the body.
        std::uint64_t seen = 0;
    };

    // Forgets the sides of bodies no triangle of the surface spoke for in
    // the last kForgetAfterSubsteps substeps, unless they sleep (the engine
    // then looks at none of their contacts), and starts counting the next
    // engine step, of `substeps` substeps.
    void begin_engine_step(const dynamics::RigidBodySet& bodies, std::uint64_t substeps);

    // The remembered side, or null.
    Side* find(const Key& key);
    // Remembers `side`, seen now; throws std::bad_alloc with nothing changed.
    Side& remember(const Key& key, dynamics::RigidBodyHandle body, int side);
    // Marks the side seen in this engine step.
    void seen(Side& side) const { side.seen = substeps_; }

    // Follows surfaces merged by a new mesh: their sides are the merged
    // surface's, turned where its front was their back; a body that
    // remembered both with different sides forgets both.
    void follow(const std::vector<SurfaceMerge>& merges) noexcept;

    const std::map<Key, Side>& entries() const { return sides_; }
    // Substeps counted to the end of the current engine step.
    std::uint64_t substeps() const { return substeps_; }

private:
    std::map<Key, Side> sides_;
    std::uint64_t substeps_ = 0;
};

}  // namespace corvane::world

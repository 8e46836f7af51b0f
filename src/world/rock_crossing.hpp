#pragma once
// Nothing is built through the rock. A body whose axis passes through a
// ledge or rock face starts on both sides of a sheet at once, and the
// contacts can only guess which side it belongs on: a rope hung through a
// ledge threw its climber 2.9 m up, a ledge added through his centre pushed
// him out at 6.9 m/s, with energy neither ever had; a rope laid straight
// across the corner of a ledge stayed in the rock. So every builder refuses,
// before anything changes, a body, a rope or a mesh that would put a body's
// axis through the rock, naming the body and the triangle.
//
// What crosses the rock: a body's axis (the segment its capsule is built
// round: a rope link's, a climber's, a belayer's) sharing a point with a
// terrain triangle, touching it included (geometry/query/pair/segment_triangle.hpp);
// and the rope's way between two bodies joined to each other, from the
// point of one's axis nearest the joint to where the joint holds it, across
// to where the joint holds the other and on to the other's axis: the gap
// between two links whose ends do not meet, the rope's end down to the
// climber's tie-in and his harness to his axis. A body whose axis stays on
// one side but whose radius reaches into the rock (a link laid on a ledge a
// hair low, a climber sunk into the top he stands on) is not refused: the
// contacts push it out on its side.
#include "dynamics/collider/collider.hpp"
#include "dynamics/data/arena_index.hpp"
#include "math/real.hpp"
#include "world/refusal.hpp"
#include "world/terrain/rock.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace corvane::world {

struct World;

// Why nothing may be built through the rock, for the builders' refusals.
inline constexpr const char* kThroughRock =
    "a body laid through a ledge or rock face starts on both sides of it, and the world would throw it out with "
    "energy it never had";

// The first triangle that the chain of segments through `points` passes
// through.
std::optional<TerrainPart> crossing(const TerrainRock& rock, std::span<const Vector3> points);

// A body's axis in world axes: the segment of its first capsule, if it has
// one.
std::optional<std::array<Vector3, 2>> axis_of(const World& w, dynamics::RigidBodyHandle body);

// The rope's way between two joined bodies: from the point of the first's
// axis nearest `anchor1` (where the joint holds it, world axes) to that
// anchor, to `anchor2` and to the point of the second's axis nearest it. A
// body without an axis starts or ends the way at its anchor.
std::array<Vector3, 4> way_between(const std::optional<std::array<Vector3, 2>>& axis1, const Vector3& anchor1,
                                   const std::optional<std::array<Vector3, 2>>& axis2, const Vector3& anchor2);

// How the world's messages name its bodies: "rope link 7", "the climber",
// "the belayer", or an earlier climber or belayer.
class BodyNames {
public:
    explicit BodyNames(const World& w);
    std::string operator()(dynamics::RigidBodyHandle body) const;

private:
    static constexpr std::uint64_t kNone = ~std::uint64_t(0);
    const World& w_;
    // Rope link indices by body slot.
    std::vector<std::uint64_t> rope_link_;
};

// The refusal of a mesh of collider `mesh` with the noses `noses` it makes
// (planned, not yet in the world) through which a body's axis, or a rope's
// way between two bodies, of `w` would pass.
std::optional<Refusal> mesh_through_bodies(const World& w, const dynamics::Collider& mesh,
                                           std::span<const dynamics::Collider> noses);

}  // namespace corvane::world

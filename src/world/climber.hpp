#pragma once
// The climber's body and where he starts: a capsule tied in at the front of
// his harness, hung from a body (a rope's last link, in normal use), facing
// the rock he hangs beside or climbs.
#include "dynamics/data/arena_index.hpp"
#include "math/pose.hpp"
#include "math/real.hpp"
#include "world/refusal.hpp"
#include "world/step_rollback.hpp"
#include "world/terrain/rock.hpp"
#include "world/terrain/surfaces.hpp"

#include <array>
#include <optional>
#include <string>

namespace corvane::world {

// His body: a capsule along his y axis, m.
inline constexpr Real kClimberHalfHeight = 0.4f;
inline constexpr Real kClimberRadius = 0.15f;
// The joint holds his tie-in to the point this far below the origin of the
// body he hangs from, in that body's axes, m.
inline constexpr Real kClimberDrop = 0.5f;
// His tie-in, the front of his harness: this far in front of his axis (on
// the capsule's surface) and this far from his centre, m.
inline constexpr Real kHarnessFront = 0.15f;
inline constexpr Real kHarnessReach = 0.4f;
// How far his body may start into the rock, m: the rounding of a climber
// laid against it. Deeper, the contacts push him out about his tie-in and
// throw him (a face 5 cm into his feet: 1 m/s and 60 J made), but for a top
// of rock under him, out of which they lift him as he stands up.
inline constexpr Real kClimberOverlapTolerance = 1e-3f;

// Where a climber starts, worked out before he is built.
struct ClimberStart {
    // His body's pose.
    Pose pose;
    // His tie-in, in his axes.
    Vector3 harness = Vector3::Zero();
    // He stands beyond the end of a rope laid level or upwards, on its line,
    // rather than hanging.
    bool standing = false;
};

// Where he faces when hung from a body posed at `from`, in that body's axes
// and across its y axis (see climber.cpp): towards the nearest rock face
// within reach of his tie-in, where there is one and it lies to a side of
// that body's axis; otherwise level and across the vertical plane through
// that axis, or along the body's -z axis made level where the axis is plumb.
Vector3 climber_facing(const Pose& from, const TerrainRock& rock);

// Where a climber facing `front` (as `climber_facing` gives it) starts on a
// body posed at `from`: his tie-in on the hang point, turned as that body is.
// Below a body whose -y axis points down he is turned about his tie-in until
// his centre hangs straight below it, or, where that would put his body into
// the rock of `rock` and leaning less keeps it clear, only as far as it stays
// clear: his feet then rest against the rock. Beyond the end of a rope laid
// level or upwards he stands on its line, his centre 0.15 m beside it away
// from where he faces.
ClimberStart climber_start(const Pose& from, const Vector3& front, const TerrainRock& rock);

// The refusal of a climber starting at `start` on a body posed at `from`
// (its axis `from_axis`, named `from_name`) whose axis, or the rope's way
// from that body's axis to his tie-in and on to his axis, would pass through
// the rock (rock_crossing.hpp), or whose body would start more than
// kClimberOverlapTolerance into it, but for a top under a climber standing
// on a rope laid level or upwards, and the faces joined under that top's
// lips (`surfaces` tells which they are).
std::optional<Refusal> climber_in_rock(const TerrainRock& rock, const TerrainSurfaces& surfaces, const Pose& from,
                                       const std::optional<std::array<Vector3, 2>>& from_axis,
                                       const std::string& from_name, const ClimberStart& start);

// A climber's body of `mass` kg starting at `start`, which a spherical joint
// holds by his tie-in to the hang point of `body`, built into `sets`.
dynamics::RigidBodyHandle hang_climber_body(EngineSetsRef sets, dynamics::RigidBodyHandle body, Real mass,
                                            const ClimberStart& start);

}  // namespace corvane::world

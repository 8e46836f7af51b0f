// The pendulum fall: a climber beside the last piece falls sideways and swings
// on the rope towards the wall. An 80 kg climber hangs from the new rope's
// free end; he and that end are given the swing, and he is the one followed:
// the end of a light chain alone cracks like a whip, far faster than any drop
// allows. The world's own climber, if any, is not joined to this rope and
// plays no part.
#include "world/pendulum_fall.hpp"

#include "math/vector_ops.hpp"
#include "platform/text_format.hpp"
#include "world/climber.hpp"
#include "world/input_check.hpp"
#include "world/rope_plan.hpp"
#include "world/whole_build.hpp"
#include "world/world.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace corvane::world {
namespace {

// The pendulum rope: a light single rope in short links.
constexpr double kRopeMassPerMeter = 0.065;  // kg/m
constexpr double kRopeLinkLength = 0.08;     // m
constexpr double kRopeStiffness = 50.0;
constexpr double kRopeDamping = 5.0;

// 2 x standard gravity, m/s^2: the fall through the offset is reckoned on
// Earth, whatever the world's gravity.
constexpr double kTwiceStandardGravity = 19.62;

constexpr double kSwingDt = 1.0 / 240.0;  // s; PendulumSwing::kSteps of them make five seconds
// How close in x to the wall plane the end counts as at the wall, m.
constexpr Real kWallBand = 0.3f;

constexpr Real kClimberMassKg = 80.0f;
// How long the wall takes to stop the climber, s.
constexpr Real kImpactDurationS = 0.05f;

}  // namespace

Real swing_start_speed(double lateral_offset_m) {
    const Real speed = to_single(std::sqrt(std::fabs(lateral_offset_m) * kTwiceStandardGravity));
    return (lateral_offset_m < 0.0 || std::isnan(lateral_offset_m)) ? -speed : speed;
}

Real wall_impact_force_kn(Real speed_mps) { return kClimberMassKg * speed_mps / kImpactDurationS / 1000.0f; }

Outcome<RigidBodyHandle> World::hang_pendulum_rope(const Point3& climber_pos, const Point3& last_piece_pos,
                                                    double lateral_offset_m) {
    InputCheck check;
    check.point_in_range("climber_pos", climber_pos, kCoordinateRange);
    check.point_in_range("last_piece_pos", last_piece_pos, kCoordinateRange);
    check.in_range("lateral_offset_m", lateral_offset_m, kLateralOffsetRange);
    if (check.refused()) return check.refusal();


    const double dx = climber_pos[0] - last_piece_pos[0];
    const double dy = climber_pos[1] - last_piece_pos[1];
    const double dz = climber_pos[2] - last_piece_pos[2];
    const double length = std::sqrt((dx * dx + dy * dy) + dz * dz);

    // From the piece towards the climber, its links one link length apart so
    // that its joints start closed: the end lies within a link of the
    // climber's position. A climber at the piece has no direction from it:
    // he hangs straight down from it, at rest (plan_rope would fold a rope
    // over a line of no length back up on itself).
    //
    // plan_rope lays an end beyond the chain's reach the same way, but in
    // single precision and only once it lies a thousandth beyond the reach.
    // The end is placed here, in double precision: handing plan_rope the
    // climber's position instead moves the links by a rounding, which the
    // five-second swing grows to a tenth of a metre (the impact speed
    // changes in its fourth digit).
    const double links_apart = std::max(std::ceil(length / kRopeLinkLength), 2.0) - 1.0;
    const double reach = links_apart * kRopeLinkLength;
    const Point3 rope_end = length > 0 ? Point3{last_piece_pos[0] + dx * (reach / length),
                                                last_piece_pos[1] + dy * (reach / length),
                                                last_piece_pos[2] + dz * (reach / length)}
                                       : Point3{last_piece_pos[0], last_piece_pos[1] - reach, last_piece_pos[2]};
    const Outcome<RopePlan> plan = plan_rope(last_piece_pos, rope_end, length, kRopeMassPerMeter, kRopeLinkLength,
                                             kRopeStiffness, kRopeDamping);
    if (!plan) return plan.refusal();
    const Vector3 swing(swing_start_speed(lateral_offset_m), 0, 0);
    // He faces the wall he swings towards: the plane through the piece, or,
    // hung below it, the plane the swing carries him from.
    const Real side = dx != 0 ? Real(dx) : swing.x();
    const Vector3 facing(side > 0 ? -1 : side < 0 ? 1 : 0, 0, side == 0 ? -1 : 0);
    const std::uint64_t last = plan.value().links - 1;
    const Pose end_pose = link_pose(plan.value(), last);
    std::optional<ClimberStart> start;
    try {
        const TerrainRock rock = rock_as_fitted();
        start = climber_start(end_pose, end_pose.inverse_transform_vector(facing), rock);
        const Vector3 half(0, plan.value().half, 0);
        const std::array<Vector3, 2> end_axis{end_pose.transform_point(half), end_pose.transform_point(-half)};
        const std::string end_name = format("rope link {}", {rope_links.size() + last});
        if (std::optional<Refusal> refused = climber_in_rock(rock, terrain.surfaces(), end_pose, end_axis, end_name, *start)) {
            return *refused;
        }
    } catch (const std::bad_alloc&) {
        return short_of_memory("hang the pendulum rope");
    }

    // The rope and its climber are built together: both or neither.
    std::optional<dynamics::Collider> link;
    auto built = build_whole(
        *this, "hang the pendulum rope",
        [&] {
            make_room_for_rope(plan.value());
            link.emplace(link_collider(plan.value()));
        },
        [&](EngineSetsRef sets) {
            LaidRope rope = lay_rope(sets, plan.value(), *link);
            const RigidBodyHandle end = rope.links.back();
            const RigidBodyHandle swinger = hang_climber_body(sets, end, kClimberMassKg, *start);
            sets.bodies.get_mut(end)->set_linear_velocity(swing, true);
            sets.bodies.get_mut(swinger)->set_linear_velocity(swing, true);
            return std::pair(std::move(rope), swinger);
        });
    if (!built) return built.refusal();
    keep_rope(plan.value(), built.value().first);
    return built.value().second;
}

PendulumSwing::PendulumSwing(Real wall_x) : wall_x_(wall_x) { result_.swing_arc_positions.reserve(kSteps); }

Outcome<> PendulumSwing::step(World& w) {
    if (Outcome<> stepped = w.step(kSwingDt); !stepped) return stepped;
    const Vector3 p = w.translation_of(tracked_);
    result_.swing_arc_positions.push_back({double(p.x()), double(p.y()), double(p.z())});
    // Only the distance in x decides: the wall is the plane through the piece.
    if (!(std::fabs(p.x() - wall_x_) < kWallBand)) return {};
    const dynamics::RigidBody* body = w.bodies.get(tracked_);
    const Real speed = body ? norm(body->velocity.linear) : Real(0);
    if (speed > best_) {
        best_ = speed;
        result_.terrain_contact = true;
    }
    return {};
}

PendulumResult PendulumSwing::result() && {
    result_.wall_impact_velocity_mps = double(best_);
    result_.wall_impact_force_kn = double(wall_impact_force_kn(best_));
    return std::move(result_);
}

Outcome<PendulumSwing> World::start_pendulum_fall(const Point3& climber_pos, const Point3& last_piece_pos,
                                                   double lateral_offset_m) {
    // The room for the swing is had first: once the rope hangs, only steps
    // follow.
    std::optional<PendulumSwing> swing;
    try {
        swing.emplace(to_single(last_piece_pos[0]));
    } catch (const std::bad_alloc&) {
        return short_of_memory("follow the pendulum fall");
    }
    const Outcome<RigidBodyHandle> swinger = hang_pendulum_rope(climber_pos, last_piece_pos, lateral_offset_m);
    if (!swinger) return swinger.refusal();
    swing->track(swinger.value());
    return std::move(*swing);
}

}  // namespace corvane::world

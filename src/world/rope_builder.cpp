// Ropes: chains of short capsule links joined by spherical joints whose
// angular motors give the chain its bending stiffness and damping, hung from
// a fixed first link, and the clips that join a link to a protection piece.
// Each link lies along the rope, its local -y axis pointing from the rope's
// start to its end, so a rope laid in any direction with one link length
// between neighbouring links starts with every joint closed; one laid over a
// longer line is laid that way too, as far along it as the chain reaches, and
// one laid over a shorter line is folded across it, its joints closed too.
#include "dynamics/body/rigid_body_builder.hpp"
#include "dynamics/collider/collider_builder.hpp"
#include "dynamics/joint/generic_joint.hpp"
#include "geometry/shape/capsule.hpp"
#include "math/vector_ops.hpp"
#include "platform/memory.hpp"
#include "platform/text_format.hpp"
#include "world/contact_roles.hpp"
#include "world/input_check.hpp"
#include "world/joined_bodies.hpp"
#include "world/memory_budget.hpp"
#include "world/rock_crossing.hpp"
#include "world/rope_plan.hpp"
#include "world/solve_order.hpp"
#include "world/start_overlaps.hpp"
#include "world/whole_build.hpp"
#include "world/world.hpp"
#include "world/world_memory.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvane::world {
namespace {

// Velocity damping of a link, 1/s.
constexpr Real kLinkLinearDamping = 0.05f;
constexpr Real kLinkAngularDamping = 0.5f;
constexpr Real kLinkFriction = 0.4f;
constexpr Real kLinkRestitution = 0.05f;
// A line up to this many times a chain's reach (n - 1 link lengths from its
// first centre to its last) is laid along as is: a gap of a thousandth of a
// link at each joint is rounding, or too small to matter.
constexpr Real kClosedSpanTolerance = 1.001f;
// How far from a link's axis a clipped piece may lie, m: a carabiner's
// reach between the rope in its basket and the piece's eye.
constexpr Real kClipReach = 0.05f;
// A line shorter than this is taken for a point, m: a direction from it
// would be mostly rounding.
constexpr Real kNoSpan = 1e-6f;
// A direction whose level part is shorter than this is taken for vertical.
constexpr Real kVerticalTolerance = 1e-6f;
// The joint-frame rotations about x and z (across the link) carry the
// bending motors. The rotation about y, the link's own axis, is locked: a
// link turns about its axis only with its neighbours. Its inertia about that
// axis is a thousandth of that across it (a 5 mm radius against its
// length), and left free, any motion out of one plane spun links about their
// axes at hundreds of radians per second, which tore a chain of 0.1 m links
// apart in a catch by tens of metres; a rope resists twisting far more than
// bending anyway.
constexpr std::size_t kBendingAxes[] = {3, 5};
constexpr dynamics::JointAxisBits kTwistAxis = 0x10;

// A ratio of lengths within this share above a whole number is taken for
// that number: n links of L asked for as a length of n x L give a ratio a
// rounding above n for one n in fourteen (n = 3, 6, 12, 24, 29 ... with
// L = 0.1 m), and n links, not n + 1.
constexpr double kCountRounding = 1e-12;

// ceil(length_m / link_length_m) as an unsigned 64-bit count, a ratio a
// rounding above a whole number taken for it: NaN and negative ratios give
// 0, ratios beyond the range 2^64 - 1.
std::uint64_t link_count(double length_m, double link_length_m) {
    const double ratio = length_m / link_length_m;
    const double count = std::ceil(ratio - ratio * kCountRounding);
    if (!(count > 0.0)) return 0;
    if (count >= 0x1p64) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(count);
}

// q over its length, coefficient by coefficient.
Rotation unit(const Rotation& q) {
    const Real n = q.norm();
    return Rotation(q.w() / n, q.x() / n, q.y() / n, q.z() / n);
}

// The rotation about z that turns the local -y axis onto the unit direction b
// of the x-y plane. Below the horizon, the shortest arc: the half-way
// quaternion (1 + a.b, a x b) normalised, a = (0, -1, 0). Above it, where
// 1 + a.b cancels, the shortest arc from +y to b after half a turn about z,
// which brings -y to +y: (1 + y.b, y x b) (0, z) = (b_x, 0, 0, 1 + b_y) as
// (w, x, y, z). Given a direction off that plane, the same formulas give the
// shortest arc to it.
Rotation arc_from_down(const Vector3& b) {
    return unit(b.y() > 0 ? Rotation(b.x(), Real(0), -b.z(), Real(1) + b.y())
                          : Rotation(Real(1) - b.y(), -b.z(), Real(0), b.x()));
}

// The rotation that turns the local -y axis onto the direction of d, with
// its x axis in the vertical plane through d and its z axis level, across
// it: the turn in the x-y plane to the same slope towards +x, then the turn
// about the vertical that takes +x to d's level direction e, the half-way
// quaternion (1 + x.e, x x e) normalised. So the links of a rope turned about
// the vertical are the links turned, and their joints' bending axes with
// them. The shortest arc to each direction would turn a link about its own
// axis by an amount that depends on the compass direction, and the bending
// motors, one about each of the link's x and z axes, resist a bend about a
// diagonal between them less than one about either axis once it is large
// (by 29 % folded back on itself, as a slack rope is where it is laid
// folded): a slack rope caught on a piece read 4 % more on a line leaning
// towards a diagonal of x and z than on one leaning along either. A rope
// straight down (or of no length) keeps the identity, bit for bit; one
// towards +x, or (to within a millionth) plumb, keeps the shortest arc.
Rotation link_rotation(const Vector3& d) {
    if (d.x() == 0 && d.z() == 0 && !(d.y() > 0)) return Rotation::Identity();
    const Vector3 b = d / norm(d);
    const Real level = std::sqrt(b.x() * b.x() + b.z() * b.z());
    if ((b.z() == 0 && b.x() >= 0) || !(level > kVerticalTolerance)) return arc_from_down(b);
    const Real ex = b.x() / level, ez = b.z() / level;
    // Towards -x the half-way quaternion has no length: half a turn about y.
    const Rotation turn = Real(1) + ex > 0 || ez != 0 ? unit(Rotation(Real(1) + ex, Real(0), -ez, Real(0)))
                                                       : Rotation(Real(0), Real(0), Real(1), Real(0));
    return unit(turn * arc_from_down(Vector3(level, b.y(), Real(0))));
}

// A unit vector across the unit direction e and level: turned a quarter turn
// about the vertical from e's level part, or, where e is vertical (to within
// a millionth), the x axis.
Vector3 level_across(const Vector3& e) {
    const Real level = std::sqrt(e.x() * e.x() + e.z() * e.z());
    if (level > kVerticalTolerance) return Vector3(-e.z() / level, Real(0), e.x() / level);
    const Vector3 x_off_e = Vector3(1, 0, 0) - e * e.x();
    return x_off_e / norm(x_off_e);
}

// How a chain of n links of length L folds over a line of length `span`
// shorter than its reach (n - 1) L. From the first link's centre to the
// last's, a link along the line covers L (half a link L / 2 at either end)
// and a folded link L cos. The first link, and with links between the last,
// lie along the line, the others are folded: cos is what makes the whole
// cover the span. Two links have no link between: the second one folds.
RopeFold fold_rope(std::uint64_t n, Real link_length, const Vector3& d, Real span) {
    RopeFold fold;
    if (span > kNoSpan) {
        fold.along = d / span;
    } else {
        span = 0;
    }
    fold.across = level_across(fold.along);
    // In link lengths: what the straight links cover, and how many folded
    // ones share the rest.
    const Real straight = n > 2 ? Real(1) : Real(0.5);
    const Real folded = static_cast<Real>(n - 1) - straight;
    fold.cos = std::clamp((span / link_length - straight) / folded, Real(-1), Real(1));
    fold.sin = std::sqrt(std::max(Real(0), Real(1) - fold.cos * fold.cos));
    return fold;
}

// The poses of a folded rope's links. Joint k, between links k - 1 and k,
// lies half a link down the line from the start, then L cos further down it
// and L sin across it for each folded link before it, across alternately out
// and back: the joints zigzag between the line and L sin beside it. A link's
// centre is half a link along its own direction below its upper joint. The
// links fold out (odd links) and back (even ones) about the normal of the
// fold's plane, so neighbours differ by a bend alone, no twist.
class FoldedLayout {
public:
    FoldedLayout(const RopePlan& plan, const RopeFold& fold)
        : start_(plan.start), fold_(fold), half_(plan.half), last_(plan.links - 1) {
        straight_ = link_rotation(fold.along);
        const Vector3 normal = cross(fold.along, fold.across);
        const Real half_cos = std::sqrt((Real(1) + fold.cos) * Real(0.5));
        const Real half_sin = std::sqrt((Real(1) - fold.cos) * Real(0.5));
        out_ = unit(Rotation(half_cos, half_sin * normal.x(), half_sin * normal.y(), half_sin * normal.z()) *
                    straight_);
        back_ = unit(Rotation(half_cos, -half_sin * normal.x(), -half_sin * normal.y(), -half_sin * normal.z()) *
                     straight_);
    }

    Pose pose(std::uint64_t j) const {
        if (j == 0) return Pose{straight_, start_};
        const Real link = half_ + half_;
        const Real down = half_ + static_cast<Real>(j - 1) * (link * fold_.cos);
        const Real beside = (j - 1) % 2 == 1 ? link * fold_.sin : Real(0);
        const Vector3 joint = start_ + fold_.along * down + fold_.across * beside;
        // With links between, the last one hangs along the line.
        if (j == last_ && last_ > 1) return Pose{straight_, joint + fold_.along * half_};
        const Real side = j % 2 == 1 ? fold_.sin : -fold_.sin;
        const Vector3 direction = fold_.along * fold_.cos + fold_.across * side;
        return Pose{j % 2 == 1 ? out_ : back_, joint + direction * half_};
    }

private:
    Vector3 start_;
    RopeFold fold_;
    Real half_;
    std::uint64_t last_;
    Rotation straight_, out_, back_;
};

// Where each link of a planned rope lies: evenly along its line from the
// start, or folded across it.
class LinkPoses {
public:
    explicit LinkPoses(const RopePlan& plan) : plan_(plan), along_rope_(link_rotation(plan.d)) {
        if (plan.fold) folded_.emplace(plan, *plan.fold);
    }

    Pose pose(std::uint64_t j) const {
        if (folded_) return folded_->pose(j);
        // The first link sits at the start and the last at the end.
        const Real t = static_cast<Real>(j) / static_cast<Real>(plan_.links - 1);
        return Pose{along_rope_, Vector3(plan_.start.x() + t * plan_.d.x(), plan_.start.y() + t * plan_.d.y(),
                                         plan_.start.z() + t * plan_.d.z())};
    }

private:
    const RopePlan& plan_;
    Rotation along_rope_;
    std::optional<FoldedLayout> folded_;
};

// `base` with `links` links laid over `line`, from its start. A chain laid
// over a line longer than it reaches starts with every joint open. The
// joints snap shut in the first substeps, and beneath a heavy climber the
// light links cannot take the closing speed out again: it flings him (27 m/s
// on a 4 m rope of 0.5 m links laid to its full length). So the links are
// laid where the joints would pull them: one link length apart from the
// start along the line, the last one short of the end.
//
// A chain laid over a shorter line starts with every joint pressed together,
// and the joints push the links apart as hard as they would pull them shut.
// So it is folded across the line instead, every joint closed; the slack
// falls out under gravity as slack does.
RopePlan laid_out(RopePlan plan, const Vector3& line, std::uint64_t links) {
    plan.links = links;
    plan.d = line;
    plan.fold.reset();
    const Real link_length = plan.half + plan.half;
    const Real reach = link_length * static_cast<Real>(links - 1);
    const Real span = norm(line);
    if (span > reach * kClosedSpanTolerance) plan.d = line * (reach / span);
    if (span * kClosedSpanTolerance < reach) plan.fold = fold_rope(links, link_length, plan.d, span);
    return plan;
}

// The refusal of a rope laid as `plan`, to be numbered on from rope link
// `first`, one of whose links' axes, or the gap between two links' ends
// where they do not meet, would pass through the rock of `w`.
std::optional<Refusal> rope_in_rock(const World& w, const RopePlan& plan, std::uint64_t first) {
    const TerrainRock rock = w.rock_as_fitted();
    if (rock.empty()) return std::nullopt;
    const LinkPoses poses(plan);
    Vector3 last_end = Vector3::Zero();
    for (std::uint64_t j = 0; j < plan.links; ++j) {
        const Pose pose = poses.pose(j);
        const Vector3 top = pose.transform_point(Vector3(0, plan.half, 0));
        const Vector3 end = pose.transform_point(Vector3(0, -plan.half, 0));
        std::optional<TerrainPart> gap;
        if (j > 0 && top != last_end) gap = rock.part_crossed(last_end, top);
        const std::optional<TerrainPart> part = gap ? gap : rock.part_crossed(top, end);
        if (part) {
            const std::string what =
                gap ? format("the gap between its end and rope link {}'s", {first + j - 1}) : "its axis";
            return invalid_value(format(
                "rope link {} would start through the rock: {} passes through {}; {}. Lay the rope on the air side "
                "of every ledge and rock face, its links' centres at least their radius ({:.3} m) off the rock. A "
                "rope is laid straight from start_pos towards end_pos (folded across that line when slack), so to "
                "take one over a lip, lay it along the top and on past the lip, end_pos level with start_pos, and "
                "let the climber's weight pull it over; or start it at the lip and lay it down the face",
                {first + j, what, terrain_part_name(*part), kThroughRock, kLinkRadius}));
        }
        last_end = end;
    }
    return std::nullopt;
}

// Why a rope of some count was refused, or its plan.
struct RopeCheck {
    RopePlan plan;
    StartOverlaps overlaps;
    // More pairs of its own links overlap than `start_overlap_bound` lets.
    bool bunched = false;
    // What it needs fits in the memory.
    bool fits = false;
    // What it needs beside what the world keeps for the ropes built before
    // it, in bytes: at least these when its overlaps were not all counted.
    std::uint64_t bytes = 0;

    bool accepted() const { return !bunched && fits; }
};

// Ropes of any count laid over the line of `base` as it is laid, weighed
// beside what `world` keeps for the ropes built before (kept_for_ropes):
// their links, the arrays that must grow to hold them (slot_growth_bytes),
// their overlaps where they start and what they will touch on the meshes
// beneath them. The overlaps are counted until they need twice what is
// available: a refused count's bytes then show how far over it is, and
// searching for the largest count that fits can aim from them.
struct RopeWeigher {
    const World& world;
    const RopePlan& base;
    MemoryNeed kept;
    // The contacts the world's last step solved: a step that finds more,
    // as one after a rope that touches anything does, moves their records.
    std::uint64_t solved_contacts;

    RopeWeigher(const World& w, const RopePlan& plan)
        : world(w),
          base(plan),
          kept(kept_for_ropes(w)),
          solved_contacts(world::solved_contacts(w.narrow_phase, w.bodies, w.colliders)) {}

    RopeCheck operator()(std::uint64_t links, std::uint64_t available) const {
        RopeCheck check;
        check.plan = laid_out(base, base.line, links);
        MemoryNeed held = kept;
        held += MemoryNeed{.links = links, .bytes = slot_growth_bytes(world, links)};
        check.bytes = held.total_bytes();
        if (check.bytes > available) return check;

        const LinkPoses layout(check.plan);
        std::vector<Pose> poses;
        poses.reserve(links);
        for (std::uint64_t j = 0; j < links; ++j) poses.push_back(layout.pose(j));
        const std::uint64_t bound = start_overlap_bound(links);
        const std::uint64_t count_to =
            std::min(available, std::numeric_limits<std::uint64_t>::max() - available) + available;
        check.overlaps = count_start_overlaps(link_collider(check.plan), poses, world.colliders,
                                              world.params.scaled_prediction_distance(), world.gravity.y(), bound,
                                              count_to - check.bytes);
        check.bunched = check.overlaps.own > bound;
        check.plan.need = MemoryNeed{.links = links};
        check.plan.need += check.overlaps.at_start();
        check.plan.beneath = check.overlaps.beneath();
        held += check.overlaps.need();
        held += MemoryNeed{.moved_contacts = solved_contacts};
        check.bytes = held.total_bytes();
        check.fits = check.bytes <= available;
        return check;
    }
};

// " (its links would ...)": what the overlaps of a refused rope take, when
// it has any.
std::string overlap_text(const StartOverlaps& overlaps) {
    const char* const at_least = overlaps.stopped ? "at least " : "";
    std::string what;
    if (overlaps.own + overlaps.with_world > 0) {
        what = format("its links would start overlapping one another or other bodies in {}{} pairs",
                      {at_least, overlaps.own + overlaps.with_world});
    }
    if (overlaps.mesh_parts > 0) {
        if (!what.empty()) what += ", and ";
        what += format("once they land its links would lie over {}{} triangles of the meshes beneath them",
                       {at_least, overlaps.mesh_parts});
    }
    if (what.empty()) return what;
    return " (" + what +
           ", which take memory too: a rope laid out over its length, apart from other ropes and over coarser "
           "meshes needs less)";
}

// A rope of `n` links refused for memory, with the most links that could be
// asked for in its place: counts below `refused` laid over the same line,
// weighed against what is available less a reserve. `refused` is the first
// count known to be refused and `refused_bytes` what it needs. What is
// available is read again here, after weighing `refused`: the memory that
// weighing took for its own lists stays with the allocator, and the count
// named must fit beside it too.
Refusal too_many(const RopeWeigher& rope_of, std::uint64_t n, std::uint64_t refused, std::uint64_t refused_bytes,
                 std::uint64_t available, std::string_view why) {
    const std::uint64_t budget = named_count_budget(std::min(available, platform::available_memory_bytes()));
    const auto weigh = [&](std::uint64_t links) {
        const RopeCheck c = rope_of(links, budget);
        return Weighed{c.accepted(), c.bytes};
    };
    const std::optional<std::uint64_t> most = largest_accepted(2, refused, refused_bytes, budget, weigh);
    const std::string head = format("a rope of {} links cannot be built: ", {n});
    const std::string kept = kept_room_text(rope_of.world, rope_of.kept);
    if (!most) {
        std::string text = head + format("not even a rope of 2 links fits in memory{}{}", {why, kept});
        if (const std::uint64_t growth = slot_growth_bytes(rope_of.world, 2); growth > 0) {
            text += format("; to add any, the world's arrays of bodies, colliders and joints must grow, and their "
                           "copy for taking a step back with them, which takes {:.0} MB",
                           {megabytes(growth)});
        }
        return out_of_memory(text);
    }
    if (*most + 1 < refused && rope_of(*most + 1, budget).bunched) {
        return out_of_memory(head + format("it does not fit in memory, and over this line at most {} "
                                           "links can be laid without starting bunched; lay the rope out "
                                           "over its length (end_pos about length_m from start_pos) or use "
                                           "longer links",
                                           {*most}));
    }
    return out_of_memory(head + format("at most {} links fit in memory{}{}", {*most, why, kept}));
}

}  // namespace

Outcome<RopePlan> World::plan_rope(const Point3& start, const Point3& end, double length_m, double mass_per_meter,
                                   double link_length_m, double stiffness, double damping) const {
    InputCheck check;
    RopePlan base;
    base.start = check.point_in_range("start_pos", start, kCoordinateRange);
    const Vector3 end32 = check.point_in_range("end_pos", end, kCoordinateRange);
    check.in_range("length_m", length_m, kRopeLengthRange);
    check.in_range("mass_per_meter", mass_per_meter, kMassPerMeterRange);
    const Real link_length32 = check.in_range("link_length_m", link_length_m, kLinkLengthRange);
    base.stiffness = check.in_range("stiffness", stiffness, kStiffnessRange);
    base.damping = check.in_range("damping", damping, kDampingRange);
    if (check.refused()) return check.refusal();
    base.link_mass = to_single(link_length_m * mass_per_meter);
    base.half = link_length32 * Real(0.5);
    base.line = end32 - base.start;
    const std::uint64_t n = std::max<std::uint64_t>(link_count(length_m, link_length_m), 2);

    try {
        // Read once: every count below is weighed against the same memory.
        const std::uint64_t available = platform::available_memory_bytes();
        const RopeWeigher rope_of(*this, base);
        // Links alone first: a count beyond the memory is refused as such,
        // however the links would lie.
        const std::uint64_t limit = std::min(most_that_fit(MemoryNeed{.links = 1}, rope_of.kept, available),
                                             kLinkSlotLimit);
        if (n > limit) {
            MemoryNeed beyond = rope_of.kept;
            beyond += MemoryNeed{.links = limit + 1};
            return too_many(rope_of, n, limit + 1, beyond.total_bytes(), available, "");
        }

        if (std::optional<Refusal> through = rope_in_rock(*this, laid_out(base, base.line, n), rope_links.size())) {
            return *through;
        }
        const RopeCheck rope = rope_of(n, available);
        if (rope.bunched) {
            return invalid_value(format(
                "the {} links of this rope would start bunched: more pairs of links that are not neighbours would "
                "overlap than the {} that may; lay the rope out over its length (end_pos about length_m from "
                "start_pos) or use longer links",
                {n, start_overlap_bound(n)}));
        }
        if (!rope.fits) return too_many(rope_of, n, n, rope.bytes, available, overlap_text(rope.overlaps));
        return rope.plan;
    } catch (const std::bad_alloc&) {
        return out_of_memory("not enough memory to plan the rope: the world is unchanged");
    }
}

Refusal World::rope_build_refusal(const RopePlan& plan, Refusal refused) const {
    // The rule found room for the rope a moment ago. Weighed again, with
    // the memory as it is now, it names what fits now; a rule that still
    // finds room for the whole rope cannot name a count it would trust.
    try {
        const std::uint64_t available = platform::available_memory_bytes();
        const RopeWeigher rope_of(*this, plan);
        const RopeCheck again = rope_of(plan.links, available);
        if (again.accepted()) {
            refused.message += format("; the memory rule still finds room for its {} links: the memory is held "
                                      "where the rule cannot see (another thread, a limit it cannot read)",
                                      {plan.links});
            return refused;
        }
        const std::string counted = too_many(rope_of, plan.links, plan.links, again.bytes, available, "").message;
        refused.message += "; " + counted.substr(counted.find(": ") + 2) + " now";
    } catch (const std::bad_alloc&) {
        // The refusal as it stands needs no memory.
    }
    return refused;
}

dynamics::Collider link_collider(const RopePlan& plan) {
    dynamics::ColliderBuilder collider = dynamics::ColliderBuilder::capsule_along_y(plan.half, kLinkRadius);
    collider.mass(plan.link_mass);
    collider.friction = kLinkFriction;
    collider.restitution = kLinkRestitution;
    collider.collision_groups = contact_groups(ContactRole::RopeLink);
    return collider.build();
}

Pose link_pose(const RopePlan& plan, std::uint64_t j) { return LinkPoses(plan).pose(j); }

LaidRope lay_rope(EngineSetsRef sets, const RopePlan& plan, const dynamics::Collider& link) {
    const std::uint64_t n = plan.links;
    const LinkPoses poses(plan);

    LaidRope rope;
    rope.links.reserve(n);
    for (std::uint64_t j = 0; j < n; ++j) {
        dynamics::RigidBodyBuilder body = dynamics::RigidBodyBuilder::dynamic();
        body.pose = poses.pose(j);
        body.linear_damping = kLinkLinearDamping;
        body.angular_damping = kLinkAngularDamping;
        const RigidBodyHandle handle = sets.bodies.insert(held_body(body));
        insert_body_collider(sets.colliders, link, handle, sets.bodies);

        if (j > 0) {
            // The previous link's lower end held to this link's upper end.
            dynamics::GenericJoint joint = joining_joint();
            joint.local_frame1.translation = Vector3(0, -plan.half, 0);
            joint.local_frame2.translation = Vector3(0, plan.half, 0);
            joint.locked_axes |= kTwistAxis;
            for (const std::size_t axis : kBendingAxes) {
                joint.motors[axis].model = dynamics::MotorModel::PerUnitMass;
                joint.set_motor(axis, 0, 0, plan.stiffness, plan.damping);
            }
            sets.impulse_joints.insert(rope.links.back(), handle, joint, true);
        }
        rope.links.push_back(handle);
    }
    sets.bodies.get_mut(rope.links.front())->set_body_type(dynamics::RigidBodyType::Fixed, true);
    return rope;
}

void World::make_room_for_rope(const RopePlan& plan) {
    make_room(rope_links, plan.links);
}

void World::keep_rope(const RopePlan& plan, const LaidRope& rope) noexcept {
    // Room was made before the rope was built: nothing here allocates.
    rope_links.insert(rope_links.end(), rope.links.begin(), rope.links.end());
    unstepped += plan.need;
    beneath += plan.beneath;
    rope_anchor = rope.links.front();
}

Outcome<std::vector<RigidBodyHandle>> World::build_rope(const RopePlan& plan) {
    // One capsule serves every link.
    std::optional<dynamics::Collider> link;
    auto built = build_whole(
        *this, "build the rope",
        [&] {
            make_room_for_rope(plan);
            link.emplace(link_collider(plan));
        },
        [&](EngineSetsRef sets) { return lay_rope(sets, plan, *link); });
    if (!built) return rope_build_refusal(plan, built.refusal());
    keep_rope(plan, built.value());
    return std::move(built.value().links);
}

Outcome<std::vector<RigidBodyHandle>> World::add_rope(const Point3& start, const Point3& end, double length_m,
                                                      double mass_per_meter, double link_length_m, double stiffness,
                                                      double damping) {
    const Outcome<RopePlan> plan =
        plan_rope(start, end, length_m, mass_per_meter, link_length_m, stiffness, damping);
    if (!plan) return plan.refusal();
    return build_rope(plan.value());
}

namespace {

// Where a clip holds a link, and how far the piece lies from it.
struct ClipPoint {
    // The point of the link's axis nearest the piece, in the link's axes.
    Vector3 on_link = Vector3::Zero();
    // The piece's distance from that point, m.
    Real distance = 0;
};

// The link's capsule runs along its local y axis, half its length either
// way from its centre; a body without a capsule counts as a point.
Real half_length(const World& w, const dynamics::RigidBody& link) {
    for (const ColliderHandle handle : link.colliders.handles) {
        const dynamics::Collider* collider = w.colliders.get(handle);
        if (!collider) continue;
        if (const auto* capsule = collider->shape->downcast<geometry::Capsule>()) return capsule->segment.b.y();
    }
    return 0;
}

ClipPoint clip_point(const World& w, RigidBodyHandle link, const Vector3& piece) {
    const dynamics::RigidBody* body = w.bodies.get(link);
    if (!body) return {piece, 0};
    const Vector3 local = body->position().inverse_transform_point(piece);
    const Real half = half_length(w, *body);
    ClipPoint clip;
    clip.on_link = Vector3(0, std::clamp(local.y(), -half, half), 0);
    clip.distance = norm(local - clip.on_link);
    return clip;
}

}  // namespace

Outcome<> World::clip_rope_to_gear(std::uint64_t rope_link_index, RigidBodyHandle body) {
    if (rope_link_index >= rope_links.size()) {
        return invalid_value(format("invalid rope_link_index {}", {rope_link_index}));
    }
    const RigidBodyHandle link = rope_links[rope_link_index];
    const Vector3 piece = translation_of(body);
    const ClipPoint clip = clip_point(*this, link, piece);
    // A piece beside the rope would hold the link by a lever: under a catch's
    // tension its torque spins the light link and tears the chain (a
    // centimetre beside a rope of 0.25 m links already did). Within a
    // carabiner's reach the clip holds the link at the point of its axis
    // nearest the piece, the carabiner bridging the rest, so that the link
    // is held as by a piece on the rope; farther away the rope would have to
    // run to the piece, and it is refused.
    if (!(clip.distance <= kClipReach)) {
        std::uint64_t nearest = 0;
        Real nearest_distance = std::numeric_limits<Real>::infinity();
        for (std::uint64_t i = 0; i < rope_links.size(); ++i) {
            const Real d = clip_point(*this, rope_links[i], piece).distance;
            if (d < nearest_distance) {
                nearest = i;
                nearest_distance = d;
            }
        }
        return invalid_value(
            format("the piece lies {:.3} m from rope link {}, farther than the {:.2} m a clip bridges; the nearest "
                   "rope link is {}, {:.3} m away: place pieces on the rope's line",
                   {clip.distance, rope_link_index, kClipReach, nearest, nearest_distance}));
    }

    // The link's point, and the same point in the body's axes.
    dynamics::GenericJoint joint = joining_joint();
    const dynamics::RigidBody* link_body = bodies.get(link);
    const Vector3 at = link_body ? link_body->position().transform_point(clip.on_link) : clip.on_link;
    joint.local_frame1.translation = clip.on_link;
    const dynamics::RigidBody* piece_body = bodies.get(body);
    joint.local_frame2.translation = piece_body ? piece_body->position().inverse_transform_point(at) : at;
    // A link clipped to itself binds nothing. The joint is kept, as every clip
    // adds one, but disabled, so that no solver stage meets a constraint whose
    // two sides are one body.
    if (link == body) joint.enabled = dynamics::JointEnabled::Disabled;
    auto built = build_whole(
        *this, "clip the rope", [] {},
        [&](EngineSetsRef sets) { sets.impulse_joints.insert(link, body, joint, true); });
    if (!built) return built.refusal();
    return {};
}

}  // namespace corvane::world

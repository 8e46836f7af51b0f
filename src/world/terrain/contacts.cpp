// The contact hook, one manifold of a capsule with a terrain triangle at a
// time: the body's side is remembered or told (sides.hpp, regions.hpp),
// the triangle's verdict on its axis read against where the axis was at the
// engine step's start, and the contacts rewritten by the first rule that
// claims them (pushed up from a top, pressed on a fold, held by a
// neighbour, put back the way it came), else left as the engine made them.
// Contacts with a nose go through adjust_nose_contacts.
#include "world/terrain/contacts.hpp"

#include "dynamics/body/rigid_body_set.hpp"
#include "dynamics/collider/collider_set.hpp"
#include "geometry/query/point/point_segment.hpp"
#include "geometry/query/point/point_triangle.hpp"
#include "geometry/shape/capsule.hpp"
#include "geometry/shape/trimesh.hpp"
#include "math/vector_ops.hpp"
#include "world/terrain/bends.hpp"
#include "world/terrain/regions.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <array>
#include <functional>
#include <span>

namespace corvane::world {
namespace {

// Normals closer than this keep the engine's warm start.
constexpr Real kSameNormalCosine = 0.9f;

// A contact normal that is not the face's (by more than kFlatFoldCosine).
bool leans_off_face(const TerrainTriangle& tri, const Vector3& normal) {
    return !(std::abs(dot(normal, tri.normal)) > kFlatFoldCosine);
}

// A point this far inside a nose (as a share of its radius) is inside it;
// one on its surface, where two noses meet end to end, is not.
constexpr Real kInsideNoseShare = 0.999f;

// How far a ball of radius `r` round `p` must rise along unit `up` to clear
// the point `q` of rock nearest it: from a face straight under it, r less
// its height; from an edge or a nose beside it, less. Negative where it is
// clear already.
Real lift_clear_of(const Vector3& p, const Vector3& q, Real r, const Vector3& up) {
    const Vector3 d = p - q;
    const Real along = dot(d, up);
    const Real across_squared = norm_squared(d - up * along);
    if (!(across_squared < r * r)) return -along;
    return std::sqrt(r * r - across_squared) - along;
}

// A body this far into a nose beyond the rim is sinking into it (laid
// there sunk), m, not resting on its round: ten times the solver's allowed
// penetration.
constexpr Real kSunkIntoNose = 0.01f;

// The side of triangle `t`'s surface the axis from `a` to `b` is on, told
// from where it was when the engine step began (`a0`, `b0`), else from where
// it is; 0 where it is on neither side wholly.
int side_told_then_or_now(const TerrainSurfaces& terrain, std::uint32_t t, const Vector3& a0, const Vector3& b0,
                          const Vector3& a, const Vector3& b, Real reach) {
    const int side = side_told(terrain, t, a0, b0, reach);
    return side != 0 ? side : side_told(terrain, t, a, b, reach);
}

// The side as above, or where `t` cannot tell it, as a triangle of the same
// surface across one of its edges tells it: a body laid sunk across a lip is
// on neither side of the face under it wholly, but above the top, and the
// surface's side is the same from either. Told by `t` alone, the face's
// contacts, when they came to the hook before the top's, were left as the
// engine made them, 5 cm deep, and threw the climber at 6 m/s.
int side_told_near(const TerrainSurfaces& terrain, std::uint32_t t, const Vector3& a0, const Vector3& b0,
                   const Vector3& a, const Vector3& b, Real reach) {
    if (const int side = side_told_then_or_now(terrain, t, a0, b0, a, b, reach)) return side;
    for (const std::uint32_t u : terrain.triangle(t).neighbours) {
        if (u == kNoTriangle) continue;
        if (const int side = side_told_then_or_now(terrain, u, a0, b0, a, b, reach)) return side;
    }
    return 0;
}

// No impulse carried over into the solve.
void start_cold(dynamics::SolverContact& contact) {
    contact.warm_impulse = 0;
    contact.warm_tangent_impulse = {0, 0};
}

}  // namespace

void TerrainContacts::begin_engine_step(const dynamics::RigidBodySet& bodies, std::uint64_t substeps) {
    if (terrain_.triangle_count() == 0) return;
    sides_.begin_engine_step(bodies, substeps);
    // The solver's mean velocity is no guide to where a light link came
    // from: its substeps' angular velocities jitter by more than it turned.
    for (const auto [handle, body] : bodies.iter()) {
        if (handle.index >= start_poses_.size()) start_poses_.resize(std::size_t(handle.index) + 1);
        start_poses_[handle.index] = body.position();
    }
}

void TerrainContacts::adjust_solver_contacts(dynamics::ContactAdjustContext& ctx) {
    const dynamics::Collider& c1 = ctx.colliders[ctx.collider1];
    const dynamics::Collider& c2 = ctx.colliders[ctx.collider2];
    const bool mesh_first = c1.shape->downcast<geometry::Trimesh>() != nullptr;
    const dynamics::Collider& mesh = mesh_first ? c1 : c2;
    const dynamics::Collider& other = mesh_first ? c2 : c1;
    if (!mesh.shape->downcast<geometry::Trimesh>()) {
        adjust_nose_contacts(ctx);
        return;
    }
    const auto* capsule = other.shape->downcast<geometry::Capsule>();
    if (!capsule || !other.parent) return;
    const dynamics::RigidBodyHandle body = other.parent->handle;
    const std::uint32_t t = terrain_.triangle_of(static_cast<std::uint64_t>(mesh.user_data) & ~kWoundBackMesh,
                                                 mesh_first ? ctx.manifold.part_id1 : ctx.manifold.part_id2);
    if (t == kNoTriangle) return;
    const TerrainTriangle& tri = terrain_.triangle(t);
    if (tri.normal == Vector3::Zero()) return;

    const Vector3 a = other.position.transform_point(capsule->segment.a);
    const Vector3 b = other.position.transform_point(capsule->segment.b);
    // Where the axis was when the engine step began.
    Vector3 a0 = a;
    Vector3 b0 = b;
    if (body.index < start_poses_.size()) {
        const Pose start = start_poses_[body.index] * other.parent->pos_wrt_parent;
        a0 = start.transform_point(capsule->segment.a);
        b0 = start.transform_point(capsule->segment.b);
    }

    // How far from its axis the body meets triangles.
    const Real reach = capsule->radius + c1.aabb_margin + c2.aabb_margin + prediction_distance_;
    const TerrainSides::Key key{mesh_first ? ctx.collider2 : ctx.collider1, tri.surface};
    TerrainSides::Side* known = sides_.find(key);
    if (!known) {
        // Where it came from first: a body met only once it is close may
        // have crossed within the engine step that brought it (the engine
        // keeps a pair only while the boxes come within the prediction
        // distance, and a fast link covers that in one step).
        const int side = side_told_near(terrain_, t, a0, b0, a, b, capsule->radius);
        if (side == 0 && pushed_up_from_top(ctx, t, 0, *capsule, a, b)) return;
        if (side == 0) {
            // Over a neighbour in the face's plane, whichever side it is
            // on, the neighbour speaks for it: the axis lies beyond a flat
            // fold, or passes the triangle's corner pushed out across flat
            // folds only (a body met by this triangle before any other of
            // the surface told its side).
            const TriangleReading plain = read_triangle(terrain_, t, 0, a, b);
            const Vector3 towards_body = mesh_first ? ctx.normal : Vector3(-ctx.normal);
            const bool past_flat_folds = !plain.claimed && plain.beyond_edge < 0 &&
                                         leans_across_inner_edges_only(terrain_, t, 1, towards_body) &&
                                         leans_across_inner_edges_only(terrain_, t, -1, towards_body);
            // Or the contact comes off a corner or the rim edge of a
            // triangle whose neighbours in its plane lie under the axis and
            // hold it up (a fan's slivers meet the rim every few
            // centimetres, a graded cut's triangles are that small along
            // it): such a corner pushed a climber laid sunk across the rim
            // along it, 9 to 12 cm deep, at 4 m/s, and the rim edge of a
            // triangle beside him, 12 cm deep, out over the air at 2.6 m/s.
            const bool corner_of_flat = !plain.claimed && leans_off_face(tri, towards_body) &&
                                        over_flat_neighbour(terrain_, t, a, b, reach);
            if (past_flat_folds || corner_of_flat ||
                (plain.beyond_shared_edge >= 0 && tri.folds[plain.beyond_shared_edge] == Fold::Flat)) {
                ctx.solver_contacts.clear();
                ctx.user_data = 1;
            }
            return;
        }
        known = &sides_.remember(key, body, side);
    }

    const TriangleReading reading = read_triangle(terrain_, t, known->side, a, b);
    const Verdict verdict = verdict_of(reading);
    TriangleReading before;
    if (verdict == Verdict::Crossed) before = read_triangle(terrain_, t, known->side, a0, b0);
    // A manifold rewritten last step carries impulses found along another
    // normal: they must not start the engine's own contacts.
    const bool rewritten_before = ctx.user_data != 0;
    ctx.user_data = 0;
    if (rewritten_before && verdict != Verdict::Crossed) {
        for (dynamics::SolverContact& contact : ctx.solver_contacts) start_cold(contact);
    }
    if (verdict != Verdict::TurnedRound) {
        const FoldContacts at_fold = press_on_fold(ctx, t, known->side, body, a, b);
        if (at_fold == FoldContacts::Pressed) {
            if (verdict != Verdict::Unclaimed) {
                sides_.seen(*known);
                known->out_of = kNoTriangle;
            }
            return;
        }
    }
    const Vector3 towards_body = mesh_first ? ctx.normal : Vector3(-ctx.normal);
    if ((verdict == Verdict::Unclaimed || verdict == Verdict::OnItsSide) &&
        pushed_up_from_top(ctx, t, known->side, *capsule, a, b)) {
        sides_.seen(*known);
        return;
    }
    switch (verdict) {
        case Verdict::Unclaimed: {
            // Beyond a shared edge a neighbour speaks for the body: where
            // the surface goes on across it, or meets rock, this face's own
            // contacts at its edge push the body sideways out of a sheet
            // that is not there; round a convex fold (a lip) they must not
            // push it towards the face's back, where a body cutting the
            // corner already is.
            if (reading.beyond_edge >= 0) return;
            const bool inner = reading.beyond_shared_edge >= 0
                                   ? !rock_edge(terrain_, t, reading.beyond_shared_edge, known->side)
                                   : leans_across_inner_edges_only(terrain_, t, known->side, towards_body);
            if (inner || dot(towards_body, tri.normal) * Real(known->side) < 0 ||
                (leans_off_face(tri, towards_body) && over_flat_neighbour(terrain_, t, a, b, reach))) {
                ctx.solver_contacts.clear();
                ctx.user_data = 1;
            }
            return;
        }
        case Verdict::OnItsSide:
            sides_.seen(*known);
            known->out_of = kNoTriangle;
            // Pushed out past an edge the face shares with a neighbour in
            // its plane: the face it lies over holds it up instead.
            if (leans_across_inner_edges_only(terrain_, t, known->side, towards_body)) {
                write_contacts(ctx, escape_through_face(terrain_, t, known->side, a, b, reading));
            }
            return;
        case Verdict::TurnedRound:
            sides_.seen(*known);
            known->side = static_cast<std::int8_t>(-known->side);
            known->out_of = kNoTriangle;
            return;
        case Verdict::Crossed:
            sides_.seen(*known);
            break;
    }

    // Back the way it came: round the free edge beyond which its axis met
    // the face, or lay, when the step began (the joint between a link on the
    // lip of a ledge over air and one hanging under it must go back round
    // the lip, not up through the ledge), through the face when it came
    // through the face; while it stays crossed, the way first chosen. A body
    // that comes in under a free edge with its side remembered is held out:
    // its side changes only while its axis meets the face beyond the edge.
    int round_edge = -1;
    if (verdict_of(before) != Verdict::Crossed) {
        round_edge = before.meets_beyond_edge >= 0 ? before.meets_beyond_edge : before.beyond_edge;
    } else if (known->out_of == t) {
        round_edge = known->round_edge;
    } else {
        round_edge = shortest_way_out(terrain_, t, known->side, a, b, reading);
    }
    known->out_of = t;
    known->round_edge = static_cast<std::int8_t>(round_edge);
    std::optional<Escape> corner;
    if (round_edge < 0 && reading.corner_edge >= 0) {
        corner = escape_round_corner(terrain_, t, known->side, a, b, reading.corner_edge);
    }
    write_contacts(ctx, corner ? *corner
                               : round_edge >= 0
                                   ? escape_round_edge(terrain_, t, known->side, a, b, reading, round_edge)
                                   : escape_through_face(terrain_, t, known->side, a, b, reading));
}

TerrainContacts::FoldContacts TerrainContacts::press_on_fold(dynamics::ContactAdjustContext& ctx, std::uint32_t t,
                                                            int side, dynamics::RigidBodyHandle body, const Vector3& a,
                                                            const Vector3& b) const {
    const dynamics::Collider& c1 = ctx.colliders[ctx.collider1];
    const dynamics::Collider& c2 = ctx.colliders[ctx.collider2];
    const bool mesh_first = c1.shape->downcast<geometry::Trimesh>() != nullptr;
    const dynamics::ColliderHandle capsule = mesh_first ? ctx.collider2 : ctx.collider1;
    const Real radius = ctx.colliders[capsule].shape->downcast<geometry::Capsule>()->radius;
    // Where the capsule comes within contact reach of the fold's edge.
    const Real reach = radius + c1.aabb_margin + c2.aabb_margin + prediction_distance_;
    const std::optional<FoldNearby> fold = fold_nearby(terrain_, t, side, a, b, reach);
    if (!fold) return FoldContacts::Untouched;
    const RopeRun run = rope_run(joints_, ctx.bodies, ctx.colliders, body, capsule, a, b);
    if (!run.joined) return FoldContacts::Untouched;
    const auto at_fold = [&](const dynamics::SolverContact& contact) {
        return distance_from_edge(terrain_, t, fold->edge, contact.point) <= reach;
    };
    // A link that lies along this face and ends at the fold keeps the
    // face's contacts along it; the fold's push at its end comes with the
    // fold's other face, on whose contacts it all lies there.
    if (!std::all_of(ctx.solver_contacts.begin(), ctx.solver_contacts.end(), at_fold)) {
        const auto gone = std::remove_if(ctx.solver_contacts.begin(), ctx.solver_contacts.end(), at_fold);
        if (gone == ctx.solver_contacts.end()) return FoldContacts::Untouched;
        ctx.solver_contacts.erase(gone, ctx.solver_contacts.end());
        // Their points keep impulses found with the fold's contacts.
        ctx.user_data = 1;
        return FoldContacts::Trimmed;
    }
    if (ctx.solver_contacts.empty()) return FoldContacts::Pressed;
    const FoldPush push = fold_push(terrain_, t, side, *fold, run);
    write_contacts(ctx, Escape{push.normal, fold->point, -push.height, fold->point, -push.height});
    // One contact at the axis point nearest the edge.
    ctx.solver_contacts.resize(1);
    return FoldContacts::Pressed;
}

void TerrainContacts::adjust_nose_contacts(dynamics::ContactAdjustContext& ctx) const {
    const dynamics::Collider& c1 = ctx.colliders[ctx.collider1];
    const dynamics::Collider& c2 = ctx.colliders[ctx.collider2];
    const bool nose_first = !c1.parent;
    const dynamics::Collider& nose = nose_first ? c1 : c2;
    const dynamics::Collider& body = nose_first ? c2 : c1;
    if (nose.parent || !body.parent) return;
    const auto* nose_capsule = nose.shape->downcast<geometry::Capsule>();
    if (!nose_capsule) return;
    const dynamics::ColliderHandle handle = nose_first ? ctx.collider1 : ctx.collider2;
    const std::uint32_t own_place = nose_index_.nose_of(noses_, handle);
    if (own_place == NoseIndex::kNoNose) return;
    const TerrainNose* own = &noses_[own_place];
    if (own->edges.empty()) return;
    // A body laid sunk across the lip of a ledge cut into squares (a nose
    // under each square's piece of the lip) or fanned into slivers (a nose
    // under each straight piece of its rim) met the noses' rounded ends
    // where the next nose goes on, tilted up to 60 degrees along the lip
    // and 3 to 10 cm deep: the solver's push along those normals, which
    // contradict each other and the face's, threw an 80 kg climber at 2 to
    // 8 m/s. One nose along the lip holds him up as the face does.
    const auto inside = [&](const Vector3& p, const TerrainNose& next) {
        if (next.collider == handle) return false;
        const dynamics::Collider* other = ctx.colliders.get(next.collider);
        if (!other) return false;
        const auto* capsule = other->shape->downcast<geometry::Capsule>();
        if (!capsule) return false;
        const Vector3 a = other->position.transform_point(capsule->segment.a);
        const Vector3 b = other->position.transform_point(capsule->segment.b);
        return norm(p - geometry::project_point_on_segment(a, b, p).first) < kInsideNoseShare * capsule->radius;
    };
    const auto inside_another = [&](const dynamics::SolverContact& contact) {
        const auto& point = ctx.manifold.points[contact.point_index];
        const Vector3 on_nose = nose.position.transform_point(nose_first ? point.point1 : point.point2);
        // A point on the nose can be inside only the noses next to it: a
        // fine rim has thousands.
        if (NoseIndex::in_box(nose.position, *nose_capsule, on_nose)) {
            const std::span<const std::uint32_t> near = nose_index_.neighbours(own_place);
            return std::any_of(near.begin(), near.end(),
                               [&](std::uint32_t place) { return inside(on_nose, noses_[place]); });
        }
        // Off it, which a contact's point on the nose never is, any may.
        return std::any_of(noses_.begin(), noses_.end(),
                           [&](const TerrainNose& next) { return inside(on_nose, next); });
    };
    const auto gone = std::remove_if(ctx.solver_contacts.begin(), ctx.solver_contacts.end(), inside_another);
    ctx.solver_contacts.erase(gone, ctx.solver_contacts.end());

    // The nose lies under the face's rim, its top flush with the face: an
    // axis over the face and above its plane is nearest the face, which
    // holds it up. The nose, reached only by a body sunk below its top,
    // pushed such a body in from the lip and up at once, 10 cm deep, and
    // threw the climber at 1.4 m/s off a ledge of one quad.
    const auto* capsule = body.shape->downcast<geometry::Capsule>();
    if (!capsule || own->fin || ctx.solver_contacts.empty()) return;
    const std::uint32_t t = own->edges.front().triangle;
    const TerrainTriangle& tri = terrain_.triangle(t);
    const int edge = own->edges.front().edge;
    if (tri.normal == Vector3::Zero()) return;
    const Vector3 up = tri.normal.y() < 0 ? Vector3(-tri.normal) : tri.normal;
    const Vector3& rim = tri.corners[edge];
    const Real reach = capsule->radius + c1.aabb_margin + c2.aabb_margin;
    const std::array<Vector3, 2> nose_axis{nose.position.transform_point(nose_capsule->segment.a),
                                           nose.position.transform_point(nose_capsule->segment.b)};
    // Above the face's plane, a body is pushed up: as far as the face where
    // its axis lies over the face (the triangle the nose rounds, or one in
    // its plane beyond it), as far as clears the nose beyond the rim. Judged
    // by the nose's own edge's line, a rim that is not straight (a star's
    // inner corners, a wavy or noisy rim) put one piece's nose under the
    // top beyond the next piece's edge, and a body laid sunk across it was
    // pushed out sideways, from either side of a notch at once.
    push_as_the_face(ctx, up, [&](const Vector3& p) -> std::optional<Real> {
        const Real height = dot(up, p - rim);
        if (!(height > 0)) return std::nullopt;
        if (read_triangle(terrain_, t, 0, p, p).claimed || over_flat_neighbour(terrain_, t, p, p, reach)) {
            return capsule->radius - height;
        }
        const Vector3 on_nose = geometry::project_point_on_segment(nose_axis[0], nose_axis[1], p).first;
        // Resting on the round, the nose's own contacts, along its radius,
        // hold the body: pushed straight up there, a body moving in over
        // the round was lifted as up a ramp, by a push that slides with
        // it and does work (a climber laid past a rim of cells spun up to
        // 4 rad/s, 60 J made in 0.6 s).
        if (!(capsule->radius + nose_capsule->radius - norm(p - on_nose) > kSunkIntoNose)) return std::nullopt;
        return lift_clear_of(p, on_nose, capsule->radius + nose_capsule->radius, up);
    });
}

bool TerrainContacts::pushed_up_from_top(dynamics::ContactAdjustContext& ctx, std::uint32_t t, int side,
                                         const geometry::Capsule& capsule, const Vector3& a, const Vector3& b) const {
    const TerrainTriangle& tri = terrain_.triangle(t);
    const Vector3 up = tri.normal.y() < 0 ? Vector3(-tri.normal) : tri.normal;
    if (!(up.y() >= kNoseLevelCosine) || (side != 0 && !(side_normal(tri, side).y() > 0))) return false;
    if (!(dot(up, a - tri.corners[0]) > 0) || !(dot(up, b - tri.corners[0]) > 0)) return false;
    const bool mesh_first = !ctx.colliders[ctx.collider1].parent.has_value();
    if (!leans_off_face(tri, mesh_first ? ctx.normal : Vector3(-ctx.normal))) return false;
    const Vector3& on_face = tri.corners[0];
    push_as_the_face(ctx, up, [&](const Vector3& p) -> std::optional<Real> {
        const Real height = dot(up, p - on_face);
        if (!(height > 0) || !(height < capsule.radius)) return std::nullopt;
        const Vector3 on_triangle = geometry::project_point_on_triangle_with_location(
                                        tri.corners[0], tri.corners[1], tri.corners[2], p, false)
                                        .first.point;
        return lift_clear_of(p, on_triangle, capsule.radius, up);
    });
    return !ctx.solver_contacts.empty() && dot(mesh_first ? ctx.normal : Vector3(-ctx.normal), up) > kFlatFoldCosine;
}

void TerrainContacts::push_as_the_face(dynamics::ContactAdjustContext& ctx, const Vector3& up,
                                       const std::function<std::optional<Real>(const Vector3&)>& lift) const {
    const dynamics::Collider& c1 = ctx.colliders[ctx.collider1];
    const dynamics::Collider& c2 = ctx.colliders[ctx.collider2];
    const bool body_first = c1.parent.has_value();
    const dynamics::Collider& body = body_first ? c1 : c2;
    const auto* capsule = body.shape->downcast<geometry::Capsule>();
    if (!capsule || ctx.solver_contacts.empty()) return;
    const Vector3 towards_body = body_first ? Vector3(-ctx.normal) : ctx.normal;
    const Real margins = c1.aabb_margin + c2.aabb_margin;
    const bool keep_warm = dot(towards_body, up) > kSameNormalCosine;
    const auto axis_at = [&](const dynamics::SolverContact& contact) {
        const auto& point = ctx.manifold.points[contact.point_index];
        return Vector3(body.position.transform_point(body_first ? point.point1 : point.point2) +
                       towards_body * capsule->radius);
    };
    std::vector<Real> lifts;
    lifts.reserve(ctx.solver_contacts.size());
    for (const dynamics::SolverContact& contact : ctx.solver_contacts) {
        const std::optional<Real> l = lift(axis_at(contact));
        if (!l) return;
        lifts.push_back(*l);
    }
    for (std::size_t i = 0; i < ctx.solver_contacts.size(); ++i) {
        dynamics::SolverContact& contact = ctx.solver_contacts[i];
        const Vector3 axis = axis_at(contact);
        contact.dist = -lifts[i] - margins;
        contact.point = axis - up * (capsule->radius - lifts[i] * Real(0.5));
        if (!keep_warm) start_cold(contact);
    }
    ctx.normal = body_first ? Vector3(-up) : up;
}

void TerrainContacts::write_contacts(dynamics::ContactAdjustContext& ctx, const Escape& out) const {
    const dynamics::Collider& c1 = ctx.colliders[ctx.collider1];
    const dynamics::Collider& c2 = ctx.colliders[ctx.collider2];
    const bool mesh_first = c1.shape->downcast<geometry::Trimesh>() != nullptr;
    const dynamics::Collider& other = mesh_first ? c2 : c1;
    const Real capsule_radius = other.shape->downcast<geometry::Capsule>()->radius;
    // The first contact where the axis has the farthest to go, any other at
    // the other end of its part in the region.
    const Real radius = capsule_radius + c1.aabb_margin + c2.aabb_margin;
    const Vector3 engine_normal = mesh_first ? ctx.normal : Vector3(-ctx.normal);
    // Impulses found along about the same normal still start the solve well.
    const bool keep_warm = dot(engine_normal, out.normal) > kSameNormalCosine;
    ctx.normal = mesh_first ? out.normal : Vector3(-out.normal);
    ctx.user_data = keep_warm ? 0 : 1;
    bool first = true;
    for (dynamics::SolverContact& contact : ctx.solver_contacts) {
        const Vector3& q = first ? out.deepest : out.other;
        const Real depth = first ? out.deepest_depth : out.other_depth;
        contact.dist = -depth - radius;
        contact.point = q + out.normal * ((depth - capsule_radius) * Real(0.5));
        if (!keep_warm) start_cold(contact);
        first = false;
    }
}

}  // namespace corvane::world

// A fold's push on one rope link: the rope's run beyond the link's ends read
// off the joints that hold them, the convex fold found among the triangle's
// edges near the link's axis, and the push taken along the rope's bend
// there, kept within the two faces' normals; the bare fold's where the rope
// hardly bends.
#include "world/terrain/bends.hpp"

#include "geometry/shape/capsule.hpp"
#include "math/vector_ops.hpp"
#include "world/terrain/regions.hpp"

#include <algorithm>
#include <cmath>

namespace corvane::world {
namespace {

// m: a joint's anchor this close to an end of a capsule's axis holds it at
// that end (a rope's joints sit exactly on its links' ends).
constexpr Real kAnchorAtEnd = 1e-5f;

// The capsule collider of `body`, if its first collider is one.
struct BodyCapsule {
    const dynamics::Collider* collider = nullptr;
    const geometry::Capsule* capsule = nullptr;
};
BodyCapsule capsule_of(const dynamics::RigidBodySet& bodies, const dynamics::ColliderSet& colliders,
                       dynamics::RigidBodyHandle body) {
    const dynamics::RigidBody* b = bodies.get(body);
    if (!b || b->colliders.handles.empty()) return {};
    const dynamics::Collider* c = colliders.get(b->colliders.handles.front());
    if (!c || !c->parent) return {};
    const auto* capsule = c->shape->downcast<geometry::Capsule>();
    return capsule ? BodyCapsule{c, capsule} : BodyCapsule{};
}

// 0 or 1: the end of the capsule's axis (a or b) that `anchor`, in its
// body's frame, holds; -1 for neither.
int end_held(const dynamics::Collider& collider, const geometry::Capsule& capsule, const Vector3& anchor) {
    const Pose& placed = collider.parent->pos_wrt_parent;
    if (norm(placed.transform_point(capsule.segment.a) - anchor) <= kAnchorAtEnd) return 0;
    if (norm(placed.transform_point(capsule.segment.b) - anchor) <= kAnchorAtEnd) return 1;
    return -1;
}

// Out of the rock along the bare fold, seen from the fold's edge: over a
// face's span its normal, beyond both straight away from the edge, and from
// inside out of the nearer face.
struct BareFold {
    Vector3 normal;
    Real height;
};

}  // namespace

RopeRun rope_run(const dynamics::ImpulseJointSet& joints, const dynamics::RigidBodySet& bodies,
                 const dynamics::ColliderSet& colliders, dynamics::RigidBodyHandle body,
                 dynamics::ColliderHandle collider, const Vector3& a, const Vector3& b) {
    RopeRun run;
    const Vector3 axis = b - a;
    const Real length = norm(axis);
    run.beyond_b = length > 0 ? Vector3(axis / length) : Vector3::Zero();
    run.beyond_a = -run.beyond_b;
    const dynamics::Collider* own = colliders.get(collider);
    const auto* capsule = own ? own->shape->downcast<geometry::Capsule>() : nullptr;
    if (!capsule || !own->parent) return run;
    joints.for_each_enabled_joint_of(body, [&](const dynamics::ImpulseJoint& joint) {
        const bool first = joint.body1 == body;
        const dynamics::RigidBodyHandle other = first ? joint.body2 : joint.body1;
        if (other == body) return;
        const int end = end_held(*own, *capsule, (first ? joint.data.local_frame1 : joint.data.local_frame2).translation);
        if (end < 0) return;
        const BodyCapsule next = capsule_of(bodies, colliders, other);
        if (!next.capsule) return;
        const int next_end =
            end_held(*next.collider, *next.capsule, (first ? joint.data.local_frame2 : joint.data.local_frame1).translation);
        if (next_end < 0) return;
        const Vector3 near = next.collider->position.transform_point(next_end == 0 ? next.capsule->segment.a
                                                                                    : next.capsule->segment.b);
        const Vector3 far = next.collider->position.transform_point(next_end == 0 ? next.capsule->segment.b
                                                                                   : next.capsule->segment.a);
        const Real run_length = norm(far - near);
        if (!(run_length > 0)) return;
        (end == 0 ? run.beyond_a : run.beyond_b) = (far - near) / run_length;
        run.joined = true;
    });
    return run;
}

std::optional<FoldNearby> fold_nearby(const TerrainSurfaces& terrain, std::uint32_t t, int side, const Vector3& a,
                                      const Vector3& b, Real reach) {
    const TerrainTriangle& tri = terrain.triangle(t);
    std::optional<FoldNearby> nearest;
    Real nearest_distance = reach;
    for (int k = 0; k < 3; ++k) {
        if (fold_seen(tri, k, side) != Fold::Convex) continue;
        const EdgeLine line = edge_line(tri, k);
        if (!(line.length > 0)) continue;
        // The axis point nearest the edge's line (its middle for an axis
        // along the edge).
        const Vector3 pa = line.across(a);
        const Vector3 d = line.across(b) - pa;
        const Real dd = norm_squared(d);
        const Real u = dd > 0 ? std::clamp(-dot(pa, d) / dd, Real(0), Real(1)) : Real(0.5);
        const Vector3 point = a + (b - a) * u;
        const Real at = dot(point - line.origin, line.along);
        if (at < 0 || at > line.length) continue;
        const Vector3 offset = line.across(point);
        const Real distance = norm(offset);
        if (!(distance <= nearest_distance)) continue;
        nearest_distance = distance;
        nearest = FoldNearby{k, point, offset};
    }
    return nearest;
}

FoldPush fold_push(const TerrainSurfaces& terrain, std::uint32_t t, int side, const FoldNearby& fold,
                   const RopeRun& run) {
    const TerrainTriangle& tri = terrain.triangle(t);
    const Vector3 n1 = side_normal(tri, side);
    const Vector3 n2 = side_normal(terrain.triangle(tri.neighbours[fold.edge]), side);
    const Vector3 along = edge_line(tri, fold.edge).along;
    const Vector3& q = fold.offset;
    // Outwards across the edge in each face's plane.
    const TerrainTriangle& next = terrain.triangle(tri.neighbours[fold.edge]);
    int next_edge = 0;
    while (next_edge < 2 && next.neighbours[next_edge] != t) ++next_edge;
    const Vector3 out1 = -inward_of(tri, fold.edge);
    const Vector3 out2 = -inward_of(next, next_edge);

    // The bare fold.
    const Real h1 = dot(q, n1);
    const Real h2 = dot(q, n2);
    BareFold bare{n1, h1};
    if (h1 <= 0 && h2 <= 0) {
        bare = h1 >= h2 ? BareFold{n1, h1} : BareFold{n2, h2};
    } else if (dot(q, out1) <= 0 && h1 > 0) {
        bare = BareFold{n1, h1};
    } else if (dot(q, out2) <= 0 && h2 > 0) {
        bare = BareFold{n2, h2};
    } else {
        const Real distance = norm(q);
        bare = distance > 0 ? BareFold{q / distance, distance} : BareFold{(n1 + n2).normalized(), 0};
    }

    // The rope's bend, square to the edge: its tensions pull the link
    // against the rock along minus this.
    Vector3 bend = -(run.beyond_a + run.beyond_b);
    bend -= along * dot(along, bend);
    const Real bent = norm(bend);
    FoldPush push{bare.normal, bare.height};
    if (!(bent > 0) || !(dot(bend, bare.normal) > 0)) return push;
    Vector3 n = bend + bare.normal * std::max(Real(0), kStraightRopeBend - bent);
    // Within the faces' normals: the short way round from n1 to n2.
    const Real turn = dot(cross(n1, n2), along);
    if (dot(cross(n1, n), along) * turn < 0) {
        n = n1;
    } else if (dot(cross(n, n2), along) * turn < 0) {
        n = n2;
    } else {
        n = n / norm(n);
    }
    push.normal = n;
    push.height = dot(q, n);
    return push;
}

Real distance_from_edge(const TerrainSurfaces& terrain, std::uint32_t t, int edge, const Vector3& p) {
    return norm(edge_line(terrain.triangle(t), edge).across(p));
}

}  // namespace corvane::world

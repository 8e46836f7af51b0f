// The refusals of bodies built through rock and of rock built through
// bodies: the segments a body would span (its axis, the way between it and
// what it is joined to) tested against the terrain (rock.hpp), and the
// refusal naming the body and the triangle or nose.
#include "world/rock_crossing.hpp"

#include "geometry/query/point/point_segment.hpp"
#include "geometry/shape/capsule.hpp"
#include "geometry/shape/trimesh.hpp"
#include "platform/text_format.hpp"
#include "world/climber.hpp"
#include "world/contact_roles.hpp"
#include "world/terrain/noses.hpp"
#include "world/world.hpp"

#include <algorithm>
#include <string>
#include <vector>

namespace corvane::world {
namespace {

// Refuses a static mesh, with the noses it makes, that would cut through bodies already in the
// world, and names the body and the rock for the message. Each body's axis is the world-space
// segment of its first capsule collider; bodies with no capsule are not tested. Every joint
// between two bodies with axes also gives a three-segment path: from the nearest point on one axis
// to its anchor, across to the other anchor, then onto the other axis. A climber's body is also
// refused when the mesh comes too close to its axis, not only when it crosses it. BodyNames turns
// body handles into the names used in these refusals.
Vector3 nearest_on(const std::optional<std::array<Vector3, 2>>& axis, const Vector3& p) {
    if (!axis) return p;
    return geometry::project_point_on_segment((*axis)[0], (*axis)[1], p).first;
}

// A collider counts as in a role only when its memberships and filter both equal the role's
// exactly; a collider with one extra group is not in it.
bool in_role(const dynamics::Collider& collider, ContactRole role) {
    const dynamics::CollisionGroups groups = contact_groups(role);
    return collider.collision_groups.memberships == groups.memberships &&
           collider.collision_groups.filter == groups.filter;
}

// A mesh whose rock `rock` (its triangle, or a nose it makes) would do
// `what` to a body, refused.
Refusal mesh_refusal(const std::string& rock, const std::string& what) {
    return invalid_value(format(
        "vertices: {} would {}; {}. Add rock on the air side of the bodies already built: clear of the axes of the "
        "rope links, climbers and belayers, and of the rope between them, and the noses under a ledge's free edges "
        "({:.2} m round) clear of them too",
        {rock, what, kThroughRock, kNoseRadius}));
}

// Names the triangle or nose by its part index within the mesh, then words the refusal as the
// string form does.
Refusal mesh_refusal(const dynamics::Collider& mesh, std::uint32_t part, const std::string& what) {
    return mesh_refusal(mesh_part_name(mesh, part), what);
}

// The mesh's triangle or nose that the segment [a, b] passes through, named.
std::optional<std::string> mesh_crossed(const dynamics::Collider& mesh, std::span<const dynamics::Collider> noses,
                                        const Vector3& a, const Vector3& b) {
    // Triangles are tried before noses, so a segment that crosses both is named by its triangle.
    if (const std::optional<std::uint32_t> part = part_crossed(mesh, a, b)) {
        return mesh_part_name(mesh, *part);
    }
    for (const dynamics::Collider& nose : noses) {
        const std::optional<std::array<Vector3, 2>> axis = nose_axis(nose);
        // The first nose crossed is named; a nose with no axis is skipped rather than refused.
        if (axis && passes_through_nose(*axis, a, b)) return "the mesh's " + nose_name(*axis);
    }
    return std::nullopt;
}

}  // namespace

// Maps each rope link's slot index to its position in rope_links; for example, links in slots 4
// and 7 give an eight-entry vector with entry 4 set to 0, entry 7 set to 1 and every other entry
// kNone.
BodyNames::BodyNames(const World& w) : w_(w) {
    for (std::uint64_t i = 0; i < w.rope_links.size(); ++i) {
        const std::uint32_t slot = w.rope_links[i].index;
        if (slot >= rope_link_.size()) rope_link_.resize(std::size_t(slot) + 1, kNone);
        rope_link_[slot] = i;
    }
}

// The checks run in order: a rope link, then the world's own climber or belayer, then a body with
// any climber or belayer collider, and otherwise "a body".
std::string BodyNames::operator()(dynamics::RigidBodyHandle body) const {
    if (body.index < rope_link_.size() && rope_link_[body.index] != kNone) {
        return format("rope link {}", {rope_link_[body.index]});
    }
    if (w_.climber && *w_.climber == body) return "the climber";
    if (w_.belayer && *w_.belayer == body) return "the belayer";
    if (const dynamics::RigidBody* b = w_.bodies.get(body)) {
        for (const dynamics::ColliderHandle handle : b->colliders.handles) {
            const dynamics::Collider* c = w_.colliders.get(handle);
            if (c && in_role(*c, ContactRole::Climber)) return "a climber other than the world's climber";
            if (c && in_role(*c, ContactRole::Belayer)) return "a belayer other than the world's belayer";
        }
    }
    return "a body";
}

// Treats the points as a polyline and returns the first part crossed by any consecutive pair;
// fewer than two points cross nothing.
std::optional<TerrainPart> crossing(const TerrainRock& rock, std::span<const Vector3> points) {
    for (std::size_t k = 0; k + 1 < points.size(); ++k) {
        if (std::optional<TerrainPart> part = rock.part_crossed(points[k], points[k + 1])) return part;
    }
    return std::nullopt;
}

// The first capsule found among the body's colliders gives the axis; a missing body, or one
// without a capsule, gives none.
std::optional<std::array<Vector3, 2>> axis_of(const World& w, dynamics::RigidBodyHandle body) {
    const dynamics::RigidBody* b = w.bodies.get(body);
    if (!b) return std::nullopt;
    for (const dynamics::ColliderHandle handle : b->colliders.handles) {
        const dynamics::Collider* collider = w.colliders.get(handle);
        if (!collider) continue;
        if (const auto* capsule = collider->shape->downcast<geometry::Capsule>()) {
            return std::array<Vector3, 2>{collider->position.transform_point(capsule->segment.a),
                                          collider->position.transform_point(capsule->segment.b)};
        }
    }
    return std::nullopt;
}

// Without an axis, the nearest point is the anchor itself, so that end of the path shrinks to a
// zero-length segment.
std::array<Vector3, 4> way_between(const std::optional<std::array<Vector3, 2>>& axis1, const Vector3& anchor1,
                                   const std::optional<std::array<Vector3, 2>>& axis2, const Vector3& anchor2) {
    return {nearest_on(axis1, anchor1), anchor1, anchor2, nearest_on(axis2, anchor2)};
}

std::optional<Refusal> mesh_through_bodies(const World& w, const dynamics::Collider& mesh,
                                           std::span<const dynamics::Collider> noses) {
    const BodyNames name(w);
    for (const auto& [handle, body] : w.bodies.iter()) {
        const std::optional<std::array<Vector3, 2>> axis = axis_of(w, handle);
        if (!axis) continue;
        if (const std::optional<std::string> rock = mesh_crossed(mesh, noses, (*axis)[0], (*axis)[1])) {
            return mesh_refusal(*rock, "pass through the axis of " + name(handle));
        }
        // Into a climber's body the contacts would push him out about his
        // tie-in and throw him (climber.hpp).
        const auto climber = std::find_if(body.colliders.handles.begin(), body.colliders.handles.end(),
                                          [&](dynamics::ColliderHandle c) {
                                              const dynamics::Collider* collider = w.colliders.get(c);
                                              return collider && in_role(*collider, ContactRole::Climber);
                                          });
        if (climber == body.colliders.handles.end()) continue;
        // The threshold is the radius less a tolerance; a part at distance d under it is reported
        // as reaching kClimberRadius − d into the body.
        if (const auto near = part_nearer(mesh, (*axis)[0], (*axis)[1], kClimberRadius - kClimberOverlapTolerance)) {
            return mesh_refusal(mesh, near->first, format("reach {:.3} m into the body of {}, a capsule of radius {:.2} m",
                                                          {kClimberRadius - near->second, name(handle), kClimberRadius}));
        }
    }
    const auto& joints = w.impulse_joints;
    // A joint is tested only when both of its bodies exist and have axes, and it does not join a
    // body to itself.
    for (std::size_t e = 0; e < joints.joint_graph().graph.edge_count(); ++e) {
        const dynamics::ImpulseJoint& joint = joints.joint_at_edge(e);
        const std::optional<std::array<Vector3, 2>> axis1 = axis_of(w, joint.body1);
        const std::optional<std::array<Vector3, 2>> axis2 = axis_of(w, joint.body2);
        const dynamics::RigidBody* b1 = w.bodies.get(joint.body1);
        const dynamics::RigidBody* b2 = w.bodies.get(joint.body2);
        if (!axis1 || !axis2 || !b1 || !b2 || joint.body1 == joint.body2) continue;
        const std::array<Vector3, 4> way =
            way_between(axis1, b1->position().transform_point(joint.data.local_frame1.translation), axis2,
                        b2->position().transform_point(joint.data.local_frame2.translation));
        // The path's three segments are tested in order, and the first crossing is the one
        // refused.
        for (std::size_t k = 0; k + 1 < way.size(); ++k) {
            if (const std::optional<std::string> rock = mesh_crossed(mesh, noses, way[k], way[k + 1])) {
                return mesh_refusal(*rock, "pass through the rope from " + name(joint.body1) + " to " + name(joint.body2));
            }
        }
    }
    // No axis, path or climber clearance was crossed, so the mesh is not refused here.
    return std::nullopt;
}

}  // namespace corvane::world

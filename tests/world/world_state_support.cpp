#include "world_state.hpp"

namespace corvane::world::test {
namespace {

template <class T>
void put(std::string& out, const T& value) {
    out.append(reinterpret_cast<const char*>(&value), sizeof value);
}
void put(std::string& out, const Vector3& v) {
    for (int k = 0; k < 3; ++k) put(out, v[k]);
}
void put(std::string& out, const Pose& p) {
    for (int k = 0; k < 4; ++k) put(out, p.rotation.coeffs()[k]);
    put(out, p.translation);
}
void put(std::string& out, const dynamics::ArenaIndex& handle) {
    put(out, handle.index);
    put(out, handle.generation);
}
template <class T>
void put(std::string& out, const std::optional<T>& value) {
    put(out, value.has_value());
    if (value) put(out, *value);
}

}  // namespace

std::string world_state(const World& w) {
    std::string out;
    put(out, w.bodies.len());
    for (auto [handle, b] : w.bodies.iter()) {
        put(out, handle);
        put(out, b.pos.position);
        put(out, b.pos.next_position);
        put(out, b.velocity.linear);
        put(out, b.velocity.angular);
        put(out, b.mean_velocity.linear);
        put(out, b.mean_velocity.angular);
        put(out, b.forces.force);
        put(out, b.forces.torque);
        put(out, b.mprops.world_com);
        put(out, b.mprops.effective_inv_mass);
        put(out, b.mprops.local_mass_properties.inverse_mass);
        put(out, b.activation.time_since_can_sleep);
        put(out, b.activation.sleeping);
        put(out, b.ccd.ccd_active);
        put(out, b.ids.active_island_id);
        put(out, b.ids.active_set_id);
        put(out, b.ids.active_set_offset);
        put(out, b.ids.active_set_timestamp);
        put(out, b.changes);
        put(out, b.body_type);
        put(out, b.linear_damping);
        put(out, b.colliders.handles.size());
        for (const ColliderHandle c : b.colliders.handles) put(out, c);
    }
    put(out, w.colliders.len());
    for (auto [handle, c] : w.colliders.iter()) {
        put(out, handle);
        put(out, c.position);
        put(out, c.changes);
        put(out, c.proxy_index);
        put(out, c.friction);
        put(out, c.parent.has_value());
        if (c.parent) put(out, c.parent->handle);
    }
    put(out, w.impulse_joints.len());
    for (const auto& edge : w.impulse_joints.joint_graph().graph.edges()) {
        put(out, edge.weight.body1);
        put(out, edge.weight.body2);
        put(out, edge.weight.data.local_frame1);
        put(out, edge.weight.data.local_frame2);
        for (const Real impulse : edge.weight.impulses) put(out, impulse);
        put(out, edge.weight.linear_impulse);
    }
    for (const auto& list : {w.bodies.modified_bodies(), w.impulse_joints.to_wake_up()})
        for (const auto handle : list) put(out, handle);
    for (const auto handle : w.colliders.modified_colliders()) put(out, handle);
    for (const auto handle : w.islands.active_dynamic_set) put(out, handle);
    for (const std::size_t boundary : w.islands.active_islands) put(out, boundary);
    put(out, w.islands.timestamp);

    put(out, w.rope_links.size());
    for (const RigidBodyHandle link : w.rope_links) put(out, link);
    put(out, w.gear.size());
    for (const GearPiece& piece : w.gear) {
        put(out, piece.body);
        put(out, piece.strength_n);
        put(out, piece.pull_out_direction);
        put(out, piece.placement_quality);
        put(out, piece.failed);
    }
    put(out, w.edge_contacts.size());
    for (const EdgeContact& e : w.edge_contacts) {
        put(out, e.x);
        put(out, e.y);
        put(out, e.z);
        put(out, e.friction);
    }
    put(out, w.last_failures.size());
    for (const FailureEvent& e : w.last_failures) {
        put(out, e.gear_index);
        put(out, e.timestamp_ms);
        put(out, e.force_kn);
        put(out, e.mbs_kn);
    }
    put(out, w.params.dt);
    put(out, w.params.substep_count);
    put(out, w.total_time_s);
    put(out, w.anchor_force_kn);
    put(out, w.climber);
    put(out, w.rope_anchor);
    put(out, w.belayer);
    put(out, w.belay_device_friction);
    put(out, w.unstepped.links);
    put(out, w.unstepped.pairs);
    put(out, w.unstepped.mesh_parts);
    return out;
}

std::string world_state(const PyCorvaneWorld& w) {
    std::string out = world_state(w.world);
    put(out, w.handle_registry.size());
    for (const RigidBodyHandle handle : w.handle_registry) put(out, handle);
    return out;
}

}  // namespace corvane::world::test

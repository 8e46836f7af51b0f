/*
 * Turns a World's state into byte strings, field by field, so tests can check that two worlds are
 * equal to the bit. An overload of put appends the raw bytes of each number, flag and enumeration,
 * and each composite type is written as the members it lists, in a fixed order. Optionals carry a
 * presence flag and vectors a length before their contents. field_states walks the step fields,
 * leaving out Cache and Rollback fields, and world_state joins their bytes. set_state gives a
 * single engine set's bytes, and the PyCorvaneWorld overload adds the handle registry.
 */
#include "world_state.hpp"

#include <optional>
#include <string>
#include <type_traits>
#include <utility>

namespace corvane::world::test {
namespace {

// Numbers, flags and enumerations as their bytes; every other type says
// field by field what of it counts.
template <class T>
    requires std::is_arithmetic_v<T> || std::is_enum_v<T>
void put(std::string& out, const T& value) {
    // These are the object's own bytes, so floats compare more strictly than ==: 0.0 and -0.0
    // differ, and so do NaNs with different payloads.
    out.append(reinterpret_cast<const char*>(&value), sizeof value);
}
void put(std::string& out, const Vector3& v) {
    for (int k = 0; k < 3; ++k) put(out, v[k]);
}
void put(std::string& out, const Pose& p) {
    // The four rotation coefficients are written, then the translation, so a pose is seven
    // scalars.
    for (int k = 0; k < 4; ++k) put(out, p.rotation.coeffs()[k]);
    put(out, p.translation);
}
// A reused slot with a newer generation gives different bytes from the old handle.
void put(std::string& out, const dynamics::ArenaIndex& handle) {
    put(out, handle.index);
    put(out, handle.generation);
}

// The fold writes the values left to right, so the bytes follow the order in which the arguments
// are listed.
template <class... T>
void put_each(std::string& out, const T&... values) {
    (put(out, values), ...);
}

void put(std::string& out, const GearPiece& p) {
    put_each(out, p.body, p.strength_n, p.pull_out_direction, p.placement_quality, p.failed, p.clip_impulse,
             p.group_impulse, p.clipped_in_group);
}
void put(std::string& out, const MemoryNeed& n) {
    put_each(out, n.links, n.pairs, n.mesh_parts, n.mesh_contacts, n.moved_contacts, n.bytes);
}
void put(std::string& out, const TerrainEdge& e) { put_each(out, e.triangle, e.edge); }
// This is declared ahead so that the optional and vector templates below can reach it. Their
// unqualified put calls are looked up where the templates are defined.
void put(std::string& out, const TerrainNose& n);
void put(std::string& out, const EdgeContact& e) { put_each(out, e.x, e.y, e.z, e.friction); }
void put(std::string& out, const FailureEvent& e) { put_each(out, e.gear_index, e.timestamp_ms, e.force_kn, e.mbs_kn); }

template <class T>
void put(std::string& out, const std::optional<T>& value) {
    // The flag tells an empty optional from a present one, even when the value itself writes few
    // bytes.
    put(out, value.has_value());
    if (value) put(out, *value);
}
template <class T>
void put(std::string& out, const std::vector<T>& values) {
    // The length prefix keeps sequences apart. For example, [a] followed by [b] cannot give the
    // same bytes as [a, b] followed by [].
    put(out, values.size());
    for (const T& value : values) put(out, value);
}
void put(std::string& out, const TerrainNose& n) {
    put(out, n.edges.size());
    for (const TerrainEdge& e : n.edges) put(out, e);
    put_each(out, n.friction, n.collider);
}

// Each body is written after its handle and in iter() order, so the same bodies in different slots
// give different bytes. The modified-body list comes last.
void put(std::string& out, const dynamics::RigidBodySet& bodies) {
    put(out, bodies.len());
    for (auto [handle, b] : bodies.iter()) {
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
        put(out, b.colliders.handles);
    }
    put(out, bodies.modified_bodies());
}
void put(std::string& out, const dynamics::ColliderSet& colliders) {
    put(out, colliders.len());
    for (auto [handle, c] : colliders.iter()) {
        put(out, handle);
        put(out, c.position);
        put(out, c.changes);
        put(out, c.proxy_index);
        put(out, c.friction);
        put(out, c.parent.has_value());
        // The parent's handle is written only after a true flag, in the same way as the optional
        // overload.
        if (c.parent) put(out, c.parent->handle);
    }
    put(out, colliders.modified_colliders());
}
void put(std::string& out, const dynamics::ImpulseJointSet& joints) {
    put(out, joints.len());
    // Joints are written in the joint graph's edge order: both bodies, both frames, every impulse
    // component, then the linear impulse.
    for (const auto& edge : joints.joint_graph().graph.edges()) {
        put(out, edge.weight.body1);
        put(out, edge.weight.body2);
        put(out, edge.weight.data.local_frame1);
        put(out, edge.weight.data.local_frame2);
        for (const Real impulse : edge.weight.impulses) put(out, impulse);
        put(out, edge.weight.linear_impulse);
    }
    put(out, joints.to_wake_up());
}
void put(std::string& out, const TerrainSurfaces& terrain) {
    for (std::uint32_t t = 0; t < terrain.triangle_count(); ++t) {
        const TerrainTriangle& tri = terrain.triangle(t);
        for (const Vector3& c : tri.corners) put(out, c);
        put(out, tri.normal);
        for (std::size_t k = 0; k < 3; ++k) put_each(out, tri.neighbours[k], tri.folds[k]);
        put_each(out, tri.surface, tri.flipped);
    }
    // After the triangles, each mesh's first triangle index is written, which records where each
    // mesh starts in the triangle list.
    for (std::uint64_t m = 0; m < terrain.mesh_count(); ++m) put(out, terrain.triangle_of(m, 0));
    put(out, terrain.joined_count());
}
void put(std::string& out, const TerrainJoins& joins) {
    // Whether to work the joins out again is no state: joins worked out
    // again without a change change nothing.
    for (std::uint64_t m = 0; m < joins.mesh_count(); ++m) put_each(out, joins.mesh_collider(m), joins.joined(m));
}
void put(std::string& out, const NoseEnds& ends) {
    for (const auto& [key, place] : ends.entries()) put_each(out, key[0], key[1], key[2], place);
}
void put(std::string& out, const TerrainSides& sides) {
    for (const auto& [key, side] : sides.entries()) {
        put_each(out, key.collider, key.surface);
        put_each(out, side.body, side.side, side.out_of, side.round_edge, side.seen);
    }
    put(out, sides.substeps());
}
void put(std::string& out, const dynamics::IslandManager& islands) {
    put(out, islands.active_dynamic_set);
    put(out, islands.active_islands);
    put(out, islands.timestamp);
}
void put(std::string& out, const dynamics::StepParameters& p) {
    for (const std::uint64_t count : {p.substep_count, p.extra_friction_passes, p.gauss_seidel_passes,
                                      p.stabilization_passes, p.min_island_size, p.max_ccd_substeps}) {
        // Each count is copied into a std::uint64_t first, so every count takes eight bytes.
        put(out, count);
    }
    for (const Real value : {p.dt, p.min_ccd_dt, p.contact_damping_ratio, p.contact_natural_frequency,
                             p.joint_natural_frequency, p.joint_damping_ratio, p.warm_start_factor, p.length_unit,
                             p.allowed_penetration, p.max_bias_velocity, p.prediction_distance}) {
        put(out, value);
    }
}

}  // namespace

std::vector<FieldState> field_states(const World& w) {
    std::vector<FieldState> states;
    for_each_step_field([&](const auto& field) {
        // The write kind is a compile-time member of the field's type. The if constexpr therefore
        // drops excluded fields without instantiating put for them.
        constexpr StepWrite write = std::remove_cvref_t<decltype(field)>::write;
        // A step that fails drops the caches; the copies are no state.
        if constexpr (write != StepWrite::Cache && write != StepWrite::Rollback) {
            std::string name(field.name);
            // A field with a part gets a dotted name, for example "terrain.sides".
            if (!field.part.empty()) name.append(".").append(field.part);
            FieldState& state = states.emplace_back(FieldState{std::move(name), write, {}});
            // field.in(w) picks the member, and its type chooses the put overload.
            put(state.bytes, field.in(w));
        }
    });
    return states;
}

std::string world_state(const World& w) {
    std::string out;
    // The bytes are joined with no separators, in kStepFields order. The per-field breakdown is
    // available only from field_states.
    for (const FieldState& state : field_states(w)) out += state.bytes;
    return out;
}

namespace {

template <class Set>
std::string state_of(const Set& set) {
    std::string out;
    put(out, set);
    return out;
}

}  // namespace

std::string set_state(const dynamics::RigidBodySet& bodies) { return state_of(bodies); }
std::string set_state(const dynamics::ColliderSet& colliders) { return state_of(colliders); }
std::string set_state(const dynamics::ImpulseJointSet& joints) { return state_of(joints); }

std::string world_state(const PyCorvaneWorld& w) {
    std::string out = world_state(w.world);
    // The registry goes after the world's bytes, so two identical worlds with different registries
    // still compare unequal.
    put(out, w.handle_registry);
    return out;
}

}  // namespace corvane::world::test

#pragma once
// Every field of World, in declaration order, with what a step does to it:
// the one list that taking back a step that cannot finish goes by
// (step_rollback.cpp), and that tells the tests what makes up a world's
// state. A field added to World and missing here breaks the build of every
// file that includes this one (`world_members`), so no field a step writes
// can escape being put back.
#include "world/world.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

namespace corvane::world {

// What a step does to a field, and so what taking the step back does to it.
enum class StepWrite : std::uint8_t {
    // An engine cache, too costly to copy at every step: a step that fails
    // drops it, and the next step starts from it empty (step_rollback.hpp).
    Cache,
    // An engine set that the builders change as well: copied before the step
    // (the copy is the one the builders work on first, whole_build.hpp) and
    // exchanged back by a step that fails.
    BuiltSet,
    // Copied before the step and exchanged back by a step that fails.
    Copied,
    // Written only once the step has finished: a step that fails leaves it.
    AfterStep,
    // No step writes it.
    Unwritten,
    // The copies themselves.
    Rollback,
};

template <auto Member, StepWrite Write>
struct WorldField {
    using Type = std::remove_cvref_t<decltype(std::declval<World&>().*Member)>;
    static constexpr auto member = Member;
    static constexpr StepWrite write = Write;
    std::string_view name;
};

inline constexpr std::tuple kWorldFields{
    WorldField<&World::pipeline, StepWrite::Cache>{"pipeline"},
    WorldField<&World::islands, StepWrite::Copied>{"islands"},
    WorldField<&World::broad_phase, StepWrite::Cache>{"broad_phase"},
    WorldField<&World::narrow_phase, StepWrite::Cache>{"narrow_phase"},
    WorldField<&World::bodies, StepWrite::BuiltSet>{"bodies"},
    WorldField<&World::colliders, StepWrite::BuiltSet>{"colliders"},
    WorldField<&World::impulse_joints, StepWrite::BuiltSet>{"impulse_joints"},
    // Empty in every world, and so as cheap to rebuild as to keep.
    WorldField<&World::multibody_joints, StepWrite::Cache>{"multibody_joints"},
    WorldField<&World::ccd_solver, StepWrite::Cache>{"ccd_solver"},
    WorldField<&World::query_pipeline, StepWrite::Cache>{"query_pipeline"},
    WorldField<&World::rope_links, StepWrite::Unwritten>{"rope_links"},
    // Failing pieces are marked.
    WorldField<&World::gear, StepWrite::Copied>{"gear"},
    WorldField<&World::edge_contacts, StepWrite::Unwritten>{"edge_contacts"},
    WorldField<&World::terrain, StepWrite::Unwritten>{"terrain"},
    // Sides learnt and forgotten.
    WorldField<&World::terrain_sides, StepWrite::Copied>{"terrain_sides"},
    WorldField<&World::terrain_noses, StepWrite::Unwritten>{"terrain_noses"},
    // Rebuilt by the first step after a mesh came.
    WorldField<&World::terrain_reach, StepWrite::Cache>{"terrain_reach"},
    WorldField<&World::last_failures, StepWrite::Copied>{"last_failures"},
    // The step's dt and substep count.
    WorldField<&World::params, StepWrite::Copied>{"params"},
    WorldField<&World::total_time_s, StepWrite::Copied>{"total_time_s"},
    WorldField<&World::anchor_force_kn, StepWrite::Copied>{"anchor_force_kn"},
    WorldField<&World::climber, StepWrite::Unwritten>{"climber"},
    WorldField<&World::rope_anchor, StepWrite::Unwritten>{"rope_anchor"},
    WorldField<&World::belayer, StepWrite::Unwritten>{"belayer"},
    WorldField<&World::gravity, StepWrite::Unwritten>{"gravity"},
    WorldField<&World::belay_device_friction, StepWrite::Unwritten>{"belay_device_friction"},
    WorldField<&World::unstepped, StepWrite::AfterStep>{"unstepped"},
    WorldField<&World::beneath, StepWrite::Unwritten>{"beneath"},
    WorldField<&World::rollback, StepWrite::Rollback>{"rollback"},
};

using WorldFields = std::remove_const_t<decltype(kWorldFields)>;

// f(field) for each entry of `kWorldFields`, in order.
template <class F>
constexpr void for_each_world_field(F&& f) {
    std::apply([&](const auto&... field) { (f(field), ...); }, kWorldFields);
}

// The field `field` names in `w`.
template <class W, class Field>
constexpr auto& field_of(W& w, const Field&) {
    return w.*Field::member;
}

// Every member of World in declaration order. Binding them compiles only
// while World has exactly as many members as named here; the checks below
// hold the table to the same count and types, and tests/world holds each
// entry to its member.
inline auto world_members(World& w) {
    auto& [pipeline, islands, broad_phase, narrow_phase, bodies, colliders, impulse_joints, multibody_joints,
           ccd_solver, query_pipeline, rope_links, gear, edge_contacts, terrain, terrain_sides, terrain_noses,
           terrain_reach, last_failures, params, total_time_s, anchor_force_kn, climber, rope_anchor, belayer,
           gravity, belay_device_friction, unstepped, beneath, rollback] = w;
    return std::tie(pipeline, islands, broad_phase, narrow_phase, bodies, colliders, impulse_joints,
                    multibody_joints, ccd_solver, query_pipeline, rope_links, gear, edge_contacts, terrain,
                    terrain_sides, terrain_noses, terrain_reach, last_failures, params, total_time_s,
                    anchor_force_kn, climber, rope_anchor, belayer, gravity, belay_device_friction, unstepped,
                    beneath, rollback);
}

namespace field_checks {

using Members = decltype(world_members(std::declval<World&>()));

template <std::size_t... I>
constexpr bool same_types(std::index_sequence<I...>) {
    return (std::is_same_v<std::tuple_element_t<I, Members>, typename std::tuple_element_t<I, WorldFields>::Type&> &&
            ...);
}

static_assert(std::tuple_size_v<Members> == std::tuple_size_v<WorldFields>,
              "every member of World needs its entry in kWorldFields");
static_assert(same_types(std::make_index_sequence<std::tuple_size_v<WorldFields>>{}),
              "kWorldFields must list World's members in declaration order");

}  // namespace field_checks

}  // namespace corvane::world

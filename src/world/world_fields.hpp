#pragma once
// Every field of World, in declaration order, with what a step does to it:
// the one list that taking back a step that cannot finish goes by
// (step_rollback.cpp), and that tells the tests what makes up a world's
// state. A field added to World and missing here breaks the build of every
// file that includes this one (`world_members`), so no field a step writes
// can escape being put back.
#include "world/step_write.hpp"
#include "world/world.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

namespace corvane::world {

template <auto Member, StepWrite Write>
using WorldField = FieldEntry<Member, Write>;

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
    // Sides learnt and forgotten, a cache of the colliders' boxes, and what
    // only a new mesh changes (terrain/terrain.hpp).
    WorldField<&World::terrain, StepWrite::Parts>{"terrain"},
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

// f(entry) for each entry of `kWorldFields`, in order.
template <class F>
constexpr void for_each_world_field(F&& f) {
    std::apply([&](const auto&... field) { (f(field), ...); }, kWorldFields);
}

// The member `entry` names in `w`.
template <class W, class Entry>
constexpr auto& field_of(W& w, const Entry&) {
    return w.*Entry::member;
}

// A field of the world that a step writes one way: a member of World, or
// a part of one entered as StepWrite::Parts, reached from the world
// through the member pointers `Path`.
template <StepWrite Write, auto... Path>
struct StepField {
    static constexpr StepWrite write = Write;
    // The field in `w`.
    template <class W>
    static constexpr auto& in(W& w) {
        return (w .* ... .* Path);
    }
    using Type = std::remove_cvref_t<decltype(in(std::declval<World&>()))>;
    // The member's name, and the part's within it (empty for a member).
    std::string_view name;
    std::string_view part;
};

// The step fields of the member `entry` names: itself, or its parts.
template <class Entry>
constexpr auto step_fields_of(const Entry& entry) {
    if constexpr (Entry::write == StepWrite::Parts) {
        return std::apply(
            [&](const auto&... part) {
                return std::tuple{StepField<std::remove_cvref_t<decltype(part)>::write, Entry::member,
                                            std::remove_cvref_t<decltype(part)>::member>{entry.name, part.name}...};
            },
            StepParts<typename Entry::Type>::entries);
    } else {
        return std::tuple{StepField<Entry::write, Entry::member>{entry.name, {}}};
    }
}

// Every field a step writes one way, in the order of `kWorldFields`, the
// parts of a member in the order of its own table: what taking back a step
// and the tests' account of a world's state go by.
inline constexpr auto kStepFields =
    std::apply([](const auto&... entry) { return std::tuple_cat(step_fields_of(entry)...); }, kWorldFields);

using StepFields = std::remove_const_t<decltype(kStepFields)>;

// f(field) for each entry of `kStepFields`, in order.
template <class F>
constexpr void for_each_step_field(F&& f) {
    std::apply([&](const auto&... field) { (f(field), ...); }, kStepFields);
}

// Every member of World in declaration order. Binding them compiles only
// while World has exactly as many members as named here; the checks below
// hold the table to the same count and types, and tests/world holds each
// entry to its member.
inline auto world_members(World& w) {
    auto& [pipeline, islands, broad_phase, narrow_phase, bodies, colliders, impulse_joints, multibody_joints,
           ccd_solver, query_pipeline, rope_links, gear, edge_contacts, terrain, last_failures, params, total_time_s,
           anchor_force_kn, climber, rope_anchor, belayer, gravity, belay_device_friction, unstepped, beneath,
           rollback] = w;
    return std::tie(pipeline, islands, broad_phase, narrow_phase, bodies, colliders, impulse_joints,
                    multibody_joints, ccd_solver, query_pipeline, rope_links, gear, edge_contacts, terrain,
                    last_failures, params, total_time_s, anchor_force_kn, climber, rope_anchor, belayer, gravity,
                    belay_device_friction, unstepped, beneath, rollback);
}

namespace field_checks {

// Whether the members tied in `Members` have the types the entries of
// `Entries` give, in order.
template <class Members, class Entries, std::size_t... I>
constexpr bool same_types(std::index_sequence<I...>) {
    return (std::is_same_v<std::tuple_element_t<I, Members>, typename std::tuple_element_t<I, Entries>::Type&> && ...);
}
template <class Members, class Entries>
constexpr bool lists_members() {
    return std::tuple_size_v<Members> == std::tuple_size_v<Entries> &&
           same_types<Members, Entries>(std::make_index_sequence<std::tuple_size_v<Entries>>{});
}

using Members = decltype(world_members(std::declval<World&>()));

static_assert(std::tuple_size_v<Members> == std::tuple_size_v<WorldFields>,
              "every member of World needs its entry in kWorldFields");
static_assert(lists_members<Members, WorldFields>(), "kWorldFields must list World's members in declaration order");

// A record entered as StepWrite::Parts lists its own members the same way,
// each written by a step as a member of World may be, but for the engine's
// sets and the copies.
template <class Entry>
constexpr bool parts_listed() {
    if constexpr (Entry::write == StepWrite::Parts) {
        using Parts = StepParts<typename Entry::Type>;
        using Entries = std::remove_const_t<decltype(Parts::entries)>;
        using PartMembers = decltype(Parts::members(std::declval<typename Entry::Type&>()));
        const auto plain = [](const auto&... part) {
            return ((part.write != StepWrite::Parts && part.write != StepWrite::BuiltSet &&
                     part.write != StepWrite::Rollback) &&
                    ...);
        };
        return lists_members<PartMembers, Entries>() && std::apply(plain, Parts::entries);
    } else {
        return true;
    }
}
template <class... Entry>
constexpr bool all_parts_listed(const std::tuple<Entry...>&) {
    return (parts_listed<Entry>() && ...);
}
static_assert(all_parts_listed(kWorldFields),
              "a record entered as StepWrite::Parts must list its members in declaration order, none as Parts, "
              "BuiltSet or Rollback");

}  // namespace field_checks

}  // namespace corvane::world

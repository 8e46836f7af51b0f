#pragma once
// What a step does to a field of the world, and so what taking back a step
// that cannot finish does to it (step_rollback.hpp). The world's own table
// of its fields is world_fields.hpp; a member whose parts a step treats
// differently lists them in a table of its own, beside it.
#include <cstdint>
#include <string_view>
#include <type_traits>

namespace corvane::world {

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
    // A record whose parts a step writes each its own way: each part has
    // its entry in the record's `StepParts`, and is taken back by it.
    Parts,
    // The copies themselves.
    Rollback,
};

template <class MemberPointer>
struct MemberOf;
template <class T, class Owner>
struct MemberOf<T Owner::*> {
    using Type = T;
};

// A table's entry for the member `Member` of a record: what a step does to
// it, and its name.
template <auto Member, StepWrite Write>
struct FieldEntry {
    using Type = std::remove_cvref_t<typename MemberOf<decltype(Member)>::Type>;
    static constexpr auto member = Member;
    static constexpr StepWrite write = Write;
    std::string_view name;
};

// For a record entered as StepWrite::Parts: `entries`, a tuple with a
// `FieldEntry` for each of its members in declaration order, none of them
// Parts, BuiltSet or Rollback, and `members(record)`, every member tied in
// that order, which compiles only while the record has exactly those
// members.
template <class Record>
struct StepParts;

}  // namespace corvane::world

#pragma once
// Builders that finish or change nothing. Memory can run out anywhere in a
// build, and the engine's sets, changed in place, cannot drop what a build
// half added: a rope cut short, a body without its collider. So a builder
// runs its changes to the engine sets twice, on the rollback's copy of the
// sets first and then on the world's (step_rollback.hpp):
// - a failure on the copy leaves the world untouched: the call is refused;
// - a failure on the world finds the copy finished: the two are exchanged,
//   and the call succeeds with the copy's sets;
// - success leaves the copy matching the world, so that the next builder or
//   step need not copy the sets.
// What the builder adds to the world's own lists is given room before the
// first change and appended after the last, which then cannot fail.
//
// A builder pays its engine work twice and nothing that grows with the
// world, except the first builder after a step, which copies the sets in the
// step's stead.
#include "platform/text_format.hpp"
#include "world/make_room.hpp"
#include "world/world.hpp"

#include <algorithm>
#include <cstddef>
#include <new>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace corvane::world {

// The refusal of a call that could not have its memory: the world is as it was.
inline Refusal short_of_memory(std::string_view doing) {
    return out_of_memory(format("not enough memory to {}: the world is unchanged", {doing}));
}

// Runs `prepare()`, which makes room for what the builder will add to the
// world's lists (and may build what both passes share), then `build(sets)`
// on the copy and on the world's sets; `build` must change nothing but the
// sets it is given and do the same on both. Returns what the build returned
// (std::monostate for nothing), or the refusal "not enough memory to
// {doing}: ..." with the world unchanged. The refusal's text is made first,
// so that a refused call does not need memory to say so.
template <class Prepare, class Build>
auto build_whole(World& w, std::string_view doing, Prepare&& prepare, Build&& build) {
    using Built = std::invoke_result_t<Build&, EngineSetsRef>;
    using Result = std::conditional_t<std::is_void_v<Built>, std::monostate, Built>;
    const auto run = [&](EngineSetsRef sets) -> Result {
        if constexpr (std::is_void_v<Built>) {
            build(sets);
            return {};
        } else {
            return build(sets);
        }
    };

    Refusal refused = short_of_memory(doing);
    StepRollback& copy = w.rollback;
    std::optional<Result> result;
    try {
        prepare();
    } catch (const std::bad_alloc&) {
        return Outcome<Result>(std::move(refused));
    }
    try {
        copy.match_sets(w);
        result.emplace(run(copy.sets()));
    } catch (const std::bad_alloc&) {
        copy.sets_diverged();
        return Outcome<Result>(std::move(refused));
    } catch (...) {
        copy.sets_diverged();
        throw;
    }
    try {
        (void)run(EngineSetsRef{w.bodies, w.colliders, w.impulse_joints});
    } catch (...) {
        // The same changes finished on the copy: it takes the world's place.
        copy.swap_sets(w);
        copy.sets_diverged();
    }
    return Outcome<Result>(std::move(*result));
}

}  // namespace corvane::world

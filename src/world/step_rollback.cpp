// The copies a step keeps, one slot per field the step writes as copied,
// checked at compile time to be put back without allocating; caches are
// dropped instead.
#include "world/step_rollback.hpp"

#include "world/world.hpp"
#include "world/world_fields.hpp"

#include <tuple>
#include <type_traits>
#include <utility>

namespace corvane::world {
namespace {

// Room for the step field `Field`, apart from the world.
template <class Field>
struct Slot {
    typename Field::Type value;
};

// What `slots` holds for the step field `field`.
template <class Slots, class Field>
auto& held_in(Slots& slots, const Field&) {
    return std::get<Slot<Field>>(slots).value;
}

// A slot for each field of `Fields` that a step writes as `Write`.
template <StepWrite Write, class Fields>
struct SlotsFor;
template <StepWrite Write, class... Field>
struct SlotsFor<Write, std::tuple<Field...>> {
    using type = decltype(std::tuple_cat(
        std::declval<std::conditional_t<Field::write == Write, std::tuple<Slot<Field>>, std::tuple<>>>()...));
};
template <StepWrite Write>
using Slots = typename SlotsFor<Write, StepFields>::type;

// f(field) for each entry of `kStepFields` that a step writes as `Write`.
template <StepWrite Write, class F>
void for_each_field_written_as(F&& f) {
    for_each_step_field([&](const auto& field) {
        if constexpr (std::remove_cvref_t<decltype(field)>::write == Write) f(field);
    });
}

// Putting a copy back exchanges it with the world's field, and dropping a
// cache moves it out: neither may allocate, so a step can always be taken
// back.
template <class Field>
constexpr bool can_be_taken_back() {
    using T = typename Field::Type;
    if constexpr (Field::write == StepWrite::Copied || Field::write == StepWrite::BuiltSet) {
        return std::is_nothrow_swappable_v<T>;
    } else if constexpr (Field::write == StepWrite::Cache) {
        return std::is_nothrow_move_constructible_v<T> && std::is_nothrow_move_assignable_v<T>;
    } else {
        return true;
    }
}
template <class... Field>
constexpr bool all_can_be_taken_back(const std::tuple<Field...>&) {
    return (can_be_taken_back<Field>() && ...);
}
static_assert(all_can_be_taken_back(kStepFields));

// Releases what `cache` holds, leaving it empty until it is rebuilt.
template <class T>
void drop(T& cache) noexcept {
    T released(std::move(cache));
}

}  // namespace

struct StepRollback::Copies {
    Slots<StepWrite::BuiltSet> sets;
    Slots<StepWrite::Copied> fields;

    template <auto Member>
    auto& set() {
        return std::get<Slot<StepField<StepWrite::BuiltSet, Member>>>(sets).value;
    }
    template <auto Member>
    const auto& set() const {
        return std::get<Slot<StepField<StepWrite::BuiltSet, Member>>>(sets).value;
    }
};

StepRollback::StepRollback() = default;
StepRollback::~StepRollback() = default;
StepRollback::StepRollback(const StepRollback& other)
    : copies_(other.copies_ ? std::make_unique<Copies>(*other.copies_) : nullptr),
      sets_match_(other.sets_match_),
      stepped_known_(other.stepped_known_),
      stepped_colliders_(other.stepped_colliders_),
      caches_dropped_(other.caches_dropped_) {}
StepRollback::StepRollback(StepRollback&&) noexcept = default;
StepRollback& StepRollback::operator=(const StepRollback& other) {
    if (this != &other) *this = StepRollback(other);
    return *this;
}
StepRollback& StepRollback::operator=(StepRollback&&) noexcept = default;

StepRollback::Copies& StepRollback::copies() {
    if (!copies_) copies_ = std::make_unique<Copies>();
    return *copies_;
}

void StepRollback::match_sets(const World& w) {
    if (sets_match_) return;
    Copies& copy = copies();
    const bool only_stepped = stepped_known_;
    // A copy that fails half way differs from the world anywhere.
    stepped_known_ = false;
    for_each_field_written_as<StepWrite::BuiltSet>([&](const auto& field) {
        auto& held = held_in(copy.sets, field);
        if constexpr (std::is_same_v<std::remove_cvref_t<decltype(held)>, dynamics::ColliderSet>) {
            if (only_stepped) {
                held.assign_changed(field.in(w), stepped_colliders_);
                return;
            }
        }
        held = field.in(w);
    });
    sets_match_ = true;
}

void StepRollback::note_colliders_a_step_may_change(const World& w) {
    // A step changes a collider only through the lists of changes it takes
    // at its start (colliders added, disabled or given a new pose since the
    // last step) and through the bodies it moves, wakes or turns dynamic;
    // a collider without a body is on a list or untouched.
    stepped_colliders_.clear();
    const auto note = [&](const auto& handles) {
        stepped_colliders_.insert(stepped_colliders_.end(), handles.begin(), handles.end());
    };
    note(w.colliders.modified_colliders());
    note(w.colliders.removed_colliders());
    for (const auto [handle, body] : w.bodies.iter()) {
        (void)handle;
        note(body.colliders.handles);
    }
}

EngineSetsRef StepRollback::sets() noexcept {
    return {copies_->set<&World::bodies>(), copies_->set<&World::colliders>(),
            copies_->set<&World::impulse_joints>()};
}

const dynamics::RigidBodySet* StepRollback::copied_bodies() const noexcept {
    return copies_ ? &copies_->set<&World::bodies>() : nullptr;
}
const dynamics::ColliderSet* StepRollback::copied_colliders() const noexcept {
    return copies_ ? &copies_->set<&World::colliders>() : nullptr;
}
const dynamics::ImpulseJointSet* StepRollback::copied_joints() const noexcept {
    return copies_ ? &copies_->set<&World::impulse_joints>() : nullptr;
}

void StepRollback::swap_sets(World& w) noexcept {
    for_each_field_written_as<StepWrite::BuiltSet>([&](const auto& field) {
        std::swap(field.in(w), held_in(copies_->sets, field));
    });
}

void StepRollback::save(World& w) {
    // The copies come first: a step that fails after the caches were rebuilt
    // gets back the world from before this call, not the renewed colliders.
    match_sets(w);
    note_colliders_a_step_may_change(w);
    // Whatever happens next, the step changes the world's sets; renewing
    // the colliders below changes every one.
    sets_match_ = false;
    stepped_known_ = !caches_dropped_;
    for_each_field_written_as<StepWrite::Copied>([&](const auto& field) {
        held_in(copies_->fields, field) = field.in(w);
    });
    if (caches_dropped_) {
        // Built aside first: a failure leaves the world's empty shells, and
        // the next step tries again. Renewing the colliders either happens
        // whole or not at all.
        Slots<StepWrite::Cache> fresh;
        w.colliders.renew_all();
        for_each_field_written_as<StepWrite::Cache>([&](const auto& field) {
            field.in(w) = std::move(held_in(fresh, field));
        });
        caches_dropped_ = false;
    }
}

void StepRollback::restore(World& w) noexcept {
    swap_sets(w);
    for_each_field_written_as<StepWrite::Copied>([&](const auto& field) {
        std::swap(field.in(w), held_in(copies_->fields, field));
    });
    for_each_field_written_as<StepWrite::Cache>([&](const auto& field) { drop(field.in(w)); });
    caches_dropped_ = true;
}

}  // namespace corvane::world

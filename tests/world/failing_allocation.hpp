#pragma once
// Fault injection for the world's tests: every plain allocation of the test
// program goes through a counter that can be told to make one allocation
// fail (failing_allocation_support.cpp replaces the global operator new).
// The counter also keeps what the allocations hold, for the tests of the
// memory rule's figures.
#include <cstdint>

namespace corvane::world::test {

// The step between the allocations of a call, `count` of them, that a test
// makes fail one at a time: all of them, or in a sanitizer build, which runs
// ten times slower, every third of a long run (a short one is cheap, and
// each of its allocations may be the only one of its kind).
constexpr std::int64_t once_stride(std::int64_t count) {
#if defined(__SANITIZE_ADDRESS__)
    return count > 200 ? 3 : 1;
#else
    (void)count;
    return 1;
#endif
}

// Allocations made so far by the program.
std::int64_t allocations_made();

// Bytes the program's plain allocations hold now, as the allocator rounds
// them, and the most they held since `reset_heap_peak`.
std::int64_t heap_bytes();
std::int64_t heap_peak();
void reset_heap_peak();

// Makes allocation `index` (0-based, counted from construction) fail with
// std::bad_alloc, and with `stays_exhausted` every allocation after it as
// well (memory that stays short); disarmed on scope exit.
class FailingAllocation {
public:
    FailingAllocation(std::int64_t index, bool stays_exhausted);
    ~FailingAllocation();
    FailingAllocation(const FailingAllocation&) = delete;
    FailingAllocation& operator=(const FailingAllocation&) = delete;
};

// How many allocations `call()` makes.
template <class F>
std::int64_t allocations_of(F&& call) {
    const std::int64_t before = allocations_made();
    call();
    return allocations_made() - before;
}

}  // namespace corvane::world::test

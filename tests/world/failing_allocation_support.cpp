#include "failing_allocation.hpp"

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

// Allocations still to succeed before one fails; below 0 none fails. With
// `g_stays_exhausted`, every allocation after the failing one fails too;
// otherwise only that one.
std::atomic<std::int64_t> g_allocations_left{-1};
std::atomic<bool> g_stays_exhausted{false};
std::atomic<std::int64_t> g_allocations{0};
// What the allocations hold, as the allocator rounds them, and the most they
// held since the peak was last reset.
std::atomic<std::int64_t> g_heap_bytes{0};
std::atomic<std::int64_t> g_heap_peak{0};

void count_in(void* p) {
    const auto bytes = static_cast<std::int64_t>(malloc_usable_size(p));
    const std::int64_t now = g_heap_bytes.fetch_add(bytes, std::memory_order_relaxed) + bytes;
    std::int64_t peak = g_heap_peak.load(std::memory_order_relaxed);
    while (now > peak && !g_heap_peak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
    }
}

void release(void* p) noexcept {
    if (!p) return;
    g_heap_bytes.fetch_sub(static_cast<std::int64_t>(malloc_usable_size(p)), std::memory_order_relaxed);
    std::free(p);
}

void* allocate(std::size_t size) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    const std::int64_t left = g_allocations_left.load(std::memory_order_relaxed);
    if (left == 0) {
        if (!g_stays_exhausted.load(std::memory_order_relaxed)) g_allocations_left.store(-1, std::memory_order_relaxed);
        throw std::bad_alloc();
    }
    if (left > 0) g_allocations_left.store(left - 1, std::memory_order_relaxed);
    if (void* p = std::malloc(size != 0 ? size : 1)) {
        count_in(p);
        return p;
    }
    throw std::bad_alloc();
}

}  // namespace

// Every form of the plain allocation goes through `allocate`, so that what
// one form allocates any other frees (the sanitizers check the pairing).
void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return allocate(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { release(p); }

namespace corvane::world::test {

std::int64_t allocations_made() { return g_allocations.load(); }

std::int64_t heap_bytes() { return g_heap_bytes.load(); }

std::int64_t heap_peak() { return g_heap_peak.load(); }

void reset_heap_peak() { g_heap_peak.store(g_heap_bytes.load()); }

FailingAllocation::FailingAllocation(std::int64_t index, bool stays_exhausted) {
    g_stays_exhausted.store(stays_exhausted);
    g_allocations_left.store(index);
}

FailingAllocation::~FailingAllocation() { g_allocations_left.store(-1); }

}  // namespace corvane::world::test

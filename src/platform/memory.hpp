#pragma once
// How much more memory this process can take before an allocation fails.
//
// Linux lets a reservation through and ends the process later (overcommit),
// or refuses it under a limit that malloc alone does not show: sizes that
// must fit are checked against what is left under every limit that applies.
#include <cstdint>
#include <optional>
#include <string_view>

namespace corvane::platform {

// What is left under each limit, in bytes; none where the limit is not set
// or cannot be read.
struct MemoryHeadroom {
    // The address-space limit (RLIMIT_AS) less the address space in use.
    std::optional<std::uint64_t> address_space;
    // The tightest memory cgroup among this process's cgroup and its
    // ancestors (v2 memory.max, v1 memory.limit_in_bytes) less what it
    // holds, page cache it can drop not counted.
    std::optional<std::uint64_t> cgroup;
    // The machine's MemAvailable.
    std::optional<std::uint64_t> machine;

    // The least of the three; the machine's physical memory when none is known.
    std::uint64_t least() const;
};

MemoryHeadroom memory_headroom();

// memory_headroom().least(): the bytes this process can still allocate.
std::uint64_t available_memory_bytes();

// The bytes this process can still allocate, for a caller about to weigh
// `need` bytes against them, as a builder called many times in a row does
// (a surface added mesh by mesh): the last reading while it is younger than
// kReadingReusedForSeconds, the address-space limit is the one it read and
// `need` is at most 1/kReadingReusedBelow of it; a fresh reading, kept for
// the next call, otherwise. Safe to call from any thread.
std::uint64_t available_memory_bytes_for(std::uint64_t need);
inline constexpr double kReadingReusedForSeconds = 0.1;
inline constexpr std::uint64_t kReadingReusedBelow = 4;

// The parsing behind memory_headroom, on the texts of the files it reads.

// The value of `key` ("MemAvailable") in /proc/meminfo's text, in bytes.
std::optional<std::uint64_t> meminfo_bytes(std::string_view meminfo, std::string_view key);

// The value of `key` in a cgroup memory.stat text.
std::optional<std::uint64_t> stat_value(std::string_view stat, std::string_view key);

// A cgroup limit file's number; none for "max" (v2) or a value of 2^62 and
// above (v1's way of saying unlimited).
std::optional<std::uint64_t> cgroup_limit(std::string_view text);

}  // namespace corvane::platform

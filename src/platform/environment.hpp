#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace corvane::platform {

// The value of an environment variable, if set.
std::optional<std::string> env_var(const char* name);

// A positive integer read from an environment variable; nothing when the
// variable is unset, empty, not a plain decimal number, zero or out of range.
std::optional<std::size_t> env_positive_integer(const char* name);

// Number of processors this process may run on (affinity mask), at least 1.
std::size_t available_processors();

// Bytes of memory this process can ever hold: the machine's physical memory,
// or the address-space limit set on the process when that is lower. Sizes
// above it are refused up front, since the kernel's overcommit would let a
// reservation through and end the process later instead.
std::uint64_t usable_memory_bytes();

}  // namespace corvane::platform

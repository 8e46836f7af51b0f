#pragma once
#include <cstddef>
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

}  // namespace corvane::platform

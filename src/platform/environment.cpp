/*
 * Reads settings from environment variables and counts the processors the process may use.
 */
#include "platform/environment.hpp"

#include <sched.h>
#include <unistd.h>

#include <charconv>
#include <cstdlib>

namespace corvane::platform {

std::optional<std::string> env_var(const char* name) {
    const char* v = std::getenv(name);
    if (v == nullptr) return std::nullopt;
    return std::string(v);
}

std::optional<std::size_t> env_positive_integer(const char* name) {
    auto v = env_var(name);
    if (!v || v->empty()) return std::nullopt;
    std::size_t out = 0;
    const char* first = v->data();
    const char* last = first + v->size();
    auto [ptr, ec] = std::from_chars(first, last, out);
    // A leading sign is rejected by from_chars, and ptr != last rejects trailing text such as
    // "4x". An out-of-range value sets ec, and zero is refused explicitly.
    if (ec != std::errc() || ptr != last || out == 0) return std::nullopt;
    return out;
}

std::size_t available_processors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    // The affinity mask can be smaller than the online count, for example under taskset, so it is
    // tried first.
    if (sched_getaffinity(0, sizeof(set), &set) == 0) {
        int n = CPU_COUNT(&set);
        if (n > 0) return static_cast<std::size_t>(n);
    }
    long n = sysconf(_SC_NPROCESSORS_ONLN);
    // This is the fallback when the affinity call fails or reports no CPUs. The result is never
    // below 1.
    return n > 0 ? static_cast<std::size_t>(n) : 1;
}

}  // namespace corvane::platform

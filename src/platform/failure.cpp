#include "platform/failure.hpp"

#include <cstdio>
#include <cstdlib>

namespace corvane {

void fail(std::string message) { throw InternalFailure(std::move(message)); }

void index_failure(std::size_t index, std::size_t len) {
    fail("index out of bounds: the len is " + std::to_string(len) + " but the index is " +
         std::to_string(index));
}

void fatal_abort(const char* message) noexcept {
    std::fputs(message, stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
    std::abort();
}

}  // namespace corvane

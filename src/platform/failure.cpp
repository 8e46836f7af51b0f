/*
 * Builds the text of internal failures and throws it as InternalFailure, apart from the one path
 * that prints the message and aborts.
 */
#include "platform/failure.hpp"

#include <cstdio>
#include <cstdlib>

namespace corvane {

void fail(std::string message) { throw InternalFailure(std::move(message)); }

void index_failure(std::size_t index, std::size_t len) {
    // For index 5 in a list of length 3, the message reads "index out of bounds: the len is 3 but
    // the index is 5".
    fail("index out of bounds: the len is " + std::to_string(len) + " but the index is " +
         std::to_string(index));
}

void fail_unequal(std::uint64_t left, std::uint64_t right) {
    fail("assertion `left == right` failed\n  left: " + std::to_string(left) + "\n right: " +
         std::to_string(right));
}

void fail_unequal(const std::string& message, const std::string& left, const std::string& right) {
    fail("assertion `left == right` failed: " + message + "\n  left: " + left + "\n right: " + right);
}

void fatal_abort(const char* message) noexcept {
    std::fputs(message, stderr);
    std::fputc('\n', stderr);
    // The explicit flush makes the message reach stderr before abort ends the process without
    // flushing streams.
    std::fflush(stderr);
    std::abort();
}

}  // namespace corvane

#pragma once
// The one exception type for broken internal invariants. It is thrown where an
// invariant fails and caught only at the two faces: the Python face turns it
// into PanicException, the C face prints the message and aborts.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>

namespace corvane {

class InternalFailure final : public std::exception {
public:
    explicit InternalFailure(std::string message) : message_(std::move(message)) {}
    const char* what() const noexcept override { return message_.c_str(); }
    const std::string& message() const noexcept { return message_; }

private:
    std::string message_;
};

// Stops the current call with an internal failure carrying `message`.
[[noreturn]] void fail(std::string message);

// Stops the current call with the index failure of a list, node, lane or matrix.
[[noreturn]] void index_failure(std::size_t index, std::size_t len);

// Stops with the platform's failed equality assertion on two integers:
// "assertion `left == right` failed\n  left: L\n right: R".
[[noreturn]] void fail_unequal(std::uint64_t left, std::uint64_t right);

// The same assertion with its own message and its operands written out:
// "assertion `left == right` failed: M\n  left: L\n right: R".
[[noreturn]] void fail_unequal(const std::string& message, const std::string& left, const std::string& right);

// Checked element access: the index failure instead of a read out of bounds.
template <class Container>
inline decltype(auto) at(Container& c, std::size_t i) {
    if (i >= c.size()) index_failure(i, c.size());
    return c[i];
}

// The C face's last resort: print `message` on stderr and abort the process.
[[noreturn]] void fatal_abort(const char* message) noexcept;

}  // namespace corvane

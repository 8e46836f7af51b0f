#pragma once
// Scoped flush-to-zero and denormals-are-zero for the calling thread. The
// solver's arithmetic runs under these modes so that decaying velocities never
// hit the processor's slow denormal paths; the previous control state comes
// back when the guard leaves scope, by any exit, an internal failure included.
// On a processor without such control state the guard does nothing.
#include <cstdint>

namespace corvane {

class FlushToZeroGuard {
public:
    FlushToZeroGuard();
    ~FlushToZeroGuard();

    FlushToZeroGuard(const FlushToZeroGuard&) = delete;
    FlushToZeroGuard& operator=(const FlushToZeroGuard&) = delete;

private:
    std::uint64_t saved_;
};

}  // namespace corvane

#include "platform/flush_to_zero.hpp"

#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

namespace corvane {
namespace {

#if defined(__SSE2__)
// MXCSR: bit 15 flushes denormal results to zero, bit 6 reads denormal
// operands as zero.
constexpr unsigned kMxcsrFlushToZero = 0x8000u;
constexpr unsigned kMxcsrDenormalsAreZero = 0x0040u;

std::uint64_t read_state() { return _mm_getcsr(); }
void write_state(std::uint64_t state) { _mm_setcsr(static_cast<unsigned>(state)); }
std::uint64_t flushing(std::uint64_t state) { return state | kMxcsrFlushToZero | kMxcsrDenormalsAreZero; }
#elif defined(__aarch64__)
// FPCR bit 24 (FZ) flushes denormal operands and results alike.
constexpr std::uint64_t kFpcrFlushToZero = std::uint64_t(1) << 24;

std::uint64_t read_state() {
    std::uint64_t state;
    asm volatile("mrs %0, fpcr" : "=r"(state));
    return state;
}
void write_state(std::uint64_t state) { asm volatile("msr fpcr, %0" : : "r"(state)); }
std::uint64_t flushing(std::uint64_t state) { return state | kFpcrFlushToZero; }
#else
std::uint64_t read_state() { return 0; }
void write_state(std::uint64_t) {}
std::uint64_t flushing(std::uint64_t state) { return state; }
#endif

}  // namespace

FlushToZeroGuard::FlushToZeroGuard() : saved_(read_state()) { write_state(flushing(saved_)); }

FlushToZeroGuard::~FlushToZeroGuard() { write_state(saved_); }

}  // namespace corvane

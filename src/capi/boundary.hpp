#pragma once
// What every C export wraps its body in. A C caller cannot catch a C++
// exception, and one unwinding through a C frame is undefined, so nothing may
// leave an export by throwing: the few failures the formulas can meet (memory
// exhaustion, a broken invariant) end the process with their message instead.
#include <exception>
#include <new>
#include <utility>

#include "platform/failure.hpp"

namespace corvane::capi {

template <class Body>
auto guarded(Body&& body) noexcept -> decltype(body()) {
    try {
        return std::forward<Body>(body)();
    } catch (const InternalFailure& failure) {
        fatal_abort(failure.what());
    } catch (const std::bad_alloc&) {
        fatal_abort("memory allocation failed");
    } catch (const std::exception& error) {
        fatal_abort(error.what());
    } catch (...) {
        fatal_abort("unknown failure");
    }
}

// Writes `value` through an output pointer unless the caller passed none.
template <class T>
inline void put(T* out, T value) noexcept {
    if (out != nullptr) *out = value;
}

}  // namespace corvane::capi

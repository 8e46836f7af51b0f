// Nothing thrown inside an export may reach its C caller: the guard ends the
// process with the failure's message instead.
#include "capi/boundary.hpp"

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>

#include "platform/failure.hpp"

namespace {

using corvane::capi::guarded;

TEST(CapiGuardDeathTest, AbortsWithTheMessageOfWhatWasThrown) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        const char* what;
        void (*body)();
        const char* stderr_pattern;
    };
    const Case cases[] = {
        {"internal failure", [] { corvane::fail("corrupt free list"); }, "corrupt free list"},
        {"index failure", [] { corvane::index_failure(7, 3); }, "the len is 3 but the index is 7"},
        {"out of memory", [] { throw std::bad_alloc(); }, "memory allocation failed"},
        {"standard exception", [] { throw std::runtime_error("stray error"); }, "stray error"},
        {"anything else", [] { throw 42; }, "unknown failure"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_DEATH(guarded([&] { c.body(); }), c.stderr_pattern);
    }
}

}  // namespace

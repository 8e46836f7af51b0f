/*
 * Checks that env_positive_integer returns a value only for a plain decimal number above zero,
 * with no sign, space, trailing text or overflow. It also checks that an unset variable gives
 * none, that available_processors reports at least one, and the message corvane::at throws past
 * the end.
 */
#include "platform/environment.hpp"
#include "platform/failure.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace {

TEST(Environment, PositiveIntegerRejectsAnythingElse) {
    struct Case { const char* value; std::optional<std::size_t> expected; };
    const Case cases[] = {{"4", 4}, {"0", std::nullopt}, {"-2", std::nullopt}, {"", std::nullopt},
                          {" 4", std::nullopt}, {"4x", std::nullopt}, {"99999999999999999999999", std::nullopt}};
    for (const auto& c : cases) {
        setenv("CORVANE_TEST_VAR", c.value, 1);
        EXPECT_EQ(corvane::platform::env_positive_integer("CORVANE_TEST_VAR"), c.expected) << c.value;
    }
    unsetenv("CORVANE_TEST_VAR");
    EXPECT_EQ(corvane::platform::env_positive_integer("CORVANE_TEST_VAR"), std::nullopt);
    EXPECT_GE(corvane::platform::available_processors(), 1u);
}

TEST(Failure, IndexFailureCarriesMessage) {
    std::vector<int> v{1, 2};
    try {
        corvane::at(v, 2);
        FAIL();
    } catch (const corvane::InternalFailure& e) {
        // The message names both the length and the offending index.
        EXPECT_STREQ(e.what(), "index out of bounds: the len is 2 but the index is 2");
    }
}

}  // namespace

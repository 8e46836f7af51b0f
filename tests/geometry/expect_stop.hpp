#pragma once
// Asserts that a statement stops the call with an internal failure carrying
// exactly the given message.
#include "platform/failure.hpp"

#include <gtest/gtest.h>

#define EXPECT_STOPS_WITH(statement, expected_message)                         \
    do {                                                                       \
        try {                                                                  \
            statement;                                                         \
            ADD_FAILURE() << "no stop; expected: " << (expected_message);      \
        } catch (const ::corvane::InternalFailure& failure__) {               \
            EXPECT_EQ(failure__.message(), (expected_message));                \
        }                                                                      \
    } while (false)

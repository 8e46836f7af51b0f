#pragma once
// The answer of a dispatcher operation: a value, or `Unsupported` when the
// dispatcher has no routine for the pair of shape kinds. Callers decide what
// an unsupported pair means (the engine reads it as "no intersection", "no
// impact"), so it is never folded into a value here.
#include "platform/failure.hpp"

#include <optional>
#include <utility>

namespace corvane::geometry {

struct Unsupported {};

template <class T>
class [[nodiscard]] QueryResult {
public:
    QueryResult(T value) : value_(std::move(value)) {}  // NOLINT: a value converts
    QueryResult(Unsupported) {}                         // NOLINT: so does the mark

    bool is_unsupported() const { return !value_.has_value(); }

    // The value; asking an unsupported answer for one is a broken invariant.
    const T& value() const& {
        if (!value_) fail("called value() on an Unsupported query answer");
        return *value_;
    }
    T&& value() && {
        if (!value_) fail("called value() on an Unsupported query answer");
        return std::move(*value_);
    }

private:
    std::optional<T> value_;
};

// The answer of an operation that has no value: done, or Unsupported.
template <>
class [[nodiscard]] QueryResult<void> {
public:
    QueryResult() = default;
    QueryResult(Unsupported) : supported_(false) {}  // NOLINT: the mark converts

    bool is_unsupported() const { return !supported_; }

private:
    bool supported_ = true;
};

}  // namespace corvane::geometry

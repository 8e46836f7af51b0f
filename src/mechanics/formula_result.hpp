#pragma once
// What a formula returns: its value, or the fixed message of a rejected input.
// The Python face raises the message as ValueError; the C face maps it to the
// function's sentinel. Formulas never throw for bad input.
#include <string>
#include <utility>
#include <variant>

namespace corvane::mechanics {

struct FormulaError {
    std::string message;
};

template <class T>
class FormulaResult {
public:
    FormulaResult(T value) : v_(std::in_place_index<0>, std::move(value)) {}
    FormulaResult(FormulaError error) : v_(std::in_place_index<1>, std::move(error)) {}

    bool ok() const noexcept { return v_.index() == 0; }
    explicit operator bool() const noexcept { return ok(); }
    T& value() & { return std::get<0>(v_); }
    const T& value() const& { return std::get<0>(v_); }
    T&& value() && { return std::get<0>(std::move(v_)); }
    const FormulaError& error() const { return std::get<1>(v_); }

private:
    std::variant<T, FormulaError> v_;
};

inline FormulaError formula_error(std::string message) { return FormulaError{std::move(message)}; }

}  // namespace corvane::mechanics

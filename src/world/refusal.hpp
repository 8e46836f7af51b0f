#pragma once
// What a world operation returns: its value, or the refusal that stopped it.
// A refusal is decided before anything in the world changes. The Python face
// raises ValueError (invalid value) or MemoryError (out of memory) with the
// message; the C face returns its sentinel or does nothing.
#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace corvane::world {

struct Refusal {
    enum class Kind : std::uint8_t {
        // A number, index or count the operation cannot use.
        InvalidValue,
        // A size whose memory cannot be had.
        OutOfMemory,
    };

    Kind kind = Kind::InvalidValue;
    std::string message;

    friend bool operator==(const Refusal&, const Refusal&) = default;
};

inline Refusal invalid_value(std::string message) { return {Refusal::Kind::InvalidValue, std::move(message)}; }
inline Refusal out_of_memory(std::string message) { return {Refusal::Kind::OutOfMemory, std::move(message)}; }

// `Outcome<>` carries no value: success or a refusal.
template <class T = std::monostate>
class Outcome {
public:
    Outcome()
        requires std::is_same_v<T, std::monostate>
        : v_(std::in_place_index<0>) {}
    Outcome(T value) : v_(std::in_place_index<0>, std::move(value)) {}
    Outcome(Refusal refusal) : v_(std::in_place_index<1>, std::move(refusal)) {}

    bool ok() const noexcept { return v_.index() == 0; }
    explicit operator bool() const noexcept { return ok(); }
    T& value() & { return std::get<0>(v_); }
    const T& value() const& { return std::get<0>(v_); }
    // By value, so that a loop over a temporary's value keeps it alive.
    T value() && { return std::get<0>(std::move(v_)); }
    const Refusal& refusal() const { return std::get<1>(v_); }

private:
    std::variant<T, Refusal> v_;
};

}  // namespace corvane::world

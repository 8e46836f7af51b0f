#pragma once
// Code tables that the Python face reaches by name and the C face by number.
// A name matches when the caller's text, with ASCII A-Z folded to lower case,
// equals a table name in length and bytes: nothing is trimmed and no other
// byte is folded, so " bowline" and "bowline\n" are unknown.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace corvane::mechanics {

template <class Code>
struct NameEntry {
    std::string_view name;  // lower case
    Code code;
};

constexpr bool equals_folded(std::string_view text, std::string_view lower_name) noexcept {
    if (text.size() != lower_name.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != lower_name[i]) return false;
    }
    return true;
}

// The code of the first entry whose name matches `text`, else Code::unknown.
template <class Code, std::size_t N>
constexpr Code parse_name(std::string_view text, const std::array<NameEntry<Code>, N>& names) noexcept {
    for (const auto& entry : names) {
        if (equals_folded(text, entry.name)) return entry.code;
    }
    return Code::unknown;
}

// A numeric code from the C face: the code itself when it names a table row,
// else the caller's default (codes past the table, and negative codes read as
// huge unsigned numbers).
template <class Code>
constexpr Code code_or(std::uint32_t code, Code fallback) noexcept {
    return code < static_cast<std::uint32_t>(Code::unknown) ? static_cast<Code>(code) : fallback;
}

}  // namespace corvane::mechanics

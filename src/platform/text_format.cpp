/*
 * Formats values through a small brace template: {} writes a value in its shortest round-trip
 * form, {:.N} writes it with N fixed decimals, and {{ and }} write single braces. format walks the
 * template once and consumes FormatArg values in order. It raises an internal failure on a
 * malformed placeholder or when it runs out of arguments, while unused trailing arguments are
 * ignored.
 */
#include "platform/text_format.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "platform/failure.hpp"

namespace corvane {

namespace {

// Returns true once it has written NaN, inf or -inf, which lets both writers skip their digit
// paths for these values.
bool write_non_finite(std::string& out, double v) {
    if (std::isnan(v)) {
        out += "NaN";
        return true;
    }
    if (std::isinf(v)) {
        out += v < 0 ? "-inf" : "inf";
        return true;
    }
    return false;
}

}  // namespace

void write_fixed(std::string& out, double v, int precision) {
    if (write_non_finite(out, v)) return;
    // glibc prints the exact binary value rounded to nearest, ties to even.
    char buf[512];
    int n = std::snprintf(buf, sizeof buf, "%.*f", precision, v);
    // snprintf returns the full length it would have needed, so a value below 512 means the buffer
    // holds the whole text.
    if (n >= 0 && static_cast<std::size_t>(n) < sizeof buf) {
        out.append(buf, static_cast<std::size_t>(n));
        return;
    }
    // Otherwise, for example a huge magnitude with many decimals, a second call writes into n+1
    // bytes, and resize drops the terminating NUL.
    std::string big(static_cast<std::size_t>(n) + 1, '\0');
    std::snprintf(big.data(), big.size(), "%.*f", precision, v);
    big.resize(static_cast<std::size_t>(n));
    out += big;
}

void write_shortest(std::string& out, double v) {
    if (write_non_finite(out, v)) return;
    // Shortest round-trip digits, laid out without an exponent (up to ~330 chars).
    char buf[400];
    // Fixed notation with no precision yields the shortest digits that read back as the same
    // double.
    auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
    out.append(buf, res.ptr);
}

void FormatArg::write(std::string& out, int precision) const {
    switch (kind_) {
        case Kind::Float:
            // A negative precision means the placeholder had no spec.
            if (precision >= 0)
                write_fixed(out, f_, precision);
            else
                write_shortest(out, f_);
            return;
        case Kind::Signed:
            out += std::to_string(i_);
            return;
        case Kind::Unsigned:
            out += std::to_string(u_);
            return;
        case Kind::Bool:
            out += b_ ? "true" : "false";
            return;
        case Kind::Text:
            out += s_;
            return;
        // list_ points to the list, which is written as "[1, 2, 3]" and as "[]" when empty.
        case Kind::IndexList: {
            out += '[';
            bool first = true;
            for (auto x : *list_) {
                if (!first) out += ", ";
                first = false;
                out += std::to_string(x);
            }
            out += ']';
            return;
        }
    }
}

std::string format(std::string_view tmpl, std::initializer_list<FormatArg> args) {
    std::string out;
    // The reservation assumes about 16 characters per argument. Longer output simply grows the
    // string.
    out.reserve(tmpl.size() + 16 * args.size());
    auto next = args.begin();
    for (std::size_t i = 0; i < tmpl.size(); ++i) {
        char c = tmpl[i];
        // Doubled braces are checked before placeholders, so "{{" never opens a placeholder. A
        // single '}' outside a placeholder is copied as text.
        if (c == '{' && i + 1 < tmpl.size() && tmpl[i + 1] == '{') {
            out += '{';
            ++i;
            continue;
        }
        if (c == '}' && i + 1 < tmpl.size() && tmpl[i + 1] == '}') {
            out += '}';
            ++i;
            continue;
        }
        if (c != '{') {
            out += c;
            continue;
        }
        std::size_t close = tmpl.find('}', i);
        if (close == std::string_view::npos) fail("invalid format template");
        std::string_view spec = tmpl.substr(i + 1, close - i - 1);
        int precision = -1;
        if (!spec.empty()) {
            // The spec must be ":." followed by digits only, so "{:.2}" gives precision 2, while
            // "{:.}" and "{:2}" fail.
            if (spec.size() < 3 || spec[0] != ':' || spec[1] != '.') fail("invalid format template");
            precision = 0;
            for (char d : spec.substr(2)) {
                if (d < '0' || d > '9') fail("invalid format template");
                precision = precision * 10 + (d - '0');
            }
        }
        if (next == args.end()) fail("format template has more placeholders than arguments");
        next->write(out, precision);
        ++next;
        // Moving i to the closing brace lets the loop's ++i resume just after the placeholder.
        i = close;
    }
    return out;
}

}  // namespace corvane

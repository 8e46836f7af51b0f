/*
 * Writes a Real as debug text: NaN and infinities by name, nonzero magnitudes below 1e-4 or from
 * 1e16 up in trimmed scientific form, all others in fixed form; a vector is its three components
 * in brackets.
 */
#include "math/debug_text.hpp"

#include <charconv>
#include <cmath>

namespace corvane {

void append_debug(std::string& out, Real x) {
    if (std::isnan(x)) {
        out += "NaN";
        return;
    }
    if (std::isinf(x)) {
        out += x < 0 ? "-inf" : "inf";
        return;
    }
    char buf[64];
    const Real a = std::fabs(x);
    // Zero skips this branch, so 0 and -0 print as "0.0" and "-0.0".
    if (a != 0 && (a < 1e-4f || a >= 1e16f)) {
        const auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific);
        // "d.ddde+XX" / "de-0X": drop the plus sign and the exponent's leading zeros.
        const std::string text(buf, r.ptr);
        const auto e = text.find('e');
        out.append(text, 0, e + 1);
        std::size_t i = e + 1;
        if (text[i] == '-') out += text[i++];
        else if (text[i] == '+') ++i;
        while (i + 1 < text.size() && text[i] == '0') ++i;
        out.append(text, i);
        return;
    }
    const auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed);
    const std::string text(buf, r.ptr);
    out += text;
    // Shortest fixed text of 1.0 is "1", so this makes it "1.0".
    if (text.find('.') == std::string::npos) out += ".0";
}

void append_debug(std::string& out, const Vector3& v) {
    out += '[';
    append_debug(out, v.x());
    out += ", ";
    append_debug(out, v.y());
    out += ", ";
    append_debug(out, v.z());
    out += ']';
}

}  // namespace corvane

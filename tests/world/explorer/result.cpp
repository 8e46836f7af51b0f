/*
 * Turns a scene's result into tab-separated lines and reads it back, so a result can cross between
 * processes as plain text. `to_text` writes a `scene` line, then `about` and `refusal` lines, then
 * one `check` line per check, and ends with `end`. `field` turns tabs and line ends in free text
 * into spaces, so `split_tabs` finds the same number of fields on the way back. `number` prints
 * doubles at full precision, so they read back unchanged. `record` keeps one entry per check name,
 * holding the worse of any repeats.
 */
#include "result.hpp"

#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace corvane::world::explore {
namespace {

// Notes and descriptions are one field each: tabs and line ends become
// spaces.
std::string field(std::string s) {
    for (char& c : s) {
        if (c == '\t' || c == '\n' || c == '\r') c = ' ';
    }
    return s;
}

// N tabs give N+1 fields, and an empty line gives one empty field, so `f[0]` always exists in
// `from_text`.
std::vector<std::string> split_tabs(const std::string& line) {
    std::vector<std::string> out;
    std::string cur;
    for (const char c : line) {
        if (c == '\t') {
            out.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    out.push_back(cur);
    return out;
}

std::string number(double v) {
    char text[64];
    // Seventeen significant digits are enough for `strtod` to read back the same double.
    std::snprintf(text, sizeof text, "%.17g", v);
    return text;
}

}  // namespace

std::string size_name(Size s) {
    switch (s) {
        case Size::Full: return "full";
        case Size::Small: return "small";
        case Size::Tiny: return "tiny";
    }
    // Reached only for a value outside the three enumerators, such as `Size(7)` from `from_text`'s
    // unchecked `atoi`.
    return "?";
}

std::optional<Size> size_named(const std::string& name) {
    for (const Size s : {Size::Full, Size::Small, Size::Tiny}) {
        if (size_name(s) == name) return s;
    }
    return std::nullopt;
}

void SceneResult::record(const Check& c) {
    for (Check& old : checks) {
        if (old.name != c.name) continue;
        // A failure replaces a pass; between two checks that both pass or both fail, the larger
        // figure stays. Passed 0.01 then passed 0.03 keeps 0.03; a pass arriving after a failure
        // is dropped.
        const bool worse = (!c.passed && old.passed) || (c.passed == old.passed && c.figure > old.figure);
        if (worse) old = c;
        return;
    }
    checks.push_back(c);
}

std::string to_text(const SceneResult& r) {
    std::ostringstream out;
    out << "scene\t" << field(r.cls) << '\t' << r.seed << '\t' << int(r.size) << '\t' << (r.refused ? 1 : 0)
        << '\t' << number(r.wall_s) << '\t' << number(r.first_step_s) << '\n';
    out << "about\t" << field(r.about) << '\n';
    out << "refusal\t" << field(r.refusal) << '\n';
    for (const Check& c : r.checks) {
        out << "check\t" << field(c.name) << '\t' << (c.passed ? 1 : 0) << '\t' << number(c.figure) << '\t'
            << number(c.limit) << '\t' << field(c.note) << '\n';
    }
    out << "end\n";
    return out.str();
}

std::optional<SceneResult> from_text(const std::string& text) {
    SceneResult r;
    std::istringstream in(text);
    std::string line;
    bool begun = false, ended = false;
    // Lines with an unknown tag or the wrong field count are skipped, a later `scene` line
    // overwrites an earlier one, and checks are appended without `record`, so repeated names stay.
    // A result comes back only if both a `scene` line and an `end` line were seen.
    while (std::getline(in, line)) {
        const std::vector<std::string> f = split_tabs(line);
        if (f[0] == "scene" && f.size() == 7) {
            r.cls = f[1];
            r.seed = std::strtoull(f[2].c_str(), nullptr, 10);
            r.size = Size(std::atoi(f[3].c_str()));
            r.refused = f[4] == "1";
            r.wall_s = std::strtod(f[5].c_str(), nullptr);
            r.first_step_s = std::strtod(f[6].c_str(), nullptr);
            begun = true;
        } else if (f[0] == "about" && f.size() == 2) {
            r.about = f[1];
        } else if (f[0] == "refusal" && f.size() == 2) {
            r.refusal = f[1];
        } else if (f[0] == "check" && f.size() == 6) {
            r.checks.push_back(Check{f[1], f[2] == "1", std::strtod(f[3].c_str(), nullptr),
                                     std::strtod(f[4].c_str(), nullptr), f[5]});
        } else if (f[0] == "end") {
            ended = true;
        }
    }
    if (!begun || !ended) return std::nullopt;
    return r;
}

}  // namespace corvane::world::explore

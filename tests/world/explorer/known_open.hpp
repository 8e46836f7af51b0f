#pragma once
// KNOWN OPEN: the explorer's classes and checks that fail on today's code,
// each with the issue item that asks for its mend. The explorer's test
// skips a class listed with the check "*" (its scenes are not run), and
// does not fail on a listed check of a listed class (its failures are
// counted and printed all the same); every other check of that class still
// must hold. The explorer program (bench/explorer.cpp) ignores this table
// and runs everything. Remove an entry once its mend lands and the
// explorer's test passes without it.
#include <string>
#include <vector>

namespace corvane::world::explore {

struct KnownOpen {
    // A class ("lip.toprope"), a rock ("lip.*"), a body ("*.toprope") or
    // every class ("*").
    const char* classes;
    // A check (result.hpp), or "*": the class is not run.
    const char* check;
    // The issue item, and what fails.
    const char* why;
};

inline const std::vector<KnownOpen>& known_open() {
    static const std::vector<KnownOpen> table{
    };
    return table;
}

inline bool known_open_matches(const char* pattern, const std::string& cls) {
    const std::string p = pattern;
    if (p == "*" || p == cls) return true;
    const std::size_t dot = cls.find('.');
    if (p.size() > 2 && p.compare(p.size() - 2, 2, ".*") == 0) return cls.compare(0, dot, p, 0, p.size() - 2) == 0;
    if (p.size() > 2 && p.compare(0, 2, "*.") == 0) return cls.compare(dot + 1, std::string::npos, p, 2) == 0;
    return false;
}

// The entry that keeps `cls` from running, if any.
inline const KnownOpen* known_open_skip(const std::string& cls) {
    for (const KnownOpen& k : known_open()) {
        if (std::string(k.check) == "*" && known_open_matches(k.classes, cls)) return &k;
    }
    return nullptr;
}

// The entry that excuses a failure of `check` in `cls`, if any.
inline const KnownOpen* known_open_excuse(const std::string& cls, const std::string& check) {
    for (const KnownOpen& k : known_open()) {
        if (std::string(k.check) == check && known_open_matches(k.classes, cls)) return &k;
    }
    return nullptr;
}

}  // namespace corvane::world::explore

#pragma once
// KNOWN OPEN: the explorer's classes and checks that fail on today's code,
// each with the issue item that asks for its mend. The explorer's test
// skips a class listed with the check "*" (its scenes are not run), and
// does not fail on a listed check of a listed class (its failures are
// counted and printed all the same); every other check of that class still
// must hold. The explorer program (bench/explorer.cpp) ignores this table
// and runs everything. Remove an entry once its mend lands and the
// explorer's test passes without it.
#include <algorithm>
#include <string>
#include <vector>

namespace corvane::world::explore {

struct KnownOpen {
    // Comma-separated classes: a class ("lip.toprope"), every body on a
    // rock ("lip.*"), a body on every rock ("*.toprope") or every class
    // ("*").
    const char* classes;
    // Comma-separated checks (result.hpp), or "*": the classes are not run.
    const char* checks;
    // The issue item that asks for the mend, and what fails.
    const char* why;
};

inline const std::vector<KnownOpen>& known_open() {
    static const std::vector<KnownOpen> table{
        {"*", "order_bits",
         "issue 73, the rock a function of the set of meshes: the same meshes added in another order, winding or cut "
         "step to other bits in every class (74 item 3 for grids off flat)"},
        {"lip.drop,lip.rest,lip.toprope,lip.lead,flake.drop,flake.toprope,flake.lead,ridge.drop,ridge.toprope,"
         "ridge.lead",
         "in_rock,through,energy",
         "issue 73 item 2, a rope over any fold holds: over a lip, flake or ridge, in some orders of adding, links go "
         "into the rock or through a sheet and energy is made"},
        {"lip.rest", "speed", "issue 73 item 2: a rope resting on a lip's top is whipped in some orders of adding"},
        {"lip.toprope,flake.toprope,ridge.toprope,face.toprope", "bolt,order_bolt",
         "issue 73 items 2 and 3: over a fold the bolt reads more than what hangs past the edge, and another order "
         "of adding reads otherwise"},
        {"lip.toprope,ridge.toprope", "sound",
         "issue 73 item 5, rock in the air: a nose at a sharp ridge, or at a lip whose top is cut along it, refuses "
         "a rope laid clear over it in some arrangements"},
        {"face.drop,face.toprope", "through,energy",
         "issue 73 item 3: a rope pulled over the free top edge of a lone face goes through it"},
        {"groove.drop", "in_rock,through,energy",
         "issue 73, a rope over any fold holds: a rope in an inside corner or on a rib goes into the rock"},
        {"groove.drop", "sound",
         "issue 73 item 5 and the rock a function of its meshes: a groove's faces cut otherwise get a nose beyond "
         "their top edge that refuses the rope laid down the groove"},
        {"lip.laid,flake.laid", "sound",
         "issue 73 item 5: a climber laid on a top near a lip is refused once a face or flake is added under it, "
         "where the top or the face is cut across the lip: the pieces meet along parts of each other's edges, not at "
         "a shared edge, so the face's or flake's edge is rounded as a free rim standing out of the top, and the "
         "face is not known as under the top's lip"},
        {"lip.laid,flake.laid", "through,energy,speed",
         "issue 73 item 4: a climber laid across a lip or a flake's rim is thrown, his rope through the top"},
        {"roof.drop", "sound", "issue 73 item 5: a roof's nose in the air refuses a rope laid under the roof"},
        {"outline.laid", "sound",
         "issue 73 item 5: a climber laid across an outline's rim is refused in one arrangement of it and not in "
         "another"},
        {"outline.laid", "through,energy,speed",
         "issue 73 item 4: a climber laid across a rim that is not straight (measured, jittered) is thrown"},
        {"grid.laid", "through,energy",
         "issue 73 item 4: a climber laid across the rim of a top of cells is thrown"},
        {"outline.rest", "through,energy,speed",
         "issue 74 item 1: a rope laid resting on a measured top is whipped, in some arrangements through it"},
        {"grid.rest", "speed",
         "issue 73 item 6: a rope laid resting on cells some kilometres out moves a little over 1 m/s"},
        {"outline.drop,outline.lead,grid.drop", "through,energy",
         "issue 74 items 1 and 3: a measured top, or a top of many meshes, is not held as the surface it measures: "
         "links through it, energy made"},
    };
    return table;
}

// Whether the comma-separated `list` names `item`: a name itself, or a
// pattern with "*" for a class's rock or body, or for everything.
inline bool known_open_names(const char* list, const std::string& item) {
    const std::string all = list;
    std::size_t from = 0;
    while (from <= all.size()) {
        const std::size_t comma = std::min(all.find(',', from), all.size());
        const std::string p = all.substr(from, comma - from);
        from = comma + 1;
        if (p == "*" || p == item) return true;
        const std::size_t dot = item.find('.');
        if (dot == std::string::npos) continue;
        if (p.size() > 2 && p.compare(p.size() - 2, 2, ".*") == 0 && item.compare(0, dot, p, 0, p.size() - 2) == 0 &&
            dot == p.size() - 2) {
            return true;
        }
        if (p.size() > 2 && p.compare(0, 2, "*.") == 0 && item.compare(dot + 1, std::string::npos, p, 2) == 0) return true;
    }
    return false;
}

// The entry that keeps `cls` from running, if any.
inline const KnownOpen* known_open_skip(const std::string& cls) {
    for (const KnownOpen& k : known_open()) {
        if (std::string(k.checks) == "*" && known_open_names(k.classes, cls)) return &k;
    }
    return nullptr;
}

// The entry that excuses a failure of `check` in `cls`, if any.
inline const KnownOpen* known_open_excuse(const std::string& cls, const std::string& check) {
    for (const KnownOpen& k : known_open()) {
        if (known_open_names(k.checks, check) && known_open_names(k.classes, cls)) return &k;
    }
    return nullptr;
}

}  // namespace corvane::world::explore

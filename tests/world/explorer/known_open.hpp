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
         "issue 73 item 2: which sheet of a lip, flake or ridge was added first decides whether the rock holds the "
         "rope: links deep in the rock, through the top, and energy made"},
        {"lip.rest", "speed", "issue 73 item 2: a rope resting on an overhanging lip's top, the face added first, is "
                              "whipped through it"},
        {"lip.toprope,flake.toprope,ridge.toprope,face.toprope", "bolt,order_bolt",
         "issue 73 items 2 and 3: over a fold the bolt reads more than what hangs past the edge, and another order "
         "of adding reads otherwise"},
        {"lip.toprope,flake.toprope,ridge.toprope", "sound",
         "issue 73 item 5, rock in the air: a nose under an edge refuses a rope laid clear over it in some orders"},
        {"face.drop,face.toprope", "through,energy",
         "issue 73 item 3: a rope pulled over the free top edge of a lone face goes through it"},
        {"groove.drop", "in_rock,through,energy",
         "issue 73, a rope over any fold holds: a rope in an inside corner or on a rib goes into the rock"},
        {"lip.laid,flake.laid", "sound",
         "issue 73 item 5: a climber laid on a top near a lip is refused once a face or flake is added under it"},
        {"roof.drop", "sound", "issue 73 item 5: a roof's nose in the air refuses a rope laid under the roof"},
        {"roof.drop", "through",
         "issue 73, a rope over any fold holds: a rope dropped under a roof passes through its back wall"},
        {"outline.*", "sound",
         "issue 74 item 2: an outline the world lays from its centre is refused listed from a rim vertex"},
        {"outline.laid,grid.laid", "through,energy,speed",
         "issue 73 item 4: a climber laid across a rim that is not straight (measured, jittered, cut) is thrown"},
        {"outline.rest,grid.rest", "through,energy,speed",
         "issue 73 item 6 and 74 items 1 and 3: a rope laid resting on a measured top or on cells is whipped"},
        {"grid.drop", "ends,steps",
         "issue 73 item 1: the first step's join of a shuffled grid of 20,000 triangles a tenth of a millimetre off "
         "flat grows past 2 GB a minute and, given 8 GB, is refused after 110 s (full-size grid.drop seed 97)"},
        {"outline.laid", "ends",
         "issue 73, every call ends: with a climber laid across the rim of an outline of 7,538 points fanned from "
         "a rim vertex a step never returns, its contact hook walking the fan (full-size outline.laid seed 59)"},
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

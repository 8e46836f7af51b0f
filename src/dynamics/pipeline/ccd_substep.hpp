#pragma once
// How the physics step splits its time between CCD substeps. A step runs at
// most `max_ccd_substeps` substeps that together cover dt; each substep is
// cut at the earliest impact that continuous collision detection foresees,
// so that a fast body is solved up to its impact before it moves on.
#include "math/real.hpp"

#include <cstdint>
#include <optional>

namespace corvane::dynamics {

// The substeps still allowed at a step's start: `max_ccd_substeps`, or one
// substep of the whole dt when CCD is off (0).
inline std::uint64_t initial_ccd_substeps_left(std::uint64_t max_ccd_substeps) {
    return max_ccd_substeps == 0 ? 1 : max_ccd_substeps;
}

// One substep's share of the remaining time.
struct CcdSubstep {
    // Length of this substep, s.
    Real dt = 0;
    // Time left after it, s (the next substep's remaining time).
    Real rest = 0;
    // Substeps still allowed after it; 0 makes it the last.
    std::uint64_t substeps_left = 0;
};

// Whether the step searches for an impact before the next substep: only while
// CCD substepping is on and more than one substep is left.
inline bool searches_ccd_impact(std::uint64_t max_ccd_substeps, std::uint64_t substeps_left) {
    return max_ccd_substeps != 0 && substeps_left != 1;
}

// The last substep, or CCD substepping off: all of the remaining time.
inline CcdSubstep last_ccd_substep(Real remaining) { return {remaining, 0, 0}; }

// A substep chosen from the impact search's result: `impact` is the earliest
// time of impact within `remaining`, absent when no body is CCD-active or
// nothing is hit. An impact splits the time into `substeps_left` intervals:
// one before the first interval's end gives a substep of one interval, a
// later one a substep up to the impact plus an interval's share of what
// follows it. A rest of at most `min_ccd_dt` is not worth a substep of its
// own and joins this one, which is then the last.
CcdSubstep searched_ccd_substep(Real remaining, std::uint64_t substeps_left, std::optional<Real> impact,
                                Real min_ccd_dt);

}  // namespace corvane::dynamics

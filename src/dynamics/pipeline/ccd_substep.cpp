/*
 * Picks one CCD substep's length and the substeps left after it, from the earliest impact time,
 * the substeps still allowed and the smallest rest worth its own substep.
 */
#include "dynamics/pipeline/ccd_substep.hpp"

namespace corvane::dynamics {

CcdSubstep searched_ccd_substep(Real remaining, std::uint64_t substeps_left, std::optional<Real> impact,
                                Real min_ccd_dt) {
    CcdSubstep substep;
    if (impact) {
        const Real t = *impact;
        const Real intervals = Real(substeps_left);
        const Real interval = remaining / intervals;
        // With remaining 1 and 4 substeps left, each interval is 0.25. An impact at 0.1 gives a
        // substep of 0.25; one at 0.5 gives 0.5 + 0.5 / 4 = 0.625.
        substep.dt = t < interval ? interval : t + (remaining - t) / intervals;
        substep.substeps_left = substeps_left - 1;
    } else {
        substep.dt = remaining;
        substep.substeps_left = 0;
    }
    substep.rest = remaining - substep.dt;
    if (min_ccd_dt >= substep.rest) {
        substep.dt = substep.dt + substep.rest;
        substep.substeps_left = 0;
    }
    return substep;
}

}  // namespace corvane::dynamics

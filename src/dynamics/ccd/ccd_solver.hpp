#pragma once
// Continuous collision detection keeps fast, thin bodies from passing
// through each other within one step. It owns a query pipeline of its own,
// whose tree it rebuilds from swept collider boxes each time it looks for
// impacts.
#include "dynamics/body/rigid_body_set.hpp"
#include "dynamics/ccd/predicted_impacts.hpp"
#include "dynamics/pipeline/query_pipeline.hpp"
#include "math/real.hpp"

namespace corvane::dynamics {

// Share of a body's CCD thickness that it may still travel past its time of
// impact, so that a body stopped at its impact keeps moving into contact
// instead of hanging just short of it.
inline constexpr Real kCcdStopPastImpactFraction = 0.15f;

struct CcdSolver {
    QueryPipeline query_pipeline;

    // Moves the next position of each body that `impacts` stopped back to its
    // pose at its time of impact, though never closer to its start than the
    // time it needs to cover 15 % of its CCD thickness at its fastest point
    // (nor beyond dt). Results other than `Impacts` change nothing.
    static void stop_at_impacts(Real dt, RigidBodySet& bodies, const PredictedImpacts& impacts);
};

}  // namespace corvane::dynamics

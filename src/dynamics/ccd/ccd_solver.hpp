#pragma once
// Continuous collision detection keeps fast, thin bodies from passing
// through each other within one step. It owns a query pipeline of its own,
// whose tree it rebuilds from swept collider boxes each time it looks for
// impacts. Before the solve it finds the earliest impact of any CCD-active
// body, where the step cuts its CCD substep; after the solve it freezes each
// CCD-active body at its first impact on the way to its next position.
#include "dynamics/body/rigid_body_set.hpp"
#include "dynamics/ccd/predicted_impacts.hpp"
#include "dynamics/query/query_pipeline.hpp"
#include "math/real.hpp"

#include <optional>

namespace corvane::dynamics {

class ColliderSet;
class EventSink;
class NarrowPhase;
struct IslandManager;

// Share of a body's CCD thickness that it may still travel past its time of
// impact, so that a body stopped at its impact keeps moving into contact
// instead of hanging just short of it.
inline constexpr Real kCcdStopPastImpactFraction = 0.15f;

struct CcdSolver {
    QueryPipeline query_pipeline;

    // The earliest time of impact within dt of any CCD-active awake body
    // moving with its mean velocity and accumulated forces, against any
    // collider that can produce contacts with it; none when nothing is hit
    // before dt.
    std::optional<Real> earliest_impact(Real dt, const IslandManager& islands, const RigidBodySet& bodies,
                                        const ColliderSet& colliders, const NarrowPhase& narrow_phase);

    // Walks the impacts of the CCD-active awake bodies on the way to their
    // next positions in time order, freezing each body at its first impact
    // and re-casting what could still reach it. Sensor pairs crossed within
    // the step without overlapping at either end are reported to `events` as
    // a started and a stopped collision.
    PredictedImpacts predict_impacts(Real dt, const IslandManager& islands, const RigidBodySet& bodies,
                                     const ColliderSet& colliders, const NarrowPhase& narrow_phase,
                                     EventSink& events);

    // Moves the next position of each body that `impacts` stopped back to its
    // pose at its time of impact, though never closer to its start than the
    // time it needs to cover 15 % of its CCD thickness at its fastest point
    // (nor beyond dt). Results other than `Impacts` change nothing.
    static void stop_at_impacts(Real dt, RigidBodySet& bodies, const PredictedImpacts& impacts);
};

}  // namespace corvane::dynamics

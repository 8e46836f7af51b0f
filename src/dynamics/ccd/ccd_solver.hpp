#pragma once
// Continuous collision detection keeps fast, thin bodies from passing
// through each other within one step. It owns a query pipeline of its own,
// whose tree it rebuilds from swept collider boxes each time it looks for
// impacts.
#include "dynamics/pipeline/query_pipeline.hpp"

namespace corvane::dynamics {

struct CcdSolver {
    QueryPipeline query_pipeline;
};

}  // namespace corvane::dynamics

#pragma once
// The physics step: one call advances the whole scene by dt. It applies the
// user's changes, finds the touching pairs, builds islands of awake bodies,
// solves each island's contacts and joints over its substeps, reports contact
// forces, stops fast bodies at their impacts, moves the bodies, finds the
// touching pairs of the moved bodies and keeps the query tree current. The
// whole of it may repeat in CCD substeps that share dt.
//
// The pipeline keeps only storage between steps; the per-island lists and
// solvers only grow, so a steady scene allocates nothing per step beyond the
// list of the islands' manifolds. Its stages are in step_stages.hpp.
#include "dynamics/pipeline/step_stages.hpp"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace corvane::dynamics {

struct PhysicsPipelineCounters {
    // CCD substeps run since the counters were last reset; counted whether
    // or not counting is enabled.
    std::uint64_t ccd_substeps = 0;

    void reset() { *this = {}; }
};

struct PhysicsPipeline {
    PhysicsPipelineCounters counters;
    // Reset the counters at the start of each step.
    bool counters_enabled = true;
    // Contact-graph edges of the pairs whose forces may be reported, filled
    // by the narrow phase with the islands' manifolds.
    std::vector<std::uint32_t> force_event_pairs;
    // Per island: positions in the substep's manifold list.
    std::vector<std::vector<std::size_t>> island_manifold_indices;
    // Per island: edge indices of the impulse-joint graph.
    std::vector<std::vector<std::size_t>> island_joint_indices;
    std::vector<BroadPhasePairEvent> broad_phase_events;
    // Entry i solves island i.
    std::vector<IslandSolveData> island_solvers;

    // Advances every set by `params.dt` under `gravity` (m/s2). Without a
    // query pipeline no tree is kept.
    void step(const Vector3& gravity, const StepParameters& params, IslandManager& islands, BroadPhase& broad_phase,
              NarrowPhase& narrow_phase, RigidBodySet& bodies, ColliderSet& colliders,
              ImpulseJointSet& impulse_joints, MultibodyJointSet& multibody_joints, CcdSolver& ccd_solver,
              QueryPipeline* query_pipeline, UserHooks& hooks, EventSink& events);
};

}  // namespace corvane::dynamics

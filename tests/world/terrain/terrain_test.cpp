// A world step's calls of the terrain keep their order: each breach of it
// is an internal failure, not a step run on stale reach or contacts.
#include "dynamics/narrow_phase/contact_manifold.hpp"
#include "platform/failure.hpp"
#include "world/motion_bounds.hpp"
#include "world/terrain/terrain.hpp"
#include "world/world.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace corvane::world {
namespace {

constexpr Real kGroup = 1.0f / 480;
constexpr std::uint64_t kSubsteps = 14;

// A ledge at y = 0 and a rope of four links laid level at `height`, its
// first link fixed: resting on the ledge (every group near the terrain), or
// far above it.
struct OnALedge {
    explicit OnALedge(double height = 0.0055) {
        mesh = w.add_static_mesh({{-2, 0, -2}, {2, 0, -2}, {2, 0, 2}, {-2, 0, 2}}, 0.5).value();
        link = w.add_rope({-1, height, 0}, {-0.7, height, 0}, 0.35, 0.065, 0.1, 50, 5).value().back();
    }
    TerrainStep begin() { return w.terrain.begin_step(w.colliders, w.impulse_joints, w.params.scaled_prediction_distance()); }
    bool group(TerrainStep& step, std::uint64_t substeps = kSubsteps) {
        return step.needs_fresh_contacts(test::energy_sources(w), kGroup, substeps);
    }

    World w{9.81};
    ColliderHandle mesh;
    RigidBodyHandle link;
};

// Groups in turn: near the terrain one engine step per substep, far from it
// one engine step for the group.
TEST(TerrainStep, InOrderAGroupRunsAsItsContactsNeed) {
    for (const bool near : {true, false}) {
        SCOPED_TRACE(near ? "near" : "far");
        OnALedge s(near ? 0.0055 : 20);
        TerrainStep step = s.begin();
        for (int k = 0; k < 2; ++k) {
            ASSERT_EQ(s.group(step), near);
            const std::uint64_t each = near ? 1 : kSubsteps;
            for (std::uint64_t i = 0; i < kSubsteps / each; ++i) {
                EXPECT_NO_THROW((void)step.begin_engine_step(s.w.bodies, each));
            }
        }
    }
}

TEST(TerrainStep, CallsOutOfOrderAreInternalFailures) {
    struct Breach {
        std::string name;
        std::function<void(OnALedge&, TerrainStep&)> calls;
    };
    const std::vector<Breach> breaches = {
        {"an engine step before its group",
         [](OnALedge& s, TerrainStep& step) { (void)step.begin_engine_step(s.w.bodies, 1); }},
        {"an engine step past its group's substeps",
         [](OnALedge& s, TerrainStep& step) {
             (void)s.group(step, 1);
             (void)step.begin_engine_step(s.w.bodies, 1);
             (void)step.begin_engine_step(s.w.bodies, 1);
         }},
        {"a group before the last one's substeps ran",
         [](OnALedge& s, TerrainStep& step) {
             (void)s.group(step);
             (void)s.group(step);
         }},
        {"several substeps in one engine step near the terrain",
         [](OnALedge& s, TerrainStep& step) {
             ASSERT_TRUE(s.group(step));
             (void)step.begin_engine_step(s.w.bodies, 2);
         }},
        {"a mesh added during the step",
         [](OnALedge& s, TerrainStep& step) {
             s.w.add_static_mesh({{3, 0, -2}, {5, 0, -2}, {5, 0, 2}, {3, 0, 2}}, 0.5).value();
             (void)s.group(step);
         }},
        {"the contact hook before any engine step",
         [](OnALedge& s, TerrainStep& step) {
             dynamics::ContactManifold manifold;
             std::vector<dynamics::SolverContact> contacts;
             Vector3 normal(0, 1, 0);
             std::uint32_t user_data = 0;
             const ColliderHandle link_collider = s.w.bodies[s.link].colliders.handles.front();
             dynamics::ContactAdjustContext context{
                 {s.w.bodies, s.w.colliders, s.mesh, link_collider, std::nullopt, s.link},
                 manifold, contacts, normal, user_data};
             (void)s.group(step);
             step.adjust_solver_contacts(context);
         }},
    };
    for (const Breach& breach : breaches) {
        SCOPED_TRACE(breach.name);
        OnALedge s;
        TerrainStep step = s.begin();
        EXPECT_THROW(breach.calls(s, step), InternalFailure);
    }
}

}  // namespace
}  // namespace corvane::world

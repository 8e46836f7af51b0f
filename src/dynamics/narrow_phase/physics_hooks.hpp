#pragma once
// The user's say over contact pairs: filters consulted for colliders that ask
// for them (`Collider::hook_flags`), and a last look at a manifold's solver
// contacts. This interface accepts every pair with impulses computed and
// changes nothing; a user overrides what it needs.
#include "dynamics/data/arena_index.hpp"
#include "dynamics/narrow_phase/contact_manifold.hpp"
#include "dynamics/narrow_phase/contact_manifold_data.hpp"
#include "math/real.hpp"

#include <cstdint>
#include <optional>
#include <vector>

namespace corvane::dynamics {

class ColliderSet;
class RigidBodySet;

struct PairFilterContext {
    const RigidBodySet& bodies;
    const ColliderSet& colliders;
    ColliderHandle collider1;
    ColliderHandle collider2;
    std::optional<RigidBodyHandle> rigid_body1;
    std::optional<RigidBodyHandle> rigid_body2;
};

// The pair as the filters see it, and one of its manifolds.
struct ContactAdjustContext : PairFilterContext {
    const ContactManifold& manifold;
    // The manifold's own solver data, written in place.
    std::vector<SolverContact>& solver_contacts;
    Vector3& normal;
    std::uint32_t& user_data;
};

class UserHooks {
public:
    virtual ~UserHooks() = default;

    // None drops the pair's contacts; otherwise how the solver treats them.
    virtual std::optional<PairSolveFlags> accept_contact_pair(const PairFilterContext& /*context*/) {
        return kComputeImpulses;
    }
    virtual bool accept_intersection_pair(const PairFilterContext& /*context*/) { return true; }
    virtual void adjust_solver_contacts(ContactAdjustContext& /*context*/) {}
};

}  // namespace corvane::dynamics

#pragma once
// The user's say over contact pairs: filters consulted for colliders that ask
// for them (`Collider::hook_flags`), and a last look at a manifold's solver
// contacts. This interface accepts every pair with impulses computed and
// changes nothing; a user overrides what it needs.
//
// adjust_solver_contacts, its contract:
// - When. The narrow phase calls it for each manifold of a pair either of
//   whose colliders asks for it (kHookModifySolverContacts), every time it
//   computes the pair's contacts: once one of the two colliders has changed
//   since the last computation (moved by a step, or built, moved or changed
//   by hand), at the end of an engine step or at the start of the next for
//   what was changed by hand. It is called for a manifold that kept no
//   solver contact too. A pair whose colliders have not changed is not
//   computed again: the solver solves what the hook last left.
// - What it may change. The solver contacts: drop, reorder or add them, and
//   rewrite any field. A contact's `point_index` must name a point of the
//   manifold: the solver writes the contact's impulses back to that point,
//   the warm start of the next computation, and two contacts naming one point
//   write over each other; an index past the points is an internal failure.
//   The manifold's normal, which the solver uses for all its contacts. The
//   user word. The list of solver contacts and the normal are rebuilt from the
//   manifold at each computation, before the call.
// - The user word persists: the narrow phase never writes it, so it carries
//   what the hook left from one computation to the next for as long as the
//   manifold lives. A manifold new to the pair starts at 0: a mesh's triangle
//   that comes under the pair's search box again gets a new one, and a pair
//   that a filter drops, or whose boxes part, loses all of its manifolds.
// - `ContactPair::has_active_contact` does not read what the hook left: it
//   is set, before the call, from whether any manifold of the pair kept a
//   solver contact, and the collision events follow it. What the solver
//   solves, which bodies wake and share an island, and the contact force
//   events (from the impulses the solver writes back) follow the contacts
//   the hook left.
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
    // The manifold's solver contacts, normal and user word, written in place
    // (the contract above).
    virtual void adjust_solver_contacts(ContactAdjustContext& /*context*/) {}
};

}  // namespace corvane::dynamics

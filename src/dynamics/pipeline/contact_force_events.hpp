#pragma once
// Contact-force events: after the islands are solved, a contact pair whose
// colliders ask for them reports the force its contacts pushed with during
// the (CCD sub)step, when that force exceeds the pair's threshold.
#include "dynamics/narrow_phase/contact_manifold.hpp"
#include "math/real.hpp"

#include <optional>
#include <span>

namespace corvane::dynamics {

struct Collider;

// The force a pair must exceed to be reported: the smaller threshold of the
// colliders that ask for force events (a NaN threshold yields to the other),
// the largest finite value when neither asks. A pair whose threshold is not
// below that value is never reported.
Real contact_force_event_threshold(const Collider& collider1, const Collider& collider2);

// The pair's total normal force, N: its points' normal impulses of the step,
// manifold after manifold, times `inv_dt`.
Real contact_force_total(std::span<const ContactManifold> manifolds, Real inv_dt);

// The total force of a pair of `collider1` and `collider2` with `manifolds`
// when it is to be reported: when a collider asks and the total exceeds the
// pair's threshold (a total equal to it is not reported).
std::optional<Real> contact_force_to_report(const Collider& collider1, const Collider& collider2,
                                            std::span<const ContactManifold> manifolds, Real inv_dt);

}  // namespace corvane::dynamics

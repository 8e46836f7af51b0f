/*
 * Decides whether a contact pair reports its force. A collider's threshold counts only when its
 * event flags ask for force events, and the pair uses the smaller of the two. The pair's normal
 * impulses are summed and multiplied by the inverse substep length to give a force, which is then
 * compared with that threshold.
 */
#include "dynamics/pipeline/contact_force_events.hpp"

#include "dynamics/collider/collider.hpp"
#include "dynamics/narrow_phase/contact_manifold.hpp"
#include "math/bounds.hpp"

namespace corvane::dynamics {
namespace {

Real own_threshold(const Collider& collider) {
    return (collider.event_flags & kEventContactForces) ? collider.contact_force_event_threshold : kMaxReal;
}

}  // namespace

Real contact_force_event_threshold(const Collider& collider1, const Collider& collider2) {
    const Real first = own_threshold(collider1);
    const Real threshold = smaller_of(first, own_threshold(collider2));
    // Only NaN is unequal to itself, so a NaN result falls back to the first collider's own value.
    return threshold != threshold ? first : threshold;
}

Real contact_force_total(std::span<const ContactManifold> manifolds, Real inv_dt) {
    Real impulses = 0;
    for (const ContactManifold& manifold : manifolds) {
        for (const ManifoldPoint& point : manifold.points) impulses += point.data.impulse;
    }
    // The impulses summed over the substep, times 1/h, give the average force. For example,
    // impulses of 0.3 and 0.2 N·s with inv_dt 60 give 30 N.
    return impulses * inv_dt;
}

std::optional<Real> contact_force_to_report(const Collider& collider1, const Collider& collider2,
                                            std::span<const ContactManifold> manifolds, Real inv_dt) {
    const Real threshold = contact_force_event_threshold(collider1, collider2);
    // Neither asks (or both thresholds are NaN).
    if (!(threshold < kMaxReal)) return std::nullopt;
    const Real total = contact_force_total(manifolds, inv_dt);
    if (total > threshold) return total;
    return std::nullopt;
}

}  // namespace corvane::dynamics

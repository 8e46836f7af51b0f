#pragma once
// The engine's contact manifolds: the geometry's manifold records carrying
// the narrow phase's record per manifold and the solver's impulses per
// point.
#include "dynamics/narrow_phase/contact_impulses.hpp"
#include "dynamics/narrow_phase/contact_manifold_data.hpp"
#include "geometry/query/contact/contact_manifold.hpp"

namespace corvane::dynamics {

using ContactManifold = geometry::ContactManifold<ContactManifoldData, ContactImpulses>;
using ManifoldPoint = ContactManifold::Point;

}  // namespace corvane::dynamics

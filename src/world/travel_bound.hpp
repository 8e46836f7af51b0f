#pragma once
// How far the world's bodies can move in a short time, from what they hold
// now: a bound by energy, not by their own velocities. A link at rest beside
// a falling climber is pulled to his speed within a substep, and the tail
// of a whipping rope outruns every body it hangs from; but no body can take
// more kinetic energy than the bodies hold and gravity gives them. The
// joints' and contacts' springs give some back (a joint pulled open by a
// catch pulls its links together again): allowed for by a factor.
#include "dynamics/body/rigid_body.hpp"
#include "dynamics/body/rigid_body_set.hpp"
#include "dynamics/collider/collider_set.hpp"
#include "geometry/bounding_volume/aabb.hpp"
#include "math/real.hpp"

namespace corvane::world {

// Factor on the energy the bodies can hold, for what the joints' springs
// and motors give back: a joint pulled open by a catch pulls its links
// together again, and a rope laid folded straightens. Over the world's
// catches, whips and falls the bodies held up to 1.96 times the energy
// bound without it, in a fall through a folded rope's slack
// (tests/world/travel_bound_test.cpp); a factor of 4 doubles every speed.
inline constexpr Real kSpringEnergyAllowance = 4.0f;

// 1/2 m v^2 + 1/2 w^T I w of `body`, J.
Real kinetic_energy(const dynamics::RigidBody& body);

// The most kinetic energy, J, that the dynamic bodies of `bodies` can hold
// together at any time in the next `h` seconds under `gravity`: what they
// hold now, linear and rotational, plus the most work gravity can do on them
// while none holds more, times kSpringEnergyAllowance. Infinite when a body
// can move without taking energy: a kinematic body, or a dynamic one
// without mass.
Real kinetic_energy_bound(const dynamics::RigidBodySet& bodies, const Vector3& gravity, Real h);

// The farthest any point of `body`'s enabled colliders can move in `h`
// seconds while it holds at most `energy` J of kinetic energy, m: its
// centre of mass at most sqrt(2 energy / m) fast, and each point turning
// about it no faster than the energy allows about the body's principal axes,
// nor farther than across the circle it turns on. Infinite for a body
// without mass; not finite when a velocity is not.
Real travel_bound(const dynamics::RigidBody& body, const dynamics::ColliderSet& colliders, Real energy, Real h);

// A bound no less than `travel_bound` for the points within `box`, quicker
// to find: the centre of mass's travel plus the diameter of the sphere about
// the centre of mass that holds the box, across which no turn takes a point.
Real coarse_travel_bound(const dynamics::RigidBody& body, const geometry::Aabb& box, Real energy, Real h);

}  // namespace corvane::world

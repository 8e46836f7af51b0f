#pragma once
// How far the world's bodies can move in a short time, from what they hold
// now: a bound by energy, not by their own velocities. A link at rest beside
// a falling climber is pulled to his speed within a substep, and the tail
// of a whipping rope outruns every body it hangs from; but no body can take
// more kinetic energy than the bodies hold, their joints' and contacts'
// springs hold and gravity gives them.
//
// The springs are the solver's own. Every joint and contact row it solves is
// an implicit spring-damper per unit of the row's effective mass: a motor of
// the rope's bending stiffness k and damping c, a lock (the position bias that
// pulls a joint's anchors together) and a contact (pushing out beyond the
// allowed penetration) of the step parameters' frequency w and damping ratio,
// k = w^2. Solved alone, such a row is backward Euler of a spring of
// stiffness k / K, K the row's inverse effective mass, which never gains
// energy, and the stabilisation passes after each integration solve the
// locks and contacts without their bias, taking its speed away again. So
// the bodies can take at most what they hold, 1/2 (k / K) e^2 from each row
// at its error e, and gravity's work; K taken as the least it can become
// while the bodies turn, since a row grows stiffer as K falls. Not bounded
// here, so that the bound is infinite with one: a motor that drives (a
// target speed), a limit or coupled axes (the world builds none), a locked
// rotation turned past where its row's direction vanishes
// (travel_bound.cpp), and contacts the narrow phase has not found yet.
#include "dynamics/body/rigid_body.hpp"
#include "dynamics/body/rigid_body_set.hpp"
#include "dynamics/collider/collider_set.hpp"
#include "dynamics/joint/impulse_joint.hpp"
#include "dynamics/joint/impulse_joint_set.hpp"
#include "dynamics/narrow_phase/narrow_phase.hpp"
#include "dynamics/solver/step_parameters.hpp"
#include "geometry/bounding_volume/aabb.hpp"
#include "math/real.hpp"

namespace corvane::world {

// Factor on the energy the bodies can hold, for what the solver adds beyond
// its springs: a motor turns about its first body's axis rather than down
// its angle's gradient, and a few Gauss-Seidel passes leave part of each
// bias in the bodies. Over the 700 seeded ropes of
// bench/travel_bound_bench.cpp, to the accepted extremes (links of 0.01 to
// 10 m, bending stiffness and damping 0 to 10,000, gravity 0 to
// 1,000 m/s^2, climbers of 1 kg to 100 t; folded, hanging, laid level,
// falling, caught, pulling pieces, tearing their chains), the bodies held no
// more than the energy without it (up to 1.00 times: a body falling freely
// takes all that gravity gives); a factor of 2 raises every speed by 1.41.
inline constexpr Real kSolverEnergyAllowance = 2.0f;

// What the bodies' kinetic energy over a group of substeps can come from.
struct EnergySources {
    const dynamics::RigidBodySet& bodies;
    const dynamics::ColliderSet& colliders;
    const dynamics::ImpulseJointSet& joints;
    const dynamics::NarrowPhase& contacts;
    // The joints' and contacts' spring frequencies and the allowed
    // penetration.
    const dynamics::StepParameters& params;
    Vector3 gravity;
};

// 1/2 m v^2 + 1/2 w^T I w of `body`, J.
Real kinetic_energy(const dynamics::RigidBody& body);

// The energy the solver's rows of `joint` hold at the bodies' poses, J, as
// their springs 1/2 (k / K) e^2: the motors at their angle from the target,
// the locks at how far the anchors are apart and how far the locked
// rotations are turned. Infinite for a joint with a limit, coupled axes or a
// motor with a target speed; 0 for one that is not solved.
Real joint_spring_energy(const dynamics::ImpulseJoint& joint, const dynamics::RigidBodySet& bodies,
                         const dynamics::StepParameters& params);

// The energy the contacts' springs hold, J: 1/2 (k / K) e^2 at each solver
// contact pressed in by e beyond the allowed penetration. Infinite when a
// collider added or changed since the last step already meets another it
// collides with, save the terrain: the narrow phase finds their contacts
// only in the next step, and how deep they press is not known before.
// (Contacts with the terrain need no energy here: a body that has them is
// within the terrain's reach already.)
Real contact_spring_energy(const dynamics::NarrowPhase& contacts, const dynamics::RigidBodySet& bodies,
                           const dynamics::ColliderSet& colliders, const dynamics::StepParameters& params);

// The most kinetic energy, J, that the dynamic bodies can hold together at
// any time in the next `h` seconds: what they hold now, linear and
// rotational, and what the joints' and contacts' springs hold, plus the most
// work gravity can do on them while none holds more, times
// kSolverEnergyAllowance. Infinite when a body can move without taking
// energy (a kinematic body, or a dynamic one without mass) or a joint's
// energy has no bound.
Real kinetic_energy_bound(const EnergySources& sources, Real h);

// The farthest any point of `body`'s enabled colliders can move in `h`
// seconds while it holds at most `energy` J of kinetic energy, m: its
// centre of mass at most sqrt(2 energy / m) fast, and each point turning
// about it no faster than the energy allows about the body's principal axes,
// nor farther than across the circle it turns on; and the rounding of the
// positions, a few units in their last place, that moves a body by steps of
// its coordinates' precision. Infinite for a body without mass; not finite
// when a velocity is not.
Real travel_bound(const dynamics::RigidBody& body, const dynamics::ColliderSet& colliders, Real energy, Real h);

// A bound no less than `travel_bound` for the points within `box`, quicker
// to find: the centre of mass's travel plus the diameter of the sphere about
// the centre of mass that holds the box, across which no turn takes a point.
Real coarse_travel_bound(const dynamics::RigidBody& body, const geometry::Aabb& box, Real energy, Real h);

}  // namespace corvane::world

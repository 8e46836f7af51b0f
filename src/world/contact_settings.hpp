#pragma once
// The contact settings of the world's solver, beside the joints' (world.cpp),
// chosen by measurement on a rope over the lip of a ledge: a rock face under
// the lip, plumb, overhanging or a slab, or air; 0.1, 0.25 and 0.5 m links,
// 5 to 120 kg, dt 1/120 to 1/480 s.
//
// A soft contact in this solver is soft relative to the mass of the body it
// pushes. The engine's default spring (30 Hz, damping ratio 5) lets through
// 78 % of the speed at which a body is pressed in at every substep of
// 1/6,720 s: a 6.5 g link pressed against an edge by a kN of rope tension
// settles metres deep. Stiff in velocity and slow in position: at 3,000 Hz
// and a damping ratio of 40 a contact lets through 0.4 % of that speed and
// closes 3.4 % of its depth per substep (a rate of 228 per second). Link
// centres then stay within 0.6 cm of the rock over the lip in all those
// cases, as they do at 3,000 Hz with ratios 5 to 10; a climber hanging over
// the lip on 0.5 m links settles best at 40 (0.07 m/s after 10 s, 0.2 at
// ratio 5). Softer springs let 0.1 m links in: 1,000 Hz at ratio 40 let
// them 2.2 cm into a plumb lip and 22 cm into an overhanging one under a
// 120 kg climber, and at ratio 5 through a lip over air under 80 kg;
// 2,000 Hz at ratio 40 1.6 cm into the overhanging lip; the joints'
// 3,500 Hz at ratio 1, 2.3 cm into the plumb one.
#include "dynamics/solver/step_parameters.hpp"
#include "math/real.hpp"

namespace corvane::world {

inline constexpr Real kContactNaturalFrequency = 3000.0f;  // Hz
inline constexpr Real kContactDampingRatio = 40.0f;
// The engine only finds contact points within this distance, m: a link
// whose axis has passed a face by more than its radius and this has no
// contact left to put it back out with (terrain/contacts.hpp). Also the
// margin of the broad phase's boxes.
inline constexpr Real kContactPredictionDistance = 0.01f;

inline void use_contact_settings(dynamics::StepParameters& params) {
    params.contact_natural_frequency = kContactNaturalFrequency;
    params.contact_damping_ratio = kContactDampingRatio;
    params.prediction_distance = kContactPredictionDistance;
}

}  // namespace corvane::world

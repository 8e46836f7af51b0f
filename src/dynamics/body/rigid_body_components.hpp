#pragma once
// The small records a rigid body is made of: its type, change word, CCD data,
// island bookkeeping, sleep state and forces. Motion, mass and the attached
// colliders have headers of their own.
#include "dynamics/body/rigid_body_motion.hpp"
#include "geometry/mass_properties/mass_properties.hpp"
#include "math/real.hpp"

#include <cstddef>
#include <cstdint>
#include <variant>

namespace corvane::dynamics {

enum class RigidBodyType : std::uint8_t {
    Dynamic = 0,
    Fixed = 1,
    KinematicPositionBased = 2,
    KinematicVelocityBased = 3,
};

inline bool is_dynamic(RigidBodyType t) { return t == RigidBodyType::Dynamic; }
inline bool is_fixed(RigidBodyType t) { return t == RigidBodyType::Fixed; }
inline bool is_kinematic(RigidBodyType t) {
    return t == RigidBodyType::KinematicPositionBased || t == RigidBodyType::KinematicVelocityBased;
}

// What changed on a body since the last step; the step's user-change pass
// turns these bits into consistent state.
using RigidBodyChanges = std::uint32_t;
// The body is on its set's modified list.
inline constexpr RigidBodyChanges kBodyModified = 0x01;
// The user moved the body: attached colliders follow; a kinematic body wakes.
inline constexpr RigidBodyChanges kBodyPosition = 0x02;
// Sleep state set explicitly; the island manager must not override it.
inline constexpr RigidBodyChanges kBodySleep = 0x04;
inline constexpr RigidBodyChanges kBodyColliders = 0x08;
inline constexpr RigidBodyChanges kBodyType = 0x10;
inline constexpr RigidBodyChanges kBodyDominance = 0x20;
// Local mass properties must be recomputed from the colliders.
inline constexpr RigidBodyChanges kBodyLocalMassProperties = 0x40;
inline constexpr RigidBodyChanges kBodyEnabled = 0x80;
inline constexpr RigidBodyChanges kBodyAllChanges = 0xff;

struct RigidBodyForces {
    // Recomputed by every step.
    Vector3 force = Vector3::Zero();
    Vector3 torque = Vector3::Zero();
    Real gravity_scale = 1;
    Vector3 user_force = Vector3::Zero();
    Vector3 user_torque = Vector3::Zero();
};

struct RigidBodyCcd {
    // Smallest CCD thickness of the attached shapes.
    Real ccd_thickness = kMaxReal;
    // Largest reach of an attached shape from the body origin.
    Real ccd_max_dist = 0;
    // How far ahead the broad phase looks along the body's motion.
    Real sweep_distance = 0;
    // Set each step by the fast-motion test.
    bool ccd_active = false;
    bool ccd_enabled = false;

    // Whether the body moves more than a tenth of its thinnest shape in dt.
    // With forces the test measures velocity plus force times dt (not scaled
    // by mass) without a factor dt; without them, velocity times dt.
    bool is_moving_fast(Real dt, const RigidBodyVelocity& velocity, const RigidBodyForces* forces = nullptr) const;
};

// The body's place in the island manager's lists, owned by the manager.
struct RigidBodyIds {
    std::size_t active_island_id = 0;
    // Position in the manager's active list.
    std::size_t active_set_id = 0;
    // Position within its island.
    std::size_t active_set_offset = 0;
    std::uint32_t active_set_timestamp = 0;
};

inline constexpr Real kDefaultLinearSleepThreshold = 0.4f;
inline constexpr Real kDefaultAngularSleepThreshold = 0.5f;
// A negative threshold is never met: the body never falls asleep.
inline constexpr Real kNeverSleepThreshold = -1.0f;
// Seconds a body must stay still before it may sleep.
inline constexpr Real kDefaultTimeUntilSleep = 2.0f;

struct RigidBodyActivation {
    Real linear_threshold = kDefaultLinearSleepThreshold;
    Real angular_threshold = kDefaultAngularSleepThreshold;
    Real time_until_sleep = kDefaultTimeUntilSleep;
    // Seconds the body has been still enough to sleep.
    Real time_since_can_sleep = 0;
    bool sleeping = false;
};

// Mass added to what the colliders give a body: a whole distribution
// (index 0) or only a total mass (index 1).
using RigidBodyAdditionalMassProps = std::variant<geometry::MassProperties, Real>;

}  // namespace corvane::dynamics

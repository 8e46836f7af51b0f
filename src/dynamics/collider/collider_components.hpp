#pragma once
// The small records a collider is made of: its change word, kinds, filters,
// mass source and parent link.
#include "dynamics/data/arena_index.hpp"
#include "geometry/mass_properties/mass_properties.hpp"
#include "geometry/shape/shape.hpp"
#include "math/pose.hpp"
#include "math/real.hpp"

#include <cstdint>

namespace corvane::dynamics {

// What changed on a collider since the last step.
using ColliderChanges = std::uint32_t;
// The collider is on its set's modified list.
inline constexpr ColliderChanges kColliderModified = 0x001;
// Affects the parent body's mass only.
inline constexpr ColliderChanges kColliderLocalMassProperties = 0x002;
// The world pose must be recomputed from the parent body.
inline constexpr ColliderChanges kColliderParent = 0x004;
inline constexpr ColliderChanges kColliderPosition = 0x008;
// Needs only a narrow-phase re-check.
inline constexpr ColliderChanges kColliderNarrowPhaseOnly = 0x010;
inline constexpr ColliderChanges kColliderShape = 0x020;
inline constexpr ColliderChanges kColliderType = 0x040;
// The parent body's type or dominance changed.
inline constexpr ColliderChanges kColliderParentTypeOrDominance = 0x080;
inline constexpr ColliderChanges kColliderEnabled = 0x100;
inline constexpr ColliderChanges kColliderAllChanges = 0x1ff;
// Changes that alter the parent body's mass.
inline constexpr ColliderChanges kColliderChangesParentMass =
    kColliderLocalMassProperties | kColliderParent | kColliderShape | kColliderEnabled;
// Changes that move the collider's broad-phase box.
inline constexpr ColliderChanges kColliderChangesBroadPhase =
    kColliderParent | kColliderPosition | kColliderShape | kColliderEnabled;

enum class ColliderType : std::uint8_t { Solid = 0, Sensor = 1 };

enum class ColliderEnabled : std::uint8_t {
    Enabled = 0,
    // Follows its parent body, which is disabled.
    DisabledByParent = 1,
    Disabled = 2,
};

// How two colliders' friction or restitution coefficients combine; the pair
// uses the larger of the two codes.
enum class CoefficientCombineRule : std::uint8_t { Average = 0, Min = 1, Multiply = 2, Max = 3 };

struct CollisionGroups {
    std::uint32_t memberships = 0xFFFFFFFFu;
    std::uint32_t filter = 0xFFFFFFFFu;

    // Each side is a member of a group the other accepts.
    bool test(const CollisionGroups& other) const {
        return (memberships & other.filter) != 0 && (other.memberships & filter) != 0;
    }
};

// Bit 4 * type1 + type2 allows contacts between bodies of those types.
using BodyTypePairMask = std::uint16_t;
inline constexpr BodyTypePairMask kDefaultActiveCollisionTypes = 15;

// Hooks a collider asks the physics hooks for.
inline constexpr std::uint32_t kHookFilterContactPairs = 0x01;
inline constexpr std::uint32_t kHookFilterIntersectionPairs = 0x02;
inline constexpr std::uint32_t kHookModifySolverContacts = 0x04;

// Events a collider asks for.
inline constexpr std::uint32_t kEventCollisions = 0x01;
inline constexpr std::uint32_t kEventContactForces = 0x02;

struct ColliderParent {
    RigidBodyHandle handle;
    // The collider's pose in the body frame.
    Pose pos_wrt_parent;
};

// Where a collider's mass comes from.
struct MassSpec {
    enum class Kind : std::uint32_t { Density = 0, Mass = 1, MassProperties = 2 };

    Kind kind = Kind::Density;
    // The density or the total mass.
    Real value = 1;
    // The explicit distribution (kind MassProperties).
    geometry::MassProperties mass_properties = geometry::MassProperties::zero();

    static MassSpec density(Real d) { return {Kind::Density, d}; }
    static MassSpec mass(Real m) { return {Kind::Mass, m}; }
    static MassSpec explicit_mass_properties(const geometry::MassProperties& p) {
        return {Kind::MassProperties, 0, p};
    }

    // The distribution this source gives `shape`, in the shape's frame. A
    // density or mass of exactly 0 gives no mass; a NaN is not 0.
    geometry::MassProperties resolve(const geometry::Shape& shape) const;
};

}  // namespace corvane::dynamics

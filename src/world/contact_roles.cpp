// The roles' collision groups: one bit per role, each role's filter the
// roles it touches.
#include "world/contact_roles.hpp"

#include <cstdint>

namespace corvane::world {
namespace {

// One group per role: two colliders touch when each is a member of a group
// the other accepts.
constexpr std::uint32_t kTerrain = 1u << 0;
constexpr std::uint32_t kRopeLinks = 1u << 1;
constexpr std::uint32_t kClimbers = 1u << 2;
constexpr std::uint32_t kBelayers = 1u << 3;
constexpr std::uint32_t kPieces = 1u << 4;
constexpr std::uint32_t kEveryone = kTerrain | kRopeLinks | kClimbers | kBelayers | kPieces;
constexpr std::uint32_t kPeople = kClimbers | kBelayers;

}  // namespace

dynamics::CollisionGroups contact_groups(ContactRole role) {
    switch (role) {
        case ContactRole::Terrain:
            return {kTerrain, kEveryone & ~kTerrain};
        case ContactRole::RopeLink:
            return {kRopeLinks, kTerrain};
        case ContactRole::Climber:
            return {kClimbers, kTerrain | kPeople};
        case ContactRole::Belayer:
            return {kBelayers, kTerrain | kPeople};
        case ContactRole::Piece:
            return {kPieces, kTerrain};
    }
    return {kTerrain, kEveryone & ~kTerrain};
}

}  // namespace corvane::world

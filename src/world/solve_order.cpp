/*
 * Gives every collider a `solve_order` key before it enters the collider set. Colliders on a body
 * get a key packed from the body's index and how many colliders the body already holds. Rock
 * colliders get an FNV-1a hash of their pose and shape with the top bit set. Equal rock keys
 * therefore need bit-equal numbers.
 */
#include "world/solve_order.hpp"

#include "dynamics/body/rigid_body_set.hpp"
#include "geometry/shape/capsule.hpp"
#include "geometry/shape/trimesh.hpp"
#include "math/real.hpp"

#include <cstring>

namespace corvane::world {
namespace {

// The top bit keeps rock keys above body keys, which stay below it while the body index is below
// 2^47.
constexpr std::uint64_t kRockKeys = std::uint64_t(1) << 63;

// FNV-1a over the bits of the numbers fed to it.
class ShapeHash {
public:
    // The float's four bytes are fed low byte first, so 0.0f and -0.0f give different hashes.
    void add(Real x) {
        std::uint32_t bits;
        std::memcpy(&bits, &x, sizeof bits);
        for (int k = 0; k < 4; ++k) {
            hash_ = (hash_ ^ ((bits >> (8 * k)) & 0xFFu)) * 0x100000001B3ull;
        }
    }
    void add(const Vector3& v) {
        for (int k = 0; k < 3; ++k) add(v[k]);
    }
    std::uint64_t value() const { return hash_; }

private:
    std::uint64_t hash_ = 0xCBF29CE484222325ull;
};

// The key of a collider of the rock, from its shape and pose.
std::uint64_t rock_solve_order(const dynamics::Collider& rock) {
    ShapeHash h;
    h.add(rock.position.translation);
    for (const Real q : {rock.position.rotation.x(), rock.position.rotation.y(), rock.position.rotation.z(),
                         rock.position.rotation.w()}) {
        h.add(q);
    }
    // A mesh is hashed through its triangles' indices, so a vertex shared by several triangles is
    // fed once for each. Shapes other than trimeshes and capsules add only their pose.
    if (const auto* mesh = rock.shape->downcast<geometry::Trimesh>()) {
        for (const auto& t : mesh->indices()) {
            for (const std::uint32_t i : t) h.add(mesh->vertices()[i]);
        }
    } else if (const auto* capsule = rock.shape->downcast<geometry::Capsule>()) {
        h.add(capsule->segment.a);
        h.add(capsule->segment.b);
        h.add(capsule->radius);
    }
    return h.value() | kRockKeys;
}

// The key of collider `k` of `body`: bodies' keys sort before the rock's.
std::uint64_t body_solve_order(dynamics::RigidBodyHandle body, std::uint32_t k) {
    // For example, body index 0 and its third collider (k = 2) give (1 << 16) | 2 = 65538; the + 1
    // keeps every body key above 65535.
    return ((std::uint64_t(body.index) + 1) << 16) | (k & 0xFFFFu);
}

}  // namespace

dynamics::Collider build_rock_collider(const dynamics::ColliderBuilder& builder) {
    dynamics::Collider rock = builder.build();
    rock.solve_order = rock_solve_order(rock);
    return rock;
}

dynamics::ColliderHandle insert_body_collider(dynamics::ColliderSet& colliders, dynamics::Collider collider,
                                              dynamics::RigidBodyHandle body, dynamics::RigidBodySet& bodies) {
    const dynamics::RigidBody* parent = bodies.get(body);
    // Counted before the insert, so a body's first collider gets k = 0; with no parent found, k is
    // 0 as well.
    const std::uint32_t k = parent ? std::uint32_t(parent->colliders.handles.size()) : 0;
    collider.solve_order = body_solve_order(body, k);
    return colliders.insert_with_parent(std::move(collider), body, bodies);
}

}  // namespace corvane::world

#include "world/travel_bound.hpp"

#include "geometry/bounding_volume/aabb.hpp"
#include "geometry/mass_properties/mass_properties.hpp"
#include "math/pose.hpp"
#include "math/vector_ops.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace corvane::world {
namespace {

constexpr Real kUnbounded = std::numeric_limits<Real>::infinity();

// The body's rotation from its principal inertia axes to the world.
Rotation principal_axes(const dynamics::RigidBody& body) {
    return body.position().rotation * body.mprops.local_mass_properties.principal_frame;
}

// 1/2 w^T I w, from the angular velocity seen on the principal axes.
Real rotational_energy(const dynamics::RigidBody& body) {
    const Vector3 w = inverse_rotate(principal_axes(body), body.velocity.angular);
    const Vector3& inv_sqrt_inertia = body.mprops.local_mass_properties.inverse_sqrt_inertia;
    Real energy = 0;
    for (int k = 0; k < 3; ++k) {
        if (inv_sqrt_inertia[k] == 0) continue;
        const Real root = w[k] / inv_sqrt_inertia[k];
        energy += Real(0.5) * (root * root);
    }
    return energy;
}

// The eight corners of `box`.
std::array<Vector3, 8> corners(const geometry::Aabb& box) {
    std::array<Vector3, 8> out;
    for (int i = 0; i < 8; ++i) {
        out[i] = Vector3((i & 1) ? box.maxs.x() : box.mins.x(), (i & 2) ? box.maxs.y() : box.mins.y(),
                         (i & 4) ? box.maxs.z() : box.mins.z());
    }
    return out;
}

// How far the point at `offset` from the centre of mass, on the principal
// axes, can move relative to it in h seconds with at most `energy` J.
// Turning at w, it moves at |w x e| <= sum_k |w_k| |u_k x e|, which
// Cauchy-Schwarz bounds by sqrt(sum_k I_k w_k^2) sqrt(sum_k |u_k x e|^2 / I_k),
// the first factor at most sqrt(2 energy); and never farther than the
// diameter of the circle it turns on.
Real turning_travel(const Vector3& offset, const Vector3& inv_sqrt_inertia, Real energy, Real h) {
    const Real squared = norm_squared(offset);
    const Real chord = Real(2) * std::sqrt(squared);
    Real lever = 0;
    for (int k = 0; k < 3; ++k) {
        const Real across = std::max(squared - offset[k] * offset[k], Real(0));
        // No inertia about an axis the point turns round: nothing holds it.
        if (inv_sqrt_inertia[k] == 0 && across > 0) return chord;
        lever += across * (inv_sqrt_inertia[k] * inv_sqrt_inertia[k]);
    }
    return std::min(h * (std::sqrt(Real(2) * energy) * std::sqrt(lever)), chord);
}

// How far the centre of mass of a body of `inverse_mass` can move in h
// seconds with at most `energy` J.
Real centre_travel(Real inverse_mass, Real energy, Real h) {
    return h * std::sqrt(Real(2) * energy * inverse_mass);
}

}  // namespace

Real kinetic_energy(const dynamics::RigidBody& body) {
    const Real mass = geometry::inv_or_zero(body.mprops.local_mass_properties.inverse_mass);
    return Real(0.5) * mass * norm_squared(body.velocity.linear) + rotational_energy(body);
}

Real kinetic_energy_bound(const dynamics::RigidBodySet& bodies, const Vector3& gravity, Real h) {
    Real energy = 0;
    Real root_masses = 0;
    for (const auto [handle, body] : bodies.iter()) {
        (void)handle;
        if (body.is_kinematic()) return kUnbounded;
        if (!body.is_dynamic()) continue;
        const Real inverse_mass = body.mprops.local_mass_properties.inverse_mass;
        if (inverse_mass == 0) return kUnbounded;
        const Real mass = Real(1) / inverse_mass;
        energy += kinetic_energy(body);
        root_masses += std::sqrt(mass);
    }
    // Gravity does at most sum_j m_j g d_j of work, and body j moves its
    // centre of mass at most d_j = h sqrt(2 E / m_j) while all hold at most
    // E: E = E0 + a sqrt(E) with a = g h sqrt(2) sum_j sqrt(m_j).
    const Real a = norm(gravity) * h * std::sqrt(Real(2)) * root_masses;
    const Real root = Real(0.5) * (a + std::sqrt(a * a + Real(4) * energy));
    return kSpringEnergyAllowance * (root * root);
}

Real travel_bound(const dynamics::RigidBody& body, const dynamics::ColliderSet& colliders, Real energy, Real h) {
    const geometry::MassProperties& mass = body.mprops.local_mass_properties;
    if (mass.inverse_mass == 0) return kUnbounded;
    const Real moving = centre_travel(mass.inverse_mass, energy, h);
    const Rotation axes = principal_axes(body);
    Real turning = 0;
    for (const dynamics::ColliderHandle handle : body.colliders.handles) {
        const dynamics::Collider* collider = colliders.get(handle);
        if (!collider || !collider->is_enabled()) continue;
        // A shape lies within the hull of its box's corners, and a point of
        // a hull moves no farther than its farthest corner.
        for (const Vector3& corner : corners(collider->shape->local_aabb())) {
            const Vector3 offset =
                inverse_rotate(axes, collider->position.transform_point(corner) - body.mprops.world_com);
            turning = std::max(turning, turning_travel(offset, mass.inverse_sqrt_inertia, energy, h));
        }
    }
    return moving + turning;
}

Real coarse_travel_bound(const dynamics::RigidBody& body, const geometry::Aabb& box, Real energy, Real h) {
    const Real inverse_mass = body.mprops.local_mass_properties.inverse_mass;
    if (inverse_mass == 0) return kUnbounded;
    const Real radius = norm(box.center() - body.mprops.world_com) + norm(box.half_extents());
    return centre_travel(inverse_mass, energy, h) + Real(2) * radius;
}

}  // namespace corvane::world

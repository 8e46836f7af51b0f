/*
 * Keeps a body's mass consistent between its local frame and the world. recompute_from_colliders
 * sums the enabled colliders' mass and the additional mass into the body frame, then
 * update_world_mass_properties derives the world centre of mass, the per-axis inverse mass and S,
 * with locked axes zeroed last. The inertia getters invert S back into world inertia.
 */
#include "dynamics/body/rigid_body_mass.hpp"

#include "dynamics/body/rigid_body_colliders.hpp"
#include "dynamics/collider/collider_set.hpp"

#include <variant>

namespace corvane::dynamics {

void RigidBodyMassProperties::update_world_mass_properties(const Pose& position) {
    world_com = local_mass_properties.world_center_of_mass(position);
    // The inverse mass starts the same on all three axes, and locks then zero some of them.
    effective_inv_mass = Vector3::Constant(local_mass_properties.inverse_mass);
    effective_world_inv_inertia_sqrt = local_mass_properties.world_inverse_sqrt_inertia(position.rotation);
    remove_locked_axes();
}

void RigidBodyMassProperties::remove_locked_axes() {
    SymmetricMatrix3& s = effective_world_inv_inertia_sqrt;
    // S is symmetric and stored as its upper triangle, so locking rotation about an axis clears
    // that axis's whole row and column: m11, m12 and m13 for X.
    if (locked_axes & kAxisLinX) effective_inv_mass.x() = 0;
    if (locked_axes & kAxisLinY) effective_inv_mass.y() = 0;
    if (locked_axes & kAxisLinZ) effective_inv_mass.z() = 0;
    if (locked_axes & kAxisAngX) s.m11 = s.m12 = s.m13 = 0;
    if (locked_axes & kAxisAngY) s.m12 = s.m22 = s.m23 = 0;
    if (locked_axes & kAxisAngZ) s.m13 = s.m23 = s.m33 = 0;
}

void RigidBodyMassProperties::recompute_from_colliders(const ColliderSet& colliders, const RigidBodyColliders& attached,
                                                       const Pose& position) {
    // The sum is rebuilt from zero so that a detached or disabled collider leaves no trace of its
    // mass.
    local_mass_properties = geometry::MassProperties::zero();
    for (const ColliderHandle handle : attached.handles) {
        const Collider* collider = colliders.get(handle);
        if (!collider || !collider->is_enabled() || !collider->parent) continue;
        local_mass_properties.add_assign(
            collider->mass_spec.resolve(*collider->shape).transform_by(collider->parent->pos_wrt_parent));
    }

    if (!additional_mass_properties) {
        // Absent counts as a zero distribution, which adds nothing.
    } else if (const auto* props = std::get_if<geometry::MassProperties>(&*additional_mass_properties)) {
        local_mass_properties.add_assign(*props);
    } else {
        const Real mass = std::get<Real>(*additional_mass_properties);
        // The new total is the colliders' mass plus the added mass. With colliders of mass 2
        // (inverse 0.5) and an added 3, the total is 5. A zero inverse mass counts as mass 0 here.
        local_mass_properties.set_mass(mass + geometry::inv_or_zero(local_mass_properties.inverse_mass), true);
    }
    update_world_mass_properties(position);
}

Matrix3 RigidBodyMassProperties::effective_world_inertia_sqrt() const {
    const bool locked[3] = {(locked_axes & kAxisAngX) != 0, (locked_axes & kAxisAngY) != 0,
                            (locked_axes & kAxisAngZ) != 0};
    Matrix3 m = effective_world_inv_inertia_sqrt.to_matrix();
    for (int k = 0; k < 3; ++k) {
        // Locked rows of S are all zero, so a 1 on their diagonal keeps the matrix invertible
        // without mixing into the free axes.
        if (locked[k]) m(k, k) = 1;
    }
    // A NaN determinant counts as invertible.
    Matrix3 n = m.determinant() != 0 ? Matrix3(m.inverse()) : Matrix3::Zero();
    for (int k = 0; k < 3; ++k) {
        // The placeholder 1 inverts to 1, and clearing it keeps the locked rotations out of N.
        if (locked[k]) n(k, k) = 0;
    }
    return n;
}

SymmetricMatrix3 RigidBodyMassProperties::world_angular_inertia() const {
    const Matrix3 n = effective_world_inertia_sqrt();
    // N is symmetric, so N N is too, and only its upper triangle is kept.
    const Matrix3 nn = n * n;
    return {nn(0, 0), nn(0, 1), nn(0, 2), nn(1, 1), nn(1, 2), nn(2, 2)};
}

}  // namespace corvane::dynamics

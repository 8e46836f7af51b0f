#pragma once
// Mass, centre of mass and principal inertia of a shape, collider or body, in
// the inverse form the solver consumes each step: the costly decomposition
// happens only when records are combined or a mesh is measured.
#include "math/pose.hpp"
#include "math/real.hpp"
#include "math/symmetric_matrix3.hpp"

#include <array>
#include <cstdint>
#include <span>

namespace corvane::geometry {

// 1 / x, with the inverse of an exact 0 (either sign) taken as 0.
inline Real inv_or_zero(Real x) { return x == 0 ? Real(0) : Real(1) / x; }

struct MassProperties {
    // From the record's local frame to its principal inertia axes.
    Rotation principal_frame = Rotation::Identity();
    Vector3 local_center_of_mass = Vector3::Zero();
    Real inverse_mass = 0;
    // 1 / sqrt(principal inertia) per principal axis; 0 where the inertia is 0.
    Vector3 inverse_sqrt_inertia = Vector3::Zero();

    static MassProperties zero() { return {}; }

    static MassProperties from_ball(Real radius, Real density);
    static MassProperties from_cuboid(const Vector3& half_extents, Real density);
    // A cylinder about the y axis.
    static MassProperties from_cylinder(Real half_height, Real radius, Real density);
    // The principal frame must take +y onto the capsule's axis.
    static MassProperties from_capsule(const Vector3& a, const Vector3& b, Real radius, Real density,
                                       const Rotation& principal_frame);
    // A closed triangle mesh; inward-facing meshes get the same positive mass.
    static MassProperties from_trimesh(Real density, std::span<const Vector3> vertices,
                                       std::span<const std::array<std::uint32_t, 3>> triangles);
    // Principal form of a symmetric inertia tensor about `center`.
    static MassProperties with_inertia_matrix(const Vector3& center, Real mass, const Matrix3& tensor);

    // Principal inertias, 1 / inverse_sqrt_inertia^2 (0 where the entry is 0).
    Vector3 principal_inertia() const;
    // The local-frame tensor R diag(I) R^T.
    Matrix3 inertia_matrix() const;

    // Both mass distributions together.
    MassProperties add(const MassProperties& other) const;
    void add_assign(const MassProperties& other) { *this = add(other); }

    // The same distribution moved by `pose`.
    MassProperties transform_by(const Pose& pose) const;

    // New mass; with `adjust_inertia` the inertia keeps its ratio to the mass.
    void set_mass(Real mass, bool adjust_inertia);

    Vector3 world_center_of_mass(const Pose& body_pose) const {
        return body_pose.transform_point(local_center_of_mass);
    }
    // R' diag(inverse_sqrt_inertia) R'^T with R' = body_rotation * principal_frame.
    SymmetricMatrix3 world_inverse_sqrt_inertia(const Rotation& body_rotation) const;

    // Every entry 0 and the frame (0, 0, 0, +-1).
    bool is_zero() const;
};

struct TrimeshVolume {
    Real volume = 0;  // signed: negative for a mesh whose triangles face inwards
    Vector3 center = Vector3::Zero();
};

// Signed volume and centroid of a closed mesh, summed over the tetrahedra that
// join each triangle to the vertices' mean.
TrimeshVolume trimesh_volume_and_center(std::span<const Vector3> vertices,
                                        std::span<const std::array<std::uint32_t, 3>> triangles);

}  // namespace corvane::geometry

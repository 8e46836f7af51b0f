// Mass properties of a closed triangle mesh by signed tetrahedra: each triangle
// spans a tetrahedron with a reference point, and the signed volumes cancel
// outside the mesh whichever reference point is used.
#include "geometry/mass_properties/mass_properties.hpp"

#include "math/vector_ops.hpp"
#include "platform/failure.hpp"

namespace corvane::geometry {

namespace {

struct Tetrahedron {
    Vector3 p, q, r;  // the triangle's corners relative to the apex
};

Tetrahedron tetrahedron(std::span<const Vector3> vertices, const std::array<std::uint32_t, 3>& tri,
                        const Vector3& apex) {
    return {at(vertices, tri[0]) - apex, at(vertices, tri[1]) - apex, at(vertices, tri[2]) - apex};
}

Real signed_volume(const Tetrahedron& t) { return dot(t.p, cross(t.q, t.r)) / 6; }

// Inertia tensor per unit volume of the tetrahedron (apex at the origin, p, q,
// r) about its apex, by the exact polynomial integrals over a tetrahedron.
Matrix3 tetrahedron_unit_inertia(const Tetrahedron& t) {
    const Vector3 &p = t.p, &q = t.q, &r = t.r;
    // Sum of all pairwise products (squares included) on one axis.
    const auto square_sum = [&](int a) {
        return p[a] * p[a] + q[a] * q[a] + r[a] * r[a] + p[a] * q[a] + p[a] * r[a] + q[a] * r[a];
    };
    // Own products twice, cross pairs once.
    const auto mixed_sum = [&](int a, int b) {
        return 2 * (p[a] * p[b] + q[a] * q[b] + r[a] * r[b]) + p[a] * q[b] + q[a] * p[b] + p[a] * r[b] +
               r[a] * p[b] + q[a] * r[b] + r[a] * q[b];
    };
    const Real sxx = square_sum(0), syy = square_sum(1), szz = square_sum(2);
    const Real ixy = Real(-0.05) * mixed_sum(0, 1);
    const Real ixz = Real(-0.05) * mixed_sum(0, 2);
    const Real iyz = Real(-0.05) * mixed_sum(1, 2);
    Matrix3 out;
    out << Real(0.1) * (syy + szz), ixy, ixz,  //
        ixy, Real(0.1) * (sxx + szz), iyz,     //
        ixz, iyz, Real(0.1) * (sxx + syy);
    return out;
}

}  // namespace

TrimeshVolume trimesh_volume_and_center(std::span<const Vector3> vertices,
                                        std::span<const std::array<std::uint32_t, 3>> triangles) {
    if (vertices.empty()) fail("Cannot compute the center of less than 1 point.");
    const Real inv_n = static_cast<Real>(1.0 / static_cast<double>(vertices.size()));
    Vector3 reference = Vector3::Zero();
    for (const Vector3& v : vertices) reference += v * inv_n;

    Real volume = 0;
    Vector3 weighted = Vector3::Zero();
    for (const auto& tri : triangles) {
        const Tetrahedron t = tetrahedron(vertices, tri, reference);
        const Real v = signed_volume(t);
        const Vector3 centroid =
            (reference + at(vertices, tri[0]) + at(vertices, tri[1]) + at(vertices, tri[2])) * Real(0.25);
        volume += v;
        weighted += centroid * v;
    }
    return {volume, volume != 0 ? Vector3(weighted / volume) : reference};
}

MassProperties MassProperties::from_trimesh(Real density, std::span<const Vector3> vertices,
                                            std::span<const std::array<std::uint32_t, 3>> triangles) {
    const TrimeshVolume measured = trimesh_volume_and_center(vertices, triangles);
    if (measured.volume == 0) return zero();
    Matrix3 tensor = Matrix3::Zero();
    for (const auto& tri : triangles) {
        const Tetrahedron t = tetrahedron(vertices, tri, measured.center);
        tensor += tetrahedron_unit_inertia(t) * signed_volume(t);
    }
    // An inward mesh has a negative volume and tensor: the sign flips both.
    const Real sign = measured.volume > 0 ? Real(1) : Real(-1);
    return with_inertia_matrix(measured.center, density * measured.volume * sign, tensor * (density * sign));
}

}  // namespace corvane::geometry

// Closed-form mass properties of the primitive shapes. Every product runs left
// to right exactly as the formula reads, so the records are reproducible to
// the bit.
#include "geometry/mass_properties/mass_properties.hpp"

#include "math/vector_ops.hpp"

#include <cmath>

namespace corvane::geometry {

namespace {

// A record from its mass and principal inertias; a negative (density-signed)
// inertia gives a NaN root, which is kept.
MassProperties principal(const Vector3& center, const Rotation& frame, Real mass, const Vector3& inertia) {
    const auto inv_sqrt = [](Real i) { return i == 0 ? Real(0) : Real(1) / std::sqrt(i); };
    return {frame, center, inv_or_zero(mass),
            Vector3(inv_sqrt(inertia.x()), inv_sqrt(inertia.y()), inv_sqrt(inertia.z()))};
}

Real ball_volume(Real r) { return kPi * r * r * r * 4 / 3; }

}  // namespace

MassProperties MassProperties::from_ball(Real radius, Real density) {
    const Real r = radius;
    const Real m = ball_volume(r) * density;
    const Real i = m * (r * r * 2 / 5);
    return principal(Vector3::Zero(), Rotation::Identity(), m, Vector3::Constant(i));
}

MassProperties MassProperties::from_cuboid(const Vector3& half_extents, Real density) {
    const Real hx = half_extents.x(), hy = half_extents.y(), hz = half_extents.z();
    const Real m = hz * (hy * hx) * 8 * density;
    const Real x2 = hx * hx / 3, y2 = hy * hy / 3, z2 = hz * hz / 3;
    return principal(Vector3::Zero(), Rotation::Identity(), m, Vector3(m * (y2 + z2), m * (x2 + z2), m * (x2 + y2)));
}

MassProperties MassProperties::from_cylinder(Real half_height, Real radius, Real density) {
    const Real h = half_height, r = radius;
    const Real m = h * r * r * kPi * 2 * density;
    const Real axial = m * (r * r * Real(0.5));
    const Real across = m * (3 * (r * r) + 4 * (h * h)) / 12;
    return principal(Vector3::Zero(), Rotation::Identity(), m, Vector3(across, axial, across));
}

MassProperties MassProperties::from_capsule(const Vector3& a, const Vector3& b, Real radius, Real density,
                                            const Rotation& principal_frame) {
    const Real r = radius, rho = density;
    const Real g = norm(b - a) * Real(0.5);
    const Real v_ball = ball_volume(r);
    const Real v_cyl = r * g * r * kPi * 2;
    const Real m = (v_ball + v_cyl) * rho;
    const Real r2 = r * r;
    const Real ball_part = v_ball * 2 * r2 / 5;
    const Real axial = (v_cyl * r2 / 2 + ball_part) * rho;
    // The hemispheres sit beyond the cylinder: their parallel-axis shift over u = 2g.
    const Real u = 2 * g;
    const Real across = (v_cyl * (4 * (g * g) + 3 * r2) / 12 + ball_part) * rho +
                        rho * v_ball * (3 * r * u / 8 + u * u / 4);
    return principal((a + b) * Real(0.5), principal_frame, m, Vector3(across, axial, across));
}

}  // namespace corvane::geometry

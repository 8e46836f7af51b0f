/*
 * Turns a symmetric inertia tensor into a principal record: a rotation, a centre, an inverse mass
 * and per-axis inverse root inertias. It also rebuilds the tensor from such a record. add combines
 * two records: it weights the centres by mass, shifts each tensor by the parallel-axis term, and
 * sends the sum back through with_inertia_matrix. A mass or inertia of 0 stands as inverse 0
 * throughout, by inv_or_zero.
 */
#include "geometry/mass_properties/mass_properties.hpp"

#include "math/bounds.hpp"
#include "math/vector_ops.hpp"

#include <Eigen/Eigenvalues>

#include <cmath>
#include <utility>

namespace corvane::geometry {

MassProperties MassProperties::with_inertia_matrix(const Vector3& center, Real mass, const Matrix3& tensor) {
    // The solver returns eigenvalues in increasing order, with orthonormal eigenvector columns
    // whose determinant may be -1.
    const Eigen::SelfAdjointEigenSolver<Matrix3> eigen(tensor);
    Vector3 values = eigen.eigenvalues();
    Matrix3 vectors = eigen.eigenvectors();
    // A reflection is not a rotation: swapping two axes turns it into one.
    if (vectors.determinant() < 0) {
        // The value and its column are swapped together, so each inertia stays with its axis.
        std::swap(values[1], values[2]);
        vectors.col(1).swap(vectors.col(2));
    }
    MassProperties out;
    out.principal_frame = Rotation(vectors).normalized();
    out.local_center_of_mass = center;
    out.inverse_mass = inv_or_zero(mass);
    for (int k = 0; k < 3; ++k) {
        // After the square root, inv_or_zero gives an inverse of 0 for a zero principal inertia.
        out.inverse_sqrt_inertia[k] = inv_or_zero(std::sqrt(raised_to(values[k], Real(0))));
    }
    return out;
}

Vector3 MassProperties::principal_inertia() const {
    // For example, s = 0.5 gives 1 / 0.25 = 4. s = 0 gives inertia 0.
    const auto inertia = [](Real s) { return inv_or_zero(s * s); };
    return {inertia(inverse_sqrt_inertia.x()), inertia(inverse_sqrt_inertia.y()),
            inertia(inverse_sqrt_inertia.z())};
}

Matrix3 MassProperties::inertia_matrix() const {
    const Matrix3 r = principal_frame.toRotationMatrix();
    return r * principal_inertia().asDiagonal() * r.transpose();
}

bool MassProperties::is_zero() const {
    // The test accepts both w = 1 and w = -1, since q and -q are the same rotation.
    return local_center_of_mass == Vector3::Zero() && inverse_mass == 0 &&
           inverse_sqrt_inertia == Vector3::Zero() && principal_frame.vec() == Vector3::Zero() &&
           (principal_frame.w() == 1 || principal_frame.w() == -1);
}

MassProperties MassProperties::add(const MassProperties& other) const {
    // A zero operand returns the other one unchanged, with no decomposition.
    if (is_zero()) return other;
    if (other.is_zero()) return *this;
    const Real m1 = inv_or_zero(inverse_mass);
    const Real m2 = inv_or_zero(other.inverse_mass);
    const Real m = m1 + m2;
    // For example, m1 = 1 at x = 0 and m2 = 3 at x = 4 give a centre at x = 3. If both masses are
    // 0, the centre is 0.
    const Vector3 center = (local_center_of_mass * m1 + other.local_center_of_mass * m2) * inv_or_zero(m);

    // Each operand's tensor moved to the common centre by the parallel-axis
    // theorem; an operand without mass has nothing to move.
    const auto moved = [&](const MassProperties& p, Real mi) -> Matrix3 {
        Matrix3 t = p.inertia_matrix();
        if (p.inverse_mass != 0) {
            const Vector3 d = center - p.local_center_of_mass;
            // The term is mass times (|d|² I - d dᵀ). For example, d = (0, 2, 0) with mass 1 adds
            // 4 to the xx and zz entries.
            t += (Matrix3::Identity() * norm_squared(d) - d * d.transpose()) * mi;
        }
        return t;
    };
    return with_inertia_matrix(center, m, moved(*this, m1) + moved(other, m2));
}

MassProperties MassProperties::transform_by(const Pose& pose) const {
    // A rigid move changes only the frame and the centre. The mass and the principal inertias stay
    // the same.
    return {pose.rotation * principal_frame, pose.transform_point(local_center_of_mass), inverse_mass,
            inverse_sqrt_inertia};
}

void MassProperties::set_mass(Real mass, bool adjust_inertia) {
    const Real new_inverse_mass = inv_or_zero(mass);
    if (adjust_inertia) {
        // For example, an inverse mass of 0.5 and a new mass of 8 give the factor sqrt(0.125) ·
        // sqrt(2) = 0.5, so the inertia grows 4-fold, like the mass. An old inverse mass of 0
        // zeroes the inertia inverses.
        const Real old_mass_root = inverse_mass == 0 ? Real(0) : std::sqrt(Real(1) / inverse_mass);
        inverse_sqrt_inertia *= std::sqrt(new_inverse_mass) * old_mass_root;
    }
    inverse_mass = new_inverse_mass;
}

SymmetricMatrix3 MassProperties::world_inverse_sqrt_inertia(const Rotation& body_rotation) const {
    if (inverse_sqrt_inertia == Vector3::Zero()) return {};
    return SymmetricMatrix3::from_rotated_diagonal((body_rotation * principal_frame).toRotationMatrix(),
                                                   inverse_sqrt_inertia);
}

}  // namespace corvane::geometry

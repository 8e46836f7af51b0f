/*
 * Checks the mass-property records against references worked out by hand: closed forms for the
 * ball, cuboid, cylinder and capsule, integration over closed triangle meshes, recovery of a frame
 * from a full inertia tensor, combination with add, mass changes and the world-frame readouts. A
 * record holds an inverse mass, a local centre of mass, a principal frame and inverse square roots
 * of the principal inertia, so the helpers turn these back into a mass or a full tensor before
 * comparing. References are mostly computed in double and compared with tolerances scaled to their
 * size; a few checks compare exact bits.
 */
#include "geometry/mass_properties/mass_properties.hpp"

#include "geometry/expect_stop.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>
#include <vector>

namespace corvane::geometry {
namespace {

// Double-precision pi, so the reference formulas are not limited by the precision of Real.
constexpr double kPiD = std::numbers::pi;

// The axis is normalized first, so callers may pass any non-zero direction, such as {1, 2, 3}.
Rotation about(const Vector3& axis, Real angle) { return Rotation(Eigen::AngleAxis<Real>(angle, axis.normalized())); }

// The tolerance is relative to the largest entry of the expected matrix, but never below rel
// itself. For the cuboid's 208 and rel 2e-6, each entry may be off by about 4.2e-4.
void expect_matrix_near(const Matrix3& a, const Matrix3& b, double rel = 2e-6) {
    const double scale = std::max(1.0, static_cast<double>(b.cwiseAbs().maxCoeff()));
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) EXPECT_NEAR(a(i, j), b(i, j), rel * scale) << "entry " << i << "," << j;
}

// Sorts ascending, so principal values can be compared whatever axis order the eigen-decomposition
// returned them in.
Vector3 sorted(Vector3 v) {
    std::sort(v.data(), v.data() + 3);
    return v;
}

// A zero inverse mass, meaning no mass, gives infinity here under IEEE division.
Real mass_of(const MassProperties& p) { return 1 / p.inverse_mass; }

// Compares bit patterns rather than values, so signed zeros and NaN payloads must match too. This
// is what the add identities below need: a result that is merely close is not enough.
bool same_bits(const MassProperties& a, const MassProperties& b) {
    const auto bits = [](Real x) { return std::bit_cast<std::uint32_t>(x); };
    for (int k = 0; k < 3; ++k) {
        if (bits(a.local_center_of_mass[k]) != bits(b.local_center_of_mass[k])) return false;
        if (bits(a.inverse_sqrt_inertia[k]) != bits(b.inverse_sqrt_inertia[k])) return false;
    }
    // The quaternion coefficients are compared with ==, so a frame of q and one of -q count as
    // different even though they are the same rotation.
    return bits(a.inverse_mass) == bits(b.inverse_mass) && a.principal_frame.coeffs() == b.principal_frame.coeffs();
}

// Half extents {1, 2, 3} give full sides 2, 4, 6 and mass 48. About x the inertia is 48·(4²+6²)/12
// = 208, and likewise 160 and 80. The cylinder's height is a half height: mass π·1·2 = 6.283,
// axial inertia m/2 = 3.14 and across m·(3+4)/12 = 3.67.
TEST(MassProperties, ClosedFormsOfThePrimitives) {
    struct Case {
        const char* what;
        MassProperties props;
        Real mass;
        Vector3 inertia;  // principal, in the record's own axis order
    };
    const Case cases[] = {
        {"unit ball", MassProperties::from_ball(1, 1), 4.1887903f, Vector3::Constant(1.6755161f)},
        {"cuboid 1,2,3", MassProperties::from_cuboid({1, 2, 3}, 1), 48, {208, 160, 80}},
        {"cylinder h1 r1", MassProperties::from_cylinder(1, 1, 1), 6.2831855f, {3.6651914f, 3.1415927f, 3.6651914f}},
        {"capsule y -1..1 r1", MassProperties::from_capsule({0, -1, 0}, {0, 1, 0}, 1, 1, Rotation::Identity()),
         10.471975f, {0, 0, 0}},
    };
    for (const auto& c : cases) {
        EXPECT_FLOAT_EQ(mass_of(c.props), c.mass) << c.what;
        EXPECT_EQ(c.props.local_center_of_mass, Vector3::Zero()) << c.what;
        EXPECT_EQ(c.props.principal_frame.coeffs(), Rotation::Identity().coeffs()) << c.what;
        // A zero inertia row means this check is skipped; the capsule's tensor is checked on its
        // own further down.
        if (c.inertia != Vector3::Zero()) {
            const Vector3 i = c.props.principal_inertia();
            for (int k = 0; k < 3; ++k) EXPECT_FLOAT_EQ(i[k], c.inertia[k]) << c.what << " axis " << k;
        }
    }
}

// All four references scale with the density, and the tolerances are taken from the mass. Each
// comparison is therefore relative to the size of the solid.
TEST(MassProperties, ClosedFormsScaleWithDensityAndSize) {
    // Independent double-precision references: m r^2 laws of each solid.
    const double rho = 2.5, r = 0.3, h = 0.8;
    const double ball_m = 4.0 / 3.0 * kPiD * r * r * r * rho;
    const auto ball = MassProperties::from_ball(static_cast<Real>(r), static_cast<Real>(rho));
    EXPECT_NEAR(mass_of(ball), ball_m, 1e-6 * ball_m);
    EXPECT_NEAR(ball.principal_inertia().x(), 0.4 * ball_m * r * r, 1e-6 * ball_m);

    const double cyl_m = kPiD * r * r * 2 * h * rho;
    const auto cyl = MassProperties::from_cylinder(static_cast<Real>(h), static_cast<Real>(r), static_cast<Real>(rho));
    EXPECT_NEAR(mass_of(cyl), cyl_m, 1e-6 * cyl_m);
    EXPECT_NEAR(cyl.principal_inertia().y(), 0.5 * cyl_m * r * r, 1e-6 * cyl_m);
    // Across: m (3 r^2 + L^2) / 12 with the full length L = 2h.
    EXPECT_NEAR(cyl.principal_inertia().x(), cyl_m * (3 * r * r + 4 * h * h) / 12, 1e-6 * cyl_m);
}

// A capsule is a cylinder plus two hemispheres; the hemispheres' inertia is
// built here from their own centroid (3r/8 from the flat face, 83/320 m r^2
// about it) and shifted to the capsule's centre.
Matrix3 capsule_reference(double g, double r, double rho, const Matrix3& axes) {
    // The cylinder between the caps, with full length 2g.
    const double mc = kPiD * r * r * 2 * g * rho;
    // The mass of one hemisphere, half that of a ball of radius r.
    const double mh = 2.0 / 3.0 * kPiD * r * r * r * rho;
    // Distance from the capsule's centre to a hemisphere's centroid: half the cylinder length,
    // plus 3r/8 beyond the flat face.
    const double d = g + 3 * r / 8;
    // About the axis, each hemisphere contributes 2/5 mh r², the same ratio as a whole ball.
    const double axial = mc * r * r / 2 + 2 * (0.4 * mh * r * r);
    // Across the axis, each hemisphere's own 83/320 mh r² is moved to the capsule's centre by the
    // parallel-axis term mh d².
    const double across = mc * (3 * r * r + 4 * g * g) / 12 + 2 * (83.0 / 320.0 * mh * r * r + mh * d * d);
    // The tensor in the capsule's own frame, whose axis is +y, so y is the axial entry.
    const Eigen::Matrix3d local = Eigen::Vector3d(across, axial, across).asDiagonal();
    const Eigen::Matrix3d r3 = axes.cast<double>();
    // R·D·Rᵀ rotates the diagonal tensor into the frame that carries +y onto the segment.
    return (r3 * local * r3.transpose()).cast<Real>();
}

// The cases cover a capsule along y, a thin dense one, one along x (a quarter turn about -z takes
// +y to +x) and one along z (a quarter turn about x takes +y to +z), each away from the origin.
TEST(MassProperties, CapsuleIsCylinderPlusTwoHemispheres) {
    struct Case {
        Vector3 a, b;
        Real r, rho;
        Rotation frame;  // takes +y onto the axis
    };
    const Case cases[] = {
        {{0, -1, 0}, {0, 1, 0}, 1, 1, Rotation::Identity()},
        {{0, -0.5f, 0}, {0, 0.5f, 0}, 0.1f, 1000, Rotation::Identity()},
        {{-2, 0, 0}, {2, 0, 0}, 0.5f, 3, about({0, 0, -1}, kHalfPi)},
        {{1, 1, 1}, {1, 1, 4}, 0.25f, 7, about({1, 0, 0}, kHalfPi)},
    };
    for (const auto& c : cases) {
        const auto p = MassProperties::from_capsule(c.a, c.b, c.r, c.rho, c.frame);
        // Half the segment length, matching g in capsule_reference. The last case runs from z = 1
        // to z = 4, so g = 1.5.
        const double g = (c.b - c.a).cast<double>().norm() / 2;
        // A ball of radius r, made from the two caps, plus a cylinder of length 2g.
        const double m = (4.0 / 3.0 * kPiD * c.r * c.r * c.r + kPiD * c.r * c.r * 2 * g) * c.rho;
        EXPECT_NEAR(mass_of(p), m, 2e-6 * m);
        // Compared exactly: the centre must be the midpoint of the segment.
        EXPECT_EQ(p.local_center_of_mass, (c.a + c.b) * 0.5f);
        expect_matrix_near(p.inertia_matrix(), capsule_reference(g, c.r, c.rho, c.frame.toRotationMatrix()));
    }
    // A zero-length capsule is a ball.
    const auto dot = MassProperties::from_capsule({0, 2, 0}, {0, 2, 0}, 1, 1, Rotation::Identity());
    const auto ball = MassProperties::from_ball(1, 1);
    EXPECT_EQ(dot.inverse_mass, ball.inverse_mass);
    EXPECT_EQ(dot.inverse_sqrt_inertia, ball.inverse_sqrt_inertia);
}

// A negative density gives a negative inverse mass. The inverse square root of the negative
// inertia comes out NaN; only the x entry is checked.
TEST(MassProperties, NegativeDensityKeepsItsSign) {
    for (const auto& p : {MassProperties::from_ball(1, -1), MassProperties::from_cuboid({1, 1, 1}, -1),
                          MassProperties::from_cylinder(1, 1, -1),
                          MassProperties::from_capsule({0, -1, 0}, {0, 1, 0}, 1, -1, Rotation::Identity())}) {
        EXPECT_LT(p.inverse_mass, 0);
        EXPECT_TRUE(std::isnan(p.inverse_sqrt_inertia.x()));
    }
    // Zero density: zero inverses, never a division.
    const auto none = MassProperties::from_cuboid({1, 2, 3}, 0);
    EXPECT_EQ(none.inverse_mass, 0);
    EXPECT_EQ(none.inverse_sqrt_inertia, Vector3::Zero());
}

// An indexed triangle mesh in the form taken by from_trimesh and trimesh_volume_and_center.
struct Mesh {
    std::vector<Vector3> vertices;
    std::vector<std::array<std::uint32_t, 3>> triangles;
};

// An axis-aligned box as 12 outward (counter-clockwise from outside) triangles.
Mesh box_mesh(const Vector3& lo, const Vector3& hi) {
    // Bits 0, 1 and 2 of the index choose hi or lo on x, y and z. Vertex 5 (binary 101), for
    // example, is (hi.x, lo.y, hi.z).
    Mesh m;
    for (int i = 0; i < 8; ++i)
        m.vertices.emplace_back(i & 1 ? hi.x() : lo.x(), i & 2 ? hi.y() : lo.y(), i & 4 ? hi.z() : lo.z());
    // Two triangles for each face: z = lo, z = hi, y = lo, y = hi, x = lo, x = hi.
    m.triangles = {{0, 2, 1}, {1, 2, 3}, {4, 5, 6}, {5, 7, 6}, {0, 1, 4}, {1, 5, 4},
                   {2, 6, 3}, {3, 6, 7}, {0, 4, 2}, {2, 4, 6}, {1, 3, 5}, {3, 7, 5}};
    return m;
}

// Swapping the last two corners of each triangle reverses its winding, so every face normal points
// inward.
Mesh reversed(Mesh m) {
    for (auto& t : m.triangles) std::swap(t[1], t[2]);
    return m;
}

// Each box is compared with the closed-form cuboid in both windings. The volume is checked through
// fabs, so only its size matters, while mass, centre and tensor must agree whichever way the mesh
// faces.
TEST(MassProperties, TrimeshOfABoxMatchesTheCuboid) {
    struct Case {
        Vector3 lo, hi;
        Real density;
    };
    const Case cases[] = {
        {{0, 0, 0}, {1, 1, 1}, 1},
        {{0, 0, 0}, {1, 1, 1}, 2},
        {{-1, -2, -3}, {1, 2, 3}, 1},
        {{3, -1, 0.5f}, {4, 2, 1.5f}, 5},
    };
    for (const auto& c : cases) {
        const Vector3 half = (c.hi - c.lo) * 0.5f;
        const auto cuboid = MassProperties::from_cuboid(half, c.density);
        for (const Mesh& mesh : {box_mesh(c.lo, c.hi), reversed(box_mesh(c.lo, c.hi))}) {
            const TrimeshVolume vc = trimesh_volume_and_center(mesh.vertices, mesh.triangles);
            // Full sides are twice the half extents. For {-1, -2, -3} to {1, 2, 3} this is 8·1·2·3
            // = 48.
            const Real volume = 8 * half.x() * half.y() * half.z();
            EXPECT_NEAR(std::fabs(vc.volume), volume, 1e-5f * volume);
            const auto p = MassProperties::from_trimesh(c.density, mesh.vertices, mesh.triangles);
            EXPECT_NEAR(mass_of(p), mass_of(cuboid), 1e-5f * mass_of(cuboid));
            const Vector3 center = (c.lo + c.hi) * 0.5f;
            // An absolute tolerance is used, because the last case's centre (3.5, 0.5, 1) has a
            // zero component.
            for (int k = 0; k < 3; ++k) EXPECT_NEAR(p.local_center_of_mass[k], center[k], 1e-5f);
            expect_matrix_near(p.inertia_matrix(), cuboid.inertia_matrix(), 1e-5);
        }
    }
    // The unit cube about its centre: m (1 + 1) / 12 = 1/6 on every axis.
    const Mesh cube = box_mesh({0, 0, 0}, {1, 1, 1});
    const auto p = MassProperties::from_trimesh(1, cube.vertices, cube.triangles);
    const Vector3 i = sorted(p.principal_inertia());
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(i[k], 1.0f / 6.0f, 1e-6f);
    // The principal frame's matrix must have a determinant of magnitude 1, even though the cube's
    // three equal moments leave its axes free.
    EXPECT_NEAR(std::fabs(Matrix3(p.principal_frame.toRotationMatrix()).determinant()), 1.0f, 1e-6f);
}

TEST(MassProperties, TrimeshOfATetrahedronHasItsKnownInertia) {
    // Corner tetrahedron (0, e1, e2, e3): volume 1/6, centroid (1/4, 1/4, 1/4);
    // about its centroid the tensor has diagonal 1/80 and off-diagonal 1/480 (m = 1/6).
    const Mesh t{{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {{0, 2, 1}, {0, 1, 3}, {0, 3, 2}, {1, 2, 3}}};
    // Density 1, so the mass equals the volume, 1/6.
    const auto p = MassProperties::from_trimesh(1, t.vertices, t.triangles);
    EXPECT_NEAR(mass_of(p), 1.0f / 6.0f, 1e-6f);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(p.local_center_of_mass[k], 0.25f, 1e-6f);
    Matrix3 expected;
    expected << 1.0f / 80, 1.0f / 480, 1.0f / 480, 1.0f / 480, 1.0f / 80, 1.0f / 480, 1.0f / 480, 1.0f / 480,
        1.0f / 80;
    // The off-diagonal entries are checked too, since the tetrahedron is not symmetric about the
    // axes through its centroid.
    expect_matrix_near(p.inertia_matrix(), expected, 1e-6);
}

TEST(MassProperties, TrimeshEdges) {
    // A lone triangle encloses nothing: the zero record.
    const std::vector<Vector3> tri{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    const std::vector<std::array<std::uint32_t, 3>> one{{0, 1, 2}};
    // Even at a large density, zero enclosed volume gives the all-zero record.
    EXPECT_TRUE(MassProperties::from_trimesh(1000, tri, one).is_zero());
    // No triangles at all: volume 0 and the reference point is the vertices' mean.
    const TrimeshVolume bare = trimesh_volume_and_center(tri, {});
    // With no triangles, the centre falls back to the mean of the vertices: x = (0 + 1 + 0)/3.
    EXPECT_EQ(bare.volume, 0);
    EXPECT_FLOAT_EQ(bare.center.x(), 1.0f / 3.0f);
    // With no vertices there is no mean to take, and the call stops with this message both
    // directly and through from_trimesh.
    EXPECT_STOPS_WITH(trimesh_volume_and_center({}, one), "Cannot compute the center of less than 1 point.");
    EXPECT_STOPS_WITH(MassProperties::from_trimesh(1, {}, one), "Cannot compute the center of less than 1 point.");
    // Index 3 is one past the three vertices.
    const std::vector<std::array<std::uint32_t, 3>> bad{{0, 1, 3}};
    EXPECT_STOPS_WITH(MassProperties::from_trimesh(1, tri, bad), "index out of bounds: the len is 3 but the index is 3");
}

TEST(MassProperties, WithInertiaMatrixFindsARotationFrame) {
    // A skewed tensor with known principal values (1, 2, 5), built as R·diag·Rᵀ.
    const Rotation q = about({1, 2, 3}, 0.9f);
    const Matrix3 r = q.toRotationMatrix();
    const Vector3 principal(1, 2, 5);
    const Matrix3 tensor = r * principal.asDiagonal() * r.transpose();
    const auto p = MassProperties::with_inertia_matrix({1, 2, 3}, 4, tensor);
    EXPECT_EQ(p.local_center_of_mass, Vector3(1, 2, 3));
    // Mass 4 gives an inverse of exactly 0.25.
    EXPECT_EQ(p.inverse_mass, 0.25f);
    const Vector3 found = sorted(p.principal_inertia());
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(found[k], principal[k], 1e-5f);
    // The recovered frame must be a unit quaternion, whichever of its equivalent forms is
    // returned.
    EXPECT_NEAR(p.principal_frame.norm(), 1.0f, 1e-6f);
    // The stored frame and values must rebuild the input tensor, not just have the same
    // eigenvalues.
    expect_matrix_near(p.inertia_matrix(), tensor, 1e-5);
    // Negative eigenvalues are raised to 0; zero mass has a zero inverse.
    const Matrix3 neg = Vector3(-1, 2, 3).asDiagonal();
    // The -1 eigenvalue is clamped to 0, and a zero moment maps to a zero inverse rather than
    // infinity. After sorting it is the smallest, since the other two inverses, 1/√2 and 1/√3, are
    // positive.
    const auto z = MassProperties::with_inertia_matrix(Vector3::Zero(), 0, neg);
    EXPECT_EQ(z.inverse_mass, 0);
    EXPECT_EQ(sorted(z.inverse_sqrt_inertia).x(), 0);
}

TEST(MassProperties, AddCombinesAboutTheCommonCentre) {
    // The zero record is the identity of add on both sides, down to the bits.
    const auto ball = MassProperties::from_ball(1, 1);
    const auto zero = MassProperties::zero();
    EXPECT_TRUE(same_bits(zero.add(ball), ball));
    EXPECT_TRUE(same_bits(ball.add(zero), ball));
    // The zero record here carries the negated identity quaternion, yet the sum must carry the
    // ball's frame exactly, so add cannot mix in the empty side's frame.
    MassProperties flipped = zero;
    flipped.principal_frame = Rotation(-1, 0, 0, 0);
    EXPECT_TRUE(same_bits(flipped.add(ball), ball));

    // Two unit balls at x = ±1. About x each keeps 1.6755; about y and z each gains m·1² = 4.1888
    // by the parallel-axis rule.
    const auto left = ball.transform_by(Pose::from_translation({-1, 0, 0}));
    const auto right = ball.transform_by(Pose::from_translation({1, 0, 0}));
    MassProperties both = left;
    both.add_assign(right);
    EXPECT_FLOAT_EQ(mass_of(both), 2 * 4.1887903f);
    EXPECT_NEAR(both.local_center_of_mass.norm(), 0, 1e-7f);
    Matrix3 expected = Vector3(2 * 1.6755161f, 2 * 1.6755161f + 2 * 4.1887903f, 2 * 1.6755161f + 2 * 4.1887903f)
                           .asDiagonal();
    expect_matrix_near(both.inertia_matrix(), expected);

    // Unequal masses: the centre is mass-weighted; a rotated cuboid keeps its turn.
    const auto heavy = MassProperties::from_cuboid({1, 2, 3}, 1).transform_by(
        Pose{about({0, 0, 1}, kHalfPi), Vector3(0, 3, 0)});
    const auto sum = heavy.add(ball);
    EXPECT_NEAR(sum.local_center_of_mass.y(), 3 * 48 / (48 + 4.1887903f), 1e-5f);
    // The cuboid's centre lies 3 - 2.76 ≈ 0.24 above the combined one, and the ball's centre lies
    // 2.76 below it. Each offset is along y, so it adds m·d² on x and z only.
    const Real dy = 3 - sum.local_center_of_mass.y();
    Matrix3 ref = Vector3(160, 208, 80).asDiagonal();  // x and y swapped by the quarter turn
    ref += Vector3(48 * dy * dy, 0, 48 * dy * dy).asDiagonal();
    ref += Vector3::Constant(1.6755161f).asDiagonal().toDenseMatrix();
    const Real by = sum.local_center_of_mass.y();
    ref += Vector3(4.1887903f * by * by, 0, 4.1887903f * by * by).asDiagonal();
    expect_matrix_near(sum.inertia_matrix(), ref, 1e-5);
}

TEST(MassProperties, SetMass) {
    struct Case {
        const char* what;
        MassProperties start;
        Real mass;
        bool adjust;
        Real inverse_mass;
        Vector3 inertia;
    };
    // The mass is 48, so doubling it to 96 with adjust doubles each moment: 208, 160, 80 become
    // 416, 320, 160.
    const auto cuboid = MassProperties::from_cuboid({1, 2, 3}, 1);  // mass 48
    const Case cases[] = {
        {"double, adjusted", cuboid, 96, true, 1.0f / 96, {416, 320, 160}},
        {"double, inertia kept", cuboid, 96, false, 1.0f / 96, {208, 160, 80}},
        {"to zero", cuboid, 0, false, 0, {208, 160, 80}},
        {"to zero, adjusted", cuboid, 0, true, 0, {0, 0, 0}},
        {"from zero mass, adjusted", MassProperties::with_inertia_matrix({0, 0, 0}, 0, Matrix3::Identity()), 5, true,
         0.2f, {0, 0, 0}},
    };
    for (const auto& c : cases) {
        MassProperties p = c.start;
        p.set_mass(c.mass, c.adjust);
        EXPECT_FLOAT_EQ(p.inverse_mass, c.inverse_mass) << c.what;
        const Vector3 i = p.principal_inertia();
        // The tolerance grows with the expected moment, which keeps it relative for 416 and
        // absolute near 0.
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(i[k], c.inertia[k], 1e-4f * (1 + c.inertia[k])) << c.what;
    }
}

TEST(MassProperties, WorldFrameReadouts) {
    const auto cuboid = MassProperties::from_cuboid({1, 2, 3}, 1);
    // The readout is the inverse square root of the inertia, turned into world axes. With no
    // rotation its diagonal is 1/√208, 1/√160, 1/√80.
    const SymmetricMatrix3 still = cuboid.world_inverse_sqrt_inertia(Rotation::Identity());
    EXPECT_FLOAT_EQ(still.m11, 1 / std::sqrt(208.0f));
    EXPECT_FLOAT_EQ(still.m22, 1 / std::sqrt(160.0f));
    EXPECT_FLOAT_EQ(still.m33, 1 / std::sqrt(80.0f));
    EXPECT_EQ(still.m12, 0);
    // A quarter turn about z exchanges the x and y principal axes.
    const SymmetricMatrix3 turned = cuboid.world_inverse_sqrt_inertia(about({0, 0, 1}, kHalfPi));
    EXPECT_NEAR(turned.m11, 1 / std::sqrt(160.0f), 1e-6f);
    EXPECT_NEAR(turned.m22, 1 / std::sqrt(208.0f), 1e-6f);
    EXPECT_NEAR(turned.m12, 0, 1e-6f);
    // The record's own frame composes with the body's rotation.
    const auto framed = cuboid.transform_by(Pose{about({0, 0, 1}, kHalfPi), Vector3::Zero()});
    const SymmetricMatrix3 back = framed.world_inverse_sqrt_inertia(about({0, 0, 1}, -kHalfPi));
    EXPECT_NEAR(back.m11, 1 / std::sqrt(208.0f), 1e-6f);
    EXPECT_NEAR(back.m13, 0, 1e-6f);

    for (const auto& q : {Rotation::Identity(), about({1, 1, 0}, 2.0f)}) {
        // A zero record reads as the default matrix under any rotation.
        EXPECT_EQ(MassProperties::zero().world_inverse_sqrt_inertia(q), SymmetricMatrix3{});
    }

    // Local centre (0, 0, 1). A quarter turn about x takes it to (0, -1, 0), and the body's
    // translation adds (5, 0, 0).
    const auto moved = cuboid.transform_by(Pose::from_translation({0, 0, 1}));
    const Pose body{about({1, 0, 0}, kHalfPi), Vector3(5, 0, 0)};
    const Vector3 c = moved.world_center_of_mass(body);
    EXPECT_NEAR(c.x(), 5, 1e-6f);
    EXPECT_NEAR(c.y(), -1, 1e-6f);
    EXPECT_NEAR(c.z(), 0, 1e-6f);
}

}  // namespace
}  // namespace corvane::geometry

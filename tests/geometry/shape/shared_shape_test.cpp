/*
 * Tests the common Shape interface on five convex kinds, then SharedShape's factory functions and
 * handle sharing. Each ShapeTable test calls table() afresh, so every test gets its own shapes. It
 * walks the rows and checks the value each slot returns against the value the row records. The
 * SharedShape tests check what each factory builds, the sign-bit assertion in the cylinder
 * factory, and that copies, moves and assignments, including copies made from several threads, all
 * point at one shape that stays alive while any handle remains.
 */
#include "geometry/shape/shared_shape.hpp"

#include "geometry/expect_stop.hpp"
#include "geometry/shape/ball.hpp"
#include "geometry/shape/capsule.hpp"
#include "geometry/shape/cuboid.hpp"
#include "geometry/shape/cylinder.hpp"
#include "geometry/shape/shape_test_support.hpp"
#include "geometry/shape/triangle.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

namespace corvane::geometry {
namespace {

using testing::about;

// The values one shape's slots must return. ccd_thickness and ccd_angle are compared exactly, so
// the float literals must match to the bit. feature_view says whether as_feature_support_map gives
// a map, and has_feature_normal whether normal_at_feature answers for face 0.
struct TableRow {
    const char* what;
    std::unique_ptr<Shape> shape;
    ShapeType type;
    Real ccd_thickness, ccd_angle;
    bool feature_view;
    Real border_radius;
    bool has_feature_normal;
};

// Rows are added with push_back because unique_ptr cannot be copied out of an initializer list.
std::vector<TableRow> table() {
    std::vector<TableRow> rows;
    // In each row the thickness is the smallest given dimension: the ball's radius 0.75, the
    // cuboid's 0.5 out of (3, 0.5, 2), the capsule's radius 0.25, the cylinder's 0.4 against 1.0,
    // and 0 for the flat triangle.
    rows.push_back({"ball", std::make_unique<Ball>(0.75f), ShapeType::Ball, 0.75f, 3.1415927f, false, 0, true});
    rows.push_back({"cuboid", std::make_unique<Cuboid>(Vector3(3, 0.5f, 2)), ShapeType::Cuboid, 0.5f, 1.5707964f,
                    true, 0, true});
    rows.push_back({"capsule", std::make_unique<Capsule>(Vector3(0, -1, 0), Vector3(0, 1, 0), 0.25f),
                    ShapeType::Capsule, 0.25f, 1.5707964f, true, 0.25f, false});
    rows.push_back({"cylinder", std::make_unique<Cylinder>(1.0f, 0.4f), ShapeType::Cylinder, 0.4f, 1.5707964f, true,
                    0, false});
    rows.push_back({"triangle", std::make_unique<Triangle>(Vector3(0, 0, 0), Vector3(1, 0, 0), Vector3(0, 1, 0)),
                    ShapeType::Triangle, 0, 1.5707964f, true, 0, true});
    return rows;
}

TEST(ShapeTable, SimpleSlotsPerKind) {
    // Pins the enum's numbering, so reordering ShapeType fails here.
    EXPECT_EQ(static_cast<int>(ShapeType::Cylinder), 11);
    EXPECT_EQ(static_cast<int>(ShapeType::Trimesh), 5);
    for (const auto& row : table()) {
        const Shape& s = *row.shape;
        EXPECT_EQ(s.shape_type(), row.type) << row.what;
        EXPECT_EQ(s.ccd_thickness(), row.ccd_thickness) << row.what;
        EXPECT_EQ(s.ccd_angle(), row.ccd_angle) << row.what;
        // Every kind in the table is convex and has a support map but no composite view.
        EXPECT_TRUE(s.is_convex()) << row.what;
        EXPECT_NE(s.as_support_map(), nullptr) << row.what;
        EXPECT_EQ(s.as_composite_shape(), nullptr) << row.what;
        const FeatureSupportView view = s.as_feature_support_map();
        EXPECT_EQ(view.map != nullptr, row.feature_view) << row.what;
        EXPECT_EQ(view.border_radius, row.border_radius) << row.what;
        if (view.map) {
            // Even the cuboid's feature map does not report itself as a convex polyhedron.
            EXPECT_FALSE(view.map->is_convex_polyhedron()) << row.what;
        }
        // The point is on the ball's surface; the ball, cuboid and triangle give a face normal
        // there, while the capsule and cylinder give none.
        const Vector3 on_surface(0, 0, 0.75f);
        EXPECT_EQ(s.normal_at_feature(FeatureId::face(0), on_surface).has_value(), row.has_feature_normal) << row.what;
    }
}

TEST(ShapeTable, DowncastsMatchOnlyTheirKind) {
    for (const auto& row : table()) {
        const Shape& s = *row.shape;
        EXPECT_EQ(s.downcast<Ball>() != nullptr, row.type == ShapeType::Ball) << row.what;
        EXPECT_EQ(s.downcast<Cuboid>() != nullptr, row.type == ShapeType::Cuboid) << row.what;
        EXPECT_EQ(s.downcast<Capsule>() != nullptr, row.type == ShapeType::Capsule) << row.what;
        EXPECT_EQ(s.downcast<Cylinder>() != nullptr, row.type == ShapeType::Cylinder) << row.what;
        EXPECT_EQ(s.downcast<Triangle>() != nullptr, row.type == ShapeType::Triangle) << row.what;
    }
    const Cuboid box({1, 2, 3});
    const Shape& as_shape = box;
    // downcast hands back the object's own address, not a copy.
    EXPECT_EQ(as_shape.downcast<Cuboid>(), &box);
}

TEST(ShapeTable, SweptBoxAndClones) {
    for (const auto& row : table()) {
        const Shape& s = *row.shape;
        const Pose p1{about({1, 2, 3}, 0.8f), Vector3(1, 0, 0)};
        const Pose p2{about({0, 1, 0}, 2.0f), Vector3(-3, 4, 0.5f)};
        // A sweep between two equal poses must give exactly the posed box.
        const Aabb same = s.swept_aabb(p1, p1), one = s.posed_aabb(p1);
        EXPECT_EQ(same.mins, one.mins) << row.what;
        EXPECT_EQ(same.maxs, one.maxs) << row.what;
        const Aabb swept = s.swept_aabb(p1, p2);
        EXPECT_TRUE(swept.contains(one)) << row.what;
        EXPECT_TRUE(swept.contains(s.posed_aabb(p2))) << row.what;
        const auto copy = s.clone_shape();
        EXPECT_NE(copy.get(), &s);
        EXPECT_EQ(copy->shape_type(), s.shape_type()) << row.what;
        EXPECT_EQ(copy->local_aabb().maxs, s.local_aabb().maxs) << row.what;
        EXPECT_EQ(copy->mass_properties(2).inverse_mass, s.mass_properties(2).inverse_mass) << row.what;
        // The local box contains the support points in every axis direction.
        for (const Vector3& d : testing::sample_directions()) {
            const Vector3 p = s.as_support_map()->local_support_point(d);
            // Loosening by 1e-6 absorbs rounding in the support points, which are computed
            // separately from the box.
            const Aabb box = s.local_aabb().loosen(1e-6f);
            EXPECT_TRUE(box.contains({p, p})) << row.what << " " << d.transpose();
        }
    }
}

TEST(ShapeTable, MassPropertiesFollowTheKindFormulas) {
    // At density 1: the ball 4/3 pi ≈ 4.18879, the cuboid with half extents (1, 2, 3) 2·4·6 = 48,
    // and the unit cylinder pi·1²·2 ≈ 6.28319.
    EXPECT_FLOAT_EQ(1 / Ball(1).mass_properties(1).inverse_mass, 4.1887903f);
    EXPECT_FLOAT_EQ(1 / Cuboid({1, 2, 3}).mass_properties(1).inverse_mass, 48);
    EXPECT_FLOAT_EQ(1 / Cylinder(1, 1).mass_properties(1).inverse_mass, 6.2831855f);
    const auto capsule = Capsule({0, -1, 0}, {0, 1, 0}, 1).mass_properties(1);
    // The capsule is a cylinder of length 2 plus a unit ball: 6.28319 + 4.18879 ≈ 10.47198.
    EXPECT_FLOAT_EQ(1 / capsule.inverse_mass, 10.471975f);
    EXPECT_EQ(capsule.principal_frame.coeffs(), Rotation::Identity().coeffs());
    // A capsule along x: its principal y axis is the capsule's axis.
    const auto along_x = Capsule({-1, 0, 0}, {1, 0, 0}, 1).mass_properties(1);
    // Here the principal frame turns local y onto ±x. The inertia about that axis must equal that
    // of the y capsule.
    const Vector3 axis = rotate(along_x.principal_frame, Vector3(0, 1, 0));
    EXPECT_NEAR(std::fabs(axis.x()), 1, 1e-6f);
    EXPECT_NEAR(along_x.inverse_sqrt_inertia.y(), capsule.inverse_sqrt_inertia.y(), 1e-7f);
}

TEST(SharedShape, ConstructorsBuildTheirKinds) {
    // Arguments are half height 0.5 and radius 0.1. The radius also becomes the ccd thickness, and
    // the type's value 2 is the capsule.
    const SharedShape capsule = SharedShape::capsule_along_y(0.5f, 0.1f);
    EXPECT_EQ(static_cast<int>(capsule->shape_type()), 2);
    const Capsule* c = capsule->downcast<Capsule>();
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->segment.a, Vector3(0, -0.5f, 0));
    // The endpoints' zero x and z carry a negative sign bit.
    EXPECT_TRUE(std::signbit(c->segment.a.x()) && std::signbit(c->segment.a.z()));
    EXPECT_EQ(c->segment.b, Vector3(0, 0.5f, 0));
    EXPECT_EQ(capsule->ccd_thickness(), 0.1f);

    const SharedShape box = SharedShape::cuboid(-1, 2, 3);
    // A negative half extent is stored unchanged.
    EXPECT_EQ(box->downcast<Cuboid>()->half_extents, Vector3(-1, 2, 3));

    // Zero, infinity and positive NaN all pass the factory's check.
    const SharedShape cyl = SharedShape::cylinder(0.0f, 0.0f);
    EXPECT_EQ(cyl->shape_type(), ShapeType::Cylinder);
    const Real inf = std::numeric_limits<Real>::infinity();
    EXPECT_EQ(SharedShape::cylinder(inf, 1)->shape_type(), ShapeType::Cylinder);
    EXPECT_EQ(SharedShape::cylinder(std::numeric_limits<Real>::quiet_NaN(), 1)->shape_type(), ShapeType::Cylinder);
}

TEST(SharedShape, CylinderRefusesASignBit) {
    // The check reads the sign bit, not the value: -0.0 and a negated NaN fail while +0.0 and NaN
    // pass.
    const char* message = "assertion failed: half_height.is_sign_positive() && radius.is_sign_positive()";
    const Real negative_nan = -std::numeric_limits<Real>::quiet_NaN();
    // Confirms that negating NaN sets its sign bit here, which the last case relies on.
    ASSERT_TRUE(std::signbit(negative_nan));
    EXPECT_STOPS_WITH(SharedShape::cylinder(-0.0f, 1.0f), message);
    EXPECT_STOPS_WITH(SharedShape::cylinder(1.0f, -2.0f), message);
    EXPECT_STOPS_WITH(SharedShape::cylinder(1.0f, -0.0f), message);
    EXPECT_STOPS_WITH(SharedShape::cylinder(negative_nan, 1.0f), message);
}

TEST(SharedShape, HandlesShareOneShape) {
    std::vector<SharedShape> handles;
    {
        const SharedShape first = SharedShape::cuboid(1, 2, 3);
        for (int i = 0; i < 3; ++i) handles.push_back(first);
        // Moving out of the last copy and popping it leaves two handles in the vector.
        SharedShape moved = std::move(handles.back());
        handles.pop_back();
        EXPECT_EQ(&*moved, &*first);
        // moved already points at the shape, so this assignment swaps in a second reference to the
        // same object.
        moved = handles.front();  // assignment releases the old reference
        EXPECT_EQ(&*moved, &*first);
    }
    // The original handle is gone; the copies keep the shape alive.
    EXPECT_EQ(handles[0]->downcast<Cuboid>()->half_extents, Vector3(1, 2, 3));
    EXPECT_EQ(&*handles[0], &*handles[1]);

    // Clones and releases from several threads leave the count consistent.
    const SharedShape shared = SharedShape::capsule_along_y(1, 0.5f);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // Each of four threads makes 10000 copies and drops each one at the end of its iteration.
        threads.emplace_back([&shared] {
            for (int i = 0; i < 10000; ++i) {
                SharedShape copy = shared;
                EXPECT_EQ(copy->shape_type(), ShapeType::Capsule);
            }
        });
    }
    for (auto& t : threads) t.join();
    // After all joins, the shared handle still reaches an intact capsule.
    EXPECT_EQ(shared->ccd_thickness(), 0.5f);
}

}  // namespace
}  // namespace corvane::geometry

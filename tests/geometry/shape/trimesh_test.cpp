/*
 * Tests Trimesh through its Shape interface: its fixed answers, local, posed and swept bounds,
 * mass properties, construction stops, part visiting, tree leaves, cloning and SharedShape
 * handles. Most cases use the one-triangle mesh or the closed unit cube fixture.
 */
#include "geometry/shape/trimesh.hpp"

#include "geometry/expect_stop.hpp"
#include "geometry/shape/shape_test_support.hpp"
#include "geometry/shape/shared_shape.hpp"
#include "geometry/shape/trimesh_fixtures.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace corvane::geometry {
namespace {

using testing::cube_indices;
using testing::cube_vertices;
using testing::expect_near;

// A right triangle in the z = 0 plane with no flags, so no derived data is built.
Trimesh one_triangle() { return Trimesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}}); }

// 0.7853982 is pi/4 in single precision. The mesh is its own composite shape and shares the same
// qbvh object, and a feature normal query gives nothing.
TEST(Trimesh, ConstantSlots) {
    const Trimesh mesh = one_triangle();
    EXPECT_EQ(mesh.shape_type(), ShapeType::Trimesh);
    EXPECT_EQ(mesh.ccd_thickness(), 0.0f);
    EXPECT_EQ(mesh.ccd_angle(), 0.7853982f);
    EXPECT_FALSE(mesh.is_convex());
    EXPECT_EQ(mesh.as_support_map(), nullptr);
    EXPECT_EQ(mesh.as_feature_support_map().map, nullptr);
    EXPECT_EQ(mesh.as_composite_shape(), static_cast<const CompositeShape*>(&mesh));
    EXPECT_EQ(&mesh.as_composite_shape()->qbvh(), &mesh.qbvh());
    EXPECT_FALSE(mesh.normal_at_feature(FeatureId::face(0), Vector3::Zero()).has_value());
    EXPECT_EQ(mesh.downcast<Trimesh>(), &mesh);
    EXPECT_EQ(mesh.downcast<Triangle>(), nullptr);
}

// The sphere is centred on the box with radius half of its diagonal sqrt(2), which is sqrt(0.5).
// Mass properties are zero for both densities tried.
TEST(Trimesh, OneTriangleBoundsAndNoMass) {
    const Trimesh mesh = one_triangle();
    const Aabb box = mesh.local_aabb();
    EXPECT_EQ(box.mins, Vector3(0, 0, 0));
    EXPECT_EQ(box.maxs, Vector3(1, 1, 0));
    const BoundingSphere s = mesh.local_bounding_sphere();
    EXPECT_EQ(s.center, Vector3(0.5, 0.5, 0));
    EXPECT_FLOAT_EQ(s.radius, std::sqrt(0.5f));
    for (const Real density : {1.0f, 1000.0f}) EXPECT_TRUE(mesh.mass_properties(density).is_zero());
    // One leaf holds the one triangle.
    ASSERT_EQ(mesh.qbvh().nodes().size(), 2u);
    EXPECT_EQ(mesh.qbvh().nodes()[1].children[0], 0u);
}

// Density 2 over the unit volume gives mass 2, so the inverse mass is 0.5. A cube's inertia m(a^2
// + b^2)/12 = 2 * 2 / 12 = 2/6.
TEST(Trimesh, ClosedCubeMassAndCentre) {
    const Trimesh mesh(cube_vertices(), cube_indices());
    const MassProperties m = mesh.mass_properties(2);
    EXPECT_NEAR(m.inverse_mass, 0.5f, 1e-6f);
    expect_near(m.local_center_of_mass, {0.5, 0.5, 0.5}, 1e-6f);
    // A unit cube of mass 2: inertia 2 / 6 about every axis through its centre.
    expect_near(m.principal_inertia(), Vector3::Constant(2.0f / 6), 1e-5f);
}

TEST(Trimesh, PosedBoxesBoxTheRotatedLocalBox) {
    const Trimesh mesh(cube_vertices(), cube_indices());
    // Turned 45 degrees about z and shifted 3 along x. A half extent of 0.5 on x and y becomes 0.5
    // * (cos + sin) = 0.5 * sqrt(2), while z is unchanged. Sweeping between equal poses gives the
    // posed box.
    const Pose turned{testing::about({0, 0, 1}, kQuarterPi), {3, 0, 0}};
    const Aabb posed = mesh.posed_aabb(turned);
    // The rotated local box: centre moved, half extents |R| h.
    const Real reach = 0.5f * std::sqrt(2.0f);
    const Vector3 centre = turned.transform_point({0.5, 0.5, 0.5});
    expect_near(posed.mins, centre - Vector3(reach, reach, 0.5f), 1e-6f);
    expect_near(posed.maxs, centre + Vector3(reach, reach, 0.5f), 1e-6f);
    EXPECT_EQ(mesh.swept_aabb(turned, turned).mins, posed.mins);
    EXPECT_EQ(mesh.swept_aabb(turned, turned).maxs, posed.maxs);

    // A tilted triangle: the posed box is larger than the tight box of its
    // posed vertices, since it boxes the posed local box.
    const Trimesh tri = one_triangle();
    const Aabb loose = tri.posed_aabb(turned);
    const Aabb tight = tri.triangle(0).posed_aabb(turned);
    EXPECT_TRUE(loose.contains(tight));
    // The rotated local box reaches sqrt(2) up in y, the rotated vertices only sqrt(1/2).
    EXPECT_NEAR(loose.maxs.y(), std::sqrt(2.0f), 1e-6f);
    EXPECT_NEAR(tight.maxs.y(), std::sqrt(0.5f), 1e-6f);
    const BoundingSphere s = tri.posed_bounding_sphere(turned);
    expect_near(s.center, turned.transform_point({0.5, 0.5, 0}));
}

// Zero triangles stops both direct construction and SharedShape::trimesh with the same message,
// and so does an index equal to the vertex count.
TEST(Trimesh, ConstructionStops) {
    EXPECT_STOPS_WITH(Trimesh({{0, 0, 0}}, {}), "A triangle mesh must contain at least one triangle.");
    EXPECT_STOPS_WITH(SharedShape::trimesh({{0, 0, 0}}, {}), "A triangle mesh must contain at least one triangle.");
    EXPECT_STOPS_WITH(Trimesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 3}}),
                      "index out of bounds: the len is 3 but the index is 3");
}

// Triangle 2 is {1, 3, 7}, so its corners are (1, 0, 0), (1, 1, 0) and (1, 1, 1). A mesh without
// flags passes neither a pose nor a corrector.
TEST(Trimesh, VisitPartHandsOverOneTriangleWithoutPoseOrCorrector) {
    const Trimesh mesh(cube_vertices(), cube_indices());
    int calls = 0;
    auto visitor = [&](const Pose* pose, const Shape& part, const NormalCorrector* corrector) {
        ++calls;
        EXPECT_EQ(pose, nullptr);
        EXPECT_EQ(corrector, nullptr);
        const Triangle* tri = part.downcast<Triangle>();
        ASSERT_NE(tri, nullptr);
        EXPECT_EQ(tri->a, Vector3(1, 0, 0));
        EXPECT_EQ(tri->b, Vector3(1, 1, 0));
        EXPECT_EQ(tri->c, Vector3(1, 1, 1));
    };
    mesh.visit_part(2, visitor);
    EXPECT_EQ(calls, 1);
    // The bounds stop comes before the visitor runs, so the call count stays at 1.
    EXPECT_STOPS_WITH(mesh.visit_part(12, visitor), "index out of bounds: the len is 12 but the index is 12");
    EXPECT_EQ(calls, 1);
}

// Without flags, the collinear triangle and the single-point triangle {1, 1, 1} are both kept and
// indexed. Both touch x = 1, so the query box finds both.
TEST(Trimesh, DegenerateTrianglesStayAndCanBeVisited) {
    const Trimesh mesh({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}, {{0, 1, 2}, {1, 1, 1}});
    EXPECT_EQ(mesh.num_triangles(), 2u);
    std::vector<std::uint32_t> found;
    mesh.qbvh().collect_overlapping_leaves({Vector3(0.9f, -1, -1), Vector3(1.1f, 1, 1)}, found);
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (std::vector<std::uint32_t>{0, 1}));
}

// Each proxy names the node and lane of its leaf, and that lane's box equals the triangle's own
// tight box.
TEST(Trimesh, TreeLeavesAreTheTightTriangleBoxes) {
    const Trimesh mesh(cube_vertices(), cube_indices());
    for (std::uint32_t t = 0; t < 12; ++t) {
        const auto& place = mesh.qbvh().proxies()[t].node;
        const Aabb lane = mesh.qbvh().nodes()[place.index].simd_aabb.extract_lane(place.lane);
        const Aabb tight = mesh.triangle(t).local_aabb();
        EXPECT_EQ(lane.mins, tight.mins) << t;
        EXPECT_EQ(lane.maxs, tight.maxs) << t;
    }
    EXPECT_EQ(mesh.local_aabb().mins, Vector3(0, 0, 0));
    EXPECT_EQ(mesh.local_aabb().maxs, Vector3(1, 1, 1));
}

// The clone owns separate vertex storage with a tree of the same size. The copied SharedShape
// keeps the mesh after the original handle is reassigned, and default flags are zero.
TEST(Trimesh, CloneAndSharedHandleKeepTheMesh) {
    const Trimesh mesh(cube_vertices(), cube_indices());
    const std::unique_ptr<Shape> copy = mesh.clone_shape();
    const Trimesh* clone = copy->downcast<Trimesh>();
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(clone->vertices().size(), 8u);
    EXPECT_EQ(clone->qbvh().nodes().size(), mesh.qbvh().nodes().size());
    EXPECT_NE(clone->vertices().data(), mesh.vertices().data());

    SharedShape shared = SharedShape::trimesh(cube_vertices(), cube_indices());
    const SharedShape other = shared;
    shared = SharedShape::cuboid(1, 1, 1);
    ASSERT_NE(other->downcast<Trimesh>(), nullptr);
    EXPECT_EQ(other->downcast<Trimesh>()->num_triangles(), 12u);
    EXPECT_EQ(other->downcast<Trimesh>()->flags().bits, 0);
}

}  // namespace
}  // namespace corvane::geometry

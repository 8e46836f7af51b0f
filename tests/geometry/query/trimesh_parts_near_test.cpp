// The narrowing of a mesh's tree to the triangles that meet a box: never a
// triangle that touches the box left out, and the slivers whose boxes alone
// meet it dropped.
#include "geometry/query/manifold/trimesh_parts_near.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <string>
#include <vector>

namespace corvane::geometry {
namespace {

Aabb cube(const Vector3& centre, Real half) { return Aabb::from_half_extents(centre, Vector3::Constant(half)); }

TEST(TriangleMeetsBox, KeepsWhatTouchesAndDropsWhatOnlyItsBoxMeets) {
    struct Case {
        std::string name;
        Triangle triangle;
        Aabb box;
        bool meets;
    };
    const Triangle flat(Vector3(0, 0, 0), Vector3(10, 0, 0), Vector3(0, 0, 10));
    // A sliver from the origin to (10, 0, 10) and a hair beside it: its box
    // is the square [0, 10] x [0, 10].
    const Triangle diagonal(Vector3(0, 0, 0), Vector3(10, 0, 10), Vector3(10.01f, 0, 9.99f));
    const std::vector<Case> cases = {
        {"a box through the face", flat, cube({2, 0, 2}, 0.1f), true},
        {"a box resting on the face", flat, {{2, 0, 2}, {3, 1, 3}}, true},
        {"a box a millimetre above the face", flat, {{2, 0.001f, 2}, {3, 1, 3}}, false},
        {"a box touching a corner", flat, {{10, -1, -1}, {11, 1, 0}}, true},
        {"a box beyond the hypotenuse", flat, cube({6, 0, 6}, 0.5f), false},
        {"a box on the hypotenuse", flat, cube({5, 0, 5}, 0.01f), true},
        {"a box on a sliver", diagonal, cube({5, 0, 5}, 0.05f), true},
        {"a box in the corner of a sliver's box", diagonal, cube({9, 0, 1}, 0.05f), false},
        {"a box around a whole triangle", flat, cube({0, 0, 0}, 100), true},
        // Far from the origin the rounding grows with the coordinates: a box
        // that touches is still kept.
        {"a box touching a far face", Triangle(Vector3(9000, 0, 9000), Vector3(9010, 0, 9000), Vector3(9000, 0, 9010)),
         {{9002, 0, 9002}, {9003, 1, 9003}}, true},
        {"a degenerate triangle through the box", Triangle(Vector3(-1, 0, 0), Vector3(1, 0, 0), Vector3(0, 0, 0)),
         cube({0, 0, 0}, 0.1f), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(triangle_meets_box(c.triangle, c.box), c.meets);
    }
}

// A fan of slivers around the centre of a disc: every sliver's box covers a
// quarter of the disc's box or more, so the tree meets thousands near any
// point; a box on one side of the centre meets only the few slivers under
// it, and one at the centre all of them.
TEST(CollectTrianglesMeeting, NarrowsAFanOfSliversToThoseUnderTheBox) {
    constexpr int kSides = 4000;
    std::vector<Vector3> vertices = {Vector3::Zero()};
    std::vector<TrimeshTriangleIndices> triangles;
    for (int k = 0; k < kSides; ++k) {
        const double a = 2 * std::numbers::pi * k / kSides;
        vertices.push_back(Vector3(Real(15 * std::cos(a)), 0, Real(15 * std::sin(a))));
        triangles.push_back({0, std::uint32_t(k + 1), std::uint32_t((k + 1) % kSides + 1)});
    }
    const Trimesh mesh(vertices, triangles);
    std::vector<std::uint32_t> near_edge;
    collect_triangles_meeting(mesh, cube({10, 0, 0.05f}, 0.06f), near_edge);
    std::vector<std::uint32_t> boxes;
    mesh.qbvh().collect_overlapping_leaves(cube({10, 0, 0.05f}, 0.06f), boxes);
    // 0.12 m at 10 m: under 1 % of the turn, some 8 to 12 slivers.
    EXPECT_GE(near_edge.size(), 5u);
    EXPECT_LE(near_edge.size(), 20u);
    EXPECT_GT(boxes.size(), 1000u);
    for (const std::uint32_t id : near_edge) EXPECT_TRUE(triangle_meets_box(mesh.triangle(id), cube({10, 0, 0.05f}, 0.06f)));
    std::vector<std::uint32_t> centre;
    collect_triangles_meeting(mesh, cube({0, 0, 0}, 0.01f), centre);
    EXPECT_EQ(centre.size(), std::size_t(kSides));
}

}  // namespace
}  // namespace corvane::geometry

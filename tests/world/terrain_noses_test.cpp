// The rounded fronts under free edges of near-level terrain faces.
#include "geometry/shape/capsule.hpp"
#include "world/world.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace corvane::world {
namespace {

const std::vector<Point3> kTop{{-3, 10, -2}, {0, 10, -2}, {0, 10, 2}, {-3, 10, 2}};
const std::vector<Point3> kFace{{0, 10, -2}, {0, 0, -2}, {0, 0, 2}, {0, 10, 2}};

// The nose along the edge from a to b, if there is one.
const TerrainNose* nose_along(const World& w, const Vector3& a, const Vector3& b) {
    for (const TerrainNose& nose : w.terrain_noses) {
        const TerrainTriangle& tri = w.terrain.triangle(nose.triangle);
        const Vector3& p = tri.corners[nose.edge];
        const Vector3& q = tri.corners[(nose.edge + 1) % 3];
        if (((p - a).norm() < 1e-6f && (q - b).norm() < 1e-6f) || ((p - b).norm() < 1e-6f && (q - a).norm() < 1e-6f)) {
            return &nose;
        }
    }
    return nullptr;
}

TEST(TerrainNoses, ALedgeAloneIsRoundedUnderEveryFreeEdgeFlushWithItsTop) {
    World w(9.81);
    w.add_static_mesh(kTop, 0.5).value();
    // Four free edges; the diagonal between its two triangles is shared.
    ASSERT_EQ(w.terrain_noses.size(), 4u);
    const TerrainNose* lip = nose_along(w, {0, 10, -2}, {0, 10, 2});
    ASSERT_NE(lip, nullptr);
    const dynamics::Collider& c = w.colliders[lip->collider];
    const auto* capsule = c.shape->downcast<geometry::Capsule>();
    ASSERT_NE(capsule, nullptr);
    EXPECT_EQ(capsule->radius, kNoseRadius);
    // Along the lip, its axis the nose radius under the top: its top is the
    // top's plane, and it reaches the radius beyond the lip.
    const Vector3 a = c.position.transform_point(capsule->segment.a);
    const Vector3 b = c.position.transform_point(capsule->segment.b);
    for (const Vector3& end : {a, b}) {
        EXPECT_NEAR(end.x(), 0, 1e-6);
        EXPECT_NEAR(end.y(), 10 - kNoseRadius, 1e-5);
    }
    EXPECT_NEAR(std::abs(a.z() - b.z()), 4, 1e-5);
    EXPECT_EQ(c.friction, 0.5f);
}

TEST(TerrainNoses, AFaceJoiningTheLipTakesItsNoseAwayAndWallsHaveNone) {
    World w(9.81);
    w.add_static_mesh(kTop, 0.5).value();
    const dynamics::ColliderHandle lip = nose_along(w, {0, 10, -2}, {0, 10, 2})->collider;
    w.add_static_mesh(kFace, 0.5).value();
    // The lip is the edge between top and face now, and has no front; the
    // face, a wall, gets none at its free edges.
    EXPECT_EQ(w.terrain_noses.size(), 3u);
    EXPECT_EQ(nose_along(w, {0, 10, -2}, {0, 10, 2}), nullptr);
    EXPECT_FALSE(w.colliders[lip].is_enabled());
    // A step takes it out of the broad phase.
    ASSERT_TRUE(w.step(1.0 / 480).ok());
    EXPECT_EQ(w.colliders[lip].proxy_index, dynamics::kU32Max);

    World wall(9.81);
    wall.add_static_mesh(kFace, 0.5).value();
    EXPECT_TRUE(wall.terrain_noses.empty());
    // The top made after its face: no nose on the lip from the start.
    wall.add_static_mesh(kTop, 0.5).value();
    EXPECT_EQ(wall.terrain_noses.size(), 3u);
    EXPECT_EQ(nose_along(wall, {0, 10, -2}, {0, 10, 2}), nullptr);
}

}  // namespace
}  // namespace corvane::world

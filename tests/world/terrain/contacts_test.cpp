// The world's say over a rope link's contacts with a terrain triangle, one
// case per verdict: the engine's contacts kept, dropped or rewritten, and
// the side of the surface the link is remembered on.
#include "dynamics/narrow_phase/contact_manifold.hpp"
#include "geometry/shape/capsule.hpp"
#include "world/terrain/contacts.hpp"
#include "world/world.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace corvane::world {
namespace {

using Mesh = std::vector<Point3>;

// A ledge's top (y = 10, -3 < x < 0, its lip at x = 0) and what lies
// beside it: the face under its lip, a second top in its plane, or nothing.
const Mesh kTop{{-3, 10, -2}, {0, 10, -2}, {0, 10, 2}, {-3, 10, 2}};
const Mesh kFace{{0, 10, -2}, {0, 0, -2}, {0, 0, 2}, {0, 10, 2}};
const Mesh kBeside{{0, 10, -2}, {3, 10, -2}, {3, 10, 2}, {0, 10, 2}};

struct Scene {
    explicit Scene(const std::vector<Mesh>& rock) {
        for (const Mesh& m : rock) meshes.push_back(w.add_static_mesh(m, 0.5).value());
        nose_index.follow(w.terrain.noses(), w.colliders);
        // Two links of 0.1 m far away; the second, free, is the one placed.
        const auto rope = w.add_rope({-20, 20, 0}, {-20, 19.9, 0}, 0.2, 0.065, 0.1, 50, 5).value();
        link = rope[1];
        collider = w.bodies[link].colliders.handles.front();
        radius = w.colliders[collider].shape->downcast<geometry::Capsule>()->radius;
    }

    // Puts the link's axis from a to b: where it was when the engine step
    // began, then where it is.
    void place(const Vector3& a0, const Vector3& b0, const Vector3& a, const Vector3& b) {
        set_pose(a0, b0);
        hook.begin_engine_step(w.bodies, 1);
        set_pose(a, b);
    }
    void place(const Vector3& a, const Vector3& b) { place(a, b, a, b); }

    // The hook on the link's manifold with triangle `part` of mesh `mesh`,
    // the engine's contacts at `points` with separation `dist` along
    // `normal` (out of the mesh), each warm-started, and the manifold's user
    // data as the last engine step left it: the contacts the solver is left
    // with.
    struct Adjusted {
        std::vector<dynamics::SolverContact> contacts;
        Vector3 normal;
        std::uint32_t user_data;
    };
    Adjusted adjust(std::size_t mesh, std::uint32_t part, const Vector3& normal, const std::vector<Vector3>& points,
                    Real dist, std::uint32_t last_user_data = 0) {
        dynamics::ContactManifold manifold;
        manifold.part_id1 = part;
        std::vector<dynamics::SolverContact> contacts;
        const Pose& link_pose = w.colliders[collider].position;
        for (const Vector3& p : points) {
            // The engine's points: on the mesh, and on the link `dist` along
            // the normal, in its own frame.
            dynamics::ContactManifold::Point point;
            point.point1 = p;
            point.point2 = link_pose.inverse_transform_point(p + normal.normalized() * dist);
            point.dist = dist;
            manifold.points.push_back(point);
            dynamics::SolverContact c;
            c.point_index = static_cast<std::uint8_t>(manifold.points.size() - 1);
            c.point = p;
            c.dist = dist;
            c.warm_impulse = 1;
            c.warm_tangent_impulse = {1, 1};
            contacts.push_back(c);
        }
        Vector3 n = normal.normalized();
        std::uint32_t user_data = last_user_data;
        dynamics::ContactAdjustContext ctx{{w.bodies, w.colliders, meshes[mesh], collider, std::nullopt, link},
                                           manifold, contacts, n, user_data};
        hook.adjust_solver_contacts(ctx);
        return {contacts, n, user_data};
    }

    // The side of the mesh's surface the link is remembered on, or 0.
    int side(std::size_t mesh) {
        const std::uint32_t t = w.terrain.surfaces().triangle_of(mesh, 0);
        const TerrainSides::Side* s = sides.find({collider, w.terrain.surfaces().triangle(t).surface});
        return s ? s->side : 0;
    }
    // +1 when the surface's front is up (or out of the face).
    int front_up(std::size_t mesh) {
        const Vector3& n = w.terrain.surfaces().triangle(w.terrain.surfaces().triangle_of(mesh, 0)).normal;
        return n.y() + n.x() > 0 ? 1 : -1;
    }

    World w{9.81};
    std::vector<ColliderHandle> meshes;
    RigidBodyHandle link;
    ColliderHandle collider;
    Real radius = 0;
    // The hook on the world's surfaces, with sides and an index of the
    // noses of its own.
    TerrainSides sides;
    NoseIndex nose_index;
    TerrainContacts hook{w.terrain.surfaces(), w.terrain.noses(), nose_index, sides, w.impulse_joints,
                         w.params.scaled_prediction_distance()};

private:
    void set_pose(const Vector3& a, const Vector3& b) {
        const Vector3 axis = (b - a).normalized();
        const Pose pose{Rotation::FromTwoVectors(Vector3(0, 1, 0), axis), (a + b) * Real(0.5)};
        w.bodies.get_mut(link)->pos.position = pose;
        w.colliders.get_mut_internal(collider)->position = pose;
    }
};

// Triangle 0 of kTop is (0, 1, 2): its edge 1 is the lip, edge 0 the side
// at z = -2; triangle 1 (0, 2, 3) has the back edge (3 to 0) at x = -3.

TEST(TerrainContacts, OnItsSideTheEngineContactsStand) {
    Scene s({kTop});
    s.place({-1.55f, 10.004f, 0}, {-1.45f, 10.004f, 0});
    const auto out = s.adjust(0, 0, {0, 1, 0}, {{-1.5f, 9.9995f, 0}}, -0.001f);
    ASSERT_EQ(out.contacts.size(), 1u);
    EXPECT_EQ(out.contacts[0].dist, -0.001f);
    EXPECT_EQ(out.normal, Vector3(0, 1, 0));
    EXPECT_EQ(out.user_data, 0u);
    EXPECT_EQ(s.side(0), s.front_up(0));
}

TEST(TerrainContacts, BeyondAFreeEdgeTheEngineContactsStand) {
    Scene s({kTop});
    s.place({-1.5f, 10.004f, 0}, {-1.4f, 10.004f, 0});
    (void)s.adjust(0, 1, {0, 1, 0}, {}, 0);
    // Past the back edge, the engine's contact round it.
    s.place({-3.004f, 10.02f, 0.5f}, {-3.004f, 9.92f, 0.5f});
    const Vector3 round(-0.8f, 0.6f, 0);
    const auto out = s.adjust(0, 1, round, {{-3, 10, 0.5f}}, -0.001f);
    ASSERT_EQ(out.contacts.size(), 1u);
    EXPECT_EQ(out.contacts[0].dist, -0.001f);
    EXPECT_NEAR((out.normal - round.normalized()).norm(), 0, 1e-6f);
}

// Over a neighbour in the top's plane, the top's own contacts at the edge
// they share push sideways out of a sheet that is not there: dropped,
// whether or not the link's side is known yet.
TEST(TerrainContacts, OverANeighbourInThePlaneTheContactsGo) {
    for (const bool side_known : {false, true}) {
        SCOPED_TRACE(side_known ? "side known" : "side not known");
        Scene s({kTop, kBeside});
        if (side_known) {
            s.place({-1.5f, 10.004f, 0}, {-1.4f, 10.004f, 0});
            (void)s.adjust(0, 0, {0, 1, 0}, {}, 0);
        }
        s.place({0.03f, 9.9f, 0}, {0.13f, 9.9f, 0});
        const auto out = s.adjust(0, 0, {1, 0.1f, 0}, {{0.0f, 9.95f, 0}}, -0.03f);
        EXPECT_TRUE(out.contacts.empty());
        EXPECT_EQ(out.user_data, 1u);
    }
}

// Beyond the lip a contact of the top that pushes the link down, behind the
// face, is dropped; one round the lip stands.
TEST(TerrainContacts, BeyondAConvexFoldOnlyAPushTowardsTheBackGoes) {
    Scene s({kTop, kFace});
    s.place({-1.5f, 10.004f, 0}, {-1.4f, 10.004f, 0});
    (void)s.adjust(0, 0, {0, 1, 0}, {}, 0);
    s.place({0.006f, 9.98f, 0}, {0.006f, 9.88f, 0});
    EXPECT_TRUE(s.adjust(0, 0, {0.1f, -1, 0}, {{0.003f, 9.99f, 0}}, -0.001f).contacts.empty());
    EXPECT_EQ(s.adjust(0, 0, {1, 0.2f, 0}, {{0.003f, 9.99f, 0}}, -0.001f).contacts.size(), 1u);
}

// A link held by the top whose engine normal leans out across the edge the
// top shares with a neighbour in its plane is pushed up through the top as
// from one face: its deepest point by how far it is sunk.
TEST(TerrainContacts, OnItsSideAPushAcrossAnInnerEdgeBecomesAPushOutOfTheFace) {
    Scene s({kTop, kBeside});
    s.place({-1.5f, 10.004f, 0}, {-1.4f, 10.004f, 0});
    (void)s.adjust(0, 0, {0, 1, 0}, {}, 0);
    // Sunk 1 mm below its radius at one end, 2 mm at the other.
    s.place({-0.12f, 10.004f, 0.5f}, {-0.02f, 10.003f, 0.5f});
    const auto out = s.adjust(0, 0, {0.7f, 0.7f, 0}, {{-0.02f, 9.999f, 0.5f}, {-0.12f, 9.999f, 0.5f}}, -0.01f);
    ASSERT_EQ(out.contacts.size(), 2u);
    EXPECT_NEAR((out.normal - Vector3(0, 1, 0) * Real(s.front_up(0) * s.side(0))).norm(), 0, 1e-6f);
    EXPECT_NEAR(out.contacts[0].dist, 0.003f - s.radius, 1e-5f);
    EXPECT_NEAR(out.contacts[1].dist, 0.004f - s.radius, 1e-5f);
    // Impulses found along the lean do not start the solve.
    EXPECT_EQ(out.contacts[0].warm_impulse, 0);
}

// Round the lip of a ledge over air the link changes sides: it goes round
// the free edge, not through the face.
TEST(TerrainContacts, RoundAFreeEdgeTheSideTurns) {
    Scene s({kTop});
    s.place({-1.5f, 10.004f, 0}, {-1.4f, 10.004f, 0});
    (void)s.adjust(0, 0, {0, 1, 0}, {}, 0);
    const int above = s.side(0);
    ASSERT_NE(above, 0);
    // Hanging under the lip, its upper end beyond it, over the top's plane.
    s.place({0.03f, 10.02f, 0}, {-0.02f, 9.97f, 0});
    const auto out = s.adjust(0, 0, {0, -1, 0}, {{-0.01f, 10, 0}}, -0.001f);
    EXPECT_EQ(out.contacts.size(), 1u);
    EXPECT_EQ(s.side(0), -above);
}

// A link whose axis has passed the top goes back out the way it came: up
// through the face when it came through it, round the free edge when it
// came from beyond it, round the lip's corner when it cut it.
TEST(TerrainContacts, ACrossedLinkGoesBackTheWayItCame) {
    struct Case {
        std::string name;
        std::vector<Mesh> rock;
        Vector3 a0, b0, a, b;
        // The way out, the top's front taken as up.
        Vector3 out;
    };
    const std::vector<Case> cases = {
        {"through the face", {kTop}, {-1.55f, 10.01f, 0}, {-1.45f, 10.01f, 0}, {-1.55f, 10.01f, 0}, {-1.45f, 9.99f, 0},
         {0, 1, 0}},
        {"round the free edge", {kTop}, {-3.02f, 9.995f, 0.5f}, {-3.02f, 9.895f, 0.5f}, {-2.98f, 9.995f, 0.5f},
         {-3.06f, 9.93f, 0.5f}, {-1, 0, 0}},
        {"round the lip's corner", {kTop, kFace}, {-0.06f, 10.03f, 0}, {0.04f, 9.97f, 0}, {-0.05f, 10.005f, 0},
         {0.05f, 9.96f, 0}, Vector3(1, 1, 0).normalized()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene s(c.rock);
        s.place({-1.5f, 10.004f, 0}, {-1.4f, 10.004f, 0});
        (void)s.adjust(0, 0, {0, 1, 0}, {}, 0);
        (void)s.adjust(0, 1, {0, 1, 0}, {}, 0);
        const int up = s.side(0) * s.front_up(0);
        ASSERT_EQ(up, 1);
        s.place(c.a0, c.b0, c.a, c.b);
        const std::uint32_t part = c.name == "round the free edge" ? 1 : 0;
        const auto out = s.adjust(0, part, {0, -1, 0}, {(c.a + c.b) * Real(0.5)}, -0.02f);
        ASSERT_EQ(out.contacts.size(), 1u);
        EXPECT_GT(out.normal.dot(c.out), 0.7f) << out.normal.transpose();
        // Pushed out by how far it is in, and its radius: a separation below
        // minus the radius.
        EXPECT_LT(out.contacts[0].dist, -s.radius);
        EXPECT_EQ(s.side(0) * s.front_up(0), 1);
    }
}

// The impulses of a manifold the hook rewrote along another normal were
// found along that one: once the link is back on its side and the engine's
// own contacts stand again, they must start the solve cold, not be pushed
// along the engine's normal by what held the link out through the face.
// Those of a manifold the hook left alone keep their warm start.
TEST(TerrainContacts, TheEngineContactsAfterARewriteAlongAnotherNormalStartCold) {
    for (const bool rewritten : {false, true}) {
        SCOPED_TRACE(rewritten ? "crossed and rewritten" : "on its side throughout");
        Scene s({kTop});
        s.place({-1.5f, 10.004f, 0}, {-1.4f, 10.004f, 0});
        (void)s.adjust(0, 0, {0, 1, 0}, {}, 0);
        ASSERT_EQ(s.side(0) * s.front_up(0), 1);
        // An engine step: the link's axis passes the top, the engine pushing
        // it on through; or it stays on the top.
        const Vector3 a(-1.55f, 10.01f, 0), b(-1.45f, rewritten ? 9.99f : 10.01f, 0);
        s.place(a, Vector3(-1.45f, 10.01f, 0), a, b);
        const auto first = s.adjust(0, 0, {0, rewritten ? -1.0f : 1.0f, 0}, {(a + b) * Real(0.5)}, -0.005f);
        ASSERT_EQ(first.user_data, rewritten ? 1u : 0u);
        // The next: back on the top, the engine's contact up out of it.
        s.place({-1.55f, 10.004f, 0}, {-1.45f, 10.004f, 0});
        const auto next = s.adjust(0, 0, {0, 1, 0}, {{-1.5f, 9.9995f, 0}}, -0.001f, first.user_data);
        ASSERT_EQ(next.contacts.size(), 1u);
        EXPECT_EQ(next.normal, Vector3(0, 1, 0));
        EXPECT_EQ(next.user_data, 0u);
        const dynamics::SolverContact& c = next.contacts[0];
        EXPECT_EQ(c.warm_impulse, rewritten ? 0 : 1);
        EXPECT_EQ(c.warm_tangent_impulse[0], rewritten ? 0 : 1);
        EXPECT_EQ(c.warm_tangent_impulse[1], rewritten ? 0 : 1);
    }
}

}  // namespace
}  // namespace corvane::world

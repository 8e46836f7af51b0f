// Collision stages run on scenes whose bodies the test moves by hand.
#include "dynamics/pipeline/collision_stages.hpp"

#include "dynamics/body/rigid_body_builder.hpp"
#include "dynamics/collider/collider_builder.hpp"
#include "dynamics/joint/generic_joint.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <utility>
#include <vector>

namespace corvane::dynamics {
namespace {

using test::CollisionStages;

// A flat ledge top at y = 0 over x in [x0, x1], z in [-1, 1]: two triangles
// facing up, split along the diagonal from (x0, -1) to (x1, 1).
ColliderHandle add_ledge(CollisionStages& scene, Real x0, Real x1) {
    std::vector<Vector3> vertices{Vector3(x0, 0, -1), Vector3(x0, 0, 1), Vector3(x1, 0, 1), Vector3(x1, 0, -1)};
    std::vector<std::array<std::uint32_t, 3>> triangles{{0, 1, 2}, {0, 2, 3}};
    return scene.colliders.insert(ColliderBuilder::trimesh(std::move(vertices), std::move(triangles)).build());
}

Pose at(const Vector3& translation, const Rotation& rotation = Rotation::Identity()) {
    Pose pose;
    pose.translation = translation;
    pose.rotation = rotation;
    return pose;
}

// Manifolds that hold at least one point, over every contact pair.
std::size_t manifolds_with_points(const NarrowPhase& narrow_phase) {
    std::size_t count = 0;
    for (const auto& edge : narrow_phase.contact_graph().graph.edges()) {
        for (const ContactManifold& manifold : edge.weight.manifolds) count += !manifold.points.empty();
    }
    return count;
}

// The unordered collider pairs whose manifolds hold points.
std::set<std::pair<std::uint32_t, std::uint32_t>> touching_pairs(const NarrowPhase& narrow_phase) {
    std::set<std::pair<std::uint32_t, std::uint32_t>> pairs;
    for (const auto& edge : narrow_phase.contact_graph().graph.edges()) {
        const ContactPair& pair = edge.weight;
        const bool touching = std::any_of(pair.manifolds.begin(), pair.manifolds.end(),
                                          [](const auto& m) { return !m.points.empty(); });
        if (touching) pairs.insert(std::minmax(pair.collider1.index, pair.collider2.index));
    }
    return pairs;
}

constexpr Real kBallRadius = 0.1f;

// A ball (a capsule of zero length) held by hand above the middle of one of
// the ledge's two triangles, far from their shared edge.
struct BallOverLedge {
    CollisionStages scene;
    ColliderHandle ledge = add_ledge(scene, -1, 1);
    RigidBodyHandle ball = scene.bodies.insert(RigidBodyBuilder::dynamic().build());
    ColliderHandle ball_collider =
        scene.colliders.insert_with_parent(ColliderBuilder::capsule_along_y(0, kBallRadius).build(), ball,
                                           scene.bodies);

    // Puts the ball's lowest point `gap` above the ledge and runs the stages.
    void hold_at_gap(Real gap) {
        scene.place(ball, at(Vector3(0.5f, kBallRadius + gap, -0.3f)));
        scene.run();
    }
};

TEST(CollisionStages, ABallLoweredOntoAMeshLedgeHasOneManifoldWhileTouchingAndNoneWhenLifted) {
    BallOverLedge s;
    s.hold_at_gap(1.0f);
    EXPECT_EQ(manifolds_with_points(s.scene.narrow_phase), 0u);

    // Lowered by hand in 5 cm steps: nothing until it touches.
    for (Real gap = 0.9f; gap > 0.02f; gap -= 0.05f) {
        s.hold_at_gap(gap);
        EXPECT_EQ(manifolds_with_points(s.scene.narrow_phase), 0u) << "gap " << gap;
    }
    for (const Real gap : {0.0f, -0.001f, -0.004f}) {
        s.hold_at_gap(gap);
        ASSERT_EQ(manifolds_with_points(s.scene.narrow_phase), 1u) << "gap " << gap;
        const ContactPair* pair = s.scene.narrow_phase.contact_pair(s.ledge, s.ball_collider);
        ASSERT_NE(pair, nullptr);
        const auto deepest = pair->find_deepest_contact();
        ASSERT_TRUE(deepest.has_value());
        EXPECT_NEAR(deepest->point->dist, gap, 1e-5f) << "gap " << gap;
        EXPECT_TRUE(pair->has_active_contact);
    }

    s.hold_at_gap(2.0f);
    EXPECT_EQ(manifolds_with_points(s.scene.narrow_phase), 0u);
    // The broad phase let go of the pair as well.
    EXPECT_EQ(s.scene.narrow_phase.contact_pair(s.ledge, s.ball_collider), nullptr);
}

TEST(CollisionStages, ADisabledBodysColliderLeavesThePhasesAsIfRemoved) {
    BallOverLedge s;
    s.hold_at_gap(-0.001f);
    ASSERT_EQ(manifolds_with_points(s.scene.narrow_phase), 1u);

    RigidBody& ball = *s.scene.bodies.get_mut(s.ball);
    ball.enabled = false;
    ball.changes |= kBodyEnabled;
    s.scene.run();
    EXPECT_EQ(s.scene.colliders[s.ball_collider].enabled, ColliderEnabled::DisabledByParent);
    EXPECT_EQ(s.scene.narrow_phase.contact_pair(s.ledge, s.ball_collider), nullptr);
    EXPECT_EQ(manifolds_with_points(s.scene.narrow_phase), 0u);
}

TEST(CollisionStages, TheQueryTreeFollowsTheCollidersAfterARefit) {
    BallOverLedge s;
    s.hold_at_gap(0.5f);
    s.scene.query_pipeline.refit_and_rebalance(s.scene.colliders);
    std::vector<ColliderHandle> found;
    s.scene.query_pipeline.tree.collect_overlapping_leaves(
        geometry::Aabb{Vector3(0.45f, 0.65f, -0.35f), Vector3(0.55f, 0.75f, -0.25f)}, found);
    EXPECT_EQ(found, std::vector<ColliderHandle>{s.ball_collider});
}

constexpr int kLinks = 40;
constexpr Real kLinkHalf = 0.1f;
constexpr Real kLinkRadius = 0.01f;
// The ledge ends under link 19; links 20 on lie beyond its edge.
constexpr Real kLedgeEnd = 3.85f;
constexpr int kLinksOnLedge = 20;

// A straight rope of capsule links along x, each pressed 0.5 mm into the
// ledge's top where there is one, joined end to end by spherical joints.
struct RopeOnLedge {
    CollisionStages scene;
    ColliderHandle ledge = add_ledge(scene, -0.5f, kLedgeEnd);
    std::vector<ColliderHandle> links;

    RopeOnLedge() {
        const Rotation along_x = Rotation(Eigen::AngleAxis<Real>(Real(-1.5707964f), Vector3::UnitZ()));
        RigidBodyHandle previous{};
        for (int i = 0; i < kLinks; ++i) {
            RigidBodyBuilder link = RigidBodyBuilder::dynamic();
            link.pose = at(Vector3(Real(2 * i) * kLinkHalf, kLinkRadius - 0.0005f, 0), along_x);
            const RigidBodyHandle body = scene.bodies.insert(link.build());
            links.push_back(scene.colliders.insert_with_parent(
                ColliderBuilder::capsule_along_y(kLinkHalf, kLinkRadius).build(), body, scene.bodies));
            if (i > 0) {
                GenericJoint joint = GenericJoint::spherical();
                joint.local_frame1.translation = Vector3(0, -kLinkHalf, 0);
                joint.local_frame2.translation = Vector3(0, kLinkHalf, 0);
                scene.impulse_joints.insert(previous, body, joint, true);
            }
            previous = body;
        }
        scene.run();
    }
};

TEST(CollisionStages, ARopeLaidOverALedgeEdgeTouchesItOnlyWhereItLies) {
    RopeOnLedge rope;
    std::set<std::pair<std::uint32_t, std::uint32_t>> expected;
    for (int i = 0; i < kLinksOnLedge; ++i) {
        expected.insert(std::minmax(rope.ledge.index, rope.links[i].index));
    }
    // Neighbouring links meet at their joint, capsule end in capsule end.
    for (int i = 0; i + 1 < kLinks; ++i) expected.insert(std::minmax(rope.links[i].index, rope.links[i + 1].index));
    EXPECT_EQ(touching_pairs(rope.scene.narrow_phase), expected);

    for (int i = 0; i < kLinksOnLedge; ++i) {
        const ContactPair* pair = rope.scene.narrow_phase.contact_pair(rope.ledge, rope.links[i]);
        ASSERT_NE(pair, nullptr) << "link " << i;
        const auto deepest = pair->find_deepest_contact();
        ASSERT_TRUE(deepest.has_value()) << "link " << i;
        EXPECT_NEAR(deepest->point->dist, -0.0005f, 1e-5f) << "link " << i;
    }
}

// Every manifold of every contact pair, field by field, in graph order.
void expect_same_manifolds(const NarrowPhase& a, const NarrowPhase& b) {
    const auto& ea = a.contact_graph().graph.edges();
    const auto& eb = b.contact_graph().graph.edges();
    ASSERT_EQ(ea.size(), eb.size());
    for (std::size_t e = 0; e < ea.size(); ++e) {
        const ContactPair& pa = ea[e].weight;
        const ContactPair& pb = eb[e].weight;
        EXPECT_EQ(pa.collider1, pb.collider1);
        EXPECT_EQ(pa.collider2, pb.collider2);
        ASSERT_EQ(pa.manifolds.size(), pb.manifolds.size()) << "edge " << e;
        for (std::size_t m = 0; m < pa.manifolds.size(); ++m) {
            const ContactManifold& ma = pa.manifolds[m];
            const ContactManifold& mb = pb.manifolds[m];
            EXPECT_EQ(std::memcmp(ma.normal1.data(), mb.normal1.data(), sizeof(Real) * 3), 0);
            EXPECT_EQ(std::memcmp(ma.normal2.data(), mb.normal2.data(), sizeof(Real) * 3), 0);
            EXPECT_EQ(ma.part_id1, mb.part_id1);
            EXPECT_EQ(ma.part_id2, mb.part_id2);
            ASSERT_EQ(ma.points.size(), mb.points.size());
            for (std::size_t p = 0; p < ma.points.size(); ++p) {
                const ManifoldPoint& qa = ma.points[p];
                const ManifoldPoint& qb = mb.points[p];
                EXPECT_EQ(std::memcmp(qa.point1.data(), qb.point1.data(), sizeof(Real) * 3), 0);
                EXPECT_EQ(std::memcmp(qa.point2.data(), qb.point2.data(), sizeof(Real) * 3), 0);
                EXPECT_EQ(std::memcmp(&qa.dist, &qb.dist, sizeof(Real)), 0);
            }
        }
    }
}

TEST(CollisionStages, TheSameSceneRunTwiceGivesTheSameManifolds) {
    RopeOnLedge first;
    RopeOnLedge second;
    expect_same_manifolds(first.scene.narrow_phase, second.scene.narrow_phase);

    // And again after the same hand-made move of every link.
    for (RopeOnLedge* rope : {&first, &second}) {
        for (const auto [handle, body] : rope->scene.bodies.iter()) {
            Pose lifted = body.position();
            lifted.translation.y() += 0.0003f * Real(handle.index % 3);
            rope->scene.place(handle, lifted);
        }
        rope->scene.run();
    }
    expect_same_manifolds(first.scene.narrow_phase, second.scene.narrow_phase);
}

}  // namespace
}  // namespace corvane::dynamics

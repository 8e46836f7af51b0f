#include "dynamics/joint/generic_joint.hpp"
#include "geometry/shape/capsule.hpp"
#include "math/vector_ops.hpp"
#include "world/handle_registry.hpp"
#include "platform/memory.hpp"
#include "world/memory_budget.hpp"
#include "world/world.hpp"
#include "world_test_support.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <vector>

namespace corvane::world {
namespace {

using dynamics::ImpulseJoint;
using dynamics::RigidBody;
using test::distance;
using test::expect_refused;
using test::WorldCounts;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// The link positions start + t d, t = j / (n - 1), as the builder computes
// them in single precision, d = end - start or, where that is longer than
// the chain reaches ((n - 1) link lengths), d cut down to the reach.
std::vector<Vector3> expected_positions(const Point3& start, const Point3& end, std::size_t n, double link) {
    const Vector3 s(static_cast<Real>(start[0]), static_cast<Real>(start[1]), static_cast<Real>(start[2]));
    const Vector3 e(static_cast<Real>(end[0]), static_cast<Real>(end[1]), static_cast<Real>(end[2]));
    Vector3 d = e - s;
    const Real reach = static_cast<Real>(link) * static_cast<Real>(n - 1);
    if (const Real span = norm(d); span > reach * 1.001f) d = d * (reach / span);
    std::vector<Vector3> out;
    for (std::size_t j = 0; j < n; ++j) {
        const Real t = static_cast<Real>(j) / static_cast<Real>(n - 1);
        out.emplace_back(s.x() + t * d.x(), s.y() + t * d.y(), s.z() + t * d.z());
    }
    return out;
}

// A link's local -y axis in the world: the way it points.
Vector3 pointing(const RigidBody& link) { return rotate(link.position().rotation, Vector3(0, -1, 0)); }

// Every joint of the rope closed: each link's lower capsule end on the next
// one's upper end.
void expect_joints_closed(const World& w, const std::vector<RigidBodyHandle>& links, double link) {
    for (std::size_t j = 1; j < links.size(); ++j) {
        const Vector3 lower_end = w.bodies[links[j - 1]].position().transform_point(Vector3(0, -link / 2, 0));
        const Vector3 upper_end = w.bodies[links[j]].position().transform_point(Vector3(0, link / 2, 0));
        EXPECT_LT((lower_end - upper_end).norm(), 1e-5) << "joint " << j;
    }
}

// The unit direction from start to end, both in single precision as the
// builder takes them, straight down when they meet.
Vector3 line_direction(const Point3& start, const Point3& end) {
    const Vector3 d = Vector3(Real(end[0]), Real(end[1]), Real(end[2])) -
                      Vector3(Real(start[0]), Real(start[1]), Real(start[2]));
    return d.norm() > 0 ? Vector3(d / d.norm()) : Vector3(0, -1, 0);
}

// A rope laid over a line shorter than its reach: its joints closed, its
// first link at the start and, with links between, its last link along the
// line; the links between each turned by one angle from the line, so that
// the last link's centre lies as far down the line as the end, and none
// farther from the line than a link length.
void expect_folded(const World& w, const std::vector<RigidBodyHandle>& links, const Point3& start, const Point3& end,
                   double link) {
    expect_joints_closed(w, links, link);
    const Vector3 e = line_direction(start, end);
    const Vector3 s{Real(start[0]), Real(start[1]), Real(start[2])};
    EXPECT_EQ(w.translation_of(links.front()), s);
    EXPECT_LT((pointing(w.bodies[links.front()]) - e).norm(), 1e-6);
    const std::size_t last = links.size() - 1;
    if (last > 1) {
        EXPECT_LT((pointing(w.bodies[links[last]]) - e).norm(), 1e-6);
    }
    const double cos = pointing(w.bodies[links[1]]).dot(e);
    for (std::size_t j = 1; j < (last > 1 ? last : 2); ++j) {
        EXPECT_NEAR(pointing(w.bodies[links[j]]).dot(e), cos, 1e-6) << "link " << j;
    }
    EXPECT_LT(cos, 1 - 1e-3);
    for (std::size_t j = 0; j <= last; ++j) {
        const Vector3 off = w.translation_of(links[j]) - s;
        EXPECT_LE((off - off.dot(e) * e).norm(), link + 1e-6) << "link " << j;
    }
    EXPECT_NEAR((w.translation_of(links[last]) - s).dot(e), distance(start, end), 1e-5);
}

const ImpulseJoint& joint_at(const World& w, std::uint32_t index) {
    return *w.impulse_joints.get({index, 0});
}

TEST(AddRope, LinkCountAndPlacement) {
    struct Case {
        const char* what;
        Point3 start, end;
        double length_m, link_length_m;
        std::size_t links;
    };
    const Case cases[] = {
        {"four links at t = 0, 1/3, 2/3, 1", {0, 10, 0}, {0, 9.25, 0}, 1.0, 0.25, 4},
        {"four links closer than a link length", {0, 10, 0}, {0, 9.5, 0}, 1.0, 0.25, 4},
        {"a line longer than the chain reaches", {0, 10, 0}, {0, 9, 0}, 1.0, 0.25, 4},
        {"a count of 1 is raised to 2", {0, 10, 0}, {0, 9, 0}, 0.1, 0.25, 2},
        {"a count of exactly 2", {1, 2, 3}, {4, 5, 6}, 0.5, 0.25, 2},
        {"ceil of 2.04 is 3", {0, 0, 0}, {0, -2, 0}, 0.51, 0.25, 3},
        {"zero length", {0, 10, 0}, {0, 9, 0}, 0.0, 0.25, 2},
        {"negative length", {0, 10, 0}, {0, 9, 0}, -3.0, 0.25, 2},
        {"start equal to end", {2, 3, 4}, {2, 3, 4}, 1.0, 0.25, 4},
        {"sideways", {0, 10, 0}, {1, 10, 0}, 1.0, 0.1, 10},
        {"two links closer than a link length", {0, 10, 0}, {0.1, 10, 0.1}, 0.5, 0.25, 2},
        {"two links on one point", {0, 10, 0}, {0, 10, 0}, 0.5, 0.25, 2},
        {"three links, one between", {0, 10, 0}, {0, 9.8, 0}, 0.75, 0.25, 3},
        {"five links up a slope, closer", {0, 0, 0}, {0.3, 0.4, 0}, 1.25, 0.25, 5},
        {"a thousandth short of the reach is laid as is", {0, 10, 0}, {0, 9.2505, 0}, 1.0, 0.25, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        World w(9.81);
        const std::vector<RigidBodyHandle> links =
            w.add_rope(c.start, c.end, c.length_m, 0.065, c.link_length_m, 50, 5).value();
        ASSERT_EQ(links.size(), c.links);
        EXPECT_EQ(w.rope_links, links);
        EXPECT_EQ(w.impulse_joints.len(), c.links - 1);
        // A line more than a thousandth shorter than the chain reaches is
        // folded across.
        if (distance(c.start, c.end) * 1.001 < double(c.links - 1) * c.link_length_m) {
            expect_folded(w, links, c.start, c.end, c.link_length_m);
            continue;
        }
        const std::vector<Vector3> at = expected_positions(c.start, c.end, c.links, c.link_length_m);
        for (std::size_t j = 0; j < links.size(); ++j) {
            const RigidBody& body = w.bodies[links[j]];
            EXPECT_EQ(body.translation(), at[j]) << "link " << j;
            // All links share one rotation, which lays them along the rope.
            EXPECT_EQ(body.position().rotation.coeffs(), w.bodies[links[0]].position().rotation.coeffs());
        }
        // The first link sits on the start and the last on the end, or, on a
        // line longer than the chain reaches, as far along it as the chain
        // reaches with every joint closed.
        EXPECT_EQ(at.front(), w.translation_of(links.front()));
        const double line = distance(c.start, c.end);
        const double reach = std::min(line, double(c.links - 1) * c.link_length_m);
        for (int k = 0; k < 3; ++k) {
            const double along = line > 0 ? c.start[k] + (c.end[k] - c.start[k]) * reach / line : c.start[k];
            EXPECT_NEAR(w.translation_of(links.back())[k], along, 1e-6) << "axis " << k;
        }
    }
}

// Each link's local -y axis points from the rope's start to its end; a rope
// straight down keeps its links unrotated, to the bit. Laid one link length
// apart, every joint starts closed: the lower capsule end of a link is the
// upper capsule end of the next. Laid over a shorter line, in any direction,
// the rope is folded across the line and every joint starts closed too.
TEST(AddRope, LinksLieAlongTheRopeWithTheirJointsClosed) {
    const Vector3 directions[] = {{0, -1, 0}, {0, 1, 0}, {1, 0, 0}, {0, 0, -1}, {1, -1, 1}, {-2, 1, 0.5f}, {1e-4f, 1, 0}};
    const double link = 0.25;
    for (const Vector3& d : directions) {
        SCOPED_TRACE(testing::Message() << d.transpose());
        const Vector3 u = d / d.norm();
        const Point3 start{1, 10, -2};
        const auto end_at = [&](double k) {
            return Point3{1 + k * link * u.x(), 10 + k * link * u.y(), -2 + k * link * u.z()};
        };
        World w(9.81);
        const std::vector<RigidBodyHandle> links = w.add_rope(start, end_at(3), 4 * link, 0.065, link, 50, 5).value();
        ASSERT_EQ(links.size(), 4u);
        for (std::size_t j = 0; j < links.size(); ++j) {
            EXPECT_NEAR(w.bodies[links[j]].position().rotation.norm(), 1, 1e-6);
            EXPECT_LT((pointing(w.bodies[links[j]]) - u).norm(), 1e-6) << "link " << j;
        }
        expect_joints_closed(w, links, link);
        // Over half, a tenth and none of its reach; 6 links have 4 between
        // their ends, 7 have 5.
        for (const double k : {2.5, 0.5, 0.0}) {
            for (const double length : {6 * link, 7 * link}) {
                SCOPED_TRACE(testing::Message() << k << " links' line, " << length << " m");
                World slack(9.81);
                const std::vector<RigidBodyHandle> folded =
                    slack.add_rope(start, end_at(k), length, 0.065, link, 50, 5).value();
                for (const RigidBodyHandle h : folded) EXPECT_NEAR(slack.bodies[h].position().rotation.norm(), 1, 1e-6);
                expect_folded(slack, folded, start, end_at(k), link);
            }
        }
    }
    for (const Point3& end : {Point3{0, 9, 0}, Point3{0, 9.25, 0}}) {
        World w(9.81);
        for (const RigidBodyHandle h : w.add_rope({0, 10, 0}, end, 1.0, 0.065, 0.25, 50, 5).value()) {
            const Rotation& q = w.bodies[h].position().rotation;
            EXPECT_EQ(std::memcmp(q.coeffs().data(), Rotation::Identity().coeffs().data(), 4 * sizeof(Real)), 0);
        }
    }
}

// A rope turned about the vertical is the rope turned: every link where the
// first rope's link turned lies, turned as it is turned, so the joints'
// bending axes turn with the rope, straight or folded, and nothing in it
// depends on which way it runs. A link along the line has its x axis in the
// vertical plane through the line and its z axis level, across it.
TEST(AddRope, ARopeTurnedAboutTheVerticalIsTheRopeTurned) {
    const struct {
        const char* what;
        Point3 end;
        double length_m;
        bool folded;
    } ropes[] = {{"hanging, leaning 1:5", {0.6, 7, 0}, 3, false}, {"laid up, leaning 1:5", {0.6, 13, 0}, 3, false},
                 {"laid level", {3, 10, 0}, 3, false}, {"folded, leaning 1:5", {0.4, 8, 0}, 3, true},
                 {"folded, level", {2, 10, 0}, 3, true}};
    for (const auto& rope : ropes) {
        World first(9.81);
        const auto unturned = first.add_rope({0, 10, 0}, rope.end, rope.length_m, 0.065, 0.25, 50, 5).value();
        for (const double degrees : {30.0, 45.0, 90.0, 135.0, 180.0, 270.0, 315.0}) {
            SCOPED_TRACE(testing::Message() << rope.what << ", " << degrees << " degrees");
            const double a = degrees * std::numbers::pi / 180;
            const Point3 end{rope.end[0] * std::cos(a), rope.end[1], rope.end[0] * std::sin(a)};
            World w(9.81);
            const auto links = w.add_rope({0, 10, 0}, end, rope.length_m, 0.065, 0.25, 50, 5).value();
            ASSERT_EQ(links.size(), unturned.size());
            // +x towards +z: a turn by -a about y.
            const Rotation turn(Real(std::cos(a / 2)), 0, Real(-std::sin(a / 2)), 0);
            for (std::size_t j = 0; j < links.size(); ++j) {
                const Pose& was = first.bodies[unturned[j]].position();
                const Pose& is = w.bodies[links[j]].position();
                EXPECT_LT((is.translation - rotate(turn, was.translation)).norm(), 2e-6f) << "link " << j;
                const Rotation expected = turn * was.rotation;
                const Real apart = std::min((is.rotation.coeffs() - expected.coeffs()).norm(),
                                            (is.rotation.coeffs() + expected.coeffs()).norm());
                EXPECT_LT(apart, 1e-6f) << "link " << j;
                if (rope.folded && j > 0 && j + 1 < links.size()) continue;
                const Vector3 z = rotate(is.rotation, Vector3(0, 0, 1));
                EXPECT_LT(std::abs(z.y()), 1e-6f) << "link " << j;
            }
        }
    }
}

// One rope of four links of 0.3 m (ceil(1.0 / 0.3)), from (0, 10, 0) down
// to (0, 9, 0).
class FourLinkRope : public ::testing::Test {
protected:
    static constexpr double kMassPerMeter = 0.07;
    static constexpr double kLinkLength = 0.3;
    World w{9.81};
    std::vector<RigidBodyHandle> links = w.add_rope({0, 10, 0}, {0, 9, 0}, 1.0, kMassPerMeter, kLinkLength, 50.3, 5.1).value();
};

TEST_F(FourLinkRope, InsertsBodyColliderAndJointLinkByLink) {
    // Bodies and colliders share slot numbers because each link inserts one
    // of each in turn; joint j - 1 joins link j - 1 to link j.
    for (std::uint32_t j = 0; j < 4; ++j) {
        EXPECT_EQ(links[j], (RigidBodyHandle{j, 0}));
        const dynamics::Collider& collider = w.colliders[{j, 0}];
        ASSERT_TRUE(collider.parent);
        EXPECT_EQ(collider.parent->handle, links[j]);
        EXPECT_EQ(w.bodies[links[j]].colliders.handles, (std::vector<ColliderHandle>{{j, 0}}));
    }
    for (std::uint32_t j = 1; j < 4; ++j) {
        const ImpulseJoint& joint = joint_at(w, j - 1);
        EXPECT_EQ(joint.body1, links[j - 1]);
        EXPECT_EQ(joint.body2, links[j]);
        EXPECT_EQ(joint.handle, (dynamics::ImpulseJointHandle{j - 1, 0}));
        // The joint graph's edge order, which the solver follows, is the same.
        EXPECT_EQ(&w.impulse_joints.joint_at_edge(j - 1), &joint);
    }
    // Every joint was inserted with wake-up: body 1, then body 2.
    EXPECT_EQ(w.impulse_joints.to_wake_up(),
              (std::vector<RigidBodyHandle>{links[0], links[1], links[1], links[2], links[2], links[3]}));
    EXPECT_EQ(w.bodies.modified_bodies(), links);
}

TEST_F(FourLinkRope, LinksAreDampedCapsulesOfTheLinkMass) {
    const Real half = static_cast<Real>(kLinkLength) * 0.5f;
    for (const RigidBodyHandle link : links) {
        const RigidBody& body = w.bodies[link];
        EXPECT_EQ(body.linear_damping, 0.05f);
        EXPECT_EQ(body.angular_damping, 0.5f);
        const dynamics::Collider& collider = w.colliders[body.colliders.handles[0]];
        const auto* capsule = collider.shape->downcast<geometry::Capsule>();
        ASSERT_NE(capsule, nullptr);
        EXPECT_EQ(capsule->segment.a, Vector3(0, -half, 0));
        EXPECT_EQ(capsule->segment.b, Vector3(0, half, 0));
        EXPECT_EQ(capsule->radius, 0.005f);
        EXPECT_EQ(collider.friction, 0.4f);
        EXPECT_EQ(collider.restitution, 0.05f);
        EXPECT_EQ(collider.mass_spec.kind, dynamics::MassSpec::Kind::Mass);
        // Multiplied in double, then converted: not the single product.
        EXPECT_EQ(collider.mass_spec.value, static_cast<Real>(kLinkLength * kMassPerMeter));
        EXPECT_NE(collider.mass_spec.value, static_cast<Real>(kLinkLength) * static_cast<Real>(kMassPerMeter));
        EXPECT_FLOAT_EQ(body.mprops.local_mass_properties.inverse_mass, 1 / collider.mass_spec.value);
    }
}

TEST_F(FourLinkRope, HangsFromAFixedFirstLink) {
    EXPECT_EQ(w.bodies[links[0]].body_type, dynamics::RigidBodyType::Fixed);
    EXPECT_TRUE(w.bodies[links[0]].changes & dynamics::kBodyType);
    for (std::size_t j = 1; j < 4; ++j) EXPECT_EQ(w.bodies[links[j]].body_type, dynamics::RigidBodyType::Dynamic);
    EXPECT_EQ(w.rope_anchor, links[0]);
}

// Each joint holds the lower capsule end of one link to the upper end of the
// next and locks their turn about the link's axis (0x10); the two turns
// across the link carry the bending motors (0x08, 0x20).
TEST_F(FourLinkRope, JointsHoldLowerToUpperCapsuleEndWithBendingMotors) {
    const Real half = static_cast<Real>(kLinkLength) * 0.5f;
    for (std::uint32_t e = 0; e < 3; ++e) {
        const dynamics::GenericJoint& joint = joint_at(w, e).data;
        EXPECT_EQ(joint.locked_axes, 0x17);
        EXPECT_EQ(joint.motor_axes, 0x28);
        EXPECT_EQ(joint.limit_axes, 0);
        EXPECT_EQ(joint.local_frame1.translation, Vector3(0, -half, 0));
        EXPECT_EQ(joint.local_frame2.translation, Vector3(0, half, 0));
        EXPECT_TRUE(joint.is_enabled());
        // Neighbouring capsules overlap at their joint: they do not collide.
        EXPECT_FALSE(joint.contacts_enabled);
        for (std::size_t axis : {0, 1, 2, 4}) EXPECT_EQ(joint.motors[axis], dynamics::JointMotor{}) << axis;
        for (std::size_t axis : {3, 5}) {
            EXPECT_EQ(joint.motors[axis], (dynamics::JointMotor{0, 0, 50.3f, 5.1f, kMaxReal, 0, dynamics::MotorModel::PerUnitMass})) << axis;
        }
    }
}

TEST_F(FourLinkRope, ALaterRopeContinuesTheLinkIndicesAndTakesTheAnchor) {
    // On the axis of the second rope's first link.
    const RigidBodyHandle bolt = w.add_bolt({1, 9.9, 0}, 25).value();
    const std::vector<RigidBodyHandle> second = w.add_rope({1, 10, 0}, {1, 9, 0}, 0.5, 0.065, 0.25, 50, 5).value();
    EXPECT_EQ(second, (std::vector<RigidBodyHandle>{{5, 0}, {6, 0}}));
    ASSERT_EQ(w.rope_links.size(), 6u);
    EXPECT_EQ(w.rope_links[4], second[0]);
    EXPECT_EQ(w.rope_anchor, second[0]);

    // Rope link index 4 is the second rope's first link, whatever else was
    // added between the ropes.
    ASSERT_TRUE(w.clip_rope_to_gear(4, bolt).ok());
    EXPECT_EQ(joint_at(w, 4).body1, second[0]);
    EXPECT_EQ(joint_at(w, 4).body2, bolt);
}

TEST_F(FourLinkRope, ClipHoldsTheLinkAtItsAxisPointNearestTheBody) {
    // 3.6 cm beside link 2 (centre 9.4 m up), 0.1 m above its centre.
    const RigidBodyHandle bolt = w.add_bolt({0.03, 9.5, -0.02}, 25).value();
    const std::size_t woken = w.impulse_joints.to_wake_up().size();
    ASSERT_TRUE(w.clip_rope_to_gear(2, bolt).ok());

    ASSERT_EQ(w.impulse_joints.len(), 4u);
    const ImpulseJoint& clip = joint_at(w, 3);
    EXPECT_EQ(clip.body1, links[2]);
    EXPECT_EQ(clip.body2, bolt);
    EXPECT_EQ(clip.data.locked_axes, 0x07);
    EXPECT_EQ(clip.data.motor_axes, 0);
    // The link's axis point level with the bolt, held to the same point in
    // the bolt's axes: the carabiner bridges the 3.6 cm.
    const Vector3 on_axis(0, w.translation_of(bolt).y() - w.translation_of(links[2]).y(), 0);
    EXPECT_EQ(clip.data.local_frame1.translation, on_axis);
    EXPECT_LT((clip.data.local_frame2.translation - Vector3(-0.03f, 0, 0.02f)).norm(), 1e-6);
    EXPECT_TRUE(clip.data.is_enabled());
    EXPECT_FALSE(clip.data.contacts_enabled);
    EXPECT_EQ(w.impulse_joints.to_wake_up().size(), woken + 2);

    // Clipping the same link again adds another joint.
    ASSERT_TRUE(w.clip_rope_to_gear(2, bolt).ok());
    EXPECT_EQ(w.impulse_joints.len(), 5u);
}

TEST(ClipRopeToGear, OnALinkLaidAlongTheRopeTheAnchorIsInTheLinksAxes) {
    World w(9.81);
    w.add_rope({0, 10, 0}, {0.75, 10, 0.75}, 1.5, 0.065, 0.25, 50, 5).value();
    const Pose link = w.bodies[w.rope_links[3]].position();
    // 5 cm along link 3 from its centre and 2.2 cm beside it, in its axes.
    const Vector3 along(0, 0.05f, 0), beside(0.02f, 0, -0.01f);
    const Vector3 at = link.transform_point(along + beside);
    const RigidBodyHandle bolt = w.add_bolt({at.x(), at.y(), at.z()}, 25).value();
    ASSERT_TRUE(w.clip_rope_to_gear(3, bolt).ok());
    const ImpulseJoint& clip = joint_at(w, w.impulse_joints.len() - 1);
    EXPECT_LT((clip.data.local_frame1.translation - along).norm(), 1e-6);
    EXPECT_LT((link.transform_point(clip.data.local_frame1.translation) -
               (w.translation_of(bolt) + clip.data.local_frame2.translation)).norm(), 1e-6);
}

TEST_F(FourLinkRope, ClipAtTheLinksOwnPositionHasZeroAnchors) {
    const RigidBodyHandle bolt = w.add_bolt({0, 10, 0}, 25).value();
    ASSERT_TRUE(w.clip_rope_to_gear(0, bolt).ok());
    const ImpulseJoint& clip = joint_at(w, 3);
    EXPECT_EQ(clip.data.local_frame1.translation, Vector3::Zero());
    EXPECT_EQ(clip.data.local_frame2.translation, Vector3::Zero());
}

TEST_F(FourLinkRope, ClipWithALinkIndexPastTheRopeIsRefusedAndChangesNothing) {
    const RigidBodyHandle bolt = w.add_bolt({0, 8, 0}, 25).value();
    const WorldCounts before(w);
    expect_refused(w.clip_rope_to_gear(4, bolt), Refusal::Kind::InvalidValue, "invalid rope_link_index 4");
    expect_refused(w.clip_rope_to_gear(UINT64_MAX, bolt), Refusal::Kind::InvalidValue,
                   "invalid rope_link_index 18446744073709551615");
    EXPECT_EQ(WorldCounts(w), before);
}

TEST_F(FourLinkRope, ALinkClippedToItselfIsKeptButNeverSolved) {
    PyCorvaneWorld faces(9.81);
    // Registering the rope's links and clipping link 2 to registry index 2
    // joins the link to itself.
    for (const RigidBodyHandle link : faces.world.add_rope({0, 10, 0}, {0, 9, 0}, 1.0, 0.065, 0.25, 50, 5).value()) {
        faces.register_handle(link);
    }
    World& world = faces.world;
    ASSERT_TRUE(world.clip_rope_to_gear(2, *faces.registered(2)).ok());
    ASSERT_EQ(world.impulse_joints.len(), 4u);
    const ImpulseJoint& self = joint_at(world, 3);
    EXPECT_EQ(self.body1, world.rope_links[2]);
    EXPECT_EQ(self.body2, world.rope_links[2]);
    EXPECT_EQ(self.data.enabled, dynamics::JointEnabled::Disabled);
    EXPECT_EQ(self.data.local_frame1.translation, Vector3::Zero());

    // One graph node for the body, the joint a loop on it.
    const auto& graph = world.impulse_joints.joint_graph().graph;
    EXPECT_EQ(graph.node_count(), 4u);
    EXPECT_EQ(graph.edges()[3].node[0], graph.edges()[3].node[1]);

    // Enabling and disabling the body leaves the joint out; the rope's own
    // joints are collected as before.
    world.impulse_joints.set_attached_joints_enabled(world.rope_links[2], false);
    world.impulse_joints.set_attached_joints_enabled(world.rope_links[2], true);
    std::vector<std::vector<std::size_t>> island_joints(1);
    world.impulse_joints.collect_island_joints(world.bodies, 1, island_joints);
    EXPECT_EQ(island_joints[0], (std::vector<std::size_t>{0, 1, 2}));
}

TEST(AddRope, RefusesNumbersOutsideTheirRangesBeforeBuilding) {
    struct Case {
        Point3 start, end;
        double length_m, mass_per_meter, link_length_m, stiffness, damping;
        const char* message;
    };
    const Point3 a{0, 10, 0}, b{0, 9, 0};
    const char* const kStart = "start_pos coordinates must be between -10000 and 10000 m";
    const char* const kEnd = "end_pos coordinates must be between -10000 and 10000 m";
    const char* const kLength = "length_m must be between -100000 and 100000 m";
    const char* const kMass = "mass_per_meter must be 0 or between 0.000001 and 1000000 kg/m";
    const char* const kLink = "link_length_m must be between 0.01 and 10 m";
    const char* const kStiffness = "stiffness must be between 0 and 10000";
    const char* const kDamping = "damping must be between 0 and 10000";
    const Case cases[] = {
        {{kNaN, 10, 0}, b, 1, 0.065, 0.25, 50, 5, kStart},
        {a, {0, -kInf, 0}, 1, 0.065, 0.25, 50, 5, kEnd},
        {a, {0, 0, 10000.001}, 1, 0.065, 0.25, 50, 5, kEnd},
        {a, b, kNaN, 0.065, 0.25, 50, 5, kLength},
        {a, b, -1e5 * (1 + 1e-15), 0.065, 0.25, 50, 5, kLength},
        {a, b, 1, kInf, 0.25, 50, 5, kMass},
        {a, b, 1, -0.065, 0.25, 50, 5, kMass},
        {a, b, 1, 0.9999e-6, 0.25, 50, 5, kMass},
        {a, b, 1, 0.065, kNaN, 50, 5, kLink},
        {a, b, 1, 0.065, 10.000001, 50, 5, kLink},
        {a, b, 1, 0.065, 0.0099, 50, 5, kLink},
        {a, b, 1, 0.065, -0.25, 50, 5, kLink},
        // A zero length would make the link count endless.
        {a, b, 1, 0.065, 0.0, 50, 5, kLink},
        {a, b, 1, 0.065, -0.0, 50, 5, kLink},
        {a, b, 1, 0.065, 0.25, kNaN, 5, kStiffness},
        {a, b, 1, 0.065, 0.25, -1, 5, kStiffness},
        {a, b, 1, 0.065, 0.25, 50, -kInf, kDamping},
        {a, b, 1, 0.065, 0.25, 50, 10000.001, kDamping},
        // The first bad argument is the one reported.
        {{kNaN, 0, 0}, b, kNaN, -1, 0.25, 50, 5, kStart},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        World w(9.81);
        w.add_bolt({0, 0, 0}, 25).value();
        const WorldCounts before(w);
        expect_refused(w.add_rope(c.start, c.end, c.length_m, c.mass_per_meter, c.link_length_m, c.stiffness, c.damping),
                       Refusal::Kind::InvalidValue, c.message);
        EXPECT_EQ(WorldCounts(w), before);
    }
}

TEST(AddRope, KeepsZeroMassesAndLengthsThatTheLayoutUses) {
    World w(9.81);
    // A massless rope, of either zero.
    EXPECT_EQ(w.add_rope({0, 1, 0}, {0, 0, 0}, 1, 0.0, 0.25, 50, 5).value().size(), 4u);
    EXPECT_EQ(w.add_rope({0, 1, 0}, {0, 0, 0}, 1, -0.0, 0.25, 50, 5).value().size(), 4u);
    // A negative length gives the two links of every rope.
    EXPECT_EQ(w.add_rope({0, 1, 0}, {0, 0, 0}, -1, 0.065, 0.5, 0, 0).value().size(), 2u);
}

// n x 0.1 m rounds a hair above n link lengths for one n in fourteen; a
// count asked for that way, as a refusal's count is, gives n links, and a
// length truly longer gives one more.
TEST(AddRope, ALengthOfNLinkLengthsGivesNLinks) {
    for (const int n : {3, 6, 12, 24, 29, 1536}) {
        SCOPED_TRACE(n);
        ASSERT_GT(0.1 * n / 0.1, double(n)) << "no rounding to show";
        World w(9.81);
        EXPECT_EQ(w.add_rope({0, 100, 0}, {0, 0, 0}, 0.1 * n, 0.065, 0.1, 50, 5).value().size(), std::size_t(n));
        EXPECT_EQ(w.add_rope({1, 100, 0}, {1, 0, 0}, 0.1 * n + 1e-6, 0.065, 0.1, 50, 5).value().size(),
                  std::size_t(n + 1));
    }
}

TEST(AddRope, RefusesALinkCountWhoseMemoryCannotBeHad) {
    World w(9.81);
    const std::uint64_t available = platform::available_memory_bytes();
    const std::uint64_t limit = std::min(most_that_fit(MemoryNeed{.links = 1}, w.unstepped, available), kLinkSlotLimit);
    // The limit is what the engine's slot numbers can name at most, and
    // tens of thousands of links on any machine this builds on.
    EXPECT_LE(limit, kLinkSlotLimit);
    EXPECT_GE(limit, 20000u);

    // Ten million links, a representable count beyond what any machine
    // holds, fit or nearly on machines of 150 GB and more.
    if (10000000u > 2 * limit) {
        // On one point the links would start bunched long before the memory
        // runs out, and the refusal says so.
        const WorldCounts before(w);
        expect_refused(w.add_rope({0, 1, 0}, {0, 1, 0}, 1e5, 0.065, 0.01, 50, 5), Refusal::Kind::OutOfMemory,
                       "a rope of 10000000 links cannot be built: it does not fit in memory, and over this line at "
                       "most 46 links can be laid without starting bunched; lay the rope out over its length "
                       "(end_pos about length_m from start_pos) or use longer links");
        EXPECT_EQ(WorldCounts(w), before);
        EXPECT_EQ(w.rope_links.capacity(), 0u);
        // Laid out straight, the links that fit in memory.
        test::expect_refused_for_memory(w.add_rope({0, 10000, 0}, {0, -10000, 0}, 1e5, 0.065, 0.01, 50, 5),
                                        "a rope of 10000000 links cannot be built: at most ", " links fit in memory",
                                        limit);
        EXPECT_EQ(WorldCounts(w), before);
    }
    // 46 links on one point are no burden.
    EXPECT_EQ(w.add_rope({0, 1, 0}, {0, 1, 0}, 0.455, 0.065, 0.01, 50, 5).value().size(), 46u);
}

TEST(AddRope, WhatRopesBuiltButNotSteppedNeedCountsAgainstTheNextRope) {
    World w(9.81);
    w.add_rope({0, 10, 0}, {0, 0, 0}, 10.0, 0.065, 0.25, 50, 5).value();
    EXPECT_EQ(w.unstepped, MemoryNeed{.links = 40});
    // Within a fixed budget, since memory that other processes take or free
    // moves the live limit between two reads.
    const std::uint64_t budget = std::uint64_t(1) << 30;
    EXPECT_EQ(most_that_fit(MemoryNeed{.links = 1}, w.unstepped, budget),
              most_that_fit(MemoryNeed{.links = 1}, {}, budget) - 40);
    // A second rope on the same line adds its pairs with the first.
    w.add_rope({0, 10, 0}, {0, 0, 0}, 10.0, 0.065, 0.25, 50, 5).value();
    EXPECT_EQ(w.unstepped.links, 80u);
    EXPECT_GE(w.unstepped.pairs, 3u * 40 - 4);
    w.step(1.0 / 240).value();
    EXPECT_EQ(w.unstepped, MemoryNeed{});
}

TEST(AddRope, RefusesLinksThatWouldStartBunched) {
    World w(9.81);
    w.add_bolt({0, 0, 0}, 25).value();
    const WorldCounts before(w);
    // 3000 links on one point: their boxes overlap in some hundreds of
    // thousands of pairs, which the first step would have to find.
    expect_refused(w.add_rope({0, 10, 0}, {0, 10, 0}, 750, 0.065, 0.25, 50, 5), Refusal::Kind::InvalidValue,
                   "the 3000 links of this rope would start bunched: more pairs of links that are not neighbours "
                   "would overlap than the 24000 that may; lay the rope out over its length (end_pos about length_m "
                   "from start_pos) or use longer links");
    EXPECT_EQ(WorldCounts(w), before);
    // A short rope on one point, and long ones folded over a tenth and a
    // fifth of their reach, are accepted: their own pairs are counted as
    // they are laid.
    EXPECT_EQ(w.add_rope({0, 10, 0}, {0, 10, 0}, 11, 0.065, 0.25, 50, 5).value().size(), 44u);
    EXPECT_EQ(w.add_rope({1, 10, 0}, {1, 8, 0}, 20, 0.065, 0.1, 50, 5).value().size(), 200u);
    EXPECT_EQ(w.add_rope({2, 10, 0}, {2, -9, 0}, 100, 0.065, 0.25, 50, 5).value().size(), 400u);
}

}  // namespace
}  // namespace corvane::world

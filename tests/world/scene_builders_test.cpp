/*
 * Tests for the World builders. They check that bolts and cams become fixed bodies with gear
 * records, that a climber hangs from a body by a joint, that belayers and static meshes are built
 * as expected, that out-of-range numbers are refused before the world changes, and that registry,
 * rope-link, gear and engine handles are numbered separately. A WorldCounts snapshot taken before
 * a refused call must equal the one taken after it. The HangingClimber fixture provides a shared
 * rope with a climber. only_collider and facing read back a body's one collider and the direction
 * a climber faces.
 */
#include "geometry/shape/capsule.hpp"
#include "geometry/shape/cuboid.hpp"
#include "geometry/shape/cylinder.hpp"
#include "geometry/shape/trimesh.hpp"
#include "platform/text_format.hpp"
#include "world/belay_devices.hpp"
#include "world/handle_registry.hpp"
#include "world/world.hpp"
#include "world_test_support.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

namespace corvane::world {
namespace {

using dynamics::RigidBody;
using test::expect_refused;
using test::WorldCounts;

// Non-finite inputs: each builder must refuse them with a range message rather than store them.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Returns the body's only collider. The EXPECT_EQ records a failure when the body has more or
// fewer than one, and at(0) throws std::out_of_range on an empty list instead of reading past it.
const dynamics::Collider& only_collider(const World& w, RigidBodyHandle body) {
    const std::vector<ColliderHandle>& attached = w.bodies[body].colliders.handles;
    EXPECT_EQ(attached.size(), 1u);
    return w.colliders[attached.at(0)];
}

TEST(AddBolt, IsAFixedCylinderWithItsStrengthInNewtons) {
    World w(9.81);
    // The strength is given in kN, so the 25 here becomes 25000 N in the gear record below.
    const RigidBodyHandle bolt = w.add_bolt({1, 2, 3}, 25).value();
    const RigidBody& body = w.bodies[bolt];
    EXPECT_EQ(body.body_type, dynamics::RigidBodyType::Fixed);
    EXPECT_EQ(body.translation(), Vector3(1, 2, 3));
    const dynamics::Collider& collider = only_collider(w, bolt);
    const auto* cylinder = collider.shape->downcast<geometry::Cylinder>();
    ASSERT_NE(cylinder, nullptr);
    EXPECT_EQ(cylinder->half_height, 0.01f);
    EXPECT_EQ(cylinder->radius, 0.008f);
    EXPECT_EQ(collider.friction, 0.5f);
    EXPECT_EQ(collider.restitution, 0.0f);
    EXPECT_EQ(collider.mass_spec.kind, dynamics::MassSpec::Kind::Density);
    EXPECT_EQ(collider.mass_spec.value, 1.0f);

    ASSERT_EQ(w.gear.size(), 1u);
    const GearPiece& piece = w.gear[0];
    EXPECT_EQ(piece.body, bolt);
    // This is the kN argument times 1000, and the quality defaults to 1 with the pull-out
    // direction straight down.
    EXPECT_EQ(piece.strength_n, 25000.0f);
    EXPECT_EQ(piece.placement_quality, 1.0f);
    EXPECT_EQ(piece.pull_out_direction, Vector3(0, -1, 0));
    EXPECT_FALSE(piece.failed);
}

TEST(AddBolt, StrengthIsScaledInDoubleThenRounded) {
    World w(9.81);
    // 22.2222 kN: 22222.2 N, where the single product gives 22222.201.
    w.add_bolt({0, 0, 0}, 22.2222).value();
    EXPECT_EQ(w.gear[0].strength_n, static_cast<float>(22222.2));
    // This shows the two rounding paths land on different floats, so the check above can tell them
    // apart.
    EXPECT_NE(w.gear[0].strength_n, static_cast<float>(22.2222) * 1000.0f);
}

TEST(AddCam, IsAFixedBoxWithItsQualityAndUnitPullOutDirection) {
    World w(9.81);
    // Strength 12 kN, quality 0.5, and a pull-out direction of (0, 0, 2), which is stored
    // normalised to (0, 0, 1).
    const RigidBodyHandle cam = w.add_cam({0, 5, 0}, 12, 0.5, {0, 0, 2}).value();
    EXPECT_EQ(w.bodies[cam].body_type, dynamics::RigidBodyType::Fixed);
    const auto* box = only_collider(w, cam).shape->downcast<geometry::Cuboid>();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->half_extents, Vector3(0.02f, 0.03f, 0.02f));
    const GearPiece& piece = w.gear[0];
    EXPECT_EQ(piece.strength_n, 12000.0f);
    EXPECT_EQ(piece.placement_quality, 0.5f);
    // The failure threshold is quality times strength.
    EXPECT_EQ(piece.placement_quality * piece.strength_n, 6000.0f);
}

TEST(AddCam, PullOutDirectionIsNormalisedOrDownWhenItHasNoLength) {
    struct Case {
        Point3 given;
        Vector3 stored;
    };
    const Case cases[] = {
        {{0, 0, 0}, Vector3(0, -1, 0)},
        // Squared length 1e-14, not above 1e-12.
        {{1e-7, 0, 0}, Vector3(0, -1, 0)},
        {{0, 0, 2}, Vector3(0, 0, 1)},
        {{3, 0, -4}, Vector3(3.0f / 5.0f, 0, -4.0f / 5.0f)},
        {{0, -0.25, 0}, Vector3(0, -1, 0)},
        {{1e-5, 0, 0}, Vector3(1, 0, 0)},
    };
    // Each case gets a fresh world, so its cam is always gear[0]. The zero vector and the 1e-7
    // vector fall back to (0, -1, 0). For 1e-5 the squared length is 1e-10, which is above 1e-12,
    // so it normalises to (1, 0, 0). (3, 0, -4) has length 5.
    for (const Case& c : cases) {
        World w(9.81);
        w.add_cam({0, 0, 0}, 10, 1, c.given).value();
        EXPECT_EQ(w.gear[0].pull_out_direction, c.stored) << c.given[0] << " " << c.given[1] << " " << c.given[2];
    }
}

TEST(AddBoltAndCam, GearIndicesFollowTheOrderOfAdditionAcrossBothKinds) {
    World w(9.81);
    const RigidBodyHandle b0 = w.add_bolt({0, 3, 0}, 25).value();
    // The rope and the static mesh added between the pieces of gear take no gear index, so bolts
    // and cams alone are numbered 0, 1, 2.
    w.add_rope({0, 3, 0}, {0, 2, 0}, 1, 0.065, 0.25, 50, 5).value();
    const RigidBodyHandle c1 = w.add_cam({0, 2, 0}, 10, 0.8, {0, -1, 0}).value();
    w.add_static_mesh({{0, 0, 0}, {1, 0, 0}, {0, 0, 1}}, 0.7).value();
    const RigidBodyHandle b2 = w.add_bolt({0, 1, 0}, 22).value();
    ASSERT_EQ(w.gear.size(), 3u);
    EXPECT_EQ(w.gear[0].body, b0);
    EXPECT_EQ(w.gear[1].body, c1);
    EXPECT_EQ(w.gear[2].body, b2);
}

TEST(AddBoltAndCam, KeepZeroAndNegativeStrengthsAndQualities) {
    World w(9.81);
    // No sign check is made: the only rule is the range the Builders test refuses. -5 kN is kept
    // as -5000 N and a quality of -0.5 is kept as given.
    w.add_bolt({0, 0, 0}, 0).value();
    w.add_bolt({0, 0, 0}, -5).value();
    w.add_cam({0, 0, 0}, -1, 1, {0, -1, 0}).value();
    w.add_cam({0, 0, 0}, 10, -0.5, {0, -1, 0}).value();
    EXPECT_EQ(w.gear[0].strength_n, 0.0f);
    EXPECT_EQ(w.gear[1].strength_n, -5000.0f);
    EXPECT_EQ(w.gear[2].strength_n, -1000.0f);
    EXPECT_EQ(w.gear[3].placement_quality, -0.5f);
}

// A climber of 80 kg hung from the last link of a rope from (0, 10, 0) to
// (0, 9, 0).
class HangingClimber : public ::testing::Test {
protected:
    World w{9.81};
    // Members initialise in declaration order. The world must exist before the rope is added to
    // it, and the rope before the climber hangs from its last link.
    std::vector<RigidBodyHandle> links = w.add_rope({0, 10, 0}, {0, 9, 0}, 1, 0.065, 0.25, 50, 5).value();
    RigidBodyHandle climber = w.add_climber(links.back(), 80).value();
};

// Where the rope holds the climber: the front of his harness, 0.15 m in front
// of his axis (he faces his -z) and 0.4 m from his centre.
const Vector3 kTieIn(0, std::sqrt(0.4f * 0.4f - 0.15f * 0.15f), -0.15f);

TEST_F(HangingClimber, StartsAtRestWithHisCentreNineTenthsOfAMetreBelowTheLink) {
    const Vector3 anchor = w.translation_of(links.back());
    // The 0.9 m is 0.5 m from the link's centre down to the joint anchor on it, then 0.4 m from
    // the tie-in down to his centre. The tie-in (y about 0.37, z -0.15) has length 0.4.
    EXPECT_EQ(w.translation_of(climber), anchor + Vector3(0, -0.5f - 0.4f, 0));
    EXPECT_EQ(w.climber, climber);
    EXPECT_EQ(w.bodies[climber].body_type, dynamics::RigidBodyType::Dynamic);

    // Index 3 comes after the joints the rope made between its links, so this is the first joint
    // added after the rope.
    const dynamics::ImpulseJoint& joint = *w.impulse_joints.get({3, 0});
    EXPECT_EQ(joint.body1, links.back());
    EXPECT_EQ(joint.body2, climber);
    EXPECT_EQ(joint.data.locked_axes, 0x07);
    EXPECT_EQ(joint.data.motor_axes, 0);
    // The anchor on the link is 0.5 m below its centre, the same offset the 0.9 m drop above is
    // built from.
    EXPECT_EQ(joint.data.local_frame1.translation, Vector3(0, -0.5f, 0));
    EXPECT_EQ(joint.data.local_frame2.translation, kTieIn);
    // The climber overlaps nothing of his link, and does not collide with it.
    EXPECT_FALSE(joint.data.contacts_enabled);
    // The two anchors are one point: the joint is closed.
    const Pose& body = w.bodies[climber].position();
    // The frame offset is added without rotating it. That matches the link's frame here because
    // this link hangs plumb.
    const Vector3 on_body = anchor + joint.data.local_frame1.translation;
    EXPECT_LT((on_body - body.transform_point(kTieIn)).norm(), 1e-6f);
    // Turned about his tie-in so that his centre hangs straight below it: at
    // rest, he stays there.
    const Vector3 harness_to_centre = body.translation - body.transform_point(kTieIn);
    // Zero x and z mean the tie-in sits directly above his centre, so gravity gives no turning
    // moment at rest.
    EXPECT_LT(std::abs(harness_to_centre.x()) + std::abs(harness_to_centre.z()), 1e-6f);
    EXPECT_NEAR(harness_to_centre.y(), -0.4f, 1e-6f);
}

TEST(AddClimber, BeyondTheEndOfARopeLaidLevelOrUpHeContinuesItsLineBesideItWithHisJointClosed) {
    // Three ends: straight up, level, and up at a slant with a z part. None of them hangs below
    // the start, so the climber cannot simply be hung plumb.
    for (const Point3& end : {Point3{0, 11, 0}, Point3{1, 10, 0}, Point3{0.6f, 10.8f, -0.5f}}) {
        World w(9.81);
        const auto links = w.add_rope({0, 10, 0}, end, 1, 0.065, 0.25, 50, 5).value();
        const RigidBodyHandle climber = w.add_climber(links.back(), 80).value();
        const Pose& link = w.bodies[links.back()].position();
        const Pose& body = w.bodies[climber].position();
        // Turned as the link: his axis along the rope, his tie-in on its end.
        EXPECT_LT((body.rotation.coeffs() - link.rotation.coeffs()).norm(), 1e-6f);
        // The link's anchor point, taken through the link's rotation, must meet his tie-in, so the
        // joint starts closed.
        EXPECT_LT((link.transform_point(Vector3(0, -0.5f, 0)) - body.transform_point(kTieIn)).norm(), 1e-5f);
        // His weight acts 0.15 m beside the rope's line, not down it.
        const Vector3 along = rotate(link.rotation, Vector3(0, -1, 0));
        const Vector3 off_line = body.translation - link.translation;
        // The perpendicular part of the offset from link centre to his centre is the tie-in's 0.15
        // m z offset, turned with the link.
        EXPECT_NEAR((off_line - along * off_line.dot(along)).norm(), 0.15f, 1e-5f);
    }
}
// Which way the climber faces, in the world: the side of his axis his
// tie-in is on (the joint that hangs him, the last one added), across the
// axis of the body he hangs from (world y for a body that does not exist).
Vector3 facing(const World& w, RigidBodyHandle climber, RigidBodyHandle from) {
    // The climber's joint is taken to be the newest one, with generation 0, which is why callers
    // check facing right after add_climber.
    const auto last = static_cast<std::uint32_t>(w.impulse_joints.len() - 1);
    const dynamics::ImpulseJoint& joint = *w.impulse_joints.get({last, 0});
    EXPECT_EQ(joint.body2, climber);
    const Vector3 tie_in = joint.data.local_frame2.translation;
    // Dropping the tie-in's height keeps only its level sideways offset, which is the direction of
    // his front in his own frame, turned into the world.
    const Vector3 front = rotate(w.bodies[climber].position().rotation, Vector3(tie_in.x(), 0, tie_in.z()));
    const dynamics::RigidBody* body = w.bodies.get(from);
    const Vector3 axis = body ? rotate(body->position().rotation, Vector3(0, 1, 0)) : Vector3(0, 1, 0);
    // The part of the front along the hanging body's axis is removed, then the rest is scaled to
    // unit length. For a missing body the axis is world y.
    const Vector3 across = front - axis * front.dot(axis);
    return across / across.norm();
}

// He faces level and across the vertical plane through the line of the body
// he hangs from, the rope running towards his right: world up crossed with
// the rope's direction. So a rope turned about the vertical turns him with
// it, hanging down a route, laid up one or laid level.
TEST(AddClimber, FacesAcrossTheVerticalPlaneThroughTheRopeInEveryCompassDirection) {
    const struct {
        const char* what;
        Vector3 towards_x;
    } ropes[] = {{"hanging, leaning 1:5", {0.2f, -1, 0}}, {"laid up, leaning 1:5", {0.2f, 1, 0}},
                 {"laid level", {1, 0, 0}}, {"a thousandth off plumb", {0.001f, -1, 0}}};
    for (const auto& rope : ropes) {
        for (const double degrees : {0.0, 30.0, 45.0, 90.0, 135.0, 180.0, 250.0, 315.0}) {
            SCOPED_TRACE(testing::Message() << rope.what << ", " << degrees << " degrees");
            const Real a = Real(degrees * std::numbers::pi / 180);
            // The rope's level part (x of towards_x) is turned a radians about the vertical, and
            // its vertical part is kept. For example, "laid level" at 90 degrees gives d = (0, 0,
            // 1).
            const Vector3 d(rope.towards_x.x() * std::cos(a), rope.towards_x.y(), rope.towards_x.x() * std::sin(a));
            World w(9.81);
            // The end is 0.75 m from the start along d. That is the reach of a 1 m rope in 0.25 m
            // links: (4 - 1) * 0.25.
            const Point3 end{0.75 * d.x() / d.norm(), 10 + 0.75 * d.y() / d.norm(), 0.75 * d.z() / d.norm()};
            const auto links = w.add_rope({0, 10, 0}, end, 1, 0.065, 0.25, 50, 5).value();
            const RigidBodyHandle climber = w.add_climber(links.back(), 80).value();
            // World up crossed with the rope's level direction (cos a, ., sin a) gives (sin a, 0,
            // -cos a). At 0 degrees he faces -z, and at 90 degrees, with the rope heading +z, he
            // faces +x.
            const Vector3 across(std::sin(a), 0, -std::cos(a));
            EXPECT_LT((facing(w, climber, links.back()) - across).norm(), 1e-5f)
                << facing(w, climber, links.back()).transpose();
        }
    }
}

// Where the body he hangs from is plumb, it has no such plane: he faces its
// -z axis, level. Under a rope hanging or laid straight up, a bolt, or the
// origin (the anchor does not exist), he faces -z.
TEST(AddClimber, UnderAPlumbBodyFacesItsMinusZ) {
    World w(9.81);
    // This rope ends 0.75 m straight below its start, and the next one 0.75 m straight above its
    // start: both are plumb.
    const auto down = w.add_rope({0, 10, 0}, {0, 9.25, 0}, 1, 0.065, 0.25, 50, 5).value();
    const auto up = w.add_rope({3, 0, 0}, {3, 0.75, 0}, 1, 0.065, 0.25, 50, 5).value();
    const RigidBodyHandle bolt = w.add_bolt({5, 5, 5}, 25).value();
    // All climbers go into one world. Each add_climber adds the newest joint, which is the one
    // facing reads, so later climbers do not disturb the check. {42, 0} names no body.
    for (const RigidBodyHandle body : {down.back(), up.back(), bolt, RigidBodyHandle{42, 0}}) {
        const RigidBodyHandle climber = w.add_climber(body, 80).value();
        EXPECT_LT((facing(w, climber, body) - Vector3(0, 0, -1)).norm(), 1e-6f);
    }
}

TEST_F(HangingClimber, IsACapsuleOfTheGivenMass) {
    const dynamics::Collider& collider = only_collider(w, climber);
    const auto* capsule = collider.shape->downcast<geometry::Capsule>();
    ASSERT_NE(capsule, nullptr);
    // The capsule's segment end is 0.4 m up his axis, with radius 0.15 m.
    EXPECT_EQ(capsule->segment.b, Vector3(0, 0.4f, 0));
    EXPECT_EQ(capsule->radius, 0.15f);
    EXPECT_EQ(collider.friction, 0.3f);
    EXPECT_EQ(collider.restitution, 0.0f);
    EXPECT_EQ(collider.mass_spec.value, 80.0f);
    // An inverse mass of exactly 1/80 shows that the 80 is the body's mass, not a density
    // multiplied by the capsule's volume.
    EXPECT_FLOAT_EQ(w.bodies[climber].mprops.local_mass_properties.inverse_mass, 1.0f / 80.0f);
}

TEST_F(HangingClimber, ALaterClimberReplacesItAndTheFirstStays) {
    // w.climber follows the latest call. The earlier body is kept in the world, not removed.
    const RigidBodyHandle second = w.add_climber(links.front(), 60).value();
    EXPECT_EQ(w.climber, second);
    EXPECT_TRUE(w.bodies.contains(climber));
    // Under the first (fixed) link, 0.9 m below it.
    EXPECT_EQ(w.translation_of(second), Vector3(0, 10.0f + (-0.5f - 0.4f), 0));
}

TEST(AddClimber, UnderABodyThatDoesNotExistStartsBelowTheOrigin) {
    World w(9.81);
    const RigidBodyHandle climber = w.add_climber({42, 0}, 80).value();
    // With no body to hang from, the anchor is taken as the origin, so his centre starts 0.9 m
    // below it.
    EXPECT_EQ(w.translation_of(climber), Vector3(0, -0.5f - 0.4f, 0));
}

TEST(BelayDevices, FrictionByExactNameAndNameByCode) {
    struct Case {
        std::string name;
        float friction;
    };
    const Case cases[] = {
        {"grigri", 0.55f},   {"tube", 0.33f},     {"reverso", 0.40f},  {"reverso_guide", 0.65f},
        {"megajul", 0.62f},  {"giga_jul", 0.60f}, {"click_up", 0.58f}, {"i_device", 0.70f},
        {"sum", 0.65f},      {"munter", 0.45f},   {"atc", 0.35f},
        // Only the exact name counts: no case folding, trimming or aliases.
        {"ATC", 0.35f},      {"Grigri", 0.35f},   {" grigri", 0.35f},  {"grigri ", 0.35f},
        {"gigajul", 0.35f},  {"", 0.35f},         {std::string("grigri\0", 7), 0.35f},
    };
    // Any name not in the table gets atc's friction of 0.35.
    for (const Case& c : cases) EXPECT_EQ(device_friction(c.name), c.friction) << '"' << c.name << '"';

    const std::array<std::string_view, 11> by_code = {"atc",      "grigri",   "tube",     "reverso",
                                                      "reverso_guide", "megajul", "giga_jul", "click_up",
                                                      "i_device", "sum",      "munter"};
    // Codes 0 to 10 name the devices in this order. Code 11 and the largest uint32 both fall back
    // to "atc".
    for (std::uint32_t code = 0; code < by_code.size(); ++code) EXPECT_EQ(belay_device_name(code), by_code[code]);
    EXPECT_EQ(belay_device_name(11), "atc");
    EXPECT_EQ(belay_device_name(4294967295u), "atc");
}

TEST(AddBelayer, DynamicMovesOnlyUpAndDownAndFixedNeverMoves) {
    World w(9.81);
    const RigidBodyHandle dynamic = w.add_belayer({2, 0, 1}, 70, "reverso_guide", true).value();
    EXPECT_EQ(w.belayer, dynamic);
    EXPECT_EQ(w.belay_device_friction, 0.65f);
    const RigidBody& body = w.bodies[dynamic];
    EXPECT_EQ(body.body_type, dynamics::RigidBodyType::Dynamic);
    EXPECT_EQ(body.translation(), Vector3(2, 0, 1));
    // Whatever the mask's bits are, the effective inverse mass below is what restricts him: zero
    // along x and z, 1/70 along y, and zero for this entry of the inverse inertia.
    EXPECT_EQ(body.mprops.locked_axes, 0x3D);
    EXPECT_EQ(body.mprops.effective_inv_mass.x(), 0.0f);
    EXPECT_FLOAT_EQ(body.mprops.effective_inv_mass.y(), 1.0f / 70.0f);
    EXPECT_EQ(body.mprops.effective_inv_mass.z(), 0.0f);
    EXPECT_EQ(body.mprops.effective_world_inv_inertia_sqrt.m22, 0.0f);
    const dynamics::Collider& collider = only_collider(w, dynamic);
    const auto* capsule = collider.shape->downcast<geometry::Capsule>();
    ASSERT_NE(capsule, nullptr);
    EXPECT_EQ(capsule->segment.b, Vector3(0, 0.4f, 0));
    EXPECT_EQ(capsule->radius, 0.2f);
    EXPECT_EQ(collider.friction, 0.5f);
    EXPECT_EQ(collider.mass_spec.value, 70.0f);

    // A second belayer replaces w.belayer. "ATC" is not an exact name, so the friction falls back
    // to 0.35.
    const RigidBodyHandle fixed = w.add_belayer({0, 0, 0}, 70, "ATC", false).value();
    EXPECT_EQ(w.belayer, fixed);
    EXPECT_EQ(w.belay_device_friction, 0.35f);
    EXPECT_EQ(w.bodies[fixed].body_type, dynamics::RigidBodyType::Fixed);
    EXPECT_EQ(w.bodies[fixed].mprops.locked_axes, 0);
    // The belayer is joined to nothing.
    EXPECT_TRUE(w.impulse_joints.is_empty());
}

TEST(AddStaticMesh, FansTrianglesAroundTheFirstVertex) {
    struct Case {
        std::size_t vertices;
        std::vector<std::array<std::uint32_t, 3>> triangles;
    };
    const Case cases[] = {
        {3, {{0, 1, 2}}},
        {4, {{0, 1, 2}, {0, 2, 3}}},
        {6, {{0, 1, 2}, {0, 2, 3}, {0, 3, 4}, {0, 4, 5}}},
    };
    for (const Case& c : cases) {
        std::vector<Point3> vertices;
        for (std::size_t k = 0; k < c.vertices; ++k) {
            // The vertices lie on a unit circle at 0.5 rad steps, at height 0.1, so no two of them
            // coincide.
            const double a = 0.5 * static_cast<double>(k);
            vertices.push_back({std::cos(a), 0.1, std::sin(a)});
        }
        World w(9.81);
        const ColliderHandle handle = w.add_static_mesh(vertices, 0.7).value();
        const dynamics::Collider& collider = w.colliders[handle];
        EXPECT_FALSE(collider.parent);
        EXPECT_EQ(collider.friction, 0.7f);
        EXPECT_EQ(collider.restitution, 0.0f);
        const auto* mesh = collider.shape->downcast<geometry::Trimesh>();
        ASSERT_NE(mesh, nullptr);
        const auto indices = mesh->indices();
        const std::vector<std::array<std::uint32_t, 3>> triangles(indices.begin(), indices.end());
        EXPECT_EQ(triangles, c.triangles);
        ASSERT_EQ(mesh->vertices().size(), c.vertices);
        for (std::size_t k = 0; k < c.vertices; ++k) {
            // Each coordinate is cast once from double to Real and compared exactly, so the mesh
            // stores the input rounded once.
            const Vector3 single(static_cast<Real>(vertices[k][0]), 0.1f, static_cast<Real>(vertices[k][2]));
            EXPECT_EQ(mesh->vertices()[k], single);
        }
        EXPECT_TRUE(w.bodies.is_empty());
    }
}

TEST(Builders, RefuseNumbersOutsideTheirRangesBeforeBuilding) {
    struct Case {
        const char* message;
        std::function<Refusal(World&)> call;
    };
    // A success turns into an empty Refusal, so every case is compared the same way whether or not
    // the builder refused.
    const auto refusal = [](auto outcome) { return outcome.ok() ? Refusal{} : outcome.refusal(); };
    const char* const kPosition = "position coordinates must be between -10000 and 10000 m";
    const char* const kStrength = "mbs_kn must be between -1000000000 and 1000000000 kN";
    // Too small (1e-38, 1e-40), too large (1e20), negative and NaN masses all share this one
    // message. Only an exact zero passes, as KeepAZeroMass shows.
    const char* const kMass = "mass_kg must be 0 or between 0.000001 and 1000000 kg";
    const Case cases[] = {
        {kPosition, [&](World& w) { return refusal(w.add_bolt({0, kNaN, 0}, 25)); }},
        {kStrength, [&](World& w) { return refusal(w.add_bolt({0, 0, 0}, kInf)); }},
        {kStrength, [&](World& w) { return refusal(w.add_bolt({0, 0, 0}, -1.000001e9)); }},
        {kPosition, [&](World& w) { return refusal(w.add_cam({10000.001, 0, 0}, 10, 1, {0, -1, 0})); }},
        {kStrength, [&](World& w) { return refusal(w.add_cam({0, 0, 0}, kNaN, 1, {0, -1, 0})); }},
        {"placement_quality must be between -1000000 and 1000000",
         [&](World& w) { return refusal(w.add_cam({0, 0, 0}, 10, -3.4e38, {0, -1, 0})); }},
        {"pull_out_direction coordinates must be between -10000 and 10000",
         [&](World& w) { return refusal(w.add_cam({0, 0, 0}, 10, 1, {0, -kInf, 0})); }},
        {kMass, [&](World& w) { return refusal(w.add_climber({0, 0}, kNaN)); }},
        {kMass, [&](World& w) { return refusal(w.add_climber({0, 0}, -80)); }},
        {kMass, [&](World& w) { return refusal(w.add_climber({0, 0}, 1e-38)); }},
        {kMass, [&](World& w) { return refusal(w.add_climber({0, 0}, 1e20)); }},
        {kPosition, [&](World& w) { return refusal(w.add_belayer({kInf, 0, 0}, 70, "grigri", true)); }},
        {kMass, [&](World& w) { return refusal(w.add_belayer({0, 0, 0}, -1, "grigri", false)); }},
        {kMass, [&](World& w) { return refusal(w.add_belayer({0, 0, 0}, 1e-40, "grigri", true)); }},
        {"vertices coordinates must be between -10000 and 10000 m: vertex 2 is (0, 0, NaN)",
         [&](World& w) { return refusal(w.add_static_mesh({{0, 0, 0}, {1, 0, 0}, {0, 0, kNaN}}, 0.7)); }},
        // The first vertex out is named, among many.
        {"vertices coordinates must be between -10000 and 10000 m: vertex 1 is (10000.5, 0, 0)",
         [&](World& w) {
             // Vertices 1 and 3 are both out of range, and only vertex 1 is named.
             return refusal(w.add_static_mesh({{0, 0, 0}, {10000.5, 0, 0}, {1, 0, 1}, {0, 0, -kInf}}, 0.7));
         }},
        {"friction must be between 0 and 100",
         [&](World& w) { return refusal(w.add_static_mesh({{0, 0, 0}, {1, 0, 0}, {0, 0, 1}}, -1e30)); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        World w(9.81);
        // A world with a rope, a climber and a belayer already in it, so an unchanged WorldCounts
        // shows the refused call touched nothing.
        const RigidBodyHandle link = w.add_rope({0, 1, 0}, {0, 0, 0}, 1, 0.065, 0.25, 50, 5).value().back();
        w.add_climber(link, 80).value();
        w.add_belayer({0, 0, 0}, 70, "grigri", true).value();
        const WorldCounts before(w);
        const Refusal r = c.call(w);
        EXPECT_EQ(r.kind, Refusal::Kind::InvalidValue);
        EXPECT_EQ(r.message, c.message);
        EXPECT_EQ(WorldCounts(w), before);
    }
}

TEST(Builders, KeepAZeroMass) {
    World w(9.81);
    // Mass 0 gives an inverse mass of 0 instead of being refused.
    const RigidBodyHandle climber = w.add_climber({0, 0}, 0).value();
    EXPECT_EQ(w.bodies[climber].mprops.local_mass_properties.inverse_mass, 0.0f);
    // Negative zero compares equal to 0, so it passes the mass check too.
    w.add_belayer({0, 0, 0}, -0.0, "tube", true).value();
}

TEST(AddStaticMesh, FewerThanThreeVerticesAreRefusedBeforeBuilding) {
    for (const std::size_t n : {0u, 1u, 2u}) {
        World w(9.81);
        const WorldCounts before(w);
        // The count given (0, 1 or 2) is formatted into the message.
        expect_refused(w.add_static_mesh(std::vector<Point3>(n, Point3{1, 2, 3}), 0.5), Refusal::Kind::InvalidValue,
                       format("A triangle mesh must contain at least one triangle. vertices: a ledge or rock face is "
                              "one polygon of at least 3 vertices, fanned from its first into triangles; {} given",
                              {std::uint64_t(n)}));
        EXPECT_EQ(WorldCounts(w), before);
        EXPECT_TRUE(w.colliders.is_empty());
    }
}

// Rock laid over rock already there adds none, and joined flat to its copy
// a ledge's lip would lose its nose: a rope laid over the lip of a
// ledge whose top was added twice went through it. Refused before anything
// changes, naming the triangle and what it lies on.
TEST(AddStaticMesh, AMeshLaidOnRockAlreadyThereIsRefusedBeforeBuilding) {
    const std::vector<Point3> top{{-3, 10, -2}, {0, 10, -2}, {0, 10, 2}, {-3, 10, 2}};
    // The same square taken the other way round: 0, 3, 2, 1. Its first fan triangle uses top[0],
    // top[3], top[2], which is top's second triangle (0, 2, 3). That is why the message below
    // names vertices 0, 2, 3.
    const std::vector<Point3> back_round{top[0], top[3], top[2], top[1]};
    World w(9.81);
    ASSERT_TRUE(w.add_static_mesh(top, 0.5).ok());
    const WorldCounts before(w);
    // Triangle and nose counts are saved apart from WorldCounts to show the terrain gained nothing
    // from either copy.
    const std::size_t triangles = w.terrain.surfaces().triangle_count(), noses = w.terrain.noses().size();
    for (const std::vector<Point3>& copy : {top, back_round}) {
        expect_refused(w.add_static_mesh(copy, 0.6), Refusal::Kind::InvalidValue,
                       copy == top ? "vertices: the mesh's triangle of vertices 0, 1, 2 lies on the triangle of "
                                     "vertices 0, 1, 2 of terrain mesh 0 (ledges and rock faces counted from 0 in the "
                                     "order they were added) across an edge they share: rock laid over rock already "
                                     "there (a mesh added again, either way round, or a polygon that goes round more "
                                     "than once) adds no rock, and the lip the two share would lose its nose; "
                                     "leave the copy out"
                                   : "vertices: the mesh's triangle of vertices 0, 1, 2 lies on the triangle of "
                                     "vertices 0, 2, 3 of terrain mesh 0 (ledges and rock faces counted from 0 in the "
                                     "order they were added) across an edge they share: rock laid over rock already "
                                     "there (a mesh added again, either way round, or a polygon that goes round more "
                                     "than once) adds no rock, and the lip the two share would lose its nose; "
                                     "leave the copy out");
        EXPECT_EQ(WorldCounts(w), before);
        EXPECT_EQ(w.terrain.surfaces().triangle_count(), triangles);
        EXPECT_EQ(w.terrain.noses().size(), noses);
    }
    // The same top beside it is rock of its own.
    EXPECT_TRUE(w.add_static_mesh({{-3, 10, 2}, {0, 10, 2}, {0, 10, 6}, {-3, 10, 6}}, 0.5).ok());
}

TEST(NumberingSpaces, RegistryRopeLinkGearAndEngineHandlesStayApart) {
    PyCorvaneWorld w(9.81);
    // Registry 0, gear 0, body 0.
    const RigidBodyHandle bolt = w.world.add_bolt({0, 3, 0}, 25).value();
    EXPECT_EQ(w.register_handle(bolt), 0u);
    // Registry 1..4, rope links 0..3, bodies 1..4.
    for (const RigidBodyHandle link : w.world.add_rope({0, 3, 0}, {0, 2, 0}, 1, 0.065, 0.25, 50, 5).value()) {
        w.register_handle(link);
    }
    // A ledge: a collider of its own, no body, no registry index.
    const ColliderHandle ledge = w.world.add_static_mesh({{-1, 0, -1}, {1, 0, -1}, {1, 0, 1}, {-1, 0, 1}}, 0.6).value();
    // The ledge takes a collider index but no body, so the cam added next still gets body 5.
    EXPECT_EQ(ledge, (ColliderHandle{5, 0}));
    // Registry 5, gear 1, body 5.
    // On the axis of the second rope's first link, laid below.
    const RigidBodyHandle cam = w.world.add_cam({1, 2.9, 0}, 10, 0.9, {0, -1, 0}).value();
    EXPECT_EQ(w.register_handle(cam), 5u);
    EXPECT_EQ(cam, (RigidBodyHandle{5, 0}));
    // Registry 6..7, rope links 4..5, bodies 6..7.
    for (const RigidBodyHandle link : w.world.add_rope({1, 3, 0}, {1, 2, 0}, 0.5, 0.065, 0.25, 50, 5).value()) {
        w.register_handle(link);
    }

    EXPECT_EQ(w.world.rope_links.size(), 6u);
    EXPECT_EQ(w.world.gear.size(), 2u);
    EXPECT_EQ(w.world.gear[1].body, cam);
    // Rope link 4 is the second rope's first link (registry 6), not the body
    // at registry 4 (the first rope's last link).
    EXPECT_EQ(w.world.rope_links[4], *w.registered(6));
    EXPECT_NE(w.world.rope_links[4], *w.registered(4));
    const std::size_t joints = w.world.impulse_joints.len();
    // The 4 is a rope-link index, not a registry index. It resolves to the second rope's first
    // link, body {6, 0}.
    ASSERT_TRUE(w.world.clip_rope_to_gear(4, *w.registered(5)).ok());
    const dynamics::ImpulseJoint& clip = *w.world.impulse_joints.get({static_cast<std::uint32_t>(joints), 0});
    EXPECT_EQ(clip.body1, (RigidBodyHandle{6, 0}));
    EXPECT_EQ(clip.body2, cam);

    // Any registered body may carry the climber.
    const RigidBodyHandle climber = w.world.add_climber(*w.registered(4), 80).value();
    EXPECT_EQ(w.register_handle(climber), 8u);
    EXPECT_EQ(w.world.translation_of(climber), w.world.translation_of(*w.registered(4)) + Vector3(0, -0.5f - 0.4f, 0));
    // Only registry indices 0 to 8 were given out, so 9 resolves to nothing.
    EXPECT_FALSE(w.registered(9));
}

}  // namespace
}  // namespace corvane::world

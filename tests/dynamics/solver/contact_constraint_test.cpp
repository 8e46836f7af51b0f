// The scalar contact kinds: generation (signs, tangent basis, restitution,
// record split), the substep update's right-hand sides, the soft normal solve,
// the friction disc, the impulses written back, and the stops.
#include "dynamics/solver/contact/contact_kinds.hpp"
#include "dynamics/solver/contact/contact_rows.hpp"

#include "dynamics/dynamics_test_support.hpp"
#include "dynamics/solver/contact_test_support.hpp"
#include "geometry/expect_stop.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace corvane::dynamics {
namespace {

using test::ContactScene;

// The contact normal used by most scenes here, pointing from body 1 towards body 2.
const Vector3 kUp(0, 1, 0);
constexpr Real kNaN = std::numeric_limits<Real>::quiet_NaN();

// The records and builders of one kind for one manifold.
template <class Record, class Builder>
struct Generated {
    std::vector<Builder> builders;
    std::vector<Record> records;

    // The vectors must be sized to contact_record_count before calling generate, which writes by
    // index; five solver contacts need two records. The ContactStops test shows that empty vectors
    // stop the step.
    Generated(const ContactScene& scene, std::size_t index) {
        const ContactManifold& m = *scene.manifolds[index];
        const std::size_t n = contact_record_count(m.data.solver_contacts.size());
        builders.resize(n);
        records.resize(n);
        Record::generate(index, m, scene.bodies, builders, records);
    }
};
using OneBody = Generated<OneBodyConstraint, OneBodyConstraintBuilder>;
using TwoBody = Generated<TwoBodyConstraint, TwoBodyConstraintBuilder>;

// A 1 kg box above a floor at y = 0 that dominates it (a velocity-based
// kinematic body, so that it may move), with one contact point straight under
// the box's centre of mass: only the linear terms of the rows act.
struct BoxOnFloor {
    ContactScene scene;
    RigidBodyHandle floor;
    RigidBodyHandle box;
    VelocitySolver solver;
    StepParameters params = test::substep_parameters();

    explicit BoxOnFloor(Real dist, const Vector3& box_velocity = Vector3::Zero(),
                        const Vector3& floor_velocity = Vector3::Zero(),
                        const geometry::MassProperties& box_mass =
                            geometry::MassProperties::from_cuboid(Vector3(0.5f, 0.5f, 0.5f), 1)) {
        // Dominance 128 makes the floor the fixed side, so one-body records apply. The box is the
        // only dynamic body and takes solver offset 0, which box_velocity reads.
        floor = scene.other(RigidBodyType::KinematicVelocityBased, Pose(), floor_velocity);
        box = scene.dynamic(Pose::from_translation(Vector3(0, 0.5f, 0)), box_velocity, Vector3::Zero(), box_mass);
        ContactManifold& m = scene.manifold(floor, box, kUp, 128);
        // The contact point sits at the origin, straight under the box's centre at y = 0.5, with
        // separation dist.
        ContactScene::add_contact(m, Vector3::Zero(), dist);
    }

    ContactManifold& manifold() { return *scene.manifolds[0]; }

    // Generates and updates the record at the start of the step.
    OneBody start() {
        // init_solver must come before update, which reads solver.bodies[0].pose. Passing 0 as the
        // solved time means the box has not moved since generation.
        OneBody g(scene, 0);
        scene.init_solver(solver, params);
        OneBodyConstraint::update(g.builders[0], params, 0, solver.bodies[0].pose, g.records[0]);
        return g;
    }

    Vector3 box_velocity() const { return solver.velocities[0].linear; }
};

// A box without rotational inertia, so that friction acts linearly too.
geometry::MassProperties point_mass(Real mass) {
    geometry::MassProperties m;
    m.inverse_mass = 1 / mass;
    return m;
}

TEST(ContactTangent, FallbackBasisCountsSignedZerosByTheirSignBit) {
    // z is +0.0f and -z is -0.0f. Each case pair differs only in a zero's sign bit.
    const Real z = 0.0f;
    struct Case {
        Vector3 direction;
        Vector3 tangent;
    };
    // Pairs that differ only in the sign of a zero n.z pick opposite tangents.
    const std::array<Case, 8> cases = {{
        {{z, z, 1}, {0, 1, 0}},
        {{z, z, -1}, {0, -1, 0}},
        {{-z, -1, -z}, {0, 0, 1}},
        {{z, 1, z}, {0, 0, -1}},
        {{1, z, z}, {0, 1, 0}},
        {{1, z, -z}, {0, -1, 0}},
        {{-1, z, z}, {0, 1, 0}},
        {{0.6f, z, -0.8f}, {0, -1, 0}},
    }};
    // Two groups of four cases, one group per wide call.
    for (std::size_t first = 0; first < cases.size(); first += 4) {
        std::array<Vector3, 4> directions;
        for (unsigned l = 0; l < 4; ++l) directions[l] = cases[first + l].direction;
        // gather packs four directions into Simd4f lanes and scatter unpacks them. Every lane must
        // match the scalar path exactly.
        const std::array<Vector3, 4> wide = scatter(contact_tangent(gather(directions), LaneVector3<Simd4f>{}));
        for (unsigned l = 0; l < 4; ++l) {
            const Case& c = cases[first + l];
            SCOPED_TRACE(testing::Message() << "direction " << c.direction.transpose());
            const Vector3 t = from_lanes(contact_tangent(to_lanes(c.direction), LaneVector3<float>{}));
            EXPECT_EQ(t, c.tangent);
            EXPECT_EQ(wide[l], c.tangent);
        }
    }
}

TEST(ContactTangent, FollowsTheSlidingDirectionAboveTheFloorSpeed) {
    struct Case {
        Vector3 box_velocity;
        Vector3 tangent;
    };
    // Box on the floor: direction (-0, -1, -0); v = floor velocity - box velocity.
    const std::vector<Case> cases = {
        {{0, 0, 0}, {0, 0, 1}},          // at rest: the fallback vector
        {{5e-5f, 0, 0}, {0, 0, 1}},      // below 1e-4 m/s still the fallback
        {{2, 0, 0}, {-1, 0, 0}},         // sliding along +x
        {{0, -3, 2}, {0, 0, -1}},        // the normal part is removed
        {{3, 0, 4}, {-0.6f, 0, -0.8f}},
    };
    // With v = floor velocity - box velocity, the tangent is v with its normal part removed, then
    // normalised. For a box at (3, 0, 4), v = (-3, 0, -4), of length 5, giving (-0.6, 0, -0.8).
    // For (0, -3, 2), v = (0, 3, -2) loses its y part and gives (0, 0, -1).
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "box velocity " << c.box_velocity.transpose());
        BoxOnFloor s(0, c.box_velocity);
        const OneBody g(s.scene, 0);
        test::expect_near(from_lanes(g.records[0].tangent), c.tangent, 1e-7f);
        // The floor is on side 1 with positive dominance, so the direction is the negated normal,
        // exactly.
        test::expect_near(from_lanes(g.records[0].direction), -kUp, 0);
    }
}

TEST(ContactGenerate, SidesAndSignsFollowTheRelativeDominance) {
    // Normal (0, 1, 0) points out of body 1 towards body 2. The dominating
    // side becomes the fixed side; n points from the dynamic side to it.
    enum Side { kFixed, kKinematicRising, kNone, kDynamic, kDominantDynamic };
    struct Case {
        const char* name;
        Side side1;
        Side side2;
        std::int16_t dominance;
        Real direction_sign;  // n = sign * normal
        Real orientation;     // the snapshot's tangent velocity is orientation * the contact's
        Real fixed_normal_speed;  // the fixed side's velocity along n, entering normal_rhs
    };
    const std::vector<Case> cases = {
        {"fixed body 1", kFixed, kDynamic, 128, -1, 1, 0},
        {"fixed body 2", kDynamic, kFixed, -128, 1, -1, 0},
        {"no body 1", kNone, kDynamic, 128, -1, 1, 0},
        {"no body 2", kDynamic, kNone, -128, 1, -1, 0},
        {"kinematic body 1 rising", kKinematicRising, kDynamic, 128, -1, 1, -1},
        {"kinematic body 2 rising", kDynamic, kKinematicRising, -128, 1, -1, 1},
        {"dominant dynamic body 1", kDominantDynamic, kDynamic, 3, -1, 1, 0},
        {"dominant dynamic body 2", kDynamic, kDominantDynamic, -3, 1, -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ContactScene scene;
        // Body 1 below the contact point at y = 0, body 2 above; the dynamic
        // side moves towards the other at 3 m/s.
        const auto make = [&](Side side, Real y) -> std::optional<RigidBodyHandle> {
            const Pose pose = Pose::from_translation(Vector3(0, y, 0));
            switch (side) {
                case kFixed: return scene.other(RigidBodyType::Fixed, pose);
                // A kinematic body rising at 1 m/s. Its speed along n is -1 when it is body 1 (n =
                // -kUp) and +1 when it is body 2 (n = +kUp).
                case kKinematicRising: return scene.other(RigidBodyType::KinematicVelocityBased, pose, kUp);
                case kNone: return std::nullopt;
                // Each dynamic body moves towards the contact point at y = 0.
                case kDynamic: return scene.dynamic(pose, Vector3(0, y > 0 ? -3.0f : 3.0f, 0));
                // A dominant dynamic body moves only sideways, so its speed along n and its entry
                // in normal_rhs are 0.
                case kDominantDynamic: return scene.dynamic(pose, Vector3(0.25f, 0, 0));
            }
            return std::nullopt;
        };
        const std::optional<RigidBodyHandle> body1 = make(c.side1, -0.5f);
        const std::optional<RigidBodyHandle> body2 = make(c.side2, 0.5f);
        ContactManifold& m = scene.manifold(body1, body2, kUp, c.dominance);
        // A nonzero tangent velocity on the contact shows whether the snapshot flips it when the
        // sides swap.
        ContactScene::add_contact(m, Vector3::Zero(), 0).tangent_velocity = Vector3(0.1f, 0, 0.2f);

        const OneBody g(scene, 0);
        const OneBodyConstraint& r = g.records[0];
        const RigidBodyHandle dynamic = *(c.side1 == kDynamic ? body1 : body2);
        EXPECT_EQ(from_lanes(r.direction), c.direction_sign * kUp);
        // The record's second solver body is always the dynamic side, whichever side of the
        // manifold it was on.
        EXPECT_EQ(r.solver_body2, scene.body(dynamic).ids.active_set_offset);
        EXPECT_EQ(from_lanes(g.builders[0].points[0].tangent_velocity), c.orientation * Vector3(0.1f, 0, 0.2f));
        EXPECT_EQ(g.builders[0].points[0].normal_rhs, c.fixed_normal_speed);

        // Only the dynamic side's velocity changes, and it is pushed away
        // from the fixed side (along -n).
        VelocitySolver solver;
        const StepParameters params = test::substep_parameters();
        scene.init_solver(solver, params);
        // Works on a copy so that the generated record stays as generate left it.
        OneBodyConstraint record = r;
        OneBodyConstraint::update(g.builders[0], params, 0, solver.bodies[r.solver_body2].pose, record);
        const std::vector<SolverVelocity> before = solver.velocities;
        record.solve(solver.velocities, true, false);
        for (std::size_t i = 0; i < before.size(); ++i) {
            const Vector3 dv = solver.velocities[i].linear - before[i].linear;
            if (i == r.solver_body2) {
                // A velocity change of more than 0.1 m/s along -n means the body is pushed away
                // from the fixed side.
                EXPECT_GT(dot(dv, -from_lanes(r.direction)), 0.1f);
            } else {
                // Every other body, including a dominant dynamic one, must keep its velocity
                // exactly.
                EXPECT_EQ(solver.velocities[i], before[i]) << "body at offset " << i;
            }
        }
    }
}

TEST(ContactGenerate, TwoBodyDirectionIsTheNegatedNormalAndBothBodiesMove) {
    ContactScene scene;
    // Each body moves towards the other at 1 m/s, so they approach at 2 m/s.
    const RigidBodyHandle below = scene.dynamic(Pose::from_translation(Vector3(0, -0.5f, 0)), kUp);
    const RigidBodyHandle above = scene.dynamic(Pose::from_translation(Vector3(0, 0.5f, 0)), -kUp);
    ContactScene::add_contact(scene.manifold(below, above, kUp), Vector3::Zero(), 0);
    const TwoBody g(scene, 0);
    const TwoBodyConstraint& r = g.records[0];
    EXPECT_EQ(from_lanes(r.direction), -kUp);
    EXPECT_EQ(r.solver_body1, 0u);
    EXPECT_EQ(r.solver_body2, 1u);

    VelocitySolver solver;
    const StepParameters params = test::substep_parameters();
    scene.init_solver(solver, params);
    TwoBodyConstraint record = r;
    TwoBodyConstraint::update(g.builders[0], params, 0, solver.bodies[0].pose, solver.bodies[1].pose, record);
    record.solve(solver.velocities, true, false);
    // Equal masses approaching at 2 m/s: equal and opposite velocity changes.
    EXPECT_LT(solver.velocities[0].linear.y(), 1);
    EXPECT_FLOAT_EQ(solver.velocities[0].linear.y(), -solver.velocities[1].linear.y());
}

TEST(ContactGenerate, ManifoldsSplitIntoRecordsOfFourContacts) {
    ContactScene scene;
    const RigidBodyHandle floor = scene.other(RigidBodyType::Fixed, Pose());
    const RigidBodyHandle box = scene.dynamic(Pose::from_translation(Vector3(0, 0.5f, 0)));
    ContactManifold& five = scene.manifold(floor, box, kUp, 128);
    // Five contacts along x from 0 to 0.4, with friction coefficients 0.1 to 0.5.
    for (int i = 0; i < 5; ++i) ContactScene::add_contact(five, Vector3(0.1f * Real(i), 0, 0), 0, 0.1f * Real(i + 1));
    const OneBody g(scene, 0);
    ASSERT_EQ(g.records.size(), 2u);
    EXPECT_EQ(g.records[0].contact_count, 4);
    EXPECT_EQ(g.records[1].contact_count, 1);
    EXPECT_EQ(g.records[0].point_ids, (std::array<std::uint8_t, 4>{0, 1, 2, 3}));
    // The first record takes contacts 0 to 3 and the second takes contact 4 alone.
    EXPECT_EQ(g.records[1].point_ids[0], 4);
    // Each record keeps its last contact's friction coefficient.
    EXPECT_FLOAT_EQ(g.records[0].friction_coefficient, 0.4f);
    EXPECT_FLOAT_EQ(g.records[1].friction_coefficient, 0.5f);
    // The floor sits at the origin, so contact 4's point in the floor's frame keeps x = 0.4.
    EXPECT_FLOAT_EQ(g.builders[1].points[0].local_point1.x, 0.4f);

    // Without solver contacts nothing is written.
    scene.manifold(floor, box, kUp, 128);
    std::vector<OneBodyConstraintBuilder> builders(1);
    std::vector<OneBodyConstraint> records(1);
    // Sentinel values that survive the call show that generate returns without writing for a
    // manifold with no solver contacts.
    records[0].contact_count = 3;
    records[0].manifold_index = 77;
    OneBodyConstraint::generate(1, *scene.manifolds[1], scene.bodies, builders, records);
    EXPECT_EQ(records[0].contact_count, 3);
    EXPECT_EQ(records[0].manifold_index, 77u);
}

TEST(ContactGenerate, RestitutionOnlyForNewContactsOrRestitutionOfAtLeastOne) {
    struct Case {
        bool is_new;
        Real restitution;
        Real normal_rhs;
    };
    // (vel1 - vel2) . n = -2 m/s: the bodies approach at 2 m/s.
    const std::vector<Case> cases = {
        {true, 0.5f, -1}, {false, 0.5f, 0}, {true, 1, -2},  {false, 1, -2},
        {true, 0, 0},     {false, 0, 0},    {false, 1.5f, -3}, {true, kNaN, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "new " << c.is_new << ", restitution " << c.restitution);
        ContactScene scene;
        const RigidBodyHandle below = scene.dynamic(Pose::from_translation(Vector3(0, -0.5f, 0)));
        const RigidBodyHandle above = scene.dynamic(Pose::from_translation(Vector3(0, 0.5f, 0)), Vector3(0, -2, 0));
        ContactScene::add_contact(scene.manifold(below, above, kUp), Vector3::Zero(), 0, 0.5f, c.restitution,
                                  c.is_new);
        const TwoBody g(scene, 0);
        EXPECT_EQ(g.builders[0].points[0].normal_rhs, c.normal_rhs);
    }
}

TEST(ContactUpdate, RightHandSidesFromTheSeparation) {
    const StepParameters defaults = test::substep_parameters();
    // The speed at which penetration beyond the allowance is pushed out, per metre.
    const Real rate = defaults.contact_bias_rate();
    struct Case {
        const char* name;
        Real dist;
        Real max_bias_velocity;
        Real rhs_without_bias;
        Real rhs;
    };
    const std::vector<Case> cases = {
        // A separated point may close its gap within the substep.
        {"separated", 0.01f, 10, 9.6f, 9.6f},
        {"touching", 0, 10, 0, 0},
        {"within the allowed penetration", -0.0005f, 10, 0, 0},
        {"penetrating", -0.01f, 10, 0, -0.009f * rate},
        {"deep, at the bias floor", -1, 10, 0, -10},
        {"deep, unbounded", -1, kMaxReal, 0, -0.999f * rate},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BoxOnFloor s(c.dist);
        s.params.max_bias_velocity = c.max_bias_velocity;
        const OneBody g = s.start();
        const OneBodyContactElement<Real>& e = g.records[0].contact_rows[0];
        EXPECT_NEAR(e.rhs_without_bias, c.rhs_without_bias, 1e-4f);
        EXPECT_NEAR(e.rhs, c.rhs, 1e-4f);
        EXPECT_FLOAT_EQ(g.records[0].softness_factor, s.params.contact_softness_factor());
    }
    // Keeps the penetrating case's bias well inside the cap of 10.
    EXPECT_NEAR(-0.009f * rate, -0.1664f, 1e-4f);
}

TEST(ContactUpdate, PointsFollowTheBodiesAndTheFixedSidesVelocity) {
    // 1 cm apart at generation.
    BoxOnFloor s(0.01f, Vector3::Zero(), kUp);
    OneBody g(s.scene, 0);
    s.scene.init_solver(s.solver, s.params);
    OneBodyConstraint& r = g.records[0];
    const Real inv_dt = s.params.inv_dt();

    // The box sinks 4 mm and drifts 1 mm along x; the rising floor moves
    // 2 mm in the 2 ms solved so far.
    const Pose moved = Pose::from_translation(Vector3(0.001f, 0.5f - 0.004f, 0));
    // Passes 0.002 s as the time already solved, so the floor's rise is taken from its velocity,
    // while the box's sink and drift come from the moved pose.
    OneBodyConstraint::update(g.builders[0], s.params, 0.002f, moved, r);
    const OneBodyContactElement<Real>& e = r.contact_rows[0];
    // normal_rhs holds the floor's approach, -1 m/s.
    EXPECT_NEAR(e.rhs_without_bias, (0.01f - 0.004f - 0.002f) * inv_dt - 1, 1e-3f);
    // t1 = (0, 0, 1) at rest, t2 = n x t1 = (-1, 0, 0): the drift of p1 - p2.
    EXPECT_NEAR(e.friction_rhs[0], 0, 1e-4f);
    EXPECT_NEAR(e.friction_rhs[1], 0.001f * inv_dt, 1e-3f);
    // No tangent velocity is set on the contact, so the unbiased friction right-hand side is zero.
    EXPECT_EQ(e.friction_rhs_without_bias[1], 0);
}

TEST(ContactUpdate, CarriedImpulsesJoinTheSumsAndAreScaledByTheWarmStartFactor) {
    BoxOnFloor s(0);
    // A second point at x = 0.1, added without carried impulses.
    ContactScene::add_contact(s.manifold(), Vector3(0.1f, 0, 0), 0);
    s.manifold().data.solver_contacts[0].warm_impulse = 0.8f;
    s.manifold().data.solver_contacts[0].warm_tangent_impulse = {0.2f, -0.4f};
    OneBody g(s.scene, 0);
    s.params.warm_start_factor = 0.5f;
    const Pose pose = s.scene.body(s.box).position();
    OneBodyConstraint::update(g.builders[0], s.params, 0, pose, g.records[0]);
    // Each update adds the current impulse to its sum, then scales the impulse by the factor. The
    // first update takes the sum to 0.8 and the impulse to 0.4; the second takes the sum to 1.2
    // and the impulse to 0.2. Tangent 0.2 likewise sums to 0.3, and -0.4 ends at -0.1.
    OneBodyConstraint::update(g.builders[0], s.params, 0, pose, g.records[0]);
    const OneBodyContactElement<Real>& e = g.records[0].contact_rows[0];
    EXPECT_FLOAT_EQ(e.normal_impulse, 0.2f);
    EXPECT_FLOAT_EQ(e.normal_impulse_sum, 1.2f);
    EXPECT_FLOAT_EQ(e.friction_impulse[1], -0.1f);
    EXPECT_FLOAT_EQ(e.friction_impulse_sum[0], 0.3f);
    // The second point started without a carried impulse.
    EXPECT_EQ(g.records[0].contact_rows[1].normal_impulse_sum, 0);
}

TEST(ContactSolve, SoftNormalRowRemovesTheSoftnessShareOfTheApproach) {
    const Real softness = test::substep_parameters().contact_softness_factor();
    struct Case {
        const char* name;
        Real box_speed;  // along y; negative approaches the floor
        bool rigid;      // after bias removal
        Real dt;
        Real impulse;    // 1 kg box: the impulse is the velocity change
    };
    const std::vector<Case> cases = {
        {"approaching", -1, false, 1.0f / 960, softness},
        {"approaching, rigid", -1, true, 1.0f / 960, 1},
        {"separating", 1, false, 1.0f / 960, 0},
        {"no time step", -1, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Touching within the allowed penetration, so that no bias acts.
        BoxOnFloor s(-0.001f, Vector3(0, c.box_speed, 0));
        s.params.dt = c.dt;
        OneBody g = s.start();
        if (c.rigid) g.records[0].remove_bias();
        // The first flag runs the normal row and the second the friction rows, as these tests use
        // them.
        g.records[0].solve(s.solver.velocities, true, false);
        EXPECT_FLOAT_EQ(g.records[0].contact_rows[0].normal_impulse, c.impulse);
        EXPECT_FLOAT_EQ(s.box_velocity().y(), c.box_speed + c.impulse);
    }

    // A NaN velocity error gives no impulse.
    BoxOnFloor s(0, -kUp);
    OneBody g = s.start();
    // A NaN velocity error must leave both the impulse and the box's velocity untouched.
    g.records[0].contact_rows[0].rhs = kNaN;
    g.records[0].solve(s.solver.velocities, true, false);
    EXPECT_EQ(g.records[0].contact_rows[0].normal_impulse, 0);
    EXPECT_EQ(s.box_velocity(), -kUp);
}

TEST(ContactSolve, FrictionIsOneStepClampedToTheDiscOfMuTimesTheNormalImpulse) {
    struct Case {
        const char* name;
        Real sliding_speed;   // along x
        Real normal_impulse;  // mu = 0.5
        Real speed_after;
    };
    const std::vector<Case> cases = {
        {"inside the disc: the sliding stops", 0.5f, 2, 0},
        {"outside the disc: mu lambda of it", 10, 2, 9},
        {"no normal impulse: no friction", 10, 0, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BoxOnFloor s(0, Vector3(c.sliding_speed, 0, 0), Vector3::Zero(), point_mass(1));
        OneBody g = s.start();
        g.records[0].contact_rows[0].normal_impulse = c.normal_impulse;
        g.records[0].solve(s.solver.velocities, false, true);
        test::expect_near(s.box_velocity(), Vector3(c.speed_after, 0, 0), 1e-5f);
        const std::array<Real, 2>& tau = g.records[0].contact_rows[0].friction_impulse;
        // The factor 1 + 1e-6 allows for rounding when the impulse is cut to the disc.
        EXPECT_LE(std::hypot(tau[0], tau[1]), 0.5f * c.normal_impulse * (1 + 1e-6f));
    }
}

TEST(ContactSolve, AnImpulseBeyondTheDiscIsScaledByTheLimitThenDividedByItsLength) {
    // Sliding at 3 m/s with mu lambda = 0.5 x 2.9: the step wants -3 along
    // t1 = -x, cut to the disc as -3 x limit / 3, which rounds differently
    // from -3 x (limit / 3).
    BoxOnFloor s(0, Vector3(3, 0, 0), Vector3::Zero(), point_mass(1));
    OneBody g = s.start();
    g.records[0].contact_rows[0].normal_impulse = 2.9f;
    g.records[0].solve(s.solver.velocities, false, true);
    const Real limit = 0.5f * 2.9f;
    const Real wanted = -3;
    // Ensures that the two roundings really differ, so the check below can tell which order the
    // code uses.
    ASSERT_NE(wanted * limit / 3, wanted * (limit / 3));
    EXPECT_EQ(g.records[0].contact_rows[0].friction_impulse[0], wanted * limit / 3);
    // The box slides along x only, so no impulse lands on the second tangent.
    EXPECT_EQ(g.records[0].contact_rows[0].friction_impulse[1], 0);
}

TEST(ContactWriteback, ReportedImpulseIncludesTheCarriedImpulseAndEverySubstep) {
    // A box resting on its floor with gravity, carrying impulses in.
    BoxOnFloor s(-0.001f);
    s.manifold().data.solver_contacts[0].warm_impulse = 0.01f;
    s.manifold().data.solver_contacts[0].warm_tangent_impulse = {0.001f, -0.002f};
    OneBody g(s.scene, 0);
    s.scene.init_solver(s.solver, s.params);
    OneBodyConstraint& r = g.records[0];
    const OneBodyContactElement<Real>& e = r.contact_rows[0];
    Real sum = 0;
    std::array<Real, 2> tangent_sum{};
    Real carried = 0.01f;
    std::array<Real, 2> tangent_carried = {0.001f, -0.002f};
    // Mirrors four substeps: gravity, then update at the time already solved, then warm start,
    // then a full solve.
    for (int substep = 0; substep < 4; ++substep) {
        s.solver.velocities[0].linear.y() -= 9.81f * s.params.dt;
        OneBodyConstraint::update(g.builders[0], s.params, Real(substep) * s.params.dt, s.solver.bodies[0].pose, r);
        // Mirrors update adding the impulse carried into the substep to the running sum, before it
        // scales that impulse.
        sum = sum + carried;
        tangent_sum = {tangent_sum[0] + tangent_carried[0], tangent_sum[1] + tangent_carried[1]};
        r.warmstart(s.solver.velocities);
        r.solve(s.solver.velocities, true, true);
        carried = e.normal_impulse;
        tangent_carried = e.friction_impulse;
    }
    // Writes each row back to the manifold point named by point_ids.
    r.writeback_impulses(s.scene.manifolds);
    const ContactImpulses& out = s.manifold().points[0].data;
    EXPECT_EQ(out.warm_impulse, e.normal_impulse);
    // The reported impulse is the last substep's impulse plus every carried impulse added up along
    // the way.
    EXPECT_EQ(out.impulse, e.normal_impulse + sum);
    EXPECT_EQ(out.warm_tangent_impulse, e.friction_impulse);
    EXPECT_EQ(out.tangent_impulse[0], e.friction_impulse[0] + tangent_sum[0]);
    EXPECT_EQ(out.tangent_impulse[1], e.friction_impulse[1] + tangent_sum[1]);
}

TEST(ContactStops, BadManifoldsAndParametersStopTheStep) {
    // A negative max_bias_velocity of -1 clamps between min 1.0 and max 0.0, and min above max
    // stops the step.
    const std::string floor_above_zero = "min > max, or either was NaN. min = 1.0, max = 0.0";
    const std::string floor_nan = "min > max, or either was NaN. min = NaN, max = 0.0";
    {
        ContactScene scene;
        const RigidBodyHandle a = scene.dynamic(Pose());
        const RigidBodyHandle b = scene.dynamic(Pose());
        // Two dynamic bodies with relative dominance 1 cannot form a two-body record.
        ContactScene::add_contact(scene.manifold(a, b, kUp, 1), Vector3::Zero(), 0);
        EXPECT_STOPS_WITH(TwoBody(scene, 0), "assertion failed: a two-body contact has relative dominance 0");
        // With dominance 0, both sides need a body, and side 2 has none.
        ContactScene::add_contact(scene.manifold(a, std::nullopt, kUp, 0), Vector3::Zero(), 0);
        EXPECT_STOPS_WITH(TwoBody(scene, 1), "A contact manifold has no body on a side that needs one.");
        ContactScene::add_contact(scene.manifold(std::nullopt, std::nullopt, kUp, 128), Vector3::Zero(), 0);
        EXPECT_STOPS_WITH(OneBody(scene, 2), "A contact manifold has no body on a side that needs one.");
        // Slot 99 names no body in the set.
        ContactScene::add_contact(scene.manifold(RigidBodyHandle{99, 0}, a, kUp, 128), Vector3::Zero(), 0);
        EXPECT_STOPS_WITH(OneBody(scene, 3), "No element at index");
        // A manifold whose records were not provided.
        std::vector<OneBodyConstraintBuilder> builders;
        std::vector<OneBodyConstraint> records;
        ContactScene::add_contact(scene.manifold(std::nullopt, a, kUp, 128), Vector3::Zero(), 0);
        // The output vectors are empty, so writing record 0 is out of bounds.
        EXPECT_STOPS_WITH(OneBodyConstraint::generate(4, *scene.manifolds[4], scene.bodies, builders, records),
                          "index out of bounds: the len is 0 but the index is 0");
    }
    for (const auto& [max_bias, message] :
         std::vector<std::pair<Real, std::string>>{{-1, floor_above_zero}, {kNaN, floor_nan}}) {
        BoxOnFloor s(0);
        s.params.max_bias_velocity = max_bias;
        EXPECT_STOPS_WITH(s.start(), message);
    }
    {
        BoxOnFloor s(0);
        OneBody g = s.start();
        OneBodyConstraint r = g.records[0];
        // A record has four contact slots, so a count of 5 overruns them in both update and
        // warmstart.
        r.contact_count = 5;
        EXPECT_STOPS_WITH(OneBodyConstraint::update(g.builders[0], s.params, 0, Pose(), r),
                          "range end index 5 out of range for slice of length 4");
        EXPECT_STOPS_WITH(r.warmstart(s.solver.velocities), "range end index 5 out of range for slice of length 4");
        r = g.records[0];
        // Only one solver velocity exists, so offset 1 is out of bounds.
        r.solver_body2 = 1;
        EXPECT_STOPS_WITH(r.solve(s.solver.velocities, true, true),
                          "index out of bounds: the len is 1 but the index is 1");
        r = g.records[0];
        // The manifold has one point, so point id 3 is out of bounds.
        r.point_ids[0] = 3;
        EXPECT_STOPS_WITH(r.writeback_impulses(s.scene.manifolds),
                          "index out of bounds: the len is 1 but the index is 3");
        // The manifold lookup fails first: index 2 is reported even though point id 3 is still
        // set.
        r.manifold_index = 2;
        EXPECT_STOPS_WITH(r.writeback_impulses(s.scene.manifolds),
                          "index out of bounds: the len is 1 but the index is 2");
    }
}

}  // namespace
}  // namespace corvane::dynamics

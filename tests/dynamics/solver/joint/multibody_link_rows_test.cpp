// A multibody link's own limit and motor rows, and the Jacobian segments of
// generic rows.
#include "dynamics/solver/joint/multibody_link_rows.hpp"

#include "dynamics/dynamics_test_support.hpp"
#include "dynamics/multibody/multibody_scene.hpp"
#include "geometry/expect_stop.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace corvane::dynamics {
namespace {

using test::MultibodyScene;

constexpr Real kSubstep = 1.0f / 960.0f;

// A hinge about z below a fixed pivot (coordinate 0), then a joint whose free
// axes are the translations along x and z and the rotation about y
// (coordinates 1, 2, 3) carrying a ball.
struct SliderChain {
    MultibodyScene scene;
    ArenaIndex handle;
    StepParameters params;
    // The ball's link. Link 0 is the fixed pivot's root, link 1 the hinged arm (coordinate 0), and
    // link 2 the ball (coordinates 1 to 3).
    static constexpr std::size_t kLink = 2;

    explicit SliderChain(const GenericJoint& slider_axes) {
        const RigidBodyHandle pivot = scene.add_body(RigidBodyType::Fixed, Pose::identity(), test::ball_mass(1));
        const RigidBodyHandle arm = scene.add_body(RigidBodyType::Dynamic, Pose::identity(), test::ball_mass(2, 0.1f));
        const RigidBodyHandle ball = scene.add_body(RigidBodyType::Dynamic, Pose::identity(), test::ball_mass(1, 0.1f));
        Multibody mb = Multibody::with_root(pivot);
        const std::size_t a = mb.add_link(0, test::hinge_z(Vector3::Zero(), Vector3(0, 0.5f, 0)), arm);
        MultibodyJoint joint;
        joint.generic = slider_axes;
        // Replaces any locked axes the caller set, so every chain has the same three free
        // coordinates. With the hinge, dof_count is 4.
        joint.generic.locked_axes = kAxisLinY | kAxisAngX | kAxisAngZ;
        joint.generic.local_frame1 = Pose::from_translation(Vector3(0, -0.5f, 0));
        mb.add_link(a, joint, ball);
        // Each built row's solver_body2 comes out as this offset.
        mb.solver_offset = 5;
        handle = scene.multibodies.insert(std::move(mb));
        scene.place_links();
        // Runs once here with kSubstep, so tests that later change params.dt leave what this
        // computed as it is.
        multibody().update_dynamics(kSubstep, scene.bodies);
        params.dt = kSubstep;
    }

    Multibody& multibody() { return scene.multibodies[handle]; }
    MultibodyLink& link() { return multibody().links[kLink]; }
    MultibodyJoint& joint() { return link().joint; }

    // Writes rows from index 0 and their Jacobians from j, moving j on by 2 * dof_count per row.
    // Returns the number of rows written.
    std::size_t build(std::size_t& j, std::vector<Real>& jacobians, std::vector<JointGenericOneBodyConstraint>& rows) {
        return multibody_joint_constraints(joint(), params, multibody(), link(), j, jacobians, rows);
    }
};

TEST(MultibodyJointRows, TranslationsPutTheMotorFirstRotationsTheLimit) {
    GenericJoint axes;
    axes.limit_axes = kAxisLinX | kAxisAngY;
    axes.motor_axes = kAxisLinX | kAxisLinZ | kAxisAngY;
    SliderChain chain(axes);
    const std::size_t n = chain.multibody().dof_count;
    ASSERT_EQ(n, 4u);
    ASSERT_EQ(chain.link().assembly_id, 1u);
    // Motors on x, z and the y rotation, plus limits on x and the y rotation, give five rows.
    EXPECT_EQ(chain.joint().internal_row_count(), 5u);

    // Filled with 7 and started at j = 3, so the untouched head shows nothing is written before j.
    // With n = 4 the five rows end at 3 + 40 = 43. rows holds one spare.
    std::vector<Real> jacobians(3 + 5 * 2 * n, 7);
    std::vector<JointGenericOneBodyConstraint> rows(6);
    std::size_t j = 3;
    ASSERT_EQ(chain.build(j, jacobians, rows), 5u);
    EXPECT_EQ(j, 3 + 5 * 2 * n);

    // Coordinates within the joint: x 0, z 1, rotation about y 2.
    const JointImpulseSlot expected[] = {JointImpulseSlot::motor(0), JointImpulseSlot::limit(0),
                                         JointImpulseSlot::motor(1), JointImpulseSlot::limit(2),
                                         JointImpulseSlot::motor(2)};
    const Multibody& mb = chain.multibody();
    for (std::size_t r = 0; r < 5; ++r) {
        SCOPED_TRACE(r);
        const JointGenericOneBodyConstraint& row = rows[r];
        EXPECT_EQ(row.impulse_slot, expected[r]);
        EXPECT_EQ(row.solver_body2, 5u);
        EXPECT_EQ(row.dof_count2, n);
        // Each row's segment is n entries of J, then n entries of the inverse mass times J. So row
        // 2 starts at 3 + 2 * 8 = 19.
        EXPECT_EQ(row.jacobian_start2, 3 + r * 2 * n);
        // Rows built for a link carry the size_t maximum as their joint index.
        EXPECT_EQ(row.joint_index, std::numeric_limits<std::size_t>::max());
        EXPECT_EQ(row.impulse, 0);

        // The unit vector of the link's coordinate, then the inverse constraint
        // mass's column there, whose diagonal entry is 1 / inv_lhs.
        const std::size_t coordinate = 1 + expected[r].axis;
        DVector unit = DVector::Unit(Eigen::Index(n), Eigen::Index(coordinate));
        DVector solved = unit;
        mb.apply_inv_constraint_mass(solved);
        for (std::size_t c = 0; c < n; ++c) {
            EXPECT_EQ(jacobians[row.jacobian_start2 + c], unit[Eigen::Index(c)]) << c;
            EXPECT_FLOAT_EQ(jacobians[row.jacobian_start2 + n + c], solved[Eigen::Index(c)]) << c;
        }
        EXPECT_FLOAT_EQ(row.inv_lhs, 1 / solved[Eigen::Index(coordinate)]);
    }
    // Entries before the starting j keep their fill.
    EXPECT_EQ(jacobians[0], 7);
}

TEST(MultibodyJointRows, LimitRowsPushOnlyFromTheCrossedSide) {
    struct Case {
        const char* name;
        Real value;
        Real impulse_min;
        Real impulse_max;
        Real error;  // multiplied by the joint bias rate in rhs
    };
    const Real big = std::numeric_limits<Real>::max();
    // Limits are [-0.3, 0.5]. At -0.5 the error is -0.5 - (-0.3) = -0.2 and only negative impulses
    // are allowed. At 0.75 it is 0.75 - 0.5 = 0.25 with only positive ones. Inside, both bounds
    // are zero.
    const Case cases[] = {
        {"inside", 0.1f, 0, 0, 0},
        {"below", -0.5f, -big, 0, -0.2f},
        {"above", 0.75f, 0, big, 0.25f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GenericJoint axes;
        axes.limit_axes = kAxisLinX;
        axes.limits[0] = {-0.3f, 0.5f};
        SliderChain chain(axes);
        chain.joint().coordinates[0] = c.value;
        std::vector<Real> jacobians(2 * chain.multibody().dof_count);
        std::vector<JointGenericOneBodyConstraint> rows(1);
        std::size_t j = 0;
        ASSERT_EQ(chain.build(j, jacobians, rows), 1u);
        const JointGenericOneBodyConstraint& row = rows[0];
        EXPECT_EQ(row.impulse_slot, JointImpulseSlot::limit(0));
        EXPECT_EQ(row.impulse_min, c.impulse_min);
        EXPECT_EQ(row.impulse_max, c.impulse_max);
        // A limit row's correction lives only in rhs, scaled by the joint bias rate, so removing
        // the bias leaves a zero target.
        EXPECT_EQ(row.rhs_without_bias, 0);
        EXPECT_FLOAT_EQ(row.rhs, c.error * chain.params.joint_bias_rate());
        EXPECT_EQ(row.softness, chain.params.joint_softness());
        EXPECT_EQ(row.compliance, 0);
    }
}

// Checks the motor row's impulse bounds, softness and rhs against the motor's own row coefficients
// for the same dt.
TEST(MultibodyJointRows, MotorRowsAskForTheTargetVelocityCutAtTheLimits) {
    struct Case {
        const char* name;
        Real dt;
        Real target_velocity;
        Real stiffness;
        Real damping;
        bool limited;
        // The velocity the row asks for, before the spring term.
        Real asked;
    };
    // At 0.4 with limits [-0.3, 0.5]: one substep of 1/960 s reaches the upper
    // limit at 96 units/s.
    const Case cases[] = {
        {"free", kSubstep, 200, 0, 2, false, 200},
        {"cut at the limit it would cross", kSubstep, 200, 0, 2, true, 96},
        {"within the limits", kSubstep, 50, 0, 2, true, 50},
        {"zero dt", 0, 200, 0, 2, true, 0},
        {"spring towards 0.1", kSubstep, 0, 30, 2, false, 0},
        {"no stiffness, no damping", kSubstep, 1, 0, 0, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GenericJoint axes;
        axes.limits[0] = {-0.3f, 0.5f};
        if (c.limited) axes.limit_axes = kAxisLinX;
        // The motor on x targets position 0.1, so at 0.4 the spring term is bias_rate * 0.3. The x
        // limit is added only in the limited cases.
        axes.set_motor(0, 0.1f, c.target_velocity, c.stiffness, c.damping);
        axes.motors[0].max_force = 40;
        SliderChain chain(axes);
        // Only the rows' dt changes. The multibody's dynamics stay those computed with kSubstep.
        chain.params.dt = c.dt;
        chain.joint().coordinates[0] = 0.4f;
        std::vector<Real> jacobians(4 * chain.multibody().dof_count);
        // Room for a motor row and a limit row. Because x is a translation, the motor row comes
        // first even when limited.
        std::vector<JointGenericOneBodyConstraint> rows(2);
        std::size_t j = 0;
        chain.build(j, jacobians, rows);
        const JointGenericOneBodyConstraint& row = rows[0];
        const MotorRowCoefficients k = axes.motors[0].row_coefficients(c.dt);
        EXPECT_EQ(row.impulse_slot, JointImpulseSlot::motor(0));
        // The force bound times dt: 40 / 960 per substep, and 0 when dt is 0.
        EXPECT_EQ(row.impulse_max, 40 * c.dt);
        EXPECT_EQ(row.impulse_min, -40 * c.dt);
        const Real spring = k.bias_rate * (0.4f - 0.1f);
        // In the cut case, target 200 would carry 0.4 past 0.5 within one substep. The asked
        // velocity becomes (0.5 - 0.4) * 960 = 96, so rhs = spring - 96.
        EXPECT_FLOAT_EQ(row.rhs, spring - c.asked);
        // Unlike limit rows, motor rows keep their whole target in rhs_without_bias.
        EXPECT_EQ(row.rhs_without_bias, row.rhs);
        EXPECT_EQ(row.softness, k.softness);
        EXPECT_EQ(row.compliance, 0);
    }
}

TEST(MultibodyJointRows, BadInputsStopWithTheirMessages) {
    GenericJoint axes;
    axes.limit_axes = kAxisLinX;
    axes.motor_axes = kAxisLinX;
    {
        // Inverted limits clamp the motor's target between inverted ends.
        GenericJoint inverted = axes;
        // Over dt 0.5, the ends 1 and -1 give the 2.0 and -2.0 in the message.
        inverted.limits[0] = {1, -1};
        SliderChain chain(inverted);
        chain.params.dt = 0.5f;
        std::vector<Real> jacobians(8);
        std::vector<JointGenericOneBodyConstraint> rows(2);
        std::size_t j = 0;
        EXPECT_STOPS_WITH(chain.build(j, jacobians, rows), "min > max, or either was NaN. min = 2.0, max = -2.0");
    }
    // A limit and a motor on x make two rows of 2 * 4 = 8 entries each, 16 in all.
    SliderChain chain(axes);
    {
        // Too short for even the first row's 8 entries.
        std::vector<Real> jacobians(7);
        std::vector<JointGenericOneBodyConstraint> rows(2);
        std::size_t j = 0;
        EXPECT_STOPS_WITH(chain.build(j, jacobians, rows), "Matrix slicing out of bounds.");
    }
    {
        // Enough entries for both rows, but room for only one row, so writing the second one
        // stops.
        std::vector<Real> jacobians(16);
        std::vector<JointGenericOneBodyConstraint> rows(1);
        std::size_t j = 0;
        EXPECT_STOPS_WITH(chain.build(j, jacobians, rows), "index out of bounds: the len is 1 but the index is 1");
    }
    {
        // Room for exactly one row's Jacobians, yet the direct call with these arguments still
        // stops on a matrix index.
        std::vector<Real> jacobians(8);
        std::vector<JointGenericOneBodyConstraint> rows(1);
        std::size_t j = 0, insert_at = 0;
        EXPECT_STOPS_WITH(unit_joint_limit_constraint(chain.params, chain.multibody(), chain.link(), {0, 1}, 0, 3, j,
                                                      jacobians, rows, insert_at),
                          "Matrix index out of bounds.");
    }
}

// Checks how many Jacobian entries a rigid body writes and how many a link of a seven-coordinate
// multibody writes.
TEST(MultibodyJointRows, AnOrdinaryBodyAndASevenCoordinateLinkTakeTwentySixEntries) {
    MultibodyScene scene;
    const RigidBodyHandle root = scene.add_body(RigidBodyType::Dynamic, Pose::identity(), test::ball_mass(2, 0.1f));
    const RigidBodyHandle tip = scene.add_body(RigidBodyType::Dynamic, Pose::identity(), test::ball_mass(1, 0.1f));
    Multibody mb = Multibody::with_root(root);
    mb.add_link(0, test::hinge_z(Vector3(0.5f, 0, 0), Vector3::Zero()), tip);
    Multibody& multibody = scene.multibodies[scene.multibodies.insert(std::move(mb))];
    scene.place_links();
    multibody.update_dynamics(kSubstep, scene.bodies);
    // The dynamic root adds six coordinates and the hinge one.
    ASSERT_EQ(multibody.dof_count, 7u);

    // S = diag(2, 3, 4), inverse masses (0.5, 0, 0.25).
    JointRowBody<Real> body;
    body.sqrt_inv_inertia = to_lanes(SymmetricMatrix3{2, 0, 0, 3, 0, 4});
    body.inv_mass = to_lanes(Vector3(0.5f, 0, 0.25f));
    std::vector<Real> jacobians(26);
    std::size_t j = 0;
    // Writes twelve entries in this order: the linear part (1, 2, 3), S times the angular part (2,
    // -3, 2), the inverse masses times the linear part (0.5, 0, 0.75), then S times the angular
    // part again.
    fill_rigid_jacobians(body, Vector3(1, 2, 3), Vector3(1, -1, 0.5f), j, jacobians);
    EXPECT_EQ(j, 12u);
    const std::vector<Real> expected = {1, 2, 3, 2, -3, 2, 0.5f, 0, 0.75f, 2, -3, 2};
    EXPECT_EQ(std::vector<Real>(jacobians.begin(), jacobians.begin() + 12), expected);
    // The link's segment takes 2 * 7 = 14 more entries, so 12 + 14 = 26 fills the vector exactly.
    multibody.fill_jacobians(1, Vector3::UnitX(), Vector3::Zero(), j, jacobians);
    EXPECT_EQ(j, 26u);

    // One entry short of the rigid body's 12.
    std::vector<Real> short_vector(11);
    j = 0;
    EXPECT_STOPS_WITH(fill_rigid_jacobians(body, Vector3::UnitX(), Vector3::Zero(), j, short_vector),
                      "Matrix slicing out of bounds.");
}

}  // namespace
}  // namespace corvane::dynamics

// The world's rope against the physics it stands for: a climber hanging at
// rest stretches it little and is held by his weight, alike at any dt; a
// rope laid any way in a weightless world stays at rest; a lead
// fall through two bolts falls freely, gains no energy and is caught by the
// top bolt; a top piece rated below the catch fails once, during the catch,
// and the lower one holds; an unloaded rope falls asleep and a loaded one
// stays awake; and what a sleeping rope reads.
#include "math/vector_ops.hpp"
#include "world/world.hpp"
#include "world_test_support.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <optional>
#include <vector>

namespace corvane::world {
namespace {

using test::distance;
using test::widest_gap;

constexpr double kG = 9.81;
constexpr double kClimberKg = 80;
constexpr double kWeightKn = kClimberKg * kG / 1000;
constexpr double kMassPerMetre = 0.065;  // a 9.5 mm single rope

double speed(const Point3& v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }



// The point k link lengths from `start` along the unit direction u.
Point3 along(const Point3& start, const Vector3& u, double k) {
    return {start[0] + k * u.x(), start[1] + k * u.y(), start[2] + k * u.z()};
}

// --- Hanging: an 80 kg climber on 4 m of rope, released at rest ---

struct HangingScene {
    double link;
    double steps_per_second;
    // Largest static stretch allowed, of the rope's length.
    double static_stretch;
    // Laid the natural way, its end the rope's length from its start, over
    // a line longer than its links reach, rather than one link length apart.
    bool full_length = false;
};

void PrintTo(const HangingScene& s, std::ostream* os) {
    *os << s.link << " m links, dt 1/" << s.steps_per_second << (s.full_length ? ", laid to its full length" : "");
}

// What the climber's speed may exceed a free fall through the joints' gaps
// by, m/s.
constexpr double kSpeedMargin = 0.25;

class HangingClimber : public ::testing::TestWithParam<HangingScene> {};

TEST_P(HangingClimber, StretchesLittleAndIsHeldByHisWeight) {
    const HangingScene& s = GetParam();
    const double dt = 1.0 / s.steps_per_second;
    const double rope_m = 4;
    const int links = int(std::ceil(rope_m / s.link));
    World w(kG);
    const double line = s.full_length ? rope_m : (links - 1) * s.link;
    const auto rope = w.add_rope({0, 10, 0}, {0, 10 - line, 0}, rope_m, kMassPerMetre, s.link, 50, 5);
    ASSERT_TRUE(w.add_climber(rope.value().back(), kClimberKg).ok());
    const double y0 = w.climber_position()[1];
    // Falling through every gap between the links as laid would give him
    // at most sqrt(2 g gap); pulling them shut must give him no more.
    const double gap = line - (links - 1) * s.link;
    const double fastest = std::sqrt(2 * kG * gap) + kSpeedMargin;
    double top_speed = 0;

    // Settled after 2 s; the rope has no axial damping of its own, so the
    // climber may still bob: the means run over 3 s, several bobs.
    const int steps = int(5 * s.steps_per_second), settled = int(2 * s.steps_per_second);
    double peak = 0, stretch_sum = 0, force_sum = 0;
    for (int i = 0; i < steps; ++i) {
        ASSERT_TRUE(w.step(dt).ok());
        const double stretch = (y0 - w.climber_position()[1]) / rope_m;
        peak = std::max(peak, stretch);
        top_speed = std::max(top_speed, speed(w.climber_velocity()));
        if (i >= settled) {
            stretch_sum += stretch;
            force_sum += w.anchor_force_kn;
        }
        // A bobbing rope is never put to sleep.
        ASSERT_FALSE(w.bodies.get(*w.climber)->is_sleeping()) << "step " << i;
    }
    const int n = steps - settled;
    EXPECT_GE(stretch_sum / n, 0.0);
    EXPECT_LE(stretch_sum / n, s.static_stretch);
    EXPECT_LE(peak, 0.10);
    EXPECT_NEAR(force_sum / n, kWeightKn, 0.05 * kWeightKn);
    if (s.full_length) {
        EXPECT_LE(top_speed, fastest);
    }
}

INSTANTIATE_TEST_SUITE_P(LinkLengthAndDt, HangingClimber,
                         ::testing::Values(HangingScene{0.1, 240, 0.03}, HangingScene{0.25, 240, 0.03},
                                           HangingScene{0.5, 240, 0.03}, HangingScene{0.1, 120, 0.05},
                                           HangingScene{0.1, 480, 0.05}, HangingScene{0.5, 120, 0.05}));
INSTANTIATE_TEST_SUITE_P(LaidToItsFullLength, HangingClimber,
                         ::testing::Values(HangingScene{0.1, 240, 0.03, true}, HangingScene{0.25, 240, 0.03, true},
                                           HangingScene{0.5, 240, 0.03, true}));

// Every accepted dt steps the same rope: a step of dt runs in substeps of as
// near 1/6720 s as a whole number of them allows, so the softest rope, of
// 0.1 m links, stretches under the climber as it does at 1/480 s (at k/480 s
// it moves bit for bit alike) whatever the dt.
TEST(HangingRope, StretchesAlikeAtEveryAcceptedDt) {
    const auto mean_stretch = [](double dt) {
        const double rope_m = 4, link = 0.1;
        World w(kG);
        const auto rope = w.add_rope({0, 10, 0}, {0, 10 - 39 * link, 0}, rope_m, kMassPerMetre, link, 50, 5);
        EXPECT_TRUE(w.add_climber(rope.value().back(), kClimberKg).ok());
        const double y0 = w.climber_position()[1];
        double sum = 0;
        int n = 0;
        for (int i = 0; i < int(std::lround(4.0 / dt)); ++i) {
            EXPECT_TRUE(w.step(dt).ok());
            if ((i + 1) * dt > 1.5) {
                sum += (y0 - w.climber_position()[1]) / rope_m;
                ++n;
            }
        }
        return sum / n;
    };
    const double at_480 = mean_stretch(1.0 / 480);
    EXPECT_GT(at_480, 0.01);
    for (const double dt : {1.0 / 479, 1.0 / 300, 1.0 / 200, 1.0 / 100}) {
        EXPECT_NEAR(mean_stretch(dt), at_480, 0.05 * at_480) << "dt " << dt;
    }
}

// --- Slack: the rope laid over a line shorter than it reaches ---

// A 4 m rope with an 80 kg climber, laid straight down over a fraction of
// the chain's reach: the climber falls through the slack and the rope
// catches him. Nothing pushes him on the way: he is never faster than the
// fall from where he starts to where the unstretched rope would hold him
// allows, he gains no energy, and he ends held below the anchor. A rope's
// catch after a drop is not a release at rest: with no axial damping he
// bounces, so no mean stretch or force is asked of him.
struct SlackScene {
    double link;
    // The line's length, of the chain's reach.
    double line;
};

void PrintTo(const SlackScene& s, std::ostream* os) {
    *os << s.link << " m links over " << s.line << " of their reach";
}

class SlackRope : public ::testing::TestWithParam<SlackScene> {};

TEST_P(SlackRope, CatchesTheClimberAfterAFallThroughTheSlack) {
    const SlackScene& s = GetParam();
    const double rope_m = 4, dt = 1.0 / 240, anchor = 10;
    const double reach = (std::ceil(rope_m / s.link) - 1) * s.link;
    World w(kG);
    const auto rope = w.add_rope({0, anchor, 0}, {0, anchor - s.line * reach, 0}, rope_m, kMassPerMetre, s.link, 50, 5);
    ASSERT_TRUE(w.add_climber(rope.value().back(), kClimberKg).ok());
    const double y0 = w.climber_position()[1];
    const double drop = y0 - (anchor - reach - 0.9);
    ASSERT_GT(drop, 0.5);
    const double fastest = std::sqrt(2 * kG * drop) + kSpeedMargin;
    const auto energy = [&] {
        const double v = speed(w.climber_velocity());
        return 0.5 * kClimberKg * v * v + kClimberKg * kG * w.climber_position()[1];
    };
    const double e0 = energy();
    double top_speed = 0, gain = 0;
    for (int i = 0; i < int(5 / dt); ++i) {
        ASSERT_TRUE(w.step(dt).ok());
        top_speed = std::max(top_speed, speed(w.climber_velocity()));
        gain = std::max(gain, energy() - e0);
    }
    EXPECT_LE(top_speed, fastest);
    EXPECT_LE(gain, 0.03 * kClimberKg * kG * drop);
    // Held: below the anchor, and no lower than a stretch of a tenth of the
    // rope under where the rope holds him.
    const Point3 at = w.climber_position();
    EXPECT_LT(at[1], anchor);
    EXPECT_GT(at[1], anchor - reach - 0.9 - 0.1 * rope_m);
    EXPECT_LT(std::hypot(at[0], at[2]), 0.5);
}

INSTANTIATE_TEST_SUITE_P(LinkLengthAndLine, SlackRope,
                         ::testing::Values(SlackScene{0.1, 0.75}, SlackScene{0.25, 0.75}, SlackScene{0.5, 0.75},
                                           SlackScene{0.1, 0.5}, SlackScene{0.25, 0.5}, SlackScene{0.5, 0.5},
                                           SlackScene{0.5, 0}));

// --- Weightless: a rope laid any way starts, and stays, at rest ---

struct WeightlessScene {
    Vector3 direction;
    double link;
    bool climber;
};

void PrintTo(const WeightlessScene& s, std::ostream* os) {
    *os << "along (" << s.direction.transpose() << "), " << s.link << " m links" << (s.climber ? ", climber" : "");
}

class WeightlessRope : public ::testing::TestWithParam<WeightlessScene> {};

TEST_P(WeightlessRope, LaidOneLinkLengthApartNothingMoves) {
    const WeightlessScene& s = GetParam();
    const Vector3 u = s.direction.normalized();
    const int links = int(std::ceil(3 / s.link));
    const Point3 start{1, 10, -2};
    World w(0);
    const auto rope = w.add_rope(start, along(start, u, (links - 1) * s.link), 3, kMassPerMetre, s.link, 50, 5);
    if (s.climber) {
        ASSERT_TRUE(w.add_climber(rope.value().back(), kClimberKg).ok());
    }
    double fastest = 0;
    for (int i = 0; i < 480; ++i) {
        ASSERT_TRUE(w.step(1.0 / 240).ok());
        for (const auto [handle, body] : w.bodies.iter()) fastest = std::max(fastest, double(norm(body.velocity.linear)));
    }
    EXPECT_LE(fastest, 0.05);
}

INSTANTIATE_TEST_SUITE_P(
    Directions, WeightlessRope,
    ::testing::Values(WeightlessScene{{0, -1, 0}, 0.25, false}, WeightlessScene{{0, -1, 0}, 0.25, true},
                      WeightlessScene{{0, 1, 0}, 0.25, false}, WeightlessScene{{0, 1, 0}, 0.25, true},
                      WeightlessScene{{1, 0, 0}, 0.25, false}, WeightlessScene{{1, 0, 0}, 0.25, true},
                      WeightlessScene{{1, -1, 1}, 0.25, false}, WeightlessScene{{1, -1, 1}, 0.25, true},
                      WeightlessScene{{-1, 2, 0.5f}, 0.25, true}, WeightlessScene{{0, 1, 0}, 0.1, true},
                      WeightlessScene{{1, 1, 0}, 0.1, true}));

// Folded over a shorter line, the rope starts with its joints closed but its
// bending motors bent. Those motors are the only store of energy in the
// scene: a spring of stiffness k per unit of the joint's effective angular
// mass, at most a link's bending inertia I, holds at most k I phi^2 / 2 at a
// bend of phi. Unfolding may spend that on motion but never more: the
// bodies' kinetic energy stays within the stored sum, so the climber, some
// five thousand times a link's mass, barely moves.
class WeightlessSlackRope : public ::testing::TestWithParam<WeightlessScene> {};

TEST_P(WeightlessSlackRope, FoldedMovesNoFasterThanItsMotorsUnfold) {
    const WeightlessScene& s = GetParam();
    const double stiffness = 50;
    const Vector3 u = s.direction.normalized();
    const int links = int(std::ceil(3 / s.link));
    const Point3 start{1, 10, -2};
    World w(0);
    const auto rope =
        w.add_rope(start, along(start, u, 0.5 * (links - 1) * s.link), 3, kMassPerMetre, s.link, stiffness, 5).value();
    if (s.climber) {
        ASSERT_TRUE(w.add_climber(rope.back(), kClimberKg).ok());
    }
    double stored = 0;
    for (std::size_t j = 1; j < rope.size(); ++j) {
        const dynamics::RigidBody& link = *w.bodies.get(rope[j]);
        const Rotation bend = w.bodies.get(rope[j - 1])->position().rotation.inverse() * link.position().rotation;
        const double phi = 2 * std::acos(std::min(1.0, double(std::fabs(bend.w()))));
        stored += 0.5 * stiffness * double(link.mprops.local_mass_properties.principal_inertia().maxCoeff()) * phi * phi;
    }
    ASSERT_GT(stored, 0);
    double kinetic = 0, climber_speed = 0;
    for (int i = 0; i < 480; ++i) {
        ASSERT_TRUE(w.step(1.0 / 240).ok());
        double sum = 0;
        for (const auto [handle, body] : w.bodies.iter()) {
            const dynamics::RigidBodyVelocity& v = body.velocity;
            const Real m = body.mprops.local_mass_properties.inverse_mass > 0
                               ? 1 / body.mprops.local_mass_properties.inverse_mass
                               : Real(0);
            sum += 0.5 * double(m) * double(norm_squared(v.linear)) +
                   0.5 * double(v.angular.dot(body.mprops.world_angular_inertia().to_matrix() * v.angular));
        }
        kinetic = std::max(kinetic, sum);
        if (s.climber) climber_speed = std::max(climber_speed, speed(w.climber_velocity()));
    }
    EXPECT_LE(kinetic, stored);
    EXPECT_LE(climber_speed, std::sqrt(2 * stored / kClimberKg));
}

INSTANTIATE_TEST_SUITE_P(
    Directions, WeightlessSlackRope,
    ::testing::Values(WeightlessScene{{0, -1, 0}, 0.5, false}, WeightlessScene{{0, -1, 0}, 0.5, true},
                      WeightlessScene{{0, 1, 0}, 0.25, true}, WeightlessScene{{1, 0, 0}, 0.25, false},
                      WeightlessScene{{1, 0, 0}, 0.5, true}, WeightlessScene{{1, -1, 1}, 0.25, true},
                      WeightlessScene{{-1, 2, 0.5f}, 0.1, true}));

// --- A lead fall: belay anchor, two bolts, the climber above the top one ---

// The route leans out by a quarter in 1, so that the falling climber passes
// beside the rope below the top bolt. The rope runs up the route from the
// belay anchor (its fixed first link) in 0.25 m links, clipped at the upper
// ends of the links 2 m and 4 m up to glue-in bolts of 35 kN (a near-rigid
// chain's catch comes near 25 kN); its last link is 5 m up and the climber
// continues its line, 1.9 m above the top bolt.
class LeadFall : public ::testing::Test {
protected:
    static constexpr double kLink = 0.25;
    static constexpr int kLowerLink = 8, kTopLink = 16, kLastLink = 20;
    static constexpr double kDt = 1.0 / 240;

    struct Run {
        std::vector<Point3> position, velocity;
        std::vector<double> anchor_kn, top_kn, lower_kn, widest_gap;
        std::vector<FailureEvent> failures;
        // The first step that holds the climber with more than his weight.
        std::optional<std::size_t> taut;
        Point3 top_bolt;

        double energy(std::size_t i) const {
            return 0.5 * kClimberKg * speed(velocity[i]) * speed(velocity[i]) + kClimberKg * kG * position[i][1];
        }
    };

    static Run fall(double top_kn, double seconds) {
        const Vector3 u = Vector3(0.25f, 1, 0).normalized();
        const Point3 belay{0, 0, 0};
        World w(kG);
        w.add_rope(belay, along(belay, u, kLastLink * kLink), (kLastLink + 1) * kLink, kMassPerMetre, kLink, 50, 5)
            .value();
        Run run;
        run.top_bolt = along(belay, u, (kTopLink + 0.5) * kLink);
        const RigidBodyHandle lower = w.add_bolt(along(belay, u, (kLowerLink + 0.5) * kLink), 35).value();
        const RigidBodyHandle top = w.add_bolt(run.top_bolt, top_kn).value();
        w.clip_rope_to_gear(kLowerLink, lower).value();
        w.clip_rope_to_gear(kTopLink, top).value();
        w.add_climber(w.rope_links.back(), kClimberKg).value();

        run.position.push_back(w.climber_position());
        run.velocity.push_back(w.climber_velocity());
        run.anchor_kn.push_back(0);
        run.top_kn.push_back(0);
        run.lower_kn.push_back(0);
        run.widest_gap.push_back(widest_gap(w, kLink));
        for (int i = 0; i < int(seconds / kDt); ++i) {
            EXPECT_TRUE(w.step(kDt).ok());
            run.position.push_back(w.climber_position());
            run.velocity.push_back(w.climber_velocity());
            run.anchor_kn.push_back(w.anchor_force_kn);
            const std::vector<double> forces = w.per_gear_forces();
            run.lower_kn.push_back(forces[0]);
            run.top_kn.push_back(forces[1]);
            run.widest_gap.push_back(widest_gap(w, kLink));
            run.failures.insert(run.failures.end(), w.last_failures.begin(), w.last_failures.end());
            if (!run.taut && w.anchor_force_kn > kWeightKn) run.taut = run.anchor_kn.size() - 1;
        }
        return run;
    }

    // The step of the climber's largest force in the catch, the first 0.4 s
    // after the rope comes taut.
    static std::size_t peak_of_catch(const Run& run) {
        const std::size_t end = std::min(run.anchor_kn.size(), *run.taut + std::size_t(0.4 / kDt));
        std::size_t peak = *run.taut;
        for (std::size_t i = *run.taut; i < end; ++i) {
            if (run.anchor_kn[i] > run.anchor_kn[peak]) peak = i;
        }
        return peak;
    }

    // Each run is made once per test program, when a test first asks for it.
    static const Run& strong() {
        static const Run run = fall(35, 1.2);
        return run;
    }
    // Half what the top bolt carries in the strong run's catch.
    static double weak_rating_kn() { return 0.5 * strong().top_kn[peak_of_catch(strong())]; }
    static const Run& weak() {
        static const Run run = fall(weak_rating_kn(), 2.0);
        return run;
    }
};

TEST_F(LeadFall, TheClimberFallsFreelyUntilTheRopeComesTaut) {
    const Run& run = strong();
    ASSERT_TRUE(run.taut);
    const std::size_t before = *run.taut - 1;
    const double drop = run.position[0][1] - run.position[before][1];
    // Nearly twice the 1.9 m he was above the top bolt.
    EXPECT_GT(drop, 2.5);
    EXPECT_NEAR(speed(run.velocity[before]), std::sqrt(2 * kG * drop), 0.15 * std::sqrt(2 * kG * drop));
}

TEST_F(LeadFall, TheClimbersEnergyNeverGrows) {
    const Run& run = strong();
    ASSERT_TRUE(run.taut);
    double lowest = run.position[0][1], gain = 0;
    for (std::size_t i = 0; i < run.position.size(); ++i) {
        lowest = std::min(lowest, run.position[i][1]);
        gain = std::max(gain, run.energy(i) - run.energy(0));
    }
    EXPECT_LE(gain, 0.03 * kClimberKg * kG * (run.position[0][1] - lowest));
}

TEST_F(LeadFall, TheTopBoltCarriesTheCatchAndNothingBefore) {
    const Run& run = strong();
    ASSERT_TRUE(run.taut);
    const std::size_t peak = peak_of_catch(run);
    EXPECT_GT(run.anchor_kn[peak], 3 * kWeightKn);
    EXPECT_GE(run.top_kn[peak], 0.8 * run.anchor_kn[peak]);
    const double before = *std::max_element(run.top_kn.begin(), run.top_kn.begin() + std::ptrdiff_t(*run.taut));
    EXPECT_LT(before, 0.1 * run.top_kn[peak]);
    // Neither bolt fails, and the rope holds together through the catch.
    EXPECT_TRUE(run.failures.empty());
    EXPECT_LT(*std::max_element(run.widest_gap.begin(), run.widest_gap.end()), 1.2);
}

TEST_F(LeadFall, ATopPieceRatedBelowTheCatchFailsOnceDuringItAndTheLowerOneHolds) {
    ASSERT_TRUE(strong().taut);
    const Run& run = weak();
    ASSERT_TRUE(run.taut);
    ASSERT_EQ(run.failures.size(), 1u);
    const FailureEvent& failure = run.failures[0];
    EXPECT_EQ(failure.gear_index, 1u);
    EXPECT_GT(failure.force_kn, weak_rating_kn());
    const double taut_ms = double(*run.taut) * kDt * 1000;
    EXPECT_GE(failure.timestamp_ms, taut_ms - 1e-9);
    EXPECT_LT(failure.timestamp_ms, taut_ms + 400);
    // He falls on past the top bolt, and the lower bolt catches him, the rope
    // whole.
    const auto lowest = std::min_element(run.position.begin(), run.position.end(),
                                         [](const Point3& a, const Point3& b) { return a[1] < b[1]; });
    EXPECT_LT((*lowest)[1], run.top_bolt[1] - 4);
    EXPECT_GT(*std::max_element(run.lower_kn.begin(), run.lower_kn.end()), 3 * kWeightKn);
    EXPECT_LT(*std::max_element(run.widest_gap.begin(), run.widest_gap.end()), 1.2);
}

// --- Sleeping ---

// Bodies fall asleep once every one of them has read below 0.01 m/s and
// 0.05 rad/s for two seconds. A rope alone falls asleep two seconds after
// it last moved: one hung straight at rest, which never moves, two seconds
// after it is hung; one laid folded in a weightless world, which unfolds
// until the damping of its bends has stilled it, two seconds after that.
// (Folded under gravity it swings on as a pendulum, which no bend damps, and
// stays awake.)
struct RopeAlone {
    const char* name;
    double link;
    double gravity;
    // The line it is laid over, of the chain's reach, and its bending damping.
    double line;
    double damping;
    // Whether its links move faster than the sleep threshold first.
    bool moves;
};

void PrintTo(const RopeAlone& s, std::ostream* os) { *os << s.name << ", " << s.link << " m links"; }

class UnloadedRope : public ::testing::TestWithParam<RopeAlone> {};

TEST_P(UnloadedRope, FallsAsleepTwoSecondsAfterItLastMoved) {
    constexpr double kDt = 1.0 / 240, kStillSpeed = 0.01, kStillSpin = 0.05, kSleepAfter = 2;
    const RopeAlone& s = GetParam();
    const int links = int(std::lround(2 / s.link));
    World w(s.gravity);
    const std::vector<RigidBodyHandle> rope =
        w.add_rope({0, 10, 0}, {0, 10 - s.line * (links - 1) * s.link, 0}, links * s.link, kMassPerMetre, s.link, 50,
                   s.damping)
            .value();
    double fastest = 0, last_moving_s = 0;
    int step = 0;
    while (!w.bodies.get(rope.back())->is_sleeping() && step < 240 * 30) {
        ASSERT_TRUE(w.step(kDt).ok());
        ++step;
        for (const RigidBodyHandle link : rope) {
            const dynamics::RigidBodyVelocity& v = w.bodies.get(link)->velocity;
            fastest = std::max(fastest, double(norm(v.linear)));
            if (norm(v.linear) >= kStillSpeed || norm(v.angular) >= kStillSpin) last_moving_s = step * kDt;
        }
    }
    ASSERT_TRUE(w.bodies.get(rope.back())->is_sleeping()) << "still awake after 30 s";
    EXPECT_EQ(fastest > 0.1, s.moves) << "fastest link " << fastest << " m/s";
    // Asleep two seconds after it last moved, give or take a few steps: the
    // threshold is checked at each of a step's engine steps, of which a
    // read-out sees only the last.
    const double asleep_after = step * kDt - last_moving_s;
    EXPECT_GE(asleep_after, kSleepAfter - kDt / 2) << "last moved at " << last_moving_s << " s";
    EXPECT_LE(asleep_after, kSleepAfter + 6 * kDt) << "last moved at " << last_moving_s << " s";
    // Every link but the fixed first one.
    for (std::size_t k = 1; k < rope.size(); ++k) EXPECT_TRUE(w.bodies.get(rope[k])->is_sleeping()) << "link " << k;
}

INSTANTIATE_TEST_SUITE_P(
    HungStraightOrFolded, UnloadedRope,
    ::testing::Values(RopeAlone{"hung straight", 0.1, kG, 1, 5, false},
                      RopeAlone{"hung straight", 0.25, kG, 1, 5, false},
                      RopeAlone{"hung straight", 0.5, kG, 1, 5, false},
                      RopeAlone{"folded, weightless", 0.1, 0, 0.9, 50, true},
                      RopeAlone{"folded, weightless", 0.25, 0, 0.9, 50, true},
                      RopeAlone{"folded, weightless", 0.5, 0, 0.9, 50, true}),
    [](const ::testing::TestParamInfo<RopeAlone>& info) {
        return std::string(info.param.moves ? "Folded" : "HungStraight") + std::to_string(info.index);
    });

// Under a load the solver leaves every link a speed that is no motion: the
// stabilisation passes solve the joints as soft constraints, which leave
// the links of a loaded joint the speed apart that its compliance gives the
// load, though it stays shut; in proportion to the load, falling with the
// link length. A climber hanging still on 2 m of rope keeps it far above the
// sleep threshold, so the rope and he stay awake, while the links hold their
// places within a fraction of a millimetre. No face reads a link's speed;
// the climber's velocity, which both faces' frames read, keeps a little of
// it: under 50 kg and less, or on 0.5 m links, it reads a millimetre a
// second while he does not move a micrometre.
struct LoadedRope {
    double link;
    double mass;
    // The fastest link's speed read-out 10 to 20 s after he was hung, m/s.
    double least_read, most_read;
    // His velocity read-out then, m/s, and the farthest he moved from where
    // he hung at 10 s, m.
    double climber_least_read, climber_most_read, climber_moved;
};

void PrintTo(const LoadedRope& s, std::ostream* os) { *os << s.link << " m links, " << s.mass << " kg"; }

class HangingStill : public ::testing::TestWithParam<LoadedRope> {};

TEST_P(HangingStill, StaysAwakeOnTheSolversSpeedsThoughItsLinksHoldStill) {
    const LoadedRope& s = GetParam();
    const int links = int(std::lround(2 / s.link));
    World w(kG);
    const auto rope = w.add_rope({0, 10, 0}, {0, 10 - (links - 1) * s.link, 0}, links * s.link, kMassPerMetre,
                                 s.link, 50, 5);
    ASSERT_TRUE(w.add_climber(rope.value().back(), s.mass).ok());
    std::vector<Point3> settled;
    Point3 hung{};
    double least = 1e9, most = 0, climber_least = 1e9, climber_most = 0, moved = 0;
    for (int i = 0; i < 20 * 240; ++i) {
        ASSERT_TRUE(w.step(1.0 / 240).ok());
        ASSERT_FALSE(w.bodies.get(*w.climber)->is_sleeping()) << "step " << i;
        if (i + 1 == 10 * 240) {
            settled = w.get_rope_positions();
            hung = w.climber_position();
        }
        if (i + 1 <= 10 * 240) continue;
        double fastest = 0;
        for (const RigidBodyHandle link : rope.value()) {
            fastest = std::max(fastest, double(norm(w.bodies.get(link)->velocity.linear)));
        }
        least = std::min(least, fastest);
        most = std::max(most, fastest);
        const double read = speed(w.climber_velocity());
        climber_least = std::min(climber_least, read);
        climber_most = std::max(climber_most, read);
        moved = std::max(moved, distance(w.climber_position(), hung));
    }
    EXPECT_GE(least, s.least_read);
    EXPECT_LE(most, s.most_read);
    const std::vector<Point3> now = w.get_rope_positions();
    for (std::size_t k = 0; k < now.size(); ++k) {
        EXPECT_LT(distance(now[k], settled[k]), 0.2e-3) << "link " << k;
    }
    EXPECT_GE(climber_least, s.climber_least_read);
    EXPECT_LE(climber_most, s.climber_most_read);
    EXPECT_LE(moved, s.climber_moved);
}

INSTANTIATE_TEST_SUITE_P(LinkLengthAndLoad, HangingStill,
                         ::testing::Values(LoadedRope{0.25, 80, 0.40, 0.43, 0, 6e-3, 0.3e-3},
                                           LoadedRope{0.25, 50, 0.25, 0.27, 0.4e-3, 1.2e-3, 2e-6},
                                           LoadedRope{0.25, 5, 0.026, 0.028, 1.3e-3, 1.4e-3, 2e-6},
                                           LoadedRope{0.5, 80, 0.20, 0.22, 0.9e-3, 1.0e-3, 2e-6}));

// A rope straight down in four 0.25 m links, its last link clipped at its
// centre to a bolt, the climber under it. Made sleepy (as if his body were
// still, whatever the solver's speeds), it falls asleep: the bolt keeps
// reading what it carried, the climber reads his weight, and the step in which
// he fell asleep reads no jerk.
TEST(SleepingRope, ReadsWhatItCarriedWhenItFellAsleep) {
    World w(kG);
    const auto rope = w.add_rope({0, 10, 0}, {0, 9.25, 0}, 1, kMassPerMetre, 0.25, 50, 5).value();
    const RigidBodyHandle bolt = w.add_bolt({0, 9.25, 0}, 25).value();
    w.clip_rope_to_gear(3, bolt).value();
    w.add_climber(rope.back(), kClimberKg).value();
    for (int i = 0; i < 480; ++i) ASSERT_TRUE(w.step(1.0 / 240).ok());
    const double carried = w.per_gear_forces()[0];
    // The bolt holds the climber and the links below it; the rope above it
    // takes a share of his weight.
    EXPECT_GT(carried, 0.5 * kWeightKn);
    EXPECT_LT(carried, 1.1 * kWeightKn);
    for (auto [handle, body] : w.bodies.iter_mut_internal()) {
        if (!body.is_dynamic()) continue;
        body.activation.linear_threshold = 1e3f;
        body.activation.angular_threshold = 1e3f;
    }
    bool asleep = false;
    for (int i = 0; i < 720; ++i) {
        const double before = w.per_gear_forces()[0];
        ASSERT_TRUE(w.step(1.0 / 240).ok());
        ASSERT_NEAR(w.anchor_force_kn, kWeightKn, 0.02 * kWeightKn) << "step " << i;
        if (w.bodies.get(*w.climber)->is_sleeping()) {
            if (asleep) {
                EXPECT_EQ(w.per_gear_forces()[0], before);
            }
            asleep = true;
        }
    }
    ASSERT_TRUE(asleep);
    EXPECT_NEAR(w.per_gear_forces()[0], carried, 0.02 * carried);
}

}  // namespace
}  // namespace corvane::world

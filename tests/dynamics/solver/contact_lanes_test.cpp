// The four-wide contact kinds compute, lane by lane, the bits the scalar kinds
// compute for the same manifold, through generation, every substep's update,
// warm start, normal and friction solves, bias removal and the write-back;
// apart from the differences the four-wide kinds are defined with.
#include "dynamics/solver/contact/contact_kinds.hpp"
#include "dynamics/solver/contact/contact_rows.hpp"

#include "dynamics/solver/contact_test_support.hpp"
#include "geometry/expect_stop.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <deque>
#include <limits>
#include <random>
#include <type_traits>
#include <vector>

namespace corvane::dynamics {
namespace {

using test::ContactScene;
using test::expect_bits;
using test::lane_of;

constexpr Real kNaN = std::numeric_limits<Real>::quiet_NaN();

// Compares a scalar value with lane l of a four-wide value through expect_bits, so the values must
// match to the bit and not just within a tolerance; `what` names the field in any failure message.
void same(const char* what, float a, Simd4f b, unsigned l) { expect_bits(a, lane_values(b)[l], what); }
void same(const char* what, const LaneVector3<float>& a, const LaneVector3<Simd4f>& b, unsigned l) {
    expect_bits(a, lane_of(b, l), what);
}
// Arrays are compared entry by entry with the overload that fits the element type, so arrays of
// floats and arrays of lane vectors both work; both arrays must have the same length N.
template <class A, class B, std::size_t N>
void same(const char* what, const std::array<A, N>& a, const std::array<B, N>& b, unsigned l) {
    for (std::size_t j = 0; j < N; ++j) same(what, a[j], b[j], l);
}

// Expands to a comparison labelled with the field's own name; it relies on locals named a, b and l
// in the calling function and is undefined again after same_record.
#define SAME(field) same(#field, a.field, b.field, l)

template <bool kTwoBody>
void same_element(const ContactElement<float, kTwoBody>& a, const ContactElement<Simd4f, kTwoBody>& b, unsigned l) {
    // Only two-body elements carry the first body's angular rows, so these two fields are compared
    // only when kTwoBody is true; every other row field exists in both kinds.
    if constexpr (kTwoBody) {
        SAME(angular1);
        SAME(friction_angular1);
    }
    SAME(angular2);
    SAME(rhs);
    SAME(rhs_without_bias);
    SAME(normal_impulse);
    SAME(normal_impulse_sum);
    SAME(inv_lhs);
    SAME(friction_angular2);
    SAME(friction_rhs);
    SAME(friction_rhs_without_bias);
    SAME(friction_impulse);
    SAME(friction_impulse_sum);
    SAME(friction_lhs);
}

// Compares the builder-side data kept per contact point, which the update reads on every substep,
// so a mismatch here shows up before the rows diverge.
void same_snapshot(const ContactPointSnapshot<float>& a, const ContactPointSnapshot<Simd4f>& b, unsigned l) {
    SAME(tangent_velocity);
    SAME(local_point1);
    SAME(local_point2);
    SAME(dist);
    SAME(normal_rhs);
}

template <class Scalar, class Wide>
void same_record(const Scalar& a, const Wide& b, unsigned l) {
    // Wide records hold one contact count for all four lanes, and each lane's scalar record must
    // agree with it; ASSERT returns from this function, so the element loop below never reads past
    // a mismatched count.
    ASSERT_EQ(a.contact_count, b.contact_count);
    SAME(direction);
    SAME(tangent);
    SAME(inv_mass2);
    SAME(softness_factor);
    SAME(friction_coefficient);
    // Body and manifold indices are integers stored per lane, so they are compared with plain
    // equality instead of bit checks.
    EXPECT_EQ(a.solver_body2, b.solver_body2[l]);
    EXPECT_EQ(a.manifold_index, b.manifold_index[l]);
    if constexpr (Scalar::kTwoBody) {
        SAME(inv_mass1);
        EXPECT_EQ(a.solver_body1, b.solver_body1[l]);
    }
    // Only the first contact_count elements are meaningful; elements beyond it in a record are
    // never compared.
    for (std::size_t i = 0; i < a.contact_count; ++i) {
        SCOPED_TRACE(testing::Message() << "element " << i);
        EXPECT_EQ(a.point_ids[i], b.point_ids[i][l]);
        same_element(a.contact_rows[i], b.contact_rows[i], l);
    }
}

#undef SAME

// The scalar kind's update with its solver bodies' poses, as the substep loop
// calls it.
void update_scalar(const TwoBodyConstraintBuilder& builder, const StepParameters& params, Real t,
                   std::span<const SolverBody> bodies, TwoBodyConstraint& r) {
    // Looks up each body's pose by its solver-body index, so one name serves both kinds in the
    // generic lambda of run; the one-body overload below reads only solver_body2.
    TwoBodyConstraint::update(builder, params, t, at(bodies, r.solver_body1).pose, at(bodies, r.solver_body2).pose, r);
}
void update_scalar(const OneBodyConstraintBuilder& builder, const StepParameters& params, Real t,
                   std::span<const SolverBody> bodies, OneBodyConstraint& r) {
    OneBodyConstraint::update(builder, params, t, at(bodies, r.solver_body2).pose, r);
}

// Draws random scenes from a seeded mt19937, so each round can be reproduced exactly from its
// seed; every draw builds a fresh distribution over the shared engine.
class RandomManifolds {
public:
    explicit RandomManifolds(unsigned seed) : rng_(seed) {}

    Real uniform(Real lo, Real hi) { return std::uniform_real_distribution<Real>(lo, hi)(rng_); }
    bool coin() { return std::bernoulli_distribution(0.5)(rng_); }
    int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
    Vector3 vec(Real scale) { return Vector3(uniform(-scale, scale), uniform(-scale, scale), uniform(-scale, scale)); }
    Vector3 unit() {
        // Rejects samples shorter than 0.1 before normalising, so the result never comes from
        // dividing by a near-zero norm.
        Vector3 v = vec(1);
        while (norm(v) < 0.1f) v = vec(1);
        return v / norm(v);
    }
    // The rotation angle is drawn from [-3, 3] about a random unit axis, and the translation from
    // [-2, 2] on each axis.
    Pose pose() { return {Rotation(Eigen::AngleAxis<Real>(uniform(-3, 3), unit())), vec(2)}; }

    // A body with an off-centre, turned mass distribution, sometimes at rest
    // (the tangent's fallback) and sometimes with locked axes.
    RigidBodyHandle dynamic(ContactScene& scene) {
        // Cuboid mass properties from random dimensions in [0.1, 1] and a second parameter in
        // [0.5, 3], moved by a random pose so the centre of mass sits off the origin and the
        // principal axes are turned.
        geometry::MassProperties mass =
            geometry::MassProperties::from_cuboid(Vector3(uniform(0.1f, 1), uniform(0.1f, 1), uniform(0.1f, 1)),
                                                  uniform(0.5f, 3))
                .transform_by(pose());
        // About one body in four gets zero linear and angular velocity.
        const bool at_rest = pick(0, 3) == 0;
        const RigidBodyHandle h = scene.dynamic(pose(), at_rest ? Vector3::Zero() : vec(3),
                                                at_rest ? Vector3::Zero() : vec(3), mass);
        // About one body in five gets a nonzero lock value from 1 to 63; world mass properties are
        // then recomputed at the body's position so they reflect the locks.
        if (pick(0, 4) == 0) {
            RigidBody& body = scene.bodies.index_mut_internal(h);
            body.mprops.locked_axes = AxisLocks(pick(1, 63));
            body.mprops.update_world_mass_properties(body.position());
        }
        return h;
    }

    // k solver contacts with every field random.
    void contacts(ContactManifold& m, std::size_t k, bool with_tangent_velocity) {
        for (std::size_t i = 0; i < k; ++i) {
            // Contact points lie in [-1, 1] on each axis, and distances fall in [-0.02, 0.02], so
            // both penetrating and separated contacts occur.
            SolverContact& c = ContactScene::add_contact(m, vec(1), uniform(-0.02f, 0.02f), uniform(0, 1),
                                                         uniform(0, 1.5f), coin());
            // One contact in four gets restitution exactly 0 or exactly 1, exercising the edge
            // values.
            if (pick(0, 3) == 0) c.restitution = Real(pick(0, 1));
            // Nonzero warm impulses give the warm-start stage real work to do in both kinds.
            c.warm_impulse = uniform(0, 0.5f);
            c.warm_tangent_impulse = {uniform(-0.1f, 0.1f), uniform(-0.1f, 0.1f)};
            if (with_tangent_velocity) c.tangent_velocity = vec(0.5f);
        }
    }

private:
    std::mt19937 rng_;
};

// One group of four manifolds solved by the four-wide kind and, manifold by
// manifold, by the scalar kind, each on its own copy of the island's solver.
template <class Scalar, class ScalarBuilder, class Wide, class WideBuilder>
class LaneComparison {
public:
    // Builds both kinds from one scene: the scalar kind per lane from truncated copies, the wide
    // kind from the scene's own manifolds, each with its own solver.
    LaneComparison(ContactScene& scene, const std::array<std::size_t, 4>& group, const StepParameters& params)
        : scene_(scene), group_(group), params_(params) {
        // Lane 0's contact count sets k for every lane, because the wide kind sizes its records
        // from lane 0.
        const std::size_t k = scene.manifolds[group[0]]->data.solver_contacts.size();
        // The scalar kind sees the same k contacts of each lane; the wide
        // kind leaves a lane's further contacts unused.
        for (std::size_t i = 0; i < scene.manifolds.size(); ++i) truncated_.push_back(*scene.manifolds[i]);
        for (const std::size_t m : group) truncated_[m].data.solver_contacts.resize(k);
        for (ContactManifold& m : truncated_) truncated_list_.push_back(&m);

        // Scalar and wide records are sized alike, so scalar record c of lane l pairs with wide
        // record c; for example, 6 contacts give two records holding 4 and 2 elements.
        const std::size_t records = contact_record_count(k);
        for (unsigned l = 0; l < 4; ++l) {
            scalar_builders_[l].resize(records);
            scalar_[l].resize(records);
            Scalar::generate(group[l], truncated_[group[l]], scene.bodies, scalar_builders_[l], scalar_[l]);
        }
        wide_builders_.resize(records);
        wide_.resize(records);
        std::array<const ContactManifold*, 4> manifolds;
        for (unsigned l = 0; l < 4; ++l) manifolds[l] = scene.manifolds[group[l]];
        Wide::generate(group, manifolds, scene.bodies, wide_builders_, wide_);

        // Two solvers initialised from the same scene and parameters start with identical
        // velocities and then evolve only through their own kind's records.
        scene.init_solver(scalar_solver_, params);
        scene.init_solver(wide_solver_, params);
    }

    void compare(const char* stage) {
        SCOPED_TRACE(stage);
        // Every record is checked in all four lanes, then the velocities of every body, bit for
        // bit in each component.
        for (std::size_t c = 0; c < wide_.size(); ++c) {
            for (unsigned l = 0; l < 4; ++l) {
                SCOPED_TRACE(testing::Message() << "record " << c << ", lane " << l);
                same_record(scalar_[l][c], wide_[c], l);
                for (std::size_t i = 0; i < wide_[c].contact_count; ++i) {
                    same_snapshot(scalar_builders_[l][c].points[i], wide_builders_[c].points[i], l);
                }
            }
        }
        ASSERT_EQ(scalar_solver_.velocities.size(), wide_solver_.velocities.size());
        for (std::size_t b = 0; b < scalar_solver_.velocities.size(); ++b) {
            SCOPED_TRACE(testing::Message() << "body " << b);
            expect_bits(to_lanes(scalar_solver_.velocities[b].linear), to_lanes(wide_solver_.velocities[b].linear),
                        "linear velocity");
            expect_bits(to_lanes(scalar_solver_.velocities[b].angular), to_lanes(wide_solver_.velocities[b].angular),
                        "angular velocity");
        }
    }

    // Every record of the group through one operation, the scalar ones lane
    // by lane.
    template <class F>
    void each(F&& f) {
        // Runs all four lanes' scalar records first, then the wide records; since each side writes
        // only its own solver, this order cannot change the results.
        for (unsigned l = 0; l < 4; ++l) {
            for (std::size_t c = 0; c < scalar_[l].size(); ++c) f(scalar_[l][c], scalar_builders_[l][c], scalar_solver_);
        }
        for (std::size_t c = 0; c < wide_.size(); ++c) f(wide_[c], wide_builders_[c], wide_solver_);
    }

    // Follows the substep order: velocity increments, update, warm start, normal solve, friction
    // solve, integration, then bias removal and a combined solve; a comparison after each stage
    // shows where the kinds first differ.
    void run(std::size_t substeps) {
        compare("generate");
        for (std::size_t s = 0; s < substeps; ++s) {
            // Solved time at the start of substep s, for example 0.02 for s = 2 and dt = 0.01.
            const Real t = Real(s) * params_.dt;
            scalar_solver_.add_velocity_increments();
            wide_solver_.add_velocity_increments();
            each([&](auto& r, const auto& builder, VelocitySolver& solver) {
                if constexpr (std::is_same_v<std::decay_t<decltype(r)>, Wide>) {
                    Wide::update(builder, params_, t, solver.bodies, r);
                } else {
                    update_scalar(builder, params_, t, solver.bodies, r);
                }
            });
            compare("update");
            each([](auto& r, const auto&, VelocitySolver& solver) { r.warmstart(solver.velocities); });
            compare("warm start");
            each([](auto& r, const auto&, VelocitySolver& solver) { r.solve(solver.velocities, true, false); });
            compare("normal solve");
            each([](auto& r, const auto&, VelocitySolver& solver) { r.solve(solver.velocities, false, true); });
            compare("friction solve");
            scalar_solver_.integrate_bodies(params_.dt);
            wide_solver_.integrate_bodies(params_.dt);
            each([](auto& r, const auto&, VelocitySolver& solver) {
                r.remove_bias();
                r.solve(solver.velocities, true, true);
            });
            compare("stabilisation");
        }

        // Scalar records write into the truncated copies through truncated_list_, and wide records
        // write into the scene's manifolds; the per-point impulses are then compared.
        for (unsigned l = 0; l < 4; ++l) {
            for (const Scalar& r : scalar_[l]) r.writeback_impulses(truncated_list_);
        }
        for (const Wide& r : wide_) r.writeback_impulses(scene_.manifolds);
        for (unsigned l = 0; l < 4; ++l) {
            const std::vector<ManifoldPoint>& a = truncated_[group_[l]].points;
            const std::vector<ManifoldPoint>& b = scene_.manifolds[group_[l]]->points;
            // Truncation shortened only solver_contacts, so the point arrays of a copy and of its
            // scene manifold keep the same length.
            ASSERT_EQ(a.size(), b.size());
            for (std::size_t p = 0; p < a.size(); ++p) {
                SCOPED_TRACE(testing::Message() << "lane " << l << ", point " << p);
                expect_bits(a[p].data.impulse, b[p].data.impulse, "impulse");
                expect_bits(a[p].data.warm_impulse, b[p].data.warm_impulse, "warm impulse");
                for (std::size_t j = 0; j < 2; ++j) {
                    expect_bits(a[p].data.tangent_impulse[j], b[p].data.tangent_impulse[j], "tangent impulse");
                    expect_bits(a[p].data.warm_tangent_impulse[j], b[p].data.warm_tangent_impulse[j],
                                "warm tangent impulse");
                }
            }
        }
    }

private:
    ContactScene& scene_;
    std::array<std::size_t, 4> group_;
    StepParameters params_;
    // A deque keeps each copied manifold at a fixed address while more are pushed, so the pointers
    // in truncated_list_ stay valid.
    std::deque<ContactManifold> truncated_;
    std::vector<ContactManifold*> truncated_list_;
    std::array<std::vector<ScalarBuilder>, 4> scalar_builders_;
    std::array<std::vector<Scalar>, 4> scalar_;
    std::vector<WideBuilder> wide_builders_;
    std::vector<Wide> wide_;
    VelocitySolver scalar_solver_;
    VelocitySolver wide_solver_;
};

// Random step settings around the world's: some rounds without warm start,
// an unbounded bias, or several substeps' worth of solved time.
StepParameters random_parameters(RandomManifolds& rnd) {
    // Half the rounds draw dt from [1e-4, 0.01]; in about one in four each, the warm-start factor
    // becomes 0 or random, and the bias bound becomes unbounded or falls in [0, 1].
    StepParameters p = test::substep_parameters();
    if (rnd.coin()) p.dt = rnd.uniform(1e-4f, 0.01f);
    if (rnd.pick(0, 3) == 0) p.warm_start_factor = rnd.pick(0, 1) ? 0 : rnd.uniform(0, 1);
    if (rnd.pick(0, 3) == 0) p.max_bias_velocity = rnd.coin() ? kMaxReal : rnd.uniform(0, 1);
    p.allowed_penetration = rnd.uniform(0, 0.005f);
    p.contact_natural_frequency = rnd.uniform(5, 60);
    p.contact_damping_ratio = rnd.uniform(0.5f, 10);
    return p;
}

TEST(ContactLanes, TwoBodyLanesMatchTheScalarKindBitForBit) {
    // Forty rounds with seeds 1000 to 1039, each running four substeps of a freshly drawn scene.
    for (unsigned round = 0; round < 40; ++round) {
        SCOPED_TRACE(testing::Message() << "round " << round);
        RandomManifolds rnd(1000 + round);
        ContactScene scene;
        // Four manifolds between disjoint pairs; lanes 1 to 3 may hold more
        // contacts than lane 0.
        const std::size_t k = std::size_t(rnd.pick(1, 9));
        const bool tangent_velocity = rnd.coin();
        std::array<std::size_t, 4> group;
        // Each lane gets two new dynamic bodies, so no body is shared between lanes and each
        // lane's updates touch only its own velocities.
        for (unsigned l = 0; l < 4; ++l) {
            const RigidBodyHandle a = rnd.dynamic(scene);
            const RigidBodyHandle b = rnd.dynamic(scene);
            // The manifold is appended at index manifolds.size(), so the group index is read
            // before it is created.
            group[l] = scene.manifolds.size();
            ContactManifold& m = scene.manifold(a, b, rnd.unit());
            // Lanes 1 to 3 may get up to two extra contacts, which only the wide kind sees and
            // leaves unused.
            rnd.contacts(m, l == 0 ? k : k + std::size_t(rnd.pick(0, 2)), tangent_velocity);
        }
        LaneComparison<TwoBodyConstraint, TwoBodyConstraintBuilder, TwoBodyConstraintSimd, TwoBodyConstraintBuilderSimd>
            comparison(scene, group, random_parameters(rnd));
        comparison.run(4);
    }
}

TEST(ContactLanes, OneBodyLanesMatchTheScalarKindBitForBit) {
    for (unsigned round = 0; round < 40; ++round) {
        SCOPED_TRACE(testing::Message() << "round " << round);
        RandomManifolds rnd(2000 + round);
        ContactScene scene;
        // One fixed ground body serves as the dominating side of any lane that picks case 0.
        const RigidBodyHandle ground = scene.other(RigidBodyType::Fixed, rnd.pose());
        const std::size_t k = std::size_t(rnd.pick(1, 9));
        const bool tangent_velocity = rnd.coin();
        std::array<std::size_t, 4> group;
        for (unsigned l = 0; l < 4; ++l) {
            // The dominating side: the shared ground, a moving kinematic body,
            // no body, or a dynamic body of a higher dominance group; on
            // either side of the manifold.
            std::optional<RigidBodyHandle> fixed;
            switch (rnd.pick(0, 3)) {
                case 0: fixed = ground; break;
                case 1: fixed = scene.other(RigidBodyType::KinematicVelocityBased, rnd.pose(), rnd.vec(2), rnd.vec(2)); break;
                case 2: break;
                default: fixed = rnd.dynamic(scene); break;
            }
            const RigidBodyHandle dynamic = rnd.dynamic(scene);
            // The dominance is negated when the sides of the manifold are swapped, so the same
            // body dominates in either order.
            const std::int16_t dominance = std::int16_t(rnd.pick(1, 128));
            group[l] = scene.manifolds.size();
            ContactManifold& m = rnd.coin() ? scene.manifold(fixed, dynamic, rnd.unit(), dominance)
                                                      : scene.manifold(dynamic, fixed, rnd.unit(), -dominance);
            rnd.contacts(m, l == 0 ? k : k + std::size_t(rnd.pick(0, 2)), tangent_velocity);
        }
        LaneComparison<OneBodyConstraint, OneBodyConstraintBuilder, OneBodyConstraintSimd, OneBodyConstraintBuilderSimd>
            comparison(scene, group, random_parameters(rnd));
        comparison.run(4);
    }
}

TEST(ContactLanes, DefinedDifferencesOfTheFourWideKinds) {
    // The normal mass at exactly +-1e-20: the scalar kinds give no inverse,
    // the four-wide kinds 1/x; just inside both give none.
    for (const Real x : {1e-20f, -1e-20f}) {
        // The scalar kinds return 0 at exactly ±1e-20, while the four-wide kinds return 1/x there.
        EXPECT_EQ(ScalarContactRules::normal_mass_inverse(x), 0);
        EXPECT_EQ(lane_values(FourWideContactRules::normal_mass_inverse(Simd4f::splat(x)))[0], 1 / x);
    }
    // Just below the threshold, at 9e-21, the four-wide kinds give 0, and just above it, at 2e-20,
    // the scalar kinds give an inverse.
    EXPECT_EQ(lane_values(FourWideContactRules::normal_mass_inverse(Simd4f::splat(9e-21f)))[0], 0);
    EXPECT_EQ(ScalarContactRules::normal_mass_inverse(2e-20f), 1 / 2e-20f);

    // The position bias: equal for a floor at most 0, apart from a NaN error
    // velocity (the floor against 0); a NaN floor drops out of the four-wide
    // bias, where the scalar update stops.
    for (const Real x : {-30.0f, -1.0f, 0.0f, 2.0f}) {
        // The floor of -10 is at most 0, so both kinds agree for negative, zero and positive error
        // velocities.
        EXPECT_EQ(ScalarContactRules::position_bias(x, -10.0f),
                  lane_values(FourWideContactRules::position_bias(Simd4f::splat(x), Simd4f::splat(-10)))[0]);
    }
    // With a NaN error velocity, the scalar kind yields the floor and the four-wide kind yields 0.
    EXPECT_EQ(ScalarContactRules::position_bias(kNaN, -10.0f), -10);
    EXPECT_EQ(lane_values(FourWideContactRules::position_bias(Simd4f::splat(kNaN), Simd4f::splat(-10)))[0], 0);
    // A NaN floor leaves the four-wide bias at the error velocity itself, here -30.
    EXPECT_EQ(lane_values(FourWideContactRules::position_bias(Simd4f::splat(-30), Simd4f::splat(kNaN)))[0], -30);
}

// Four boxes penetrating a shared ground by 1 cm, one manifold per lane.
struct FourBoxesOnGround {
    ContactScene scene;
    std::array<std::size_t, 4> group{};
    std::array<const ContactManifold*, 4> manifolds{};

    explicit FourBoxesOnGround(std::array<std::size_t, 4> contacts) {
        // The ground sits at the identity pose, so its local points equal world points, which lets
        // the check in RecordsFollowLaneZerosContactCount read local x directly.
        const RigidBodyHandle ground = scene.other(RigidBodyType::Fixed, Pose());
        for (unsigned l = 0; l < 4; ++l) {
            // Box l is centred at x = 2l, with its contacts at x = 2l + 0.1i, each 1 cm deep.
            const RigidBodyHandle box = scene.dynamic(Pose::from_translation(Vector3(2 * Real(l), 0.49f, 0)));
            group[l] = scene.manifolds.size();
            ContactManifold& m = scene.manifold(ground, box, Vector3(0, 1, 0), 128);
            for (std::size_t i = 0; i < contacts[l]; ++i) {
                ContactScene::add_contact(m, Vector3(2 * Real(l) + 0.1f * Real(i), 0, 0), -0.01f);
            }
            manifolds[l] = &m;
        }
    }
};

TEST(ContactLanes, RecordsFollowLaneZerosContactCount) {
    // Lane 0 has 6 contacts, giving records of 4 and 2 elements; lane 2's seventh contact is left
    // out.
    FourBoxesOnGround s({6, 6, 7, 6});
    std::vector<OneBodyConstraintBuilderSimd> builders(2);
    std::vector<OneBodyConstraintSimd> records(2);
    OneBodyConstraintSimd::generate(s.group, s.manifolds, s.scene.bodies, builders, records);
    EXPECT_EQ(records[0].contact_count, 4);
    EXPECT_EQ(records[1].contact_count, 2);
    for (unsigned l = 0; l < 4; ++l) {
        EXPECT_EQ(records[1].manifold_index[l], s.group[l]);
        // Box l is expected at solver body l.
        EXPECT_EQ(records[1].solver_body2[l], l);
        // Element 1 of the second record is contact 4 + 1 = 5.
        EXPECT_EQ(records[1].point_ids[1][l], 5);
        // Lane l's elements come from manifold l.
        EXPECT_FLOAT_EQ(lane_values(builders[1].points[0].local_point1.x)[l], 2 * Real(l) + 0.4f);
    }

    // Lane 2 has only 5 contacts, but lane 0 demands 6, so generation stops on the out-of-range
    // slice.
    FourBoxesOnGround short_lane({6, 6, 5, 6});
    EXPECT_STOPS_WITH(OneBodyConstraintSimd::generate(short_lane.group, short_lane.manifolds, short_lane.scene.bodies,
                                                      builders, records),
                      "range end index 6 out of range for slice of length 5");
}

TEST(ContactLanes, NanBiasBoundDoesNotStopTheFourWideUpdate) {
    FourBoxesOnGround s({1, 1, 1, 1});
    std::vector<OneBodyConstraintBuilderSimd> builders(1);
    std::vector<OneBodyConstraintSimd> records(1);
    OneBodyConstraintSimd::generate(s.group, s.manifolds, s.scene.bodies, builders, records);
    VelocitySolver solver;
    StepParameters params = test::substep_parameters();
    // A NaN bias bound; as DefinedDifferencesOfTheFourWideKinds shows, a NaN floor drops out of
    // the four-wide bias instead of stopping it.
    params.max_bias_velocity = kNaN;
    s.scene.init_solver(solver, params);
    OneBodyConstraintSimd::update(builders[0], params, 0, solver.bodies, records[0]);
    // Only capped at 0: (-0.01 + 0.001) x bias rate.
    const OneBodyContactElement<Simd4f>& e = records[0].contact_rows[0];
    for (unsigned l = 0; l < 4; ++l) {
        // All four lanes share the same depth, so each expects the same capped right-hand side,
        // within 1e-4.
        EXPECT_NEAR(lane_values(e.rhs)[l], -0.009f * params.contact_bias_rate(), 1e-4f);
    }
}

}  // namespace
}  // namespace corvane::dynamics

// Every pair of shape kinds through every dispatcher operation. Convex pairs
// are checked against the double-precision reference (largest separation over
// all directions); pairs with a mesh against the dispatcher's own answers for
// each triangle, taken one by one without the mesh's tree.
#include "dispatcher_fixtures.hpp"
#include "dispatcher_reference.hpp"
#include "query_test_support.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace corvane::geometry {
namespace {

using dt::Kind;

// Prediction distance passed to contact and closest_points: a pair clearly under it must report a
// contact, and one clearly beyond it must not.
constexpr Real kPrediction = 0.8f;
// Time window of the linear casts; it is the cast's first setting and the end of the interval the
// reference searches.
constexpr Real kMaxTime = 2.0f;
// Reference answers this close to a decision boundary are not judged.
constexpr double kBand = 2e-3;
// A mesh answer and its triangle-by-triangle counterpart may take the pair in
// the other order, which changes the last bits of an iterative answer.
constexpr Real kSameAnswer = 1e-4f;

// One random configuration of a pair: pos12 and vel12 drive the static queries and the linear
// cast, and motion1 and motion2 drive the nonlinear cast from time 0 to 1.
struct Config {
    Pose pos12;
    Vector3 vel12;
    ShapeMotion motion1;
    ShapeMotion motion2;
};

bool has_mesh(Kind k1, Kind k2) { return k1 == Kind::Mesh || k2 == Kind::Mesh; }

// Shape 2 in shape 1's frame. Next to a mesh, the other shape (or the second
// mesh) hovers over the terrain; it moves back toward shape 1.
Config make_config(Kind k1, Kind k2, qt::Random& rng) {
    Pose pos12;
    if (has_mesh(k1, k2)) {
        // The other shape (or the second mesh) sits over the terrain: x and z in [-1, 1] stay
        // inside its [-1.5, 1.5] square, and the height starts at 0.3 (0.1 for two meshes) above a
        // surface whose heights stay within ±0.2.
        const Pose over{rng.rotation(),
                        Vector3(rng.uniform(-1, 1), rng.uniform(k1 == k2 ? 0.1f : 0.3f, 1.0f), rng.uniform(-1, 1))};
        // over places the hovering shape in the mesh's frame; when the mesh is shape 2 it is
        // inverted, so pos12 still gives shape 2 in shape 1's frame.
        pos12 = k1 == Kind::Mesh ? over : over.inverse();
    } else {
        // A direction shorter than sqrt(0.05) ≈ 0.22 is drawn again so that normalizing it is well
        // conditioned; the centre then lies 0.3 to 1.6 from shape 1's origin.
        Vector3 dir = rng.vector(-1, 1);
        while (dir.squaredNorm() < 0.05f) dir = rng.vector(-1, 1);
        pos12 = {rng.rotation(), dir.normalized() * rng.uniform(0.3f, 1.6f)};
    }
    // Velocity aimed back at shape 1, scaled 0.5 to 1.5 with up to ±0.3 of noise per axis: with
    // translation (1, 0, 0) and scale 1 it is about (-1, 0, 0), so within kMaxTime = 2 the centre
    // passes the origin.
    const Vector3 vel12 = -pos12.translation * rng.uniform(0.5f, 1.5f) + rng.vector(-0.3f, 0.3f);
    ShapeMotion m1{Pose::identity(), rng.vector(-0.2f, 0.2f), rng.vector(-0.2f, 0.2f), rng.vector(-1.5f, 1.5f)};
    if (k1 == Kind::Mesh) m1.angular_velocity *= 0.2f;
    // Shape 2's linear velocity adds shape 1's, so apart from the rotations their relative
    // velocity is vel12, as in the linear cast.
    ShapeMotion m2{pos12, rng.vector(-0.2f, 0.2f), vel12 + m1.linear_velocity, rng.vector(-1.5f, 1.5f)};
    return {pos12, vel12, m1, m2};
}

// Converts a single-precision pose to the reference's double-precision form.
ref::Posed posed(const Pose& p) { return ref::Posed::from(p); }

// Point p1 on shape 1 and p2 (shape 2's frame) on shape 2, touching the
// supporting planes along n (shape 1's frame).
void expect_on_supporting_planes(const Shape& s1, const Shape& s2, const Pose& pos12, const Vector3& p1,
                                 const Vector3& p2, const Vector3& n, double tol) {
    // Both points are checked against the reference support function rather than against each
    // other, so any pair of points lying on the supporting planes passes.
    const ref::Posed p = posed(pos12);
    const ref::Vec3d nd = ref::d(n);
    // p1 must reach exactly as far along n as shape 1 does.
    EXPECT_NEAR(nd.dot(ref::d(p1)), ref::support(s1, nd), tol);
    // p2, moved into shape 1's frame, must reach as far along -n as posed shape 2 does: its
    // support in its own frame along the direction rotated back, plus its translation's offset
    // along -n.
    EXPECT_NEAR((-nd).dot(p.point(ref::d(p2))), ref::support(s2, p.inverse_vector(-nd)) + (-nd).dot(p.translation), tol);
}

// ---- convex pairs against the reference ----

void check_convex_static(const QueryDispatcher& disp, const Shape& s1, const Shape& s2, const Pose& pos12) {
    // Positive values are separations and negative ones are penetration depths; every check below
    // is judged against this value.
    const ref::SignedDistance sd = ref::signed_distance(s1, s2, posed(pos12));
    const double s = sd.value;
    SCOPED_TRACE("reference signed distance " + std::to_string(s));
    // The tolerance grows with the magnitude: s = 0.5 gives 1e-3 + 1e-3 = 2e-3.
    const double tol = 1e-3 + 2e-3 * std::fabs(s);

    const QueryResult<bool> inter = disp.intersection_test(pos12, s1, s2);
    ASSERT_FALSE(inter.is_unsupported());
    // Within kBand of touching, either boolean is accepted.
    if (std::fabs(s) > kBand) {
        EXPECT_EQ(inter.value(), s <= 0);
    }

    const QueryResult<Real> dist = disp.distance(pos12, s1, s2);
    ASSERT_FALSE(dist.is_unsupported());
    // The distance is zero for any overlap, so the reference is clamped at 0.
    EXPECT_NEAR(dist.value(), std::max(s, 0.0), tol);

    const QueryResult<std::optional<Contact>> contact = disp.contact(pos12, s1, s2, kPrediction);
    ASSERT_FALSE(contact.is_unsupported());
    // A contact is required only clearly inside the prediction distance and forbidden only clearly
    // beyond it; the band in between accepts either answer.
    if (s < kPrediction - kBand) {
        ASSERT_TRUE(contact.value().has_value());
        const Contact& c = *contact.value();
        EXPECT_NEAR(c.dist, s, tol);
        EXPECT_NEAR(norm(c.normal1), 1.0f, 1e-5f);
        // normal2 is in shape 2's frame; rotated into shape 1's frame it must be opposite to
        // normal1.
        qt::expect_near(pos12.transform_vector(c.normal2), -c.normal1, 1e-5f);
        expect_on_supporting_planes(s1, s2, pos12, c.point1, c.point2, c.normal1, tol);
        // The gap between the witness points along normal1 is the signed distance, which is
        // negative when the shapes overlap.
        EXPECT_NEAR(dot(pos12.transform_point(c.point2) - c.point1, c.normal1), c.dist, 1e-4f);
    } else if (s > kPrediction + kBand) {
        EXPECT_FALSE(contact.value().has_value());
    }

    const QueryResult<ClosestPoints> cp = disp.closest_points(pos12, s1, s2, kPrediction);
    ASSERT_FALSE(cp.is_unsupported());
    // Three regions of s are judged (clearly overlapping, clearly between touching and the
    // prediction distance, clearly beyond it); the band around each boundary is not judged.
    if (s < -kBand) {
        EXPECT_EQ(cp.value().kind, ClosestPoints::Kind::Intersecting);
    } else if (s > kBand && s < kPrediction - kBand) {
        ASSERT_EQ(cp.value().kind, ClosestPoints::Kind::WithinMargin);
        // gap runs from point1 to point2 in shape 1's frame; its length is the separation and its
        // direction is the normal of the supporting planes.
        const Vector3 gap = pos12.transform_point(cp.value().point2) - cp.value().point1;
        EXPECT_NEAR(norm(gap), s, tol);
        expect_on_supporting_planes(s1, s2, pos12, cp.value().point1, cp.value().point2, gap.normalized(), tol);
    } else if (s > kPrediction + kBand) {
        EXPECT_EQ(cp.value().kind, ClosestPoints::Kind::Disjoint);
    }
}

// The reference's first time within +-band of touching brackets the answer.
template <class PoseAt>
void check_first_time(const Shape& s1, const Shape& s2, PoseAt&& pose_at, double t0, double t1,
                      const std::optional<ShapeCastResult>& hit, double tol) {
    // early and late are the reference's first times at which the pair comes within kBand and
    // within -kBand over [t0, t1].
    const ref::FirstTimes times = ref::first_times_within(s1, s2, pose_at, t0, t1, kBand, -kBand);
    // If the pair never comes within kBand, the cast must report no hit.
    if (!times.early) {
        EXPECT_FALSE(hit.has_value());
        return;
    }
    if (!times.late) return;  // grazing: either answer is right
    ASSERT_TRUE(hit.has_value());
    // The reported time must fall between the two reference times, widened by tol.
    EXPECT_GE(hit->time_of_impact, *times.early - tol);
    EXPECT_LE(hit->time_of_impact, *times.late + tol);
}

void check_convex_casts(const QueryDispatcher& disp, const Shape& s1, const Shape& s2, const Config& c) {
    // Target distance 0: the cast stops when the shapes touch.
    const ShapeCastSettings settings{kMaxTime, 0.0f, true, false};
    const QueryResult<std::optional<ShapeCastResult>> cast = disp.shape_cast(c.pos12, c.vel12, s1, s2, settings);
    ASSERT_FALSE(cast.is_unsupported());
    const ref::Posed start = posed(c.pos12);
    // The linear cast keeps the rotation and slides the translation by vel12 t, so the reference
    // is driven along the same path.
    auto linear_pose = [&](double t) {
        return ref::Posed{start.rotation, start.translation + ref::d(c.vel12) * t};
    };
    {
        SCOPED_TRACE("linear cast");
        check_first_time(s1, s2, linear_pose, 0, kMaxTime, cast.value(), 2e-3);
        // Witness points and normals are checked only for converged hits.
        if (cast.value() && cast.value()->status == ShapeCastOutcome::Converged) {
            const ShapeCastResult& h = *cast.value();
            // Pose at the impact time; witness2 moved by it must meet witness1 within 5e-3.
            const Pose at{c.pos12.rotation, c.pos12.translation + c.vel12 * h.time_of_impact};
            qt::expect_near(at.transform_point(h.witness2), h.witness1, 5e-3f);
            EXPECT_NEAR(norm(h.normal1), 1.0f, 1e-5f);
        }
    }

    const QueryResult<std::optional<ShapeCastResult>> nl =
        disp.nonlinear_shape_cast(c.motion1, s1, c.motion2, s2, 0.0f, 1.0f, true);
    ASSERT_FALSE(nl.is_unsupported());
    // Relative pose at time t: shape 2's pose in shape 1's frame, as the nonlinear cast sees it.
    auto moving_pose = [&](double t) {
        return posed(c.motion1.position_at_time(Real(t)).inv_mul(c.motion2.position_at_time(Real(t))));
    };
    SCOPED_TRACE("nonlinear cast");
    // The interval 0 to 1 matches the cast's start and end times.
    check_first_time(s1, s2, moving_pose, 0, 1, nl.value(), 2e-3);
    if (nl.value() && nl.value()->status == ShapeCastOutcome::Converged) {
        const ShapeCastResult& h = *nl.value();
        const Pose pos12 = c.motion1.position_at_time(h.time_of_impact).inv_mul(c.motion2.position_at_time(h.time_of_impact));
        qt::expect_near(pos12.transform_point(h.witness2), h.witness1, 5e-3f);
    }
}

// ---- pairs with a mesh against the triangles one by one ----

// The best of a family of answers by their cost, and whether another answer
// came within kSameAnswer of it (then either may be the mesh's answer).
template <class T>
struct Best {
    // The best answer so far; it is empty until the first offer.
    std::optional<T> value;
    Real cost = kMaxReal;
    bool tied = false;

    // Example with kSameAnswer = 1e-4: costs 0.5 then 0.50005 keep 0.5 and set tied; a later 0.3
    // replaces it and clears tied, since 0.5 is 0.2 away.
    void offer(const T& v, Real c) {
        if (value && std::fabs(c - cost) <= kSameAnswer) tied = true;
        if (!value || c < cost) {
            // A replaced best counts as a tie only if it was within kSameAnswer of the new one;
            // the first line covers a new answer close to the current best.
            tied = value && cost - c <= kSameAnswer;
            value = v;
            cost = c;
        }
    }
};

void expect_same(const Contact& a, const Contact& b) {
    EXPECT_NEAR(a.dist, b.dist, kSameAnswer);
    qt::expect_near(a.point1, b.point1, kSameAnswer);
    qt::expect_near(a.point2, b.point2, kSameAnswer);
    qt::expect_near(a.normal1, b.normal1, kSameAnswer);
    qt::expect_near(a.normal2, b.normal2, kSameAnswer);
}

void expect_same(const ShapeCastResult& a, const ShapeCastResult& b) {
    EXPECT_NEAR(a.time_of_impact, b.time_of_impact, kSameAnswer);
    qt::expect_near(a.witness1, b.witness1, kSameAnswer);
    qt::expect_near(a.witness2, b.witness2, kSameAnswer);
    qt::expect_near(a.normal1, b.normal1, kSameAnswer);
    qt::expect_near(a.normal2, b.normal2, kSameAnswer);
    EXPECT_EQ(a.status, b.status);
}

// Lower is better: the deepest contact, or the earliest hit.
Real cost_of(const Contact& c) { return c.dist; }
Real cost_of(const ShapeCastResult& h) { return h.time_of_impact; }

template <class T>
void expect_best(const std::optional<T>& answer, const Best<T>& best) {
    // The mesh answers only if some piece does.
    ASSERT_EQ(answer.has_value(), best.value.has_value());
    if (!answer) return;
    EXPECT_NEAR(cost_of(*answer), best.cost, kSameAnswer);
    // With a tie only the cost is compared, since the mesh may have picked either piece's answer.
    if (!best.tied) expect_same(*answer, *best.value);
}

void check_mesh_pair(const QueryDispatcher& disp, const Shape& s1, const Shape& s2, const Config& c) {
    const Pose& pos12 = c.pos12;
    // Casts to touching and to a target distance of 0.05, each compared with its own best over the
    // pieces.
    const ShapeCastSettings touching{kMaxTime, 0.0f, true, false};
    const ShapeCastSettings near{kMaxTime, 0.05f, true, false};
    bool any_intersects = false;
    Real min_distance = kMaxReal;
    Best<Contact> deepest;
    bool any_cp_intersecting = false;
    Best<ClosestPoints> nearest;
    Best<ShapeCastResult> first_touch, first_near, first_nonlinear;
    // A mesh second is measured from its own side, as the exchanged case
    // does, so that both sides run the same iterative routine.
    const bool exchange = s2.downcast<Trimesh>() != nullptr;
    // Shape 1 in shape 2's frame, and shape 1's velocity relative to shape 2 there: with an
    // identity rotation, vel12 (1, 0, 0) gives vel21 (-1, 0, 0).
    const Pose pos21 = pos12.inverse();
    const Vector3 vel21 = -pos12.inverse_transform_vector(c.vel12);
    auto contact = [&](const Shape& a, const Shape& b) {
        if (!exchange) return disp.contact(pos12, a, b, kPrediction).value();
        const std::optional<Contact> ct = disp.contact(pos21, b, a, kPrediction).value();
        // flipped() puts the exchanged answer back in shape 1, shape 2 order, so that it compares
        // with the mesh's answer.
        return ct ? std::optional<Contact>(ct->flipped()) : std::nullopt;
    };
    auto closest_points = [&](const Shape& a, const Shape& b) {
        return exchange ? disp.closest_points(pos21, b, a, kPrediction).value().flipped()
                        : disp.closest_points(pos12, a, b, kPrediction).value();
    };
    auto cast = [&](const Shape& a, const Shape& b, const ShapeCastSettings& settings) {
        if (!exchange) return disp.shape_cast(pos12, c.vel12, a, b, settings).value();
        const std::optional<ShapeCastResult> hit = disp.shape_cast(pos21, vel21, b, a, settings).value();
        return hit ? std::optional<ShapeCastResult>(hit->flipped()) : std::nullopt;
    };
    auto nonlinear = [&](const Shape& a, const Shape& b) {
        // Exchanging the pair swaps the two motions along with the shapes; no pose is inverted.
        if (!exchange) return disp.nonlinear_shape_cast(c.motion1, a, c.motion2, b, 0.0f, 1.0f, true).value();
        const std::optional<ShapeCastResult> hit =
            disp.nonlinear_shape_cast(c.motion2, b, c.motion1, a, 0.0f, 1.0f, true).value();
        return hit ? std::optional<ShapeCastResult>(hit->flipped()) : std::nullopt;
    };
    // Each triangle (or the convex shape itself) is posed with pos12 directly, since pieces keeps
    // triangles in the mesh's own frame.
    dt::for_each_piece_pair(s1, s2, [&](const Shape& a, const Shape& b) {
        // The mesh intersects if any piece does, and its distance is the smallest piece distance.
        any_intersects = any_intersects || disp.intersection_test(pos12, a, b).value();
        min_distance = std::min(min_distance, disp.distance(pos12, a, b).value());
        if (const std::optional<Contact> ct = contact(a, b)) deepest.offer(*ct, ct->dist);
        const ClosestPoints cp = closest_points(a, b);
        any_cp_intersecting = any_cp_intersecting || cp.kind == ClosestPoints::Kind::Intersecting;
        if (cp.kind == ClosestPoints::Kind::WithinMargin) {
            // Margin answers are ranked by the length of the gap between their points.
            nearest.offer(cp, norm(cp.point1 - pos12.transform_point(cp.point2)));
        }
        if (const auto hit = cast(a, b, touching)) first_touch.offer(*hit, cost_of(*hit));
        if (const auto hit = cast(a, b, near)) first_near.offer(*hit, cost_of(*hit));
        if (const auto hit = nonlinear(a, b)) first_nonlinear.offer(*hit, cost_of(*hit));
    });

    // The whole-shape queries must match the results gathered piece by piece.
    EXPECT_EQ(disp.intersection_test(pos12, s1, s2).value(), any_intersects);
    EXPECT_NEAR(disp.distance(pos12, s1, s2).value(), min_distance, kSameAnswer);
    {
        SCOPED_TRACE("contact");
        expect_best(disp.contact(pos12, s1, s2, kPrediction).value(), deepest);
    }
    const ClosestPoints cp = disp.closest_points(pos12, s1, s2, kPrediction).value();
    // Any overlapping piece makes the whole answer Intersecting, ahead of any margin result.
    if (any_cp_intersecting) {
        EXPECT_EQ(cp.kind, ClosestPoints::Kind::Intersecting);
    } else if (nearest.value) {
        ASSERT_EQ(cp.kind, ClosestPoints::Kind::WithinMargin);
        EXPECT_NEAR(norm(cp.point1 - pos12.transform_point(cp.point2)), nearest.cost, kSameAnswer);
        if (!nearest.tied) {
            qt::expect_near(cp.point1, nearest.value->point1, kSameAnswer);
            qt::expect_near(cp.point2, nearest.value->point2, kSameAnswer);
        }
    } else {
        EXPECT_EQ(cp.kind, ClosestPoints::Kind::Disjoint);
    }
    {
        SCOPED_TRACE("linear cast to touching");
        expect_best(disp.shape_cast(pos12, c.vel12, s1, s2, touching).value(), first_touch);
    }
    {
        SCOPED_TRACE("linear cast to a target distance");
        expect_best(disp.shape_cast(pos12, c.vel12, s1, s2, near).value(), first_near);
    }
    {
        SCOPED_TRACE("nonlinear cast");
        expect_best(disp.nonlinear_shape_cast(c.motion1, s1, c.motion2, s2, 0.0f, 1.0f, true).value(), first_nonlinear);
    }
}

TEST(DefaultQueryDispatcher, EveryPairOfKindsThroughEveryOperation) {
    const DefaultQueryDispatcher disp;
    const dt::Catalogue& shapes = dt::catalogue();
    for (Kind k1 : dt::kAllKinds) {
        for (Kind k2 : dt::kAllKinds) {
            // The seed is fixed per ordered pair: Cuboid (1) against Mesh (5) gives 100 + 7 + 5 =
            // 112, and since k2 < 7 no two pairs share a seed.
            qt::Random rng(100 + 7 * static_cast<unsigned>(k1) + static_cast<unsigned>(k2));
            for (int i = 0; i < 6; ++i) {
                SCOPED_TRACE(std::string(dt::name(k1)) + " against " + dt::name(k2) + ", configuration " +
                             std::to_string(i));
                const Config c = make_config(k1, k2, rng);
                // Pairs with a mesh are compared with their own pieces, and convex pairs with the
                // reference.
                if (has_mesh(k1, k2)) {
                    check_mesh_pair(disp, shapes[k1], shapes[k2], c);
                } else {
                    check_convex_static(disp, shapes[k1], shapes[k2], c.pos12);
                    check_convex_casts(disp, shapes[k1], shapes[k2], c);
                }
            }
        }
    }
}

}  // namespace
}  // namespace corvane::geometry

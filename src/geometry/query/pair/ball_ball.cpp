/*
 * Answers each pair query for two balls by comparing the length of pos12's translation, the
 * distance between the centres, with the sum of the radii.
 */
#include "geometry/query/pair/ball_ball.hpp"

#include "math/vector_ops.hpp"
#include "platform/failure.hpp"

#include <cmath>

namespace corvane::geometry {

bool intersection_test_ball_ball(const Pose& pos12, const Ball& ball1, const Ball& ball2) {
    const Real r = ball1.radius + ball2.radius;
    return r * r >= norm_squared(pos12.translation);
}

Real distance_ball_ball(const Pose& pos12, const Ball& ball1, const Ball& ball2) {
    const Real r = ball1.radius + ball2.radius;
    const Real d2 = norm_squared(pos12.translation);
    // The root is taken only when the balls are apart. E.g. radii 1 and 2 with centres 5 apart
    // give 2.
    if (d2 > r * r) return std::sqrt(d2) - ball1.radius - ball2.radius;
    return 0;
}

std::optional<Contact> contact_ball_ball(const Pose& pos12, const Ball& ball1, const Ball& ball2, Real prediction) {
    const Vector3& t = pos12.translation;
    const Real reach = prediction + ball1.radius + ball2.radius;
    const Real d2 = norm_squared(t);
    // The test is strict and negated, so a gap equal to prediction, or a NaN distance, gives no
    // contact.
    if (!(reach * reach > d2)) return std::nullopt;
    const Real d = std::sqrt(d2);
    const Vector3 normal1 = d2 == 0 ? Vector3(1, 0, 0) : Vector3(t / d);
    const Vector3 normal2 = pos12.inverse_transform_vector(-normal1);
    // Each witness is its ball's centre pushed out along its own normal, and dist is negative when
    // the balls overlap.
    return Contact{normal1 * ball1.radius, normal2 * ball2.radius, normal1, normal2, d - ball1.radius - ball2.radius};
}

ClosestPoints closest_points_ball_ball(const Pose& pos12, const Ball& ball1, const Ball& ball2, Real max_dist) {
    if (!(max_dist >= 0)) fail("The proximity margin must be positive or null.");
    const Real r = ball1.radius + ball2.radius;
    const Real d = norm(pos12.translation);
    if (r < d - max_dist) return ClosestPoints::disjoint();
    // From here on d is above r: the balls are apart but within the margin.
    if (r >= d) return ClosestPoints::intersecting();
    const Vector3 n = pos12.translation / d;
    return ClosestPoints::within_margin(n * ball1.radius, pos12.inverse_transform_vector(n) * -ball2.radius);
}

}  // namespace corvane::geometry

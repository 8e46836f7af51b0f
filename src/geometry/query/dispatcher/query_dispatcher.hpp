#pragma once
// The pairwise queries about two shapes at a relative pose, asked without
// knowing the shapes' kinds. `pos12` is the pose of shape 2 in shape 1's
// frame; every point or normal of a result with the suffix 1 is in shape 1's
// frame, with the suffix 2 in shape 2's. Each operation may answer
// `Unsupported` for a pair of kinds it has no routine for.
#include "geometry/query/dispatcher/query_result.hpp"
#include "geometry/query/pair/contact.hpp"
#include "geometry/query/shape_cast/shape_cast.hpp"
#include "geometry/query/shape_motion.hpp"
#include "geometry/shape/shape.hpp"
#include "math/pose.hpp"
#include "math/real.hpp"

#include <memory>
#include <optional>
#include <vector>

namespace corvane::geometry {

class ManifoldCache;
class NormalCorrector;

class QueryDispatcher {
public:
    virtual ~QueryDispatcher() = default;

    // Whether the shapes overlap or touch.
    virtual QueryResult<bool> intersection_test(const Pose& pos12, const Shape& shape1,
                                                const Shape& shape2) const = 0;
    // The distance between the shapes, 0 when they overlap.
    virtual QueryResult<Real> distance(const Pose& pos12, const Shape& shape1, const Shape& shape2) const = 0;
    // The deepest contact when the separation is at most `prediction`.
    virtual QueryResult<std::optional<Contact>> contact(const Pose& pos12, const Shape& shape1, const Shape& shape2,
                                                        Real prediction) const = 0;
    // Intersecting, the two closest points within `max_dist`, or Disjoint.
    virtual QueryResult<ClosestPoints> closest_points(const Pose& pos12, const Shape& shape1, const Shape& shape2,
                                                      Real max_dist) const = 0;
    // The first impact of shape 2 moving at `local_vel12` (relative to
    // shape 1, in shape 1's frame) without turning.
    virtual QueryResult<std::optional<ShapeCastResult>> shape_cast(const Pose& pos12, const Vector3& local_vel12,
                                                                   const Shape& shape1, const Shape& shape2,
                                                                   const ShapeCastSettings& settings) const = 0;
    // The first time in [start_time, end_time] at which the shapes, each
    // following its own rigid motion in the world frame, come into contact.
    virtual QueryResult<std::optional<ShapeCastResult>> nonlinear_shape_cast(
        const ShapeMotion& motion1, const Shape& shape1, const ShapeMotion& motion2, const Shape& shape2,
        Real start_time, Real end_time, bool stop_if_penetrating) const = 0;

protected:
    QueryDispatcher() = default;
    QueryDispatcher(const QueryDispatcher&) = default;
    QueryDispatcher& operator=(const QueryDispatcher&) = default;
};

// The queries above and the two contact-manifold operations of the narrow
// phase, on manifolds of type `Manifold`: a `ContactManifold` with its
// caller's solver records.
template <class Manifold>
class ManifoldQueryDispatcher : public QueryDispatcher {
public:
    // Keeps the whole list of manifolds of one pair of colliders up to date;
    // `cache` is the pair's cache slot (empty, or a cache of any kind), owned
    // and kept between steps by the caller.
    virtual QueryResult<void> contact_manifolds(const Pose& pos12, const Shape& shape1, const Shape& shape2,
                                                Real prediction, std::vector<Manifold>& manifolds,
                                                std::unique_ptr<ManifoldCache>& cache) const = 0;
    // Updates the manifold of two convex shapes in place; mesh triangles
    // bring their normal correctors (null: none).
    virtual QueryResult<void> contact_manifold_convex_convex(const Pose& pos12, const Shape& shape1,
                                                             const Shape& shape2, const NormalCorrector* corrector1,
                                                             const NormalCorrector* corrector2, Real prediction,
                                                             Manifold& manifold) const = 0;

protected:
    ManifoldQueryDispatcher() = default;
    ManifoldQueryDispatcher(const ManifoldQueryDispatcher&) = default;
    ManifoldQueryDispatcher& operator=(const ManifoldQueryDispatcher&) = default;
};

}  // namespace corvane::geometry

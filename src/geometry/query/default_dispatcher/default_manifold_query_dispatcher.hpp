/*
 * DefaultPairQueries forwards each of the six pairwise queries unchanged to a
 * DefaultQueryDispatcher it holds by value. DefaultManifoldQueryDispatcher adds the two manifold
 * slots on top. It hands each slot to a free generator function of the same name with the caller's
 * arguments. The full-manifold generator also receives this dispatcher, so sub-pairs it must query
 * come back through these overrides.
 */
#pragma once
// The system's dispatcher with its two contact-manifold operations, for
// manifolds of type `Manifold`: the pairwise queries are those of
// `DefaultQueryDispatcher`, the manifold slots pick a generator by the shapes'
// kinds. It holds no state; any thread may use one.
#include "geometry/query/default_dispatcher/default_query_dispatcher.hpp"
#include "geometry/query/dispatcher/query_dispatcher.hpp"
#include "geometry/query/manifold/contact_manifold_convex_convex.hpp"
#include "geometry/query/manifold/contact_manifolds.hpp"

#include <memory>
#include <optional>
#include <vector>

namespace corvane::geometry {

// The pairwise queries of `DefaultQueryDispatcher` behind the manifold
// dispatcher's interface, for a dispatcher that brings its own manifold slots.
template <class Manifold>
class DefaultPairQueries : public ManifoldQueryDispatcher<Manifold> {
public:
    // Each override returns the held dispatcher's result as is, Unsupported included, so callers
    // see the same answers through either interface.
    QueryResult<bool> intersection_test(const Pose& pos12, const Shape& shape1, const Shape& shape2) const override {
        return queries_.intersection_test(pos12, shape1, shape2);
    }
    QueryResult<Real> distance(const Pose& pos12, const Shape& shape1, const Shape& shape2) const override {
        return queries_.distance(pos12, shape1, shape2);
    }
    QueryResult<std::optional<Contact>> contact(const Pose& pos12, const Shape& shape1, const Shape& shape2,
                                                Real prediction) const override {
        return queries_.contact(pos12, shape1, shape2, prediction);
    }
    QueryResult<ClosestPoints> closest_points(const Pose& pos12, const Shape& shape1, const Shape& shape2,
                                              Real max_dist) const override {
        return queries_.closest_points(pos12, shape1, shape2, max_dist);
    }
    QueryResult<std::optional<ShapeCastResult>> shape_cast(const Pose& pos12, const Vector3& local_vel12,
                                                           const Shape& shape1, const Shape& shape2,
                                                           const ShapeCastSettings& settings) const override {
        return queries_.shape_cast(pos12, local_vel12, shape1, shape2, settings);
    }
    QueryResult<std::optional<ShapeCastResult>> nonlinear_shape_cast(const ShapeMotion& motion1, const Shape& shape1,
                                                                     const ShapeMotion& motion2, const Shape& shape2,
                                                                     Real start_time, Real end_time,
                                                                     bool stop_if_penetrating) const override {
        return queries_.nonlinear_shape_cast(motion1, shape1, motion2, shape2, start_time, end_time,
                                             stop_if_penetrating);
    }

private:
    // The only data member, and its calls are all const. Copying or sharing the wrapper shares
    // nothing mutable.
    DefaultQueryDispatcher queries_;
};

// Final: the manifold slots here are the last overrides, and a dispatcher with other manifold
// slots derives from DefaultPairQueries instead.
template <class Manifold>
class DefaultManifoldQueryDispatcher final : public DefaultPairQueries<Manifold> {
public:
    QueryResult<void> contact_manifolds(const Pose& pos12, const Shape& shape1, const Shape& shape2,
                                        Real prediction, std::vector<Manifold>& manifolds,
                                        std::unique_ptr<ManifoldCache>& cache) const override {
        // Passing *this rather than queries_ lets the generator ask for pairwise queries and
        // nested manifolds through the manifold interface, with this object's overrides answering.
        return geometry::contact_manifolds(*this, pos12, shape1, shape2, prediction, manifolds, cache);
    }
    QueryResult<void> contact_manifold_convex_convex(const Pose& pos12, const Shape& shape1, const Shape& shape2,
                                                     const NormalCorrector* corrector1,
                                                     const NormalCorrector* corrector2, Real prediction,
                                                     Manifold& manifold) const override {
        // The convex-convex generator takes no dispatcher. Both normal-corrector pointers and the
        // target manifold are passed through unchanged.
        return geometry::contact_manifold_convex_convex(pos12, shape1, shape2, corrector1, corrector2, prediction,
                                                        manifold);
    }
};

}  // namespace corvane::geometry

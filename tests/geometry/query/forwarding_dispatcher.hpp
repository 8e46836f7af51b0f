#pragma once
// The default dispatcher behind an interface whose operations a test can
// override one at a time, to count or refuse the calls it probes.
#include "geometry/query/dispatcher/default_query_dispatcher.hpp"

namespace corvane::geometry::qt {

class ForwardingDispatcher : public ManifoldQueryDispatcher {
public:
    QueryResult<bool> intersection_test(const Pose& p, const Shape& a, const Shape& b) const override {
        return inner.intersection_test(p, a, b);
    }
    QueryResult<Real> distance(const Pose& p, const Shape& a, const Shape& b) const override {
        return inner.distance(p, a, b);
    }
    QueryResult<std::optional<Contact>> contact(const Pose& p, const Shape& a, const Shape& b,
                                                Real prediction) const override {
        return inner.contact(p, a, b, prediction);
    }
    QueryResult<ClosestPoints> closest_points(const Pose& p, const Shape& a, const Shape& b,
                                              Real max_dist) const override {
        return inner.closest_points(p, a, b, max_dist);
    }
    QueryResult<std::optional<ShapeCastResult>> shape_cast(const Pose& p, const Vector3& v, const Shape& a,
                                                           const Shape& b, const ShapeCastSettings& s) const override {
        return inner.shape_cast(p, v, a, b, s);
    }
    QueryResult<std::optional<ShapeCastResult>> nonlinear_shape_cast(const ShapeMotion& m1, const Shape& a,
                                                                     const ShapeMotion& m2, const Shape& b, Real t0,
                                                                     Real t1, bool stop) const override {
        return inner.nonlinear_shape_cast(m1, a, m2, b, t0, t1, stop);
    }
    QueryResult<void> contact_manifolds(const Pose& p, const Shape& a, const Shape& b, Real prediction,
                                        std::vector<ContactManifold>& manifolds,
                                        std::unique_ptr<ManifoldCache>& cache) const override {
        return inner.contact_manifolds(p, a, b, prediction, manifolds, cache);
    }
    QueryResult<void> contact_manifold_convex_convex(const Pose& p, const Shape& a, const Shape& b,
                                                     const NormalCorrector* c1, const NormalCorrector* c2,
                                                     Real prediction, ContactManifold& manifold) const override {
        return inner.contact_manifold_convex_convex(p, a, b, c1, c2, prediction, manifold);
    }

protected:
    DefaultQueryDispatcher inner;
};

}  // namespace corvane::geometry::qt

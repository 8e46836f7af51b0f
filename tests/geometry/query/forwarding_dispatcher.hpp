#pragma once
// The default dispatcher behind an interface whose operations a test can
// override one at a time, to count or refuse the calls it probes.
#include "geometry/query/test_manifold.hpp"

namespace corvane::geometry::qt {

class ForwardingDispatcher : public DefaultPairQueries<TestManifold> {
public:
    QueryResult<void> contact_manifolds(const Pose& p, const Shape& a, const Shape& b, Real prediction,
                                        std::vector<TestManifold>& manifolds,
                                        std::unique_ptr<ManifoldCache>& cache) const override {
        return inner.contact_manifolds(p, a, b, prediction, manifolds, cache);
    }
    QueryResult<void> contact_manifold_convex_convex(const Pose& p, const Shape& a, const Shape& b,
                                                     const NormalCorrector* c1, const NormalCorrector* c2,
                                                     Real prediction, TestManifold& manifold) const override {
        return inner.contact_manifold_convex_convex(p, a, b, c1, c2, prediction, manifold);
    }

protected:
    TestDispatcher inner;
};

}  // namespace corvane::geometry::qt

#pragma once
// The system's dispatcher: it tests the two shapes' kinds against a fixed
// list of cases per operation and hands the pair to the first routine that
// applies. It holds no state; any thread may use one. Its contact-manifold
// operations come with `DefaultManifoldQueryDispatcher`, which is made for
// the manifold type of its caller.
#include "geometry/query/dispatcher/query_dispatcher.hpp"

namespace corvane::geometry {

class DefaultQueryDispatcher final : public QueryDispatcher {
public:
    QueryResult<bool> intersection_test(const Pose& pos12, const Shape& shape1, const Shape& shape2) const override;
    QueryResult<Real> distance(const Pose& pos12, const Shape& shape1, const Shape& shape2) const override;
    QueryResult<std::optional<Contact>> contact(const Pose& pos12, const Shape& shape1, const Shape& shape2,
                                                Real prediction) const override;
    QueryResult<ClosestPoints> closest_points(const Pose& pos12, const Shape& shape1, const Shape& shape2,
                                              Real max_dist) const override;
    QueryResult<std::optional<ShapeCastResult>> shape_cast(const Pose& pos12, const Vector3& local_vel12,
                                                           const Shape& shape1, const Shape& shape2,
                                                           const ShapeCastSettings& settings) const override;
    QueryResult<std::optional<ShapeCastResult>> nonlinear_shape_cast(const ShapeMotion& motion1, const Shape& shape1,
                                                                     const ShapeMotion& motion2, const Shape& shape2,
                                                                     Real start_time, Real end_time,
                                                                     bool stop_if_penetrating) const override;
};

}  // namespace corvane::geometry

// TEMPORARY: the six query slots are wired to the pair routines as those land;
// until then a call stops instead of answering.
#include "geometry/query/dispatcher/default_query_dispatcher.hpp"
#include "platform/failure.hpp"

namespace corvane::geometry {

// Every parameter is left unnamed, so no pose or shape is examined; the body calls fail and builds
// no answer, not even an Unsupported one, which callers read as "no intersection".
QueryResult<bool> DefaultQueryDispatcher::intersection_test(const Pose&, const Shape&, const Shape&) const {
    fail("DefaultQueryDispatcher::intersection_test: not built yet");
}
QueryResult<Real> DefaultQueryDispatcher::distance(const Pose&, const Shape&, const Shape&) const {
    fail("DefaultQueryDispatcher::distance: not built yet");
}
// The prediction distance is unnamed too, so its range is not checked here.
QueryResult<std::optional<Contact>> DefaultQueryDispatcher::contact(const Pose&, const Shape&, const Shape&,
                                                                    Real) const {
    fail("DefaultQueryDispatcher::contact: not built yet");
}
QueryResult<ClosestPoints> DefaultQueryDispatcher::closest_points(const Pose&, const Shape&, const Shape&,
                                                                  Real) const {
    fail("DefaultQueryDispatcher::closest_points: not built yet");
}
// Neither the velocity nor the cast settings are read; fail is called before either could matter.
QueryResult<std::optional<ShapeCastResult>> DefaultQueryDispatcher::shape_cast(const Pose&, const Vector3&,
                                                                               const Shape&, const Shape&,
                                                                               const ShapeCastSettings&) const {
    fail("DefaultQueryDispatcher::shape_cast: not built yet");
}
// The time interval and stop_if_penetrating are not inspected, so a call with end_time before
// start_time is treated the same as any other call.
QueryResult<std::optional<ShapeCastResult>> DefaultQueryDispatcher::nonlinear_shape_cast(const ShapeMotion&,
                                                                                         const Shape&,
                                                                                         const ShapeMotion&,
                                                                                         const Shape&, Real, Real,
                                                                                         bool) const {
    fail("DefaultQueryDispatcher::nonlinear_shape_cast: not built yet");
}

}  // namespace corvane::geometry

// TEMPORARY: the two contact-manifold slots are built with the manifold
// generators, which replace this file; until then a call stops.
#include "geometry/query/dispatcher/default_query_dispatcher.hpp"
#include "platform/failure.hpp"

namespace corvane::geometry {

QueryResult<void> DefaultQueryDispatcher::contact_manifolds(const Pose&, const Shape&, const Shape&, Real,
                                                            std::vector<ContactManifold>&,
                                                            std::unique_ptr<ManifoldCache>&) const {
    fail("DefaultQueryDispatcher::contact_manifolds: not built yet");
}
QueryResult<void> DefaultQueryDispatcher::contact_manifold_convex_convex(const Pose&, const Shape&, const Shape&,
                                                                         const NormalCorrector*,
                                                                         const NormalCorrector*, Real,
                                                                         ContactManifold&) const {
    fail("DefaultQueryDispatcher::contact_manifold_convex_convex: not built yet");
}

}  // namespace corvane::geometry

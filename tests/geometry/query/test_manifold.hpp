#pragma once
// The manifold type of the geometry's tests: stand-ins for the solver's two
// records with the fields the tests stamp and read. The point record has no
// initialisers of its own, so the zero a new point must carry is the
// geometry's doing.
#include "geometry/query/contact/contact_manifold.hpp"
#include "geometry/query/default_dispatcher/default_manifold_query_dispatcher.hpp"
#include "math/real.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace corvane::geometry {

struct TestPointData {
    Real impulse;
    std::array<Real, 2> tangent_impulse;
    Real warm_impulse;
};

struct TestSolverContact {
    Real dist = 0;
};

struct TestManifoldData {
    std::optional<std::uint32_t> body1;
    std::uint32_t user_data = 0;
    std::vector<TestSolverContact> solver_contacts;
};

using TestManifold = ContactManifold<TestManifoldData, TestPointData>;
using TestPoint = TestManifold::Point;
using TestDispatcher = DefaultManifoldQueryDispatcher<TestManifold>;

}  // namespace corvane::geometry

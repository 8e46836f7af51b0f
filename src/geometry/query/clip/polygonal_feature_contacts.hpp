#pragma once
// Contact points between two support features (vertex, edge or face) that
// face each other across a contact normal, found by clipping one against the
// other in the plane orthogonal to the normal.
#include "geometry/query/contact/contact_manifold.hpp"
#include "geometry/shape/polygonal_feature.hpp"
#include "math/pose.hpp"
#include "math/real.hpp"

#include <optional>
#include <utility>
#include <vector>

namespace corvane::geometry {

using Vector2 = Eigen::Matrix<Real, 2, 1>;

// Parameters (s, t) of the closest points a1 + s (a2 - a1) and b1 + t (b2 - b1)
// of the lines through two 2-D segments, not clamped; none when the lines are
// parallel.
std::optional<std::pair<Real, Real>> segment_segment_closest_parameters_2d(const Vector2& a1, const Vector2& a2,
                                                                           const Vector2& b1, const Vector2& b2);

// Appends to `points` the contacts between feature 1 (shape 1's frame) and
// feature 2 (shape 2's frame, placed by `pos12`). `normal1` is the unit
// normal in shape 1's frame from shape 1 toward shape 2. No distance limit is
// applied. With `flipped`, each point's two sides (points and feature ids)
// are exchanged for a caller that swapped the shapes. `pos21` and `normal2`
// complete the pair's description but are not needed here.
void polygonal_feature_contacts(const Pose& pos12, const Pose& pos21, const Vector3& normal1, const Vector3& normal2,
                                const PolygonalFeature& feature1, const PolygonalFeature& feature2,
                                std::vector<ManifoldPoint>& points, bool flipped);

}  // namespace corvane::geometry

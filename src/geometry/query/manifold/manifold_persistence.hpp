#pragma once
// What keeps a manifold's contacts alive from one step to the next: reusing
// the points while the pair barely moved, handing the solver's impulses from
// old points to regenerated points of the same feature pair, and dropping
// points far deeper than the contact's own depth.
#include "geometry/query/contact/contact_manifold.hpp"
#include "math/pose.hpp"
#include "math/real.hpp"

#include <vector>

namespace corvane::geometry {

// The feature of a ball's, a capsule's or a half space's side of a contact.
inline constexpr PackedFeatureId kFace0{PackedFeatureId::kFaceHeader};

// Keeps the points when the normals stayed opposite within one degree and
// every point stayed on its side and slid less than 1e-3 along the normal's
// plane; the kept points get their new separation and their projection on
// shape 1. False when the points must be regenerated (points already updated
// then stay updated: only their solver data and features are read again).
bool try_reuse_points(ContactManifold& manifold, const Pose& pos12);

// With a negative reference depth, removes every point deeper than five
// times the reference (and every point whose separation is not a number);
// the kept points keep their order.
void prune_deep_points(ContactManifold& manifold, Real reference_depth);

// Each fresh point takes the solver data of the last old point with the same
// pair of features, so the solver warm-starts the contacts it already knew.
void carry_over_solver_data(std::vector<ManifoldPoint>& fresh, const std::vector<ManifoldPoint>& old);

// Installs `fresh` as the manifold's points after carrying the solver data
// over from the points it replaces; `fresh` is left empty with the old list's
// storage, ready for the next regeneration.
void replace_points(ContactManifold& manifold, std::vector<ManifoldPoint>& fresh);

// A list for building a manifold's new points in while the old ones are still
// read: one per thread, empty on return, so regenerations in steady state
// allocate nothing.
std::vector<ManifoldPoint>& regeneration_scratch();

}  // namespace corvane::geometry

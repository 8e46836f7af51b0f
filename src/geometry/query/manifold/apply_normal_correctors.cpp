/*
 * Runs shape 1's corrector before shape 2's on the same pair of normals, so the second sees
 * whatever the first rewrote.
 */
#include "geometry/query/manifold/apply_normal_correctors.hpp"

namespace corvane::geometry {

bool apply_normal_correctors(const NormalCorrector* corrector1, const NormalCorrector* corrector2, const Pose& pos12,
                             Vector3& normal1, Vector3& normal2) {
    // A rejection by shape 1 returns before shape 2's corrector runs.
    if (corrector1 != nullptr && !corrector1->constrain_normal1(pos12.rotation, normal1, normal2)) return false;
    if (corrector2 != nullptr) return corrector2->constrain_normal2(pos12.rotation, normal1, normal2);
    return true;
}

}  // namespace corvane::geometry

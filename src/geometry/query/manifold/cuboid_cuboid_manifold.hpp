#pragma once
// The generator of two cuboids: the least separating of their fifteen axes
// gives the normal, and the faces across it give the points.
#include "geometry/query/clip/polygonal_feature_contacts.hpp"
#include "geometry/query/manifold/manifold_persistence.hpp"
#include "geometry/query/sat/separating_axes.hpp"
#include "geometry/shape/cuboid.hpp"

namespace corvane::geometry {

// Separating axes, then the two support faces clipped against each other.
template <class Manifold>
void contact_manifold_cuboid_cuboid(const Pose& pos12, const Cuboid& cuboid1, const Cuboid& cuboid2, Real prediction,
                                    Manifold& manifold) {
    if (try_reuse_points(manifold, pos12)) return;

    // Each test can prove the pair too far apart on its own, so stop at the
    // first one that does. All fifteen axes come from one rotation matrix.
    const CuboidPairAxes axes(cuboid1.half_extents, cuboid2.half_extents, pos12);
    const AxisSeparation face1 = axes.face_axes1();
    if (prediction < face1.separation) {
        manifold.points.clear();
        return;
    }
    const AxisSeparation face2 = axes.face_axes2();
    if (prediction < face2.separation) {
        manifold.points.clear();
        return;
    }
    const AxisSeparation edge = axes.edge_axes();
    if (prediction < edge.separation) {
        manifold.points.clear();
        return;
    }

    // The least overlapping axis; ties favour cuboid 1's face, then the edges.
    Vector3 normal1 = face1.axis;
    if (face2.separation > face1.separation && face2.separation > edge.separation) {
        normal1 = -(axes.rotation() * face2.axis);
    } else if (edge.separation > face1.separation) {
        normal1 = edge.axis;
    }
    const Vector3 normal2 = -(axes.rotation().transpose() * normal1);
    const Pose pos21 = pos12.inverse();

    const PolygonalFeature feature1 = cuboid1.support_face(normal1);
    const PolygonalFeature feature2 = cuboid2.support_face(normal2);
    auto& fresh = regeneration_scratch<typename Manifold::Point>();
    polygonal_feature_contacts(pos12, pos21, normal1, normal2, feature1, feature2, fresh, false);
    replace_points(manifold, fresh);
    manifold.normal1 = normal1;
    manifold.normal2 = normal2;
}

}  // namespace corvane::geometry

/*
 * Builds the manifold of two cuboids. It first keeps the stored points when the reuse test passes.
 * Otherwise it runs separating-axis tests on both cuboids' face axes and on the edge-pair axes,
 * and takes the axis of largest separation as the normal. The two support faces along that normal
 * are then clipped against each other to give the new points.
 */
#include "geometry/query/clip/polygonal_feature_contacts.hpp"
#include "geometry/query/manifold/convex_manifold_generators.hpp"
#include "geometry/query/manifold/manifold_persistence.hpp"
#include "geometry/query/sat/separating_axes.hpp"

namespace corvane::geometry {

void contact_manifold_cuboid_cuboid(const Pose& pos12, const Cuboid& cuboid1, const Cuboid& cuboid2, Real prediction,
                                    ContactManifold& manifold) {
    // An early return here leaves both the points and the normals exactly as stored, and skips
    // every test below.
    if (try_reuse_points(manifold, pos12)) return;

    // Each test can prove the pair too far apart on its own, so stop at the
    // first one that does.
    const Pose pos21 = pos12.inverse();
    const AxisSeparation face1 = sat_cuboid_cuboid_face_axes(cuboid1.half_extents, cuboid2.half_extents, pos12);
    if (prediction < face1.separation) {
        manifold.points.clear();
        return;
    }
    const AxisSeparation face2 = sat_cuboid_cuboid_face_axes(cuboid2.half_extents, cuboid1.half_extents, pos21);
    if (prediction < face2.separation) {
        manifold.points.clear();
        return;
    }
    const AxisSeparation edge = sat_cuboid_cuboid_edge_axes(cuboid1.half_extents, cuboid2.half_extents, pos12);
    if (prediction < edge.separation) {
        manifold.points.clear();
        return;
    }

    // The least overlapping axis; ties favour cuboid 1's face, then the edges.
    Vector3 normal1 = face1.axis;
    if (face2.separation > face1.separation && face2.separation > edge.separation) {
        // Cuboid 2's axis is given in its own frame and from its own side, so it is rotated into
        // cuboid 1's frame and negated.
        normal1 = -pos12.transform_vector(face2.axis);
    } else if (edge.separation > face1.separation) {
        normal1 = edge.axis;
    }
    // The same direction reversed and expressed in cuboid 2's frame, so each cuboid's support face
    // is asked for in its own coordinates.
    const Vector3 normal2 = -pos12.inverse_transform_vector(normal1);

    const PolygonalFeature feature1 = cuboid1.support_face(normal1);
    const PolygonalFeature feature2 = cuboid2.support_face(normal2);
    std::vector<ManifoldPoint>& fresh = regeneration_scratch();
    polygonal_feature_contacts(pos12, pos21, normal1, normal2, feature1, feature2, fresh, false);
    replace_points(manifold, fresh);
    manifold.normal1 = normal1;
    manifold.normal2 = normal2;
}

}  // namespace corvane::geometry

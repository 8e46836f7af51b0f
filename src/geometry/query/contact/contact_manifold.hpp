#pragma once
// The contacts between one pair of shapes or sub-shapes, kept from step to
// step. Points and normals are in the shapes' own frames, so a manifold stays
// valid while both shapes move together.
//
// Each manifold and each point carries a record of the solver that consumes
// the contacts, given as a template parameter: `ManifoldSolverData` per
// manifold, `PointSolverData` per point. The geometry never reads them: it
// creates them value-initialised (all zero), copies a point's record to the
// point that continues it, and copies a manifold's whole when it moves the
// manifold. Every manifold routine is a template over the manifold type for
// that reason.
#include "geometry/query/feature_id.hpp"
#include "math/pose.hpp"
#include "math/real.hpp"

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace corvane::geometry {

template <class PointSolverData>
struct ManifoldPoint {
    PointSolverData data{};
    // On shape 1, in the frame of shape 1's part.
    Vector3 point1 = Vector3::Zero();
    // On shape 2, in the frame of shape 2's part.
    Vector3 point2 = Vector3::Zero();
    // Signed separation along normal1; negative when the shapes penetrate.
    Real dist = 0;
    PackedFeatureId feature1;
    PackedFeatureId feature2;
};

template <class ManifoldSolverData, class PointSolverData>
struct ContactManifold {
    using Point = ManifoldPoint<PointSolverData>;

    std::vector<Point> points;
    // Unit normal out of shape 1, in shape 1's frame.
    Vector3 normal1 = Vector3::Zero();
    // Unit normal out of shape 2, in shape 2's frame.
    Vector3 normal2 = Vector3::Zero();
    // The parts of composite shapes this manifold belongs to (0 otherwise).
    std::uint32_t part_id1 = 0;
    std::uint32_t part_id2 = 0;
    // Pose of each part in its shape's frame; absent when they coincide.
    std::optional<Pose> part_pos1;
    std::optional<Pose> part_pos2;
    ManifoldSolverData data{};

    // Moves the points into a new manifold that copies every other field; this
    // one keeps its other fields and is left without points.
    ContactManifold take() {
        ContactManifold out;
        out.points = std::move(points);
        points.clear();
        out.normal1 = normal1;
        out.normal2 = normal2;
        out.part_id1 = part_id1;
        out.part_id2 = part_id2;
        out.part_pos1 = part_pos1;
        out.part_pos2 = part_pos2;
        out.data = data;
        return out;
    }
};

}  // namespace corvane::geometry

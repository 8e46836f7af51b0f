#pragma once
// Correction of contact normals on one part of a composite shape, so that a
// normal near an inner edge of a mesh does not point out of the surface.
#include "math/pose.hpp"
#include "math/real.hpp"

#include <optional>

namespace corvane::geometry {

class NormalCorrector {
public:
    // Corrects `normal` in place; true when the normal it was given is usable
    // from the part's side.
    virtual bool constrain_normal(Vector3& normal) const = 0;

    // The corrected copy when the first slot answers true.
    std::optional<Vector3> constrained_normal(Vector3 normal) const {
        if (!constrain_normal(normal)) return std::nullopt;
        return normal;
    }

    // The part is shape 1; `rotation12` turns shape 2's frame into shape 1's.
    // On true, normal2 becomes the corrected normal1 seen from shape 2, reversed.
    bool constrain_normal1(const Rotation& rotation12, Vector3& normal1, Vector3& normal2) const {
        if (!constrain_normal(normal1)) return false;
        normal2 = -inverse_rotate(rotation12, normal1);
        return true;
    }

    // The part is shape 2. On true, normal1 becomes the corrected normal2 seen
    // from shape 1, reversed.
    bool constrain_normal2(const Rotation& rotation12, Vector3& normal1, Vector3& normal2) const {
        if (!constrain_normal(normal2)) return false;
        normal1 = -rotate(rotation12, normal2);
        return true;
    }

protected:
    NormalCorrector() = default;
    NormalCorrector(const NormalCorrector&) = default;
    NormalCorrector& operator=(const NormalCorrector&) = default;
    ~NormalCorrector() = default;
};

}  // namespace corvane::geometry

#pragma once
// The geometry of one joint at the current poses, from which its rows are
// made: the axes of both joint frames, the lever arms of the frame-1 axes from
// each body's centre of mass, the error between the frame origins and the
// rotation of frame 2 relative to frame 1. Written over the lane type, so
// four joints are set up side by side exactly as one.
#include "dynamics/data/axis_bits.hpp"
#include "math/lanes.hpp"

#include <array>
#include <cstddef>

namespace corvane::dynamics {

// The parts of the helper that only some rows read: the angular motors read
// the relative rotation, the angular locks and limits that and the rotation
// rates, the coupled angular limit frame 2's axes. A joint without such rows
// is set up without them.
enum JointHelperParts : unsigned {
    kHelperRelativeRotation = 1u << 0,
    kHelperRotationRates = 1u << 1,
    kHelperFrame2Axes = 1u << 2,
    kHelperAllParts = kHelperRelativeRotation | kHelperRotationRates | kHelperFrame2Axes,
};

template <class L>
struct JointConstraintHelper {
    // sgn (conj(q1) q2): frame 2 relative to frame 1, its w not negative.
    LaneQuaternion<L> relative_rotation;
    std::array<LaneVector3<L>, 3> frame1_axes;
    std::array<LaneVector3<L>, 3> frame2_axes;
    // r1 x a_i and r2 x a_i, a_i the frame-1 axes, r1 and r2 the lever arms
    // from each centre of mass to its body's point of application.
    std::array<LaneVector3<L>, 3> lever1_axes;
    std::array<LaneVector3<L>, 3> lever2_axes;
    // Row k: the world angular direction along which the relative angular
    // velocity changes component k of `relative_rotation`'s vector part.
    std::array<LaneVector3<L>, 3> rotation_rate_axes;
    // o2 - o1, the frame origins' offset.
    LaneVector3<L> linear_error;

    // frame1, frame2: the world poses of the joint frames; only the locked
    // translations of `locked_axes` are read. The parts left out of `parts`
    // stay zero (the rotation rates bring the relative rotation with them).
    JointConstraintHelper(const LanePose<L>& frame1, const LanePose<L>& frame2, const LaneVector3<L>& world_com1,
                          const LaneVector3<L>& world_com2, JointAxisBits locked_axes,
                          unsigned parts = kHelperAllParts) {
        const LaneQuaternion<L>& q1 = frame1.rotation;
        const LaneQuaternion<L>& q2 = frame2.rotation;
        frame1_axes = q1.axes();
        linear_error = frame2.translation - frame1.translation;

        // Body 1 is pushed where frame 2's origin is, moved back onto frame 1
        // along each locked translation: it follows frame 2 along the free ones.
        LaneVector3<L> anchor1 = frame2.translation;
        for (std::size_t i = 0; i < 3; ++i) {
            if (locked_axes & (1u << i)) anchor1 -= frame1_axes[i] * dot(frame1_axes[i], linear_error);
        }
        const LaneVector3<L> r1 = anchor1 - world_com1;
        const LaneVector3<L> r2 = frame2.translation - world_com2;
        for (std::size_t i = 0; i < 3; ++i) {
            lever1_axes[i] = cross(r1, frame1_axes[i]);
            lever2_axes[i] = cross(r2, frame1_axes[i]);
        }
        if (parts & kHelperFrame2Axes) frame2_axes = q2.axes();
        if (!(parts & (kHelperRelativeRotation | kHelperRotationRates))) return;

        // q and -q are one rotation: take the pair on the same side.
        const L sgn = lane_copysign(Lanes<L>::splat(1), dot(q1, q2));
        relative_rotation = (q1.conjugate() * q2) * sgn;
        if (!(parts & kHelperRotationRates)) return;

        // d/dt vec(conj(q1) q2) = M(q1, q2) (w2 - w1) with
        // M = 1/2 (P1 P2^T + s1 s2 I - [s2 P1 + s1 P2]x + [P1]x [P2]x),
        // P the vector parts, s the scalar parts, [P1]x [P2]x = P2 P1^T - (P1 . P2) I.
        const LaneVector3<L> p1 = q1.vec(), p2 = q2.vec();
        const L s1s2 = q1.w * q2.w;
        const L p1p2 = dot(p1, p2);
        const LaneVector3<L> c = p1 * q2.w + p2 * q1.w;
        const L half = Lanes<L>::splat(0.5f);
        const std::array<L, 3> a{p1.x, p1.y, p1.z}, b{p2.x, p2.y, p2.z};
        // [c]x, row by row.
        const std::array<std::array<L, 3>, 3> cx{{{L{}, -c.z, c.y}, {c.z, L{}, -c.x}, {-c.y, c.x, L{}}}};
        for (std::size_t k = 0; k < 3; ++k) {
            std::array<L, 3> row;
            for (std::size_t j = 0; j < 3; ++j) {
                L outer = a[k] * b[j];
                L cross_cross = b[k] * a[j];
                if (j == k) {
                    outer = outer + s1s2;
                    cross_cross = cross_cross - p1p2;
                }
                row[j] = ((outer - cx[k][j]) + cross_cross) * half;
            }
            rotation_rate_axes[k] = LaneVector3<L>{row[0], row[1], row[2]} * sgn;
        }
    }
};

}  // namespace corvane::dynamics

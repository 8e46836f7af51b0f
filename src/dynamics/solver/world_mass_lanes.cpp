/*
 * Computes, for four bodies at once, the world centre of mass, the effective inverse mass and the
 * world inverse square-root inertia. Each field is read from the four bodies as four-float
 * columns, and the pose is applied lane by lane. The results are scattered back to each body,
 * whose locked axes are then removed. Each lane follows the scalar path's arithmetic order.
 */
#include "dynamics/solver/world_mass_lanes.hpp"

#include "dynamics/body/rigid_body.hpp"
#include "dynamics/solver/lane_columns.hpp"
#include "dynamics/solver/rotation_lanes.hpp"
#include "math/lanes.hpp"

#include <cstddef>

namespace corvane::dynamics {
namespace {

using Lane4 = Simd4f;

// Four floats are read from each place: each is followed within its record
// by at least as many as it lacks.
static_assert(offsetof(geometry::MassProperties, inverse_mass) ==
              offsetof(geometry::MassProperties, local_center_of_mass) + 3 * sizeof(Real));
// lane_columns reads four floats from each pointer, so inverse_sqrt_inertia and translation must
// each have a fourth float inside their record.
static_assert(offsetof(geometry::MassProperties, inverse_sqrt_inertia) + 4 * sizeof(Real) <=
              sizeof(geometry::MassProperties));
static_assert(offsetof(Pose, translation) + 4 * sizeof(Real) <= sizeof(Pose));

}  // namespace

void update_world_mass_properties_four(const std::array<RigidBody*, 4>& bodies) {
    const auto columns = [&](auto&& place) {
        return lane_columns(place(*bodies[0]), place(*bodies[1]), place(*bodies[2]), place(*bodies[3]));
    };
    const auto rotation = columns([](const RigidBody& b) { return &b.pos.position.rotation.x(); });
    const auto translation = columns([](const RigidBody& b) { return &b.pos.position.translation.x(); });
    const auto frame = columns([](const RigidBody& b) { return &b.mprops.local_mass_properties.principal_frame.x(); });
    // (x, y, z, inverse mass).
    const auto com = columns([](const RigidBody& b) { return &b.mprops.local_mass_properties.local_center_of_mass.x(); });
    const auto d = columns([](const RigidBody& b) { return &b.mprops.local_mass_properties.inverse_sqrt_inertia.x(); });

    const LanePose<Lane4> pose{{rotation[0], rotation[1], rotation[2], rotation[3]},
                               {translation[0], translation[1], translation[2]}};
    const LaneVector3<Lane4> world_com = pose.transform_point({com[0], com[1], com[2]});

    // R' diag(d) R'^T with R' = rotation * principal frame, each entry summed
    // over the axes in order; 0 where d is 0.
    const auto r = rotation_product(pose.rotation, LaneQuaternion<Lane4>{frame[0], frame[1], frame[2], frame[3]}).axes();
    // The sum is grouped as ((axis 0 + axis 1) + axis 2) so that each lane rounds the same way as
    // the scalar sum.
    const auto entry = [&](int i, int j) {
        return (r[0][i] * d[0] * r[0][j] + r[1][i] * d[1] * r[1][j]) + r[2][i] * d[2] * r[2][j];
    };
    // The lanes whose three inverse square-root inertias are all 0 get +0 in every entry. Without
    // this, signed-zero products such as -0 + -0 could leave -0 there.
    const Simd4Mask none = eq(d[0], Lane4()) & eq(d[1], Lane4()) & eq(d[2], Lane4());
    const auto kept = [&](int i, int j) { return select(none, Lane4(), entry(i, j)).lanes(); };
    const auto m11 = kept(0, 0), m12 = kept(0, 1), m13 = kept(0, 2), m22 = kept(1, 1), m23 = kept(1, 2), m33 = kept(2, 2);
    const std::array<Vector3, 4> coms = scatter(world_com);
    const auto inverse_mass = com[3].lanes();

    // remove_locked_axes runs after all three fields are written, because it changes the values
    // that were just stored.
    for (std::size_t i = 0; i < 4; ++i) {
        RigidBodyMassProperties& mprops = bodies[i]->mprops;
        mprops.world_com = coms[i];
        mprops.effective_inv_mass = Vector3::Constant(inverse_mass[i]);
        mprops.effective_world_inv_inertia_sqrt = {m11[i], m12[i], m13[i], m22[i], m23[i], m33[i]};
        mprops.remove_locked_axes();
    }
}

}  // namespace corvane::dynamics

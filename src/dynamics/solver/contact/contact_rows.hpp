#pragma once
// The contact computations of the plain contact kinds, written once over the
// lane type and the record. A scalar record (`float` lanes) is one manifold; a
// four-wide record (`Simd4f` lanes) is four manifolds side by side, and each
// lane computes exactly what the scalar kind computes for its manifold. The
// few places where the four-wide kinds are defined differently are the two
// rule sets below; nothing else tells the kinds apart.
//
// A record type provides `Lane`, `kTwoBody`, `contact_rows`, `direction`,
// `tangent`, `inv_mass2` (and `inv_mass1` when two-body), `softness_factor`,
// `friction_coefficient` and `contact_count`.
//
// Normal row of a point, velocity constraint with Jacobian
//   J = [n, r1 x n, -n, r2 x -n],   J v + rhs >= 0,
// effective mass  n.((m1^-1 + m2^-1) n) + |W1 (r1 x n)|^2 + |W2 (r2 x -n)|^2,
// solved as a soft row: the new impulse max(lambda - (J v + rhs) / K, 0) is
// scaled by the softness factor of the contact spring. The friction rows use
// t1 and t2 in place of n and are solved as one 2-D step clamped to the disc
// of radius mu lambda.
#include "dynamics/body/rigid_body.hpp"
#include "dynamics/narrow_phase/contact_impulses.hpp"
#include "dynamics/narrow_phase/contact_manifold.hpp"
#include "dynamics/narrow_phase/contact_manifold_data.hpp"
#include "dynamics/solver/contact/contact_element.hpp"
#include "dynamics/solver/contact/contact_lanes.hpp"
#include "dynamics/solver/lane_velocity.hpp"
#include "dynamics/solver/solver_body.hpp"
#include "dynamics/solver/step_parameters.hpp"
#include "math/guarded_inverse.hpp"
#include "math/lanes.hpp"
#include "platform/failure.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace corvane::dynamics {

class RigidBodySet;

// Below this relative tangential speed (m/s) the friction basis is the
// normal's fixed fallback basis instead of the sliding direction.
inline constexpr Real kSlidingSpeedFloor = 1.0e-4f;

// ---- Failures ---------------------------------------------------------------

// The stop of a slice whose end lies beyond its length.
[[noreturn]] void fail_slice_end(std::size_t end, std::size_t len);

// The record's valid elements; more than four stops the step.
template <class Record>
std::size_t valid_count(const Record& r) {
    if (r.contact_count > kMaxContactsPerRecord) fail_slice_end(r.contact_count, kMaxContactsPerRecord);
    return r.contact_count;
}

// ---- Rules where the scalar and four-wide kinds are defined apart ------------

// Scalar kinds: the normal mass has no inverse at |x| <= 1e-20; a bias floor
// above 0 or NaN stops the update; the position bias is
// min(max(floor, error velocity), 0) with a NaN error velocity giving the floor.
struct ScalarContactRules {
    template <class L>
    static L normal_mass_inverse(L x) {
        return guarded_inv(x);
    }
    static void check_bias_floor(Real floor);
    template <class L>
    static L position_bias(L error_velocity, L floor) {
        return pick_min(pick_max(error_velocity, floor), splat<L>(0));
    }
};

// Four-wide kinds: the normal mass has no inverse only strictly inside
// (-1e-20, 1e-20); the floor is never checked; the position bias is
// max(min(error velocity, 0), floor), the floor left out when it is NaN. With
// a floor at most 0 and a number as error velocity both rules agree.
struct FourWideContactRules {
    template <class L>
    static L normal_mass_inverse(L x) {
        return guarded_inv<AtInverseFloor::Inverted>(x);
    }
    static void check_bias_floor(Real) {}
    template <class L>
    static L position_bias(L error_velocity, L floor) {
        return pick_max(floor, pick_min(error_velocity, splat<L>(0)));
    }
};

// The rule set of a lane type.
template <class L>
struct ContactRulesOf {
    using Type = ScalarContactRules;
};
template <>
struct ContactRulesOf<Simd4f> {
    using Type = FourWideContactRules;
};
template <class L>
using ContactRules = typename ContactRulesOf<L>::Type;

// ---- Inputs of generation ---------------------------------------------------

// One side of a contact as generation reads it from its body.
template <class L>
struct ContactSideLanes {
    LaneVector3<L> linvel;
    LaneVector3<L> angvel;
    LaneVector3<L> world_com;
    LaneVector3<L> inv_mass;
    LaneSymmetricMatrix3<L> sqrt_inv_inertia;
    LanePose<L> pose;
};

ContactSideLanes<float> side_lanes(const RigidBody& body);
// A fixed side without a body: at rest at the origin, identity pose.
ContactSideLanes<float> absent_side_lanes();
ContactSideLanes<Simd4f> widen(const std::array<ContactSideLanes<float>, 4>& sides);

// One solver contact as generation reads it.
template <class L>
struct SolverContactLanes {
    LaneVector3<L> point;
    LaneVector3<L> tangent_velocity;
    L dist{};
    L friction_coefficient{};
    L restitution{};
    // 1 for a contact new in this step, else 0.
    L is_new{};
    L warm_impulse{};
    std::array<L, 2> warm_tangent_impulse{};
};

SolverContactLanes<float> contact_lanes(const SolverContact& contact);
SolverContactLanes<Simd4f> widen(const std::array<SolverContactLanes<float>, 4>& contacts);

// The two sides of a two-body manifold, and n = -normal. Both bodies must be
// named and exist, with relative dominance 0.
struct TwoBodySides {
    ContactSideLanes<float> side1;
    ContactSideLanes<float> side2;
    LaneVector3<float> direction;
    // A two-body record keeps the contacts' tangent velocity as it is.
    float orientation = 1;
    std::size_t solver_body1 = 0;
    std::size_t solver_body2 = 0;
};
TwoBodySides two_body_sides(const ContactManifoldData& data, const RigidBodySet& bodies);

// A one-body manifold turned so that side 1 is the dominating (fixed) side and
// side 2 the dynamic one. With positive relative dominance the fixed side is
// body 1, n = -normal and the orientation +1; with negative, body 2, n =
// +normal and -1. The dynamic side must exist; a fixed side without a body is
// at rest at the origin.
struct OneBodySides {
    ContactSideLanes<float> side1;
    ContactSideLanes<float> side2;
    LaneVector3<float> direction;
    float orientation = 1;
    std::size_t solver_body2 = 0;
    RigidBodyVelocity fixed_velocity;
    SolverBody fixed_body;
};
OneBodySides one_body_sides(const ContactManifoldData& data, const RigidBodySet& bodies);

// The fixed side's pose `solved_time` into the step, moved by its velocity.
Pose moved_fixed_pose(const RigidBodyVelocity& velocity, const SolverBody& body, Real solved_time);

// ---- Generate ---------------------------------------------------------------

// t1: the direction of the relative sliding velocity v = linvel1 - linvel2
// within the contact plane, or, below the sliding floor, the normal's fixed
// fallback vector (a NaN speed takes the division).
template <class L>
LaneVector3<L> contact_tangent(const LaneVector3<L>& n, const LaneVector3<L>& v) {
    const LaneVector3<L> u = v - n * dot(n, v);
    const L speed = lane_sqrt(dot(u, u));
    const LaneVector3<L> sliding{u.x / speed, u.y / speed, u.z / speed};
    // Orthonormal to n for either sign of n.z; a -0 counts as negative.
    const L s = lane_copysign(splat<L>(1), n.z);
    const L a = splat<L>(-1) / (s + n.z);
    const L b = (n.x * n.y) * a;
    const LaneVector3<L> fallback{b, s + (n.y * n.y) * a, -n.y};
    const auto at_rest = lt(speed, splat<L>(kSlidingSpeedFloor));
    return {select(at_rest, fallback.x, sliding.x), select(at_rest, fallback.y, sliding.y),
            select(at_rest, fallback.z, sliding.z)};
}

// The values every record of a manifold shares.
template <class Record, class L = typename Record::Lane>
void set_record_frame(Record& r, const LaneVector3<L>& n, const LaneVector3<L>& t1, const ContactSideLanes<L>& side1,
                      const ContactSideLanes<L>& side2) {
    r.direction = n;
    r.tangent = t1;
    if constexpr (Record::kTwoBody) r.inv_mass1 = side1.inv_mass;
    r.inv_mass2 = side2.inv_mass;
}

// Restitution of a contact that bounces, else 0: a new contact bounces when
// its restitution is above 0, a lasting one only when it is at least 1.
template <class L>
L bounce_restitution(const SolverContactLanes<L>& c) {
    const L zero = splat<L>(0);
    const auto bounces = (eq(c.is_new, splat<L>(1)) & lt(zero, c.restitution)) |
                         (eq(c.is_new, zero) & le(splat<L>(1), c.restitution));
    return select(bounces, c.restitution, zero);
}

// Element i of a record and its snapshot, from one solver contact. Side 1 is
// the fixed side in the one-body kinds, whose `orientation` (+1 or -1) turns
// the solver contact's tangent velocity to the record's normal.
template <class Record, class L = typename Record::Lane>
void generate_row(Record& r, std::size_t i, const ContactSideLanes<L>& side1, const ContactSideLanes<L>& side2,
                  const SolverContactLanes<L>& c, L orientation, ContactPointSnapshot<L>& snapshot) {
    auto& e = r.contact_rows[i];
    const LaneVector3<L>& n = r.direction;
    const std::array<LaneVector3<L>, 2> tangents{r.tangent, cross(n, r.tangent)};
    const L zero = splat<L>(0);
    r.friction_coefficient = c.friction_coefficient;

    const LaneVector3<L> r1 = c.point - side1.world_com;
    const LaneVector3<L> r2 = c.point - side2.world_com;
    const LaneVector3<L> vel1 = side1.linvel + cross(side1.angvel, r1);
    const LaneVector3<L> vel2 = side2.linvel + cross(side2.angvel, r2);

    // Normal row.
    e.angular2 = side2.sqrt_inv_inertia * cross(r2, -n);
    if constexpr (Record::kTwoBody) {
        e.angular1 = side1.sqrt_inv_inertia * cross(r1, n);
        e.inv_lhs = ContactRules<L>::normal_mass_inverse(dot(n, component_mul(r.inv_mass1 + r.inv_mass2, n)) +
                                                         dot(e.angular1, e.angular1) + dot(e.angular2, e.angular2));
    } else {
        e.inv_lhs = ContactRules<L>::normal_mass_inverse(dot(n, component_mul(r.inv_mass2, n)) +
                                                         dot(e.angular2, e.angular2));
    }

    L normal_rhs = bounce_restitution(c) * dot(vel1 - vel2, n);
    // The fixed side's own motion along n enters as a known velocity.
    if constexpr (!Record::kTwoBody) normal_rhs = normal_rhs + dot(vel1, n);
    e.rhs = zero;
    e.rhs_without_bias = zero;
    e.normal_impulse = c.warm_impulse;
    e.normal_impulse_sum = zero;

    // Friction rows.
    const LaneVector3<L> tangent_velocity = Record::kTwoBody ? c.tangent_velocity : c.tangent_velocity * orientation;
    for (std::size_t j = 0; j < 2; ++j) {
        const LaneVector3<L>& t = tangents[j];
        e.friction_angular2[j] = side2.sqrt_inv_inertia * cross(r2, -t);
        if constexpr (Record::kTwoBody) {
            e.friction_angular1[j] = side1.sqrt_inv_inertia * cross(r1, t);
            e.friction_lhs[j] = dot(t, component_mul(r.inv_mass1 + r.inv_mass2, t)) +
                                dot(e.friction_angular1[j], e.friction_angular1[j]) +
                                dot(e.friction_angular2[j], e.friction_angular2[j]);
            e.friction_rhs[j] = dot(tangent_velocity, t);
        } else {
            e.friction_lhs[j] =
                dot(t, component_mul(r.inv_mass2, t)) + dot(e.friction_angular2[j], e.friction_angular2[j]);
            e.friction_rhs[j] = dot(vel1 + tangent_velocity, t);
        }
        e.friction_rhs_without_bias[j] = e.friction_rhs[j];
        e.friction_impulse[j] = c.warm_tangent_impulse[j];
        e.friction_impulse_sum[j] = zero;
    }
    if constexpr (Record::kTwoBody) {
        e.friction_lhs[2] = splat<L>(2) * (dot(e.friction_angular1[0], e.friction_angular1[1]) +
                                           dot(e.friction_angular2[0], e.friction_angular2[1]));
    } else {
        e.friction_lhs[2] = splat<L>(2) * dot(e.friction_angular2[0], e.friction_angular2[1]);
    }

    snapshot.tangent_velocity = tangent_velocity;
    snapshot.local_point1 = inverse_transform_point(side1.pose, c.point);
    snapshot.local_point2 = inverse_transform_point(side2.pose, c.point);
    snapshot.dist = c.dist;
    snapshot.normal_rhs = normal_rhs;
}

// The records of one manifold (scalar kinds, N = 1) or of a group of four
// (four-wide kinds, N = 4, one manifold per lane), each with its sides, into
// the slices that start at the first record. k is the first manifold's
// solver-contact count; the records hold k / 4 rounded up; every other lane's
// manifold needs at least k contacts, of which the first k are used.
template <class Record, class Builder, class Sides, std::size_t N>
void generate_records(const std::array<std::size_t, N>& manifold_indices,
                      const std::array<const ContactManifoldData*, N>& manifolds, const std::array<Sides, N>& sides,
                      std::span<Builder> builders, std::span<Record> records) {
    using L = typename Record::Lane;
    const std::size_t k = manifolds[0]->solver_contacts.size();
    if (k == 0) return;
    for (std::size_t l = 1; l < N; ++l) {
        const std::size_t available = manifolds[l]->solver_contacts.size();
        if (available < k) fail_slice_end(k, available);
    }

    std::array<ContactSideLanes<float>, N> sides1;
    std::array<ContactSideLanes<float>, N> sides2;
    std::array<LaneVector3<float>, N> directions;
    std::array<float, N> orientations;
    for (std::size_t l = 0; l < N; ++l) {
        sides1[l] = sides[l].side1;
        sides2[l] = sides[l].side2;
        directions[l] = sides[l].direction;
        orientations[l] = sides[l].orientation;
    }
    const ContactSideLanes<L> side1 = lanes_of(sides1);
    const ContactSideLanes<L> side2 = lanes_of(sides2);
    const LaneVector3<L> n = lanes_of(directions);
    const L orientation = lanes_of(orientations);
    const LaneVector3<L> t1 = contact_tangent(n, side1.linvel - side2.linvel);

    for (std::size_t c = 0; c < contact_record_count(k); ++c) {
        Record& record = at(records, c);
        Builder& builder = at(builders, c);
        set_record_frame(record, n, t1, side1, side2);
        for (unsigned l = 0; l < N; ++l) {
            lane_slot(record.manifold_index, l) = manifold_indices[l];
            lane_slot(record.solver_body2, l) = sides[l].solver_body2;
            if constexpr (Record::kTwoBody) {
                lane_slot(record.solver_body1, l) = sides[l].solver_body1;
            } else {
                lane_slot(builder.fixed_velocity, l) = sides[l].fixed_velocity;
                lane_slot(builder.fixed_body, l) = sides[l].fixed_body;
            }
        }
        const std::size_t first = c * kMaxContactsPerRecord;
        const std::size_t count = std::min(k - first, kMaxContactsPerRecord);
        record.contact_count = static_cast<std::uint8_t>(count);
        for (std::size_t i = 0; i < count; ++i) {
            std::array<SolverContactLanes<float>, N> contacts;
            for (unsigned l = 0; l < N; ++l) {
                const SolverContact& contact = manifolds[l]->solver_contacts[first + i];
                lane_slot(record.point_ids[i], l) = contact.point_index;
                contacts[l] = contact_lanes(contact);
            }
            generate_row(record, i, side1, side2, lanes_of(contacts), orientation, builder.points[i]);
        }
    }
}

// ---- Update -----------------------------------------------------------------

// The start of a substep: the bodies are at `pose1` and `pose2` after
// `solved_time` of the step; the right-hand sides follow the points' new
// separation. Jacobians and masses stay those of generation.
template <class Record, class L = typename Record::Lane>
void update_rows(const std::array<ContactPointSnapshot<L>, 4>& snapshots, const StepParameters& params,
                 Real solved_time, const LanePose<L>& pose1, const LanePose<L>& pose2, Record& r) {
    const L inv_dt = splat<L>(params.inv_dt());
    const L bias_rate = splat<L>(params.contact_bias_rate());
    const Real softness = params.contact_softness_factor();
    const std::size_t count = valid_count(r);
    if (count != 0) {
        const Real floor = params.contact_bias_floor();
        ContactRules<L>::check_bias_floor(floor);
        const L bias_floor = splat<L>(floor);
        const L allowed_error = splat<L>(params.allowed_error());
        const L warm_start_factor = splat<L>(params.warm_start_factor);
        const L time = splat<L>(solved_time);
        const L zero = splat<L>(0);
        const std::array<LaneVector3<L>, 2> tangents{r.tangent, cross(r.direction, r.tangent)};

        for (std::size_t i = 0; i < count; ++i) {
            auto& e = r.contact_rows[i];
            const ContactPointSnapshot<L>& s = snapshots[i];
            // The sums start with the impulse carried in from the previous
            // step (the first update of a step adds it), so the total a point
            // reports at write-back includes that carried impulse once: with
            // four substeps and a warm start factor of 1 a steady contact
            // reports about 1.25 times its step impulse. This is intended.
            e.normal_impulse_sum = e.normal_impulse_sum + e.normal_impulse;
            e.normal_impulse = e.normal_impulse * warm_start_factor;
            for (std::size_t j = 0; j < 2; ++j) {
                e.friction_impulse_sum[j] = e.friction_impulse_sum[j] + e.friction_impulse[j];
                e.friction_impulse[j] = e.friction_impulse[j] * warm_start_factor;
            }

            const LaneVector3<L> p1 = pose1.transform_point(s.local_point1) + s.tangent_velocity * time;
            const LaneVector3<L> p2 = pose2.transform_point(s.local_point2);
            const LaneVector3<L> dp = p1 - p2;
            const L d = s.dist + dot(dp, r.direction);
            // A separated point lets the bodies close the gap within the
            // substep (speculative contact); a penetrating one is pushed out
            // at the spring's rate beyond the allowed penetration.
            e.rhs_without_bias = pick_max(d, zero) * inv_dt + s.normal_rhs;
            e.rhs = e.rhs_without_bias + ContactRules<L>::position_bias((d + allowed_error) * bias_rate, bias_floor);
            for (std::size_t j = 0; j < 2; ++j) {
                e.friction_rhs[j] = e.friction_rhs_without_bias[j] + dot(dp, tangents[j]) * inv_dt;
            }
        }
    }
    r.softness_factor = splat<L>(softness);
}

// ---- Warm start -------------------------------------------------------------

// Applies the current impulses. `v1` is not touched by the one-body kinds.
template <class Record, class L = typename Record::Lane>
void warmstart_rows(const Record& r, LaneSolverVelocity<L>& v1, LaneSolverVelocity<L>& v2) {
    const LaneVector3<L>& n = r.direction;
    const LaneVector3<L>& t1 = r.tangent;
    const LaneVector3<L> t2 = cross(n, t1);
    for (std::size_t i = 0, count = valid_count(r); i < count; ++i) {
        const auto& e = r.contact_rows[i];
        const L lambda = e.normal_impulse;
        const std::array<L, 2>& tau = e.friction_impulse;
        const LaneVector3<L> impulse = (n * lambda + t1 * tau[0]) + t2 * tau[1];
        if constexpr (Record::kTwoBody) {
            v1.linear += component_mul(r.inv_mass1, impulse);
            v1.angular += (e.angular1 * lambda + e.friction_angular1[0] * tau[0]) + e.friction_angular1[1] * tau[1];
        }
        v2.linear -= component_mul(r.inv_mass2, impulse);
        v2.angular += (e.angular2 * lambda + e.friction_angular2[0] * tau[0]) + e.friction_angular2[1] * tau[1];
    }
}

// Applies the current impulses of a record to the solver velocities of its
// bodies, read once and written back once (lane by lane, lane 0 first).
template <class Record>
void warmstart_record(const Record& r, std::span<SolverVelocity> velocities) {
    using L = typename Record::Lane;
    LaneSolverVelocity<L> v1;
    if constexpr (Record::kTwoBody) v1 = gather_velocity(velocities, r.solver_body1);
    LaneSolverVelocity<L> v2 = gather_velocity(velocities, r.solver_body2);
    warmstart_rows(r, v1, v2);
    if constexpr (Record::kTwoBody) scatter_velocity(velocities, r.solver_body1, v1);
    scatter_velocity(velocities, r.solver_body2, v2);
}

// ---- Solve ------------------------------------------------------------------

// One projected Gauss-Seidel sweep over the normal rows.
template <class Record, class L = typename Record::Lane>
void solve_normal_rows(Record& r, LaneSolverVelocity<L>& v1, LaneSolverVelocity<L>& v2) {
    const LaneVector3<L>& n = r.direction;
    const L zero = splat<L>(0);
    for (std::size_t i = 0, count = valid_count(r); i < count; ++i) {
        auto& e = r.contact_rows[i];
        L dv;
        if constexpr (Record::kTwoBody) {
            dv = ((dot(n, v1.linear) + dot(e.angular1, v1.angular)) - dot(n, v2.linear)) + dot(e.angular2, v2.angular);
        } else {
            dv = -dot(n, v2.linear) + dot(e.angular2, v2.angular);
        }
        dv = dv + e.rhs;
        // A NaN impulse gives 0 (pick_max returns its second operand).
        const L impulse = pick_max(e.normal_impulse - e.inv_lhs * dv, zero) * r.softness_factor;
        const L dlambda = impulse - e.normal_impulse;
        e.normal_impulse = impulse;
        const LaneVector3<L> dp = n * dlambda;
        if constexpr (Record::kTwoBody) {
            v1.linear += component_mul(r.inv_mass1, dp);
            v1.angular += e.angular1 * dlambda;
        }
        v2.linear -= component_mul(r.inv_mass2, dp);
        v2.angular += e.angular2 * dlambda;
    }
}

// One sweep over the friction pairs: per point one step along the tangential
// velocity error, sized by the effective mass in that direction, then the
// impulse clamped to the disc of radius mu lambda.
template <class Record, class L = typename Record::Lane>
void solve_friction_rows(Record& r, LaneSolverVelocity<L>& v1, LaneSolverVelocity<L>& v2) {
    const LaneVector3<L>& t1 = r.tangent;
    const std::array<LaneVector3<L>, 2> tangents{t1, cross(r.direction, t1)};
    for (std::size_t i = 0, count = valid_count(r); i < count; ++i) {
        auto& e = r.contact_rows[i];
        const L limit = r.friction_coefficient * e.normal_impulse;
        std::array<L, 2> dv;
        for (std::size_t j = 0; j < 2; ++j) {
            const LaneVector3<L>& t = tangents[j];
            if constexpr (Record::kTwoBody) {
                dv[j] = ((dot(t, v1.linear) + dot(e.friction_angular1[j], v1.angular)) - dot(t, v2.linear)) +
                        dot(e.friction_angular2[j], v2.angular);
            } else {
                dv[j] = -dot(t, v2.linear) + dot(e.friction_angular2[j], v2.angular);
            }
            dv[j] = dv[j] + e.friction_rhs[j];
        }
        const L dv1_sq = dv[0] * dv[0];
        const L dv2_sq = dv[1] * dv[1];
        // In every kind the friction step inverts a magnitude of exactly the floor.
        const L k = (dv1_sq + dv2_sq) *
                    guarded_inv<AtInverseFloor::Inverted>((e.friction_lhs[0] * dv1_sq + e.friction_lhs[1] * dv2_sq) +
                                                          (e.friction_lhs[2] * dv[0]) * dv[1]);
        std::array<L, 2> impulse{e.friction_impulse[0] - k * dv[0], e.friction_impulse[1] - k * dv[1]};
        const L magnitude = lane_sqrt(impulse[0] * impulse[0] + impulse[1] * impulse[1]);
        const auto outside = lt(limit, magnitude);
        // Resting contacts stay inside the disc: skip the scaling then.
        if (any_lane(outside)) {
            impulse = {select(outside, impulse[0] * limit / magnitude, impulse[0]),
                       select(outside, impulse[1] * limit / magnitude, impulse[1])};
        }

        const std::array<L, 2> dtau{impulse[0] - e.friction_impulse[0], impulse[1] - e.friction_impulse[1]};
        e.friction_impulse = impulse;
        const LaneVector3<L> dp = tangents[0] * dtau[0] + tangents[1] * dtau[1];
        if constexpr (Record::kTwoBody) {
            v1.linear += component_mul(r.inv_mass1, dp);
            v1.angular += e.friction_angular1[0] * dtau[0] + e.friction_angular1[1] * dtau[1];
        }
        v2.linear -= component_mul(r.inv_mass2, dp);
        v2.angular += e.friction_angular2[0] * dtau[0] + e.friction_angular2[1] * dtau[1];
    }
}

// One sweep of a record over the solver velocities of its bodies.
template <class Record>
void solve_record(Record& r, std::span<SolverVelocity> velocities, bool solve_normal, bool solve_friction) {
    using L = typename Record::Lane;
    LaneSolverVelocity<L> v1;
    if constexpr (Record::kTwoBody) v1 = gather_velocity(velocities, r.solver_body1);
    LaneSolverVelocity<L> v2 = gather_velocity(velocities, r.solver_body2);
    if (solve_normal) solve_normal_rows(r, v1, v2);
    if (solve_friction) solve_friction_rows(r, v1, v2);
    if constexpr (Record::kTwoBody) scatter_velocity(velocities, r.solver_body1, v1);
    scatter_velocity(velocities, r.solver_body2, v2);
}

// ---- Write-back -------------------------------------------------------------

// What lane `lane` of an element writes into its manifold point: the last
// impulses for the next step's warm start, and the step's totals (the sums
// include the impulse carried into the step, see `update_rows`).
template <class Element>
ContactImpulses written_impulses(const Element& e, unsigned lane) {
    const auto value = [lane](auto x) { return lane_values(x)[lane]; };
    ContactImpulses out;
    out.warm_impulse = value(e.normal_impulse);
    out.impulse = value(e.normal_impulse) + value(e.normal_impulse_sum);
    for (std::size_t j = 0; j < 2; ++j) {
        out.warm_tangent_impulse[j] = value(e.friction_impulse[j]);
        out.tangent_impulse[j] = value(e.friction_impulse[j]) + value(e.friction_impulse_sum[j]);
    }
    return out;
}

// Stores each valid element's impulses in its manifold point, element by
// element and lane by lane.
template <class Record>
void writeback_record(const Record& r, std::span<ContactManifold* const> manifolds) {
    for (std::size_t i = 0, count = valid_count(r); i < count; ++i) {
        for (unsigned l = 0; l < Lanes<typename Record::Lane>::kWidth; ++l) {
            ContactManifold& manifold = *at(manifolds, lane_slot(r.manifold_index, l));
            at(manifold.points, lane_slot(r.point_ids[i], l)).data = written_impulses(r.contact_rows[i], l);
        }
    }
}

// ---- Bias removal -----------------------------------------------------------

// Before a stabilisation pass: rigid rows without the position bias, on all
// four elements whether valid or not.
template <class Record, class L = typename Record::Lane>
void remove_bias_rows(Record& r) {
    r.softness_factor = splat<L>(1);
    for (auto& e : r.contact_rows) {
        e.rhs = e.rhs_without_bias;
        e.friction_rhs = e.friction_rhs_without_bias;
    }
}

}  // namespace corvane::dynamics

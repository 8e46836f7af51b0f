#pragma once
// The rows of the generic contact kinds, in which a side may be a multibody
// link. Per contact point three rows, normal n, tangents t1 and t2 = n x t1:
//
//   u = J1 . V1 + J2 . V2   (J2 taken along -n, -t_j: the rows push body 2 back)
//
// A link side's J is a row of its multibody's link Jacobian and V its run of
// the generalised velocities; an ordinary dynamic side keeps the plain
// kinds' terms (n, W (r x n)) over its solver velocity. K = J1 . M1^-1 J1 +
// J2 . M2^-1 J2. The normal row is the plain kinds' soft, non-negative step;
// each friction row steps on its own with its own inverse mass, and the pair
// is then cut to the disc of radius mu lambda.
//
// Layout in the contact set's Jacobian vector: per point the normal, t1 and
// t2 rows, each J1, M1^-1 J1, J2, M2^-1 J2 (N1, N1, N2, N2 entries; N = 0 for
// a side that is not a link), so a point takes 6 (N1 + N2) entries.
#include "dynamics/solver/contact/contact_rows.hpp"
#include "dynamics/solver/generic_side.hpp"
#include "dynamics/solver/lane_velocity.hpp"

#include <array>
#include <cstddef>
#include <span>
#include <type_traits>
#include <vector>

namespace corvane::dynamics {

// Entries of one point's three rows.
constexpr std::size_t generic_point_room(std::size_t n1, std::size_t n2) { return 6 * (n1 + n2); }

// Start of row `row` (0 normal, 1 t1, 2 t2) of point `i` of a record whose
// rows start at `start`.
constexpr std::size_t generic_row_start(std::size_t start, std::size_t i, std::size_t row, std::size_t n1,
                                        std::size_t n2) {
    return start + i * generic_point_room(n1, n2) + 2 * row * (n1 + n2);
}

// Record `c` of a manifold's solver contacts (up to four from the 4c-th):
// its count, point ids, the plain kind's rows and snapshots (into `points`),
// then `finish(element, contact, snapshot)` for each point in order, which
// gives the rows their generic terms.
template <class Record, class Sides, class Finish>
void generate_generic_points(Record& r, std::size_t c, const ContactManifoldData& data, const Sides& sides,
                             std::array<ContactPointSnapshot<float>, 4>& points, Finish&& finish) {
    const std::size_t first = c * kMaxContactsPerRecord;
    const std::size_t count = std::min(data.solver_contacts.size() - first, kMaxContactsPerRecord);
    r.contact_count = static_cast<std::uint8_t>(count);
    for (std::size_t i = 0; i < count; ++i) {
        const SolverContact& contact = data.solver_contacts[first + i];
        r.point_ids[i] = contact.point_index;
        generate_row(r, i, sides.side1, sides.side2, contact_lanes(contact), sides.orientation, points[i]);
        finish(r.contact_rows[i], contact, points[i]);
    }
}

// One side of a generic contact record during one call: an ordinary body's
// solver velocity (read at the start, written back by `commit`) with the
// record's row terms, or a run of the generalised velocities changed in place
// through the rows' segments. `sign` is +1 for body 1 and -1 for body 2.
class GenericContactSide {
public:
    static GenericContactSide rigid(std::span<SolverVelocity> velocities, std::size_t index,
                                    const LaneVector3<float>& inv_mass, float sign);
    static GenericContactSide generic(std::span<Real> generic_velocities, std::size_t start, std::size_t n);

    // Along a row of linear direction `dir` (body 1's sense) and scaled
    // angular term `angular`, the side's segment at `j`.
    Real along(const std::vector<Real>& jacobians, std::size_t j, const LaneVector3<float>& dir,
               const LaneVector3<float>& angular) const;
    void apply(const std::vector<Real>& jacobians, std::size_t j, const LaneVector3<float>& dir,
               const LaneVector3<float>& angular, Real delta);
    void commit();

private:
    GenericContactSide(GenericRun run) : run_(run) {}

    GenericRun run_;
    SolverVelocity* rigid_ = nullptr;
    LaneSolverVelocity<float> velocity_;
    LaneVector3<float> inv_mass_;
    float sign_ = 1;
};

// The rows of a generic record: the inner plain record's directions and
// angular terms, the Jacobian segments at `start` with N1 (0 in the one-body
// kind, whose `side1` is null) and N2 coordinates.
template <class Inner>
struct GenericContactRows {
    Inner& r;
    const std::vector<Real>& jacobians;
    std::size_t start;
    std::size_t n1;
    std::size_t n2;
    GenericContactSide* side1;
    GenericContactSide& side2;

    LaneVector3<float> direction(std::size_t row) const {
        return row == 0 ? r.direction : row == 1 ? r.tangent : cross(r.direction, r.tangent);
    }

    template <class Element>
    Real along(const Element& e, std::size_t i, std::size_t row) const {
        const std::size_t j = generic_row_start(start, i, row, n1, n2);
        const LaneVector3<float> dir = direction(row);
        Real u = side2.along(jacobians, j + 2 * n1, dir, row == 0 ? e.angular2 : e.friction_angular2[row - 1]);
        if constexpr (std::remove_cvref_t<Inner>::kTwoBody) {
            u = side1->along(jacobians, j, dir, row == 0 ? e.angular1 : e.friction_angular1[row - 1]) + u;
        }
        return u;
    }

    template <class Element>
    void apply(const Element& e, std::size_t i, std::size_t row, Real delta) {
        const std::size_t j = generic_row_start(start, i, row, n1, n2);
        const LaneVector3<float> dir = direction(row);
        if constexpr (std::remove_cvref_t<Inner>::kTwoBody) {
            side1->apply(jacobians, j, dir, row == 0 ? e.angular1 : e.friction_angular1[row - 1], delta);
        }
        side2.apply(jacobians, j + 2 * n1, dir, row == 0 ? e.angular2 : e.friction_angular2[row - 1], delta);
    }

    // The carried impulses: every point's normal impulse, then every point's
    // friction pair.
    void warmstart() {
        const std::size_t count = valid_count(r);
        for (std::size_t i = 0; i < count; ++i) apply(r.contact_rows[i], i, 0, r.contact_rows[i].normal_impulse);
        for (std::size_t i = 0; i < count; ++i) {
            const auto& e = r.contact_rows[i];
            apply(e, i, 1, e.friction_impulse[0]);
            apply(e, i, 2, e.friction_impulse[1]);
        }
    }

    void solve(bool solve_normal, bool solve_friction) {
        const std::size_t count = valid_count(r);
        if (solve_normal) {
            for (std::size_t i = 0; i < count; ++i) {
                auto& e = r.contact_rows[i];
                const Real dv = along(e, i, 0) + e.rhs;
                // A NaN impulse gives 0.
                const Real impulse = pick_max(e.normal_impulse - e.inv_lhs * dv, Real(0)) * r.softness_factor;
                const Real delta = impulse - e.normal_impulse;
                e.normal_impulse = impulse;
                apply(e, i, 0, delta);
            }
        }
        if (solve_friction) {
            for (std::size_t i = 0; i < count; ++i) {
                auto& e = r.contact_rows[i];
                const Real limit = r.friction_coefficient * e.normal_impulse;
                const Real dv1 = along(e, i, 1) + e.friction_rhs[0];
                const Real dv2 = along(e, i, 2) + e.friction_rhs[1];
                // friction_lhs holds each tangent's inverse effective mass.
                std::array<Real, 2> c{e.friction_impulse[0] - e.friction_lhs[0] * dv1,
                                      e.friction_impulse[1] - e.friction_lhs[1] * dv2};
                const Real magnitude = std::sqrt(c[0] * c[0] + c[1] * c[1]);
                if (limit < magnitude) c = {c[0] * limit / magnitude, c[1] * limit / magnitude};
                const std::array<Real, 2> delta{c[0] - e.friction_impulse[0], c[1] - e.friction_impulse[1]};
                e.friction_impulse = c;
                apply(e, i, 1, delta[0]);
                apply(e, i, 2, delta[1]);
            }
        }
    }
};

}  // namespace corvane::dynamics

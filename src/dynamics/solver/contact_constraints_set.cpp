/*
 * Builds and drives an island's contact constraint records. Init sorts the island's manifolds into
 * kinds and groups the rigid two-body and one-body ones into fours where it can. It then fills one
 * builder vector and one record vector per kind, with builders[i] pairing with records[i]. The
 * generic kinds also append Jacobian segments to one shared buffer. Each substep calls update to
 * rebuild the rows at the current poses; warmstart, the solve passes and writeback then visit
 * every record through for_each_record, and only the generic kinds receive the Jacobians and the
 * generic velocity array.
 */
#include "dynamics/solver/contact_constraints_set.hpp"

#include "dynamics/narrow_phase/contact_manifold.hpp"
#include "dynamics/narrow_phase/contact_manifold_data.hpp"
#include "dynamics/solver/categorization.hpp"
#include "platform/failure.hpp"

#include <algorithm>
#include <array>
#include <vector>

namespace corvane::dynamics {
namespace {

// Gives a manifold's record count from its solver-contact count alone. Every generator below sizes
// its vectors and moves its cursor by this value, so both passes over a list must see the same
// contact counts.
std::size_t records_of(const ContactManifold& manifold) {
    return contact_record_count(manifold.data.solver_contacts.size());
}

// One record run per manifold of `indices`.
template <class Record, class Builder>
void generate_one_by_one(std::span<const std::size_t> indices, std::span<ContactManifold* const> manifolds,
                         const RigidBodySet& bodies, std::vector<Builder>& builders, std::vector<Record>& records) {
    // Two passes are made. The first totals the records so each vector is resized once, and the
    // second hands each manifold its own slice. For two manifolds needing 1 and 2 records, count
    // is 3 and they get subspans (0,1) and (1,2).
    std::size_t count = 0;
    for (const std::size_t i : indices) count += records_of(*at(manifolds, i));
    builders.resize(count);
    records.resize(count);
    std::size_t cursor = 0;
    for (const std::size_t i : indices) {
        const ContactManifold& manifold = *manifolds[i];
        const std::size_t n = records_of(manifold);
        Record::generate(i, manifold, bodies, std::span(builders).subspan(cursor, n),
                         std::span(records).subspan(cursor, n));
        cursor += n;
    }
    check_record_count(cursor, count);
}

// One four-wide record run per group of four consecutive `grouped` indices.
template <class Record, class Builder>
void generate_in_fours(std::span<const std::size_t> grouped, std::span<ContactManifold* const> manifolds,
                       const RigidBodySet& bodies, std::vector<Builder>& builders, std::vector<Record>& records) {
    // This is integer division. With 9 grouped indices there are 2 groups, covering positions 0 to
    // 7, and position 8 is not read. Each group's record count is taken from its lane 0 manifold,
    // so the other lanes need at least that many solver contacts.
    const std::size_t groups = grouped.size() / 4;
    std::size_t count = 0;
    for (std::size_t g = 0; g < groups; ++g) count += records_of(*at(manifolds, grouped[4 * g]));
    builders.resize(count);
    records.resize(count);
    std::size_t cursor = 0;
    for (std::size_t g = 0; g < groups; ++g) {
        // Lane l of group g is grouped[4g + l], so each run of four consecutive indices becomes
        // the four lanes of one record run.
        const std::array<std::size_t, 4> indices{grouped[4 * g], grouped[4 * g + 1], grouped[4 * g + 2],
                                                 grouped[4 * g + 3]};
        std::array<const ContactManifold*, 4> group;
        for (std::size_t lane = 0; lane < 4; ++lane) group[lane] = at(manifolds, indices[lane]);
        const std::size_t n = records_of(*group[0]);
        Record::generate(indices, group, bodies, std::span(builders).subspan(cursor, n),
                         std::span(records).subspan(cursor, n));
        cursor += n;
    }
    check_record_count(cursor, count);
}

// The generic kinds' records, one manifold after another, their rows'
// Jacobian segments appended from position j on.
template <class Record, class Builder>
void generate_generic(std::span<const std::size_t> indices, std::span<ContactManifold* const> manifolds,
                      const RigidBodySet& bodies, const MultibodyJointSet& multibody_joints,
                      std::vector<Builder>& builders, std::vector<Record>& records, std::vector<Real>& jacobians,
                      std::size_t& j) {
    // Unlike the rigid generators, builders and records are reset to default values before
    // generation. j is passed by reference, so each call keeps appending Jacobian segments after
    // the previous call's.
    std::size_t count = 0;
    for (const std::size_t i : indices) count += records_of(*at(manifolds, i));
    builders.assign(count, Builder{});
    records.assign(count, Record{});
    std::size_t cursor = 0;
    for (const std::size_t i : indices) {
        const ContactManifold& manifold = *manifolds[i];
        const std::size_t n = records_of(manifold);
        Record::generate(i, manifold, bodies, multibody_joints, std::span(builders).subspan(cursor, n),
                         std::span(records).subspan(cursor, n), jacobians, j);
        cursor += n;
    }
    check_record_count(cursor, count);
}

// One sweep of a record as its kind solves it.
template <class Record>
void solve_record_of_kind(Record& r, const std::vector<Real>&, std::span<SolverVelocity> velocities,
                          std::span<Real>, bool solve_normal, bool solve_friction) {
    // Rigid kinds, scalar or four-wide, need neither the Jacobian buffer nor the generic
    // velocities, so both are ignored here.
    r.solve(velocities, solve_normal, solve_friction);
}
// This non-template overload is chosen for the generic two-body kind, which needs the Jacobians
// and the generic velocities as well as the rigid velocities.
void solve_record_of_kind(GenericTwoBodyConstraint& r, const std::vector<Real>& jacobians,
                          std::span<SolverVelocity> velocities, std::span<Real> generic_velocities, bool solve_normal,
                          bool solve_friction) {
    r.solve(jacobians, velocities, generic_velocities, solve_normal, solve_friction);
}
void solve_record_of_kind(GenericOneBodyConstraint& r, const std::vector<Real>& jacobians,
                          std::span<SolverVelocity>, std::span<Real> generic_velocities, bool solve_normal,
                          bool solve_friction) {
    // The rigid velocity span is not passed on; this kind solves against the generic velocities
    // only.
    r.solve(jacobians, generic_velocities, solve_normal, solve_friction);
}

}  // namespace

void ContactConstraintsSet::init(std::size_t island_id, const IslandManager& islands, const RigidBodySet& bodies,
                                 const MultibodyJointSet& multibody_joints,
                                 std::span<ContactManifold* const> manifolds,
                                 std::span<const std::size_t> manifold_indices) {
    // Everything from a previous init is cleared first; the generators below size each vector
    // themselves.
    zero_generic_jacobians();
    clear_index_lists();
    records.clear();
    builders.clear();

    // Categorising fills the per-kind index lists that the grouping and the generic generators
    // read below, so it must run first.
    categorize_contacts(bodies, multibody_joints, manifolds, manifold_indices, categorized_lists());
    two_body_groups.clear_lists();
    // Each grouping splits its kind's indices into grouped_indices, generated in fours, and
    // ungrouped_indices, generated one at a time.
    two_body_groups.group_manifolds(island_id, islands, bodies, manifolds, two_body_indices);
    one_body_groups.clear_lists();
    one_body_groups.group_manifolds(island_id, islands, bodies, manifolds, one_body_indices);

    generate_in_fours(std::span<const std::size_t>(two_body_groups.grouped_indices), manifolds, bodies,
                      builders.two_body_simd, records.two_body_simd);
    generate_one_by_one(std::span<const std::size_t>(two_body_groups.ungrouped_indices), manifolds, bodies,
                        builders.two_body, records.two_body);
    // One running position serves both generic kinds. The generic two-body segments are written
    // first, and the generic one-body segments continue after them in the same buffer.
    std::size_t jacobian_position = 0;
    generate_generic(std::span<const std::size_t>(generic_two_body_indices), manifolds, bodies, multibody_joints,
                     builders.generic_two_body, records.generic_two_body, generic_jacobians, jacobian_position);
    generate_in_fours(std::span<const std::size_t>(one_body_groups.grouped_indices), manifolds, bodies,
                      builders.one_body_simd, records.one_body_simd);
    generate_one_by_one(std::span<const std::size_t>(one_body_groups.ungrouped_indices), manifolds, bodies,
                        builders.one_body, records.one_body);
    generate_generic(std::span<const std::size_t>(generic_one_body_indices), manifolds, bodies, multibody_joints,
                     builders.generic_one_body, records.generic_one_body, generic_jacobians, jacobian_position);
}

void ContactConstraintsSet::update(const StepParameters& params, Real solved_time,
                                   std::span<const SolverBody> solver_bodies,
                                   const MultibodyJointSet& multibody_joints) {
    // init gives each builder vector the same size as its record vector, so the min only bounds
    // the loop if the two ever differ.
    for (std::size_t i = 0, n = std::min(builders.generic_two_body.size(), records.generic_two_body.size()); i < n;
         ++i) {
        GenericTwoBodyConstraint::update(builders.generic_two_body[i], params, solved_time, solver_bodies,
                                         multibody_joints, records.generic_two_body[i]);
    }
    for (std::size_t i = 0, n = std::min(builders.two_body.size(), records.two_body.size()); i < n; ++i) {
        TwoBodyConstraint& r = records.two_body[i];
        // Scalar two-body records look up both poses at the solver offsets stored during
        // generation; the four-wide form does this per lane inside its own update.
        TwoBodyConstraint::update(builders.two_body[i], params, solved_time, at(solver_bodies, r.solver_body1).pose,
                                  at(solver_bodies, r.solver_body2).pose, r);
    }
    for (std::size_t i = 0, n = std::min(builders.two_body_simd.size(), records.two_body_simd.size()); i < n; ++i) {
        TwoBodyConstraintSimd::update(builders.two_body_simd[i], params, solved_time, solver_bodies,
                                      records.two_body_simd[i]);
    }
    for (std::size_t i = 0, n = std::min(builders.generic_one_body.size(), records.generic_one_body.size()); i < n;
         ++i) {
        GenericOneBodyConstraint::update(builders.generic_one_body[i], params, solved_time, multibody_joints,
                                         records.generic_one_body[i]);
    }
    for (std::size_t i = 0, n = std::min(builders.one_body.size(), records.one_body.size()); i < n; ++i) {
        OneBodyConstraint& r = records.one_body[i];
        // Only the dynamic side's pose is passed. The dominating side's pose is worked out inside
        // the update from the builder's stored velocity.
        OneBodyConstraint::update(builders.one_body[i], params, solved_time, at(solver_bodies, r.solver_body2).pose, r);
    }
    for (std::size_t i = 0, n = std::min(builders.one_body_simd.size(), records.one_body_simd.size()); i < n; ++i) {
        OneBodyConstraintSimd::update(builders.one_body_simd[i], params, solved_time, solver_bodies,
                                      records.one_body_simd[i]);
    }
}

void ContactConstraintsSet::warmstart(std::span<SolverVelocity> velocities, std::span<Real> generic_velocities) const {
    // Overload resolution on the record's type picks the matching warmstart_contact_constraint
    // below. Only the generic kinds are given the Jacobians and the generic velocities.
    records.for_each_record([&](const auto& r) { warmstart_contact_constraint(r, *this, velocities, generic_velocities); });
}

void ContactConstraintsSet::solve_normals(std::span<SolverVelocity> velocities, std::span<Real> generic_velocities) {
    // Only the normal rows are solved here; solve_friction runs the friction rows in a separate
    // pass over the records.
    records.for_each_record(
        [&](auto& r) { solve_record_of_kind(r, generic_jacobians, velocities, generic_velocities, true, false); });
}

void ContactConstraintsSet::solve_friction(std::span<SolverVelocity> velocities, std::span<Real> generic_velocities) {
    records.for_each_record(
        [&](auto& r) { solve_record_of_kind(r, generic_jacobians, velocities, generic_velocities, false, true); });
}

void ContactConstraintsSet::remove_bias_and_solve_normals(std::span<SolverVelocity> velocities,
                                                          std::span<Real> generic_velocities) {
    // Each record drops its bias just before its own normal rows are solved, within the same
    // visit.
    records.for_each_record([&](auto& r) {
        r.remove_bias();
        solve_record_of_kind(r, generic_jacobians, velocities, generic_velocities, true, false);
    });
}

void ContactConstraintsSet::writeback_impulses(std::span<ContactManifold* const> manifolds) const {
    // Every kind, rigid or generic, writes its impulses back through the same manifold pointer
    // span.
    records.for_each_record([&](const auto& r) { r.writeback_impulses(manifolds); });
}

// The rigid overloads ignore the set and the generic velocities; only the generic ones read
// set.generic_jacobians.
void warmstart_contact_constraint(const TwoBodyConstraint& record, const ContactConstraintsSet&,
                                  std::span<SolverVelocity> velocities, std::span<Real>) {
    record.warmstart(velocities);
}

void warmstart_contact_constraint(const GenericTwoBodyConstraint& record, const ContactConstraintsSet& set,
                                  std::span<SolverVelocity> velocities, std::span<Real> generic_velocities) {
    record.warmstart(set.generic_jacobians, velocities, generic_velocities);
}

// No rigid velocity span is passed on, because this kind applies its warm start to the generic
// velocities alone.
void warmstart_contact_constraint(const GenericOneBodyConstraint& record, const ContactConstraintsSet& set,
                                  std::span<SolverVelocity>, std::span<Real> generic_velocities) {
    record.warmstart(set.generic_jacobians, generic_velocities);
}

void warmstart_contact_constraint(const TwoBodyConstraintSimd& record, const ContactConstraintsSet&,
                                  std::span<SolverVelocity> velocities, std::span<Real>) {
    record.warmstart(velocities);
}

// The dynamic side's half of the two-body warm start; the record's solver
// index and contact count are checked on the way.
void warmstart_contact_constraint(const OneBodyConstraint& record, const ContactConstraintsSet&,
                                  std::span<SolverVelocity> velocities, std::span<Real>) {
    record.warmstart(velocities);
}

void warmstart_contact_constraint(const OneBodyConstraintSimd& record, const ContactConstraintsSet&,
                                  std::span<SolverVelocity> velocities, std::span<Real>) {
    record.warmstart(velocities);
}

}  // namespace corvane::dynamics

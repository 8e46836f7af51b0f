#pragma once
// A test-only stand-in for the physics step, for scenes held together by
// contacts alone. Every step it computes the manifolds of each pair of a
// dynamic body and another body through the geometry library's dispatcher at
// the current poses, turns their points into solver contacts as the narrow
// phase does, and solves the one island of all dynamic bodies with the
// contact kinds through the substep loop's order: per substep the force
// increments, the updates, the warm start, the Gauss-Seidel passes (normals,
// then friction), the extra friction passes of the last substep, the
// integration and the stabilisation passes; then the impulses and the bodies
// are written back and the bodies moved to their next poses.
//
// The physical checks that run on it belong to the real step once it exists:
// they move to it unchanged, with this file's scene calls replaced.
#include "dynamics/body/rigid_body_builder.hpp"
#include "dynamics/body/rigid_body_set.hpp"
#include "dynamics/solver/categorization.hpp"
#include "dynamics/solver/contact/contact_kinds.hpp"
#include "dynamics/solver/interaction_groups.hpp"
#include "dynamics/solver/solver_scene.hpp"
#include "dynamics/solver/velocity_solver.hpp"
#include "geometry/query/contact/contact_manifold.hpp"
#include "geometry/query/dispatcher/default_query_dispatcher.hpp"
#include "geometry/query/manifold/manifold_cache.hpp"
#include "geometry/shape/shape.hpp"

#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

namespace corvane::dynamics::test {

class ContactStepWorld {
public:
    StepParameters params;
    Vector3 gravity = Vector3(0, -9.81f, 0);
    // Groups of four manifolds go to the four-wide kinds, as in the island;
    // false solves every manifold with the scalar kinds.
    bool four_wide = true;

    RigidBodyHandle add_fixed(std::unique_ptr<geometry::Shape> shape, const Pose& pose, Real friction = 0.5f,
                              Real restitution = 0) {
        RigidBodyBuilder builder = RigidBodyBuilder::fixed();
        builder.pose = pose;
        return add(builder, std::move(shape), 0, friction, restitution);
    }

    RigidBodyHandle add_dynamic(std::unique_ptr<geometry::Shape> shape, const Pose& pose,
                                const Vector3& linvel = Vector3::Zero(), Real friction = 0.5f, Real restitution = 0,
                                Real density = 1) {
        RigidBodyBuilder builder = RigidBodyBuilder::dynamic();
        builder.pose = pose;
        builder.linear_velocity = linvel;
        return add(builder, std::move(shape), density, friction, restitution);
    }

    const RigidBody& body(RigidBodyHandle h) const { return bodies_[h]; }

    // The manifolds of the last step between a pair, in the pair's order.
    const std::vector<geometry::ContactManifold>& manifolds(RigidBodyHandle a, RigidBodyHandle b) const {
        for (const Pair& pair : pairs_) {
            if (objects_[pair.first].handle == a && objects_[pair.second].handle == b) return pair.manifolds;
        }
        static const std::vector<geometry::ContactManifold> none;
        return none;
    }

    void step() {
        detect_contacts();
        solve_island();
        for (const RigidBodyHandle h : island_) {
            RigidBody& rb = bodies_.index_mut_internal(h);
            rb.pos.position = rb.pos.next_position;
            rb.mprops.update_world_mass_properties(rb.pos.position);
        }
    }

private:
    struct Object {
        RigidBodyHandle handle;
        std::unique_ptr<geometry::Shape> shape;
        Real friction;
        Real restitution;
    };

    struct Pair {
        std::size_t first;
        std::size_t second;
        std::vector<geometry::ContactManifold> manifolds;
        std::unique_ptr<geometry::ManifoldCache> cache;
    };

    RigidBodyHandle add(const RigidBodyBuilder& builder, std::unique_ptr<geometry::Shape> shape, Real density,
                        Real friction, Real restitution) {
        RigidBody body = builder.build();
        if (body.is_dynamic()) {
            body.mprops.local_mass_properties = shape->mass_properties(density);
            body.mprops.update_world_mass_properties(body.position());
        }
        const bool dynamic = body.is_dynamic();
        const RigidBodyHandle h = insert_at_offset(bodies_, std::move(body), dynamic ? island_.size() : kStaleOffset);
        if (dynamic) island_.push_back(h);
        // Every dynamic body meets every other body.
        for (std::size_t i = 0; i < objects_.size(); ++i) {
            if (dynamic || bodies_[objects_[i].handle].is_dynamic()) pairs_.push_back({i, objects_.size(), {}, {}});
        }
        objects_.push_back({h, std::move(shape), friction, restitution});
        return h;
    }

    static std::int16_t effective_dominance(const RigidBody& body) {
        return body.is_dynamic() ? body.dominance_group : std::int16_t(128);
    }

    static Vector3 point_velocity(const RigidBody& body, const Vector3& p) {
        return body.velocity.linear + cross(body.velocity.angular, p - body.mprops.world_com);
    }

    // Manifolds and solver contacts at the current poses.
    void detect_contacts() {
        const Real prediction = params.scaled_prediction_distance();
        island_manifolds_.clear();
        for (Pair& pair : pairs_) {
            const Object& o1 = objects_[pair.first];
            const Object& o2 = objects_[pair.second];
            const RigidBody& b1 = bodies_[o1.handle];
            const RigidBody& b2 = bodies_[o2.handle];
            const Pose pos12 = b1.position().inv_mul(b2.position());
            // An unsupported pair leaves its list as it was, as in the narrow phase.
            (void)dispatcher_.contact_manifolds(pos12, *o1.shape, *o2.shape, prediction, pair.manifolds, pair.cache);

            for (geometry::ContactManifold& m : pair.manifolds) {
                const Pose pose1 = m.part_pos1 ? b1.position() * *m.part_pos1 : b1.position();
                const Pose pose2 = m.part_pos2 ? b2.position() * *m.part_pos2 : b2.position();
                ContactManifoldData& data = m.data;
                data.body1 = o1.handle;
                data.body2 = o2.handle;
                data.solver_flags = kComputeImpulses;
                data.normal = pose1.transform_vector(m.normal1);
                data.relative_dominance = std::int16_t(effective_dominance(b1) - effective_dominance(b2));
                data.solver_contacts.clear();
                for (std::size_t i = 0; i < m.points.size(); ++i) {
                    const geometry::ManifoldPoint& point = m.points[i];
                    const Vector3 p1 = pose1.transform_point(point.point1);
                    const Vector3 p2 = pose2.transform_point(point.point2);
                    const Real approach = dot(point_velocity(b2, p2) - point_velocity(b1, p1), data.normal);
                    if (!(point.dist < prediction || point.dist + approach * params.dt < prediction)) continue;
                    SolverContact c;
                    c.point_index = static_cast<std::uint8_t>(i);
                    c.point = (p1 + p2) * Real(0.5);
                    c.dist = point.dist;
                    c.friction_coefficient = (o1.friction + o2.friction) / 2;
                    c.restitution = (o1.restitution + o2.restitution) / 2;
                    c.is_new = point.data.impulse == 0;
                    c.warm_impulse = point.data.warm_impulse;
                    c.warm_tangent_impulse = point.data.warm_tangent_impulse;
                    data.solver_contacts.push_back(c);
                }
                if (!data.solver_contacts.empty()) island_manifolds_.push_back(&m);
            }
        }
    }

    template <class Record, class Builder>
    void generate_one_by_one(const std::vector<std::size_t>& indices, std::vector<Builder>& builders,
                             std::vector<Record>& records) {
        std::size_t count = 0;
        for (const std::size_t i : indices) count += contact_record_count(island_manifolds_[i]->data.solver_contacts.size());
        builders.resize(count);
        records.resize(count);
        std::size_t cursor = 0;
        for (const std::size_t i : indices) {
            const geometry::ContactManifold& m = *island_manifolds_[i];
            Record::generate(i, m, bodies_, std::span(builders).subspan(cursor), std::span(records).subspan(cursor));
            cursor += contact_record_count(m.data.solver_contacts.size());
        }
    }

    template <class Record, class Builder>
    void generate_in_fours(const std::vector<std::size_t>& grouped, std::vector<Builder>& builders,
                           std::vector<Record>& records) {
        std::size_t count = 0;
        for (std::size_t g = 0; g < grouped.size(); g += 4) {
            count += contact_record_count(island_manifolds_[grouped[g]]->data.solver_contacts.size());
        }
        builders.resize(count);
        records.resize(count);
        std::size_t cursor = 0;
        for (std::size_t g = 0; g < grouped.size(); g += 4) {
            const std::array<std::size_t, 4> indices{grouped[g], grouped[g + 1], grouped[g + 2], grouped[g + 3]};
            std::array<const geometry::ContactManifold*, 4> group;
            for (unsigned l = 0; l < 4; ++l) group[l] = island_manifolds_[indices[l]];
            Record::generate(indices, group, bodies_, std::span(builders).subspan(cursor),
                             std::span(records).subspan(cursor));
            cursor += contact_record_count(group[0]->data.solver_contacts.size());
        }
    }

    void build_constraints() {
        one_body_.clear();
        two_body_.clear();
        std::vector<std::size_t> generic_one_body, generic_two_body;
        std::vector<std::size_t> all(island_manifolds_.size());
        for (std::size_t i = 0; i < all.size(); ++i) all[i] = i;
        categorize_contacts(bodies_, multibodies_, island_manifolds_, all,
                            {one_body_, two_body_, generic_one_body, generic_two_body});
        two_body_groups_.clear_lists();
        one_body_groups_.clear_lists();
        if (four_wide) {
            two_body_groups_.group_manifolds(island_.size(), bodies_, island_manifolds_, two_body_);
            one_body_groups_.group_manifolds(island_.size(), bodies_, island_manifolds_, one_body_);
        } else {
            two_body_groups_.ungrouped_indices = two_body_;
            one_body_groups_.ungrouped_indices = one_body_;
        }
        generate_in_fours(two_body_groups_.grouped_indices, builders_.two_body_simd, records_.two_body_simd);
        generate_one_by_one(two_body_groups_.ungrouped_indices, builders_.two_body, records_.two_body);
        generate_in_fours(one_body_groups_.grouped_indices, builders_.one_body_simd, records_.one_body_simd);
        generate_one_by_one(one_body_groups_.ungrouped_indices, builders_.one_body, records_.one_body);
    }

    // f(record) for every contact record in kind order.
    template <class F>
    void each_record(F&& f) {
        for (auto& r : records_.two_body) f(r);
        for (auto& r : records_.two_body_simd) f(r);
        for (auto& r : records_.one_body) f(r);
        for (auto& r : records_.one_body_simd) f(r);
    }

    void update_records(const StepParameters& p, Real t) {
        const std::vector<SolverBody>& sb = solver_.bodies;
        for (std::size_t i = 0; i < records_.two_body.size(); ++i) {
            TwoBodyConstraint& r = records_.two_body[i];
            TwoBodyConstraint::update(builders_.two_body[i], p, t, at(sb, r.solver_body1).pose,
                                      at(sb, r.solver_body2).pose, r);
        }
        for (std::size_t i = 0; i < records_.two_body_simd.size(); ++i) {
            TwoBodyConstraintSimd::update(builders_.two_body_simd[i], p, t, sb, records_.two_body_simd[i]);
        }
        for (std::size_t i = 0; i < records_.one_body.size(); ++i) {
            OneBodyConstraint& r = records_.one_body[i];
            OneBodyConstraint::update(builders_.one_body[i], p, t, at(sb, r.solver_body2).pose, r);
        }
        for (std::size_t i = 0; i < records_.one_body_simd.size(); ++i) {
            OneBodyConstraintSimd::update(builders_.one_body_simd[i], p, t, sb, records_.one_body_simd[i]);
        }
    }

    void solve_island() {
        const std::uint64_t k = params.substep_count;
        StepParameters p = params;
        p.dt = params.dt / Real(k);
        for (const RigidBodyHandle h : island_) {
            RigidBody& rb = bodies_.index_mut_internal(h);
            const Vector3& inv_mass = rb.mprops.effective_inv_mass;
            for (int a = 0; a < 3; ++a) rb.forces.force[a] = inv_mass[a] == 0 ? 0 : gravity[a] / inv_mass[a];
        }
        solver_.init_solver_bodies(p, island_, bodies_, multibodies_);
        build_constraints();

        std::vector<SolverVelocity>& v = solver_.velocities;
        for (std::uint64_t s = 0; s < k; ++s) {
            solver_.add_velocity_increments();
            update_records(p, Real(s) * p.dt);
            if (p.warm_start_factor != 0) each_record([&](auto& r) { r.warmstart(v); });
            for (std::uint64_t pass = 0; pass < p.gauss_seidel_passes; ++pass) {
                each_record([&](auto& r) { r.solve(v, true, false); });
                each_record([&](auto& r) { r.solve(v, false, true); });
            }
            if (s + 1 == k) {
                for (std::uint64_t pass = 0; pass < p.extra_friction_passes; ++pass) {
                    each_record([&](auto& r) { r.solve(v, false, true); });
                }
            }
            solver_.integrate_bodies(p.dt);
            if (p.stabilization_passes != 0) {
                for (std::uint64_t pass = 0; pass < p.stabilization_passes; ++pass) {
                    each_record([&](auto& r) {
                        r.remove_bias();
                        r.solve(v, true, false);
                    });
                }
                each_record([&](auto& r) { r.solve(v, false, true); });
            }
        }
        each_record([&](auto& r) { r.writeback_impulses(island_manifolds_); });
        solver_.writeback_bodies(params, k, island_, bodies_, multibodies_);
    }

    RigidBodySet bodies_;
    MultibodyJointSet multibodies_;
    std::vector<Object> objects_;
    std::vector<Pair> pairs_;
    std::vector<RigidBodyHandle> island_;
    std::vector<geometry::ContactManifold*> island_manifolds_;
    geometry::DefaultQueryDispatcher dispatcher_;
    VelocitySolver solver_;
    std::vector<std::size_t> one_body_;
    std::vector<std::size_t> two_body_;
    InteractionGroups one_body_groups_;
    InteractionGroups two_body_groups_;
    ContactConstraintRecords records_;
    ContactConstraintBuilders builders_;
};

}  // namespace corvane::dynamics::test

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
#include "dynamics/island/island_manager.hpp"
#include "dynamics/solver/island_solve_data.hpp"
#include "dynamics/solver/solver_scene.hpp"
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

    void solve_island() {
        const std::uint64_t k = params.substep_count;
        StepParameters p = params;
        p.dt = params.dt / Real(k);
        for (const RigidBodyHandle h : island_) {
            RigidBody& rb = bodies_.index_mut_internal(h);
            const Vector3& inv_mass = rb.mprops.effective_inv_mass;
            for (int a = 0; a < 3; ++a) rb.forces.force[a] = inv_mass[a] == 0 ? 0 : gravity[a] / inv_mass[a];
        }
        islands_.active_dynamic_set = island_;
        islands_.active_islands = {0, island_.size()};
        std::vector<std::size_t> all(island_manifolds_.size());
        for (std::size_t i = 0; i < all.size(); ++i) all[i] = i;

        VelocitySolver& solver = solve_data_.velocity_solver;
        solver.init_solver_bodies(p, 0, islands_, bodies_, multibodies_);
        solve_data_.init_constraints(0, islands_, bodies_, multibodies_, island_manifolds_, all, joints_, {});
        solve_data_.solve_constraints(p, k, bodies_, multibodies_);
        solve_data_.contact_constraints.writeback_impulses(island_manifolds_);
        solver.writeback_bodies(params, k, islands_, 0, bodies_, multibodies_);
    }

    RigidBodySet bodies_;
    ImpulseJointSet joints_;
    MultibodyJointSet multibodies_;
    std::vector<Object> objects_;
    std::vector<Pair> pairs_;
    std::vector<RigidBodyHandle> island_;
    std::vector<geometry::ContactManifold*> island_manifolds_;
    geometry::DefaultQueryDispatcher dispatcher_;
    IslandManager islands_;
    IslandSolveData solve_data_;
};

}  // namespace corvane::dynamics::test

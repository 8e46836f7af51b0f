// What the faces read back from a world between steps: positions and
// velocities, widened to double precision. Reading changes nothing.
#include "world/world.hpp"

namespace corvane::world {
namespace {

Point3 widen(const Vector3& v) { return {double(v.x()), double(v.y()), double(v.z())}; }

}  // namespace

std::vector<Point3> World::get_rope_positions() const {
    std::vector<Point3> points;
    points.reserve(rope_links.size());
    for (const RigidBodyHandle link : rope_links) {
        if (const dynamics::RigidBody* body = bodies.get(link)) points.push_back(widen(body->translation()));
    }
    return points;
}

Point3 World::climber_position() const {
    const dynamics::RigidBody* body = climber ? bodies.get(*climber) : nullptr;
    return body ? widen(body->translation()) : Point3{};
}

Point3 World::climber_velocity() const {
    const dynamics::RigidBody* body = climber ? bodies.get(*climber) : nullptr;
    return body ? widen(body->velocity.linear) : Point3{};
}

}  // namespace corvane::world

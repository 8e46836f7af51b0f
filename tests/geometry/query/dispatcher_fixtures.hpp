#pragma once
// The shape kinds of the dispatcher tests: one of each convex kind and a
// small uneven terrain mesh, and brute-force answers for a mesh obtained by
// asking the dispatcher about every triangle (or pair of triangles) in turn.
#include "geometry/query/default_dispatcher/default_query_dispatcher.hpp"
#include "geometry/shape/ball.hpp"
#include "geometry/shape/capsule.hpp"
#include "geometry/shape/cuboid.hpp"
#include "geometry/shape/cylinder.hpp"
#include "geometry/shape/triangle.hpp"
#include "geometry/shape/trimesh.hpp"
#include "math/vector_ops.hpp"

#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace corvane::geometry::dt {

enum class Kind { Ball, Cuboid, Capsule, Cylinder, Triangle, Mesh };
inline constexpr std::array<Kind, 6> kAllKinds{Kind::Ball,     Kind::Cuboid,   Kind::Capsule,
                                               Kind::Cylinder, Kind::Triangle, Kind::Mesh};

inline const char* name(Kind k) {
    static constexpr const char* names[] = {"ball", "cuboid", "capsule", "cylinder", "triangle", "mesh"};
    return names[static_cast<int>(k)];
}

// A 3 x 3 grid of cells over [-1.5, 1.5]^2 in x and z, heights between -0.2
// and 0.2, two triangles per cell wound to face +y.
inline Trimesh terrain_mesh() {
    std::vector<Vector3> vertices;
    const Real heights[4][4] = {
        {0.0f, 0.1f, -0.1f, 0.05f}, {0.2f, -0.05f, 0.0f, 0.1f}, {-0.1f, 0.15f, 0.05f, -0.2f}, {0.0f, -0.15f, 0.1f, 0.0f}};
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) vertices.emplace_back(Real(i) - 1.5f, heights[i][j], Real(j) - 1.5f);
    }
    std::vector<TrimeshTriangleIndices> indices;
    for (std::uint32_t i = 0; i < 3; ++i) {
        for (std::uint32_t j = 0; j < 3; ++j) {
            const std::uint32_t a = i * 4 + j, b = a + 4, c = a + 5, e = a + 1;
            indices.push_back({a, e, c});
            indices.push_back({a, c, b});
        }
    }
    return Trimesh(std::move(vertices), std::move(indices));
}

struct Catalogue {
    Ball ball{0.5f};
    Cuboid cuboid{Vector3(0.4f, 0.3f, 0.5f)};
    Capsule capsule{Vector3(0, -0.4f, 0), Vector3(0, 0.4f, 0), 0.3f};
    Cylinder cylinder{0.4f, 0.35f};
    Triangle triangle{Vector3(-0.6f, 0.0f, -0.4f), Vector3(0.6f, 0.1f, -0.3f), Vector3(0.0f, -0.1f, 0.7f)};
    Trimesh mesh = terrain_mesh();

    const Shape& operator[](Kind k) const {
        switch (k) {
            case Kind::Ball: return ball;
            case Kind::Cuboid: return cuboid;
            case Kind::Capsule: return capsule;
            case Kind::Cylinder: return cylinder;
            case Kind::Triangle: return triangle;
            case Kind::Mesh: return mesh;
        }
        return ball;
    }
};

inline const Catalogue& catalogue() {
    static const Catalogue c;
    return c;
}

// The convex pieces of a shape with their poses in its frame: a mesh's
// triangles, or the shape itself.
struct Piece {
    Triangle triangle{Vector3::Zero(), Vector3::Zero(), Vector3::Zero()};
    const Shape* shape = nullptr;
};

inline std::vector<Piece> pieces(const Shape& s) {
    const Trimesh* mesh = s.downcast<Trimesh>();
    if (mesh == nullptr) return {Piece{Triangle(Vector3::Zero(), Vector3::Zero(), Vector3::Zero()), &s}};
    std::vector<Piece> out;
    for (std::uint32_t id = 0; id < mesh->num_triangles(); ++id) out.push_back({mesh->triangle(id), nullptr});
    return out;
}

inline const Shape& piece_shape(const Piece& p) { return p.shape != nullptr ? *p.shape : p.triangle; }

// Calls f(piece1, piece2) for every pair of convex pieces.
template <class F>
void for_each_piece_pair(const Shape& s1, const Shape& s2, F&& f) {
    const std::vector<Piece> p1 = pieces(s1), p2 = pieces(s2);
    for (const Piece& a : p1) {
        for (const Piece& b : p2) f(piece_shape(a), piece_shape(b));
    }
}

}  // namespace corvane::geometry::dt

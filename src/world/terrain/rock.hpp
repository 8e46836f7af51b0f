#pragma once
// What a body about to be built meets of the terrain's meshes: whether its
// axis passes through the rock, how near the rock comes to it, and where the
// nearest face stands; and how messages name a terrain triangle or nose.
// Asked of the meshes as they were given, each in world axes (a terrain mesh
// is never moved), and of the noses in use, before anything is built: a mesh
// the engine holds joined (joins.hpp) is read through its own collider,
// switched off, never through the joined cut, so that a body is refused
// naming the user's mesh and triangle.
#include "dynamics/collider/collider.hpp"
#include "dynamics/collider/collider_set.hpp"
#include "geometry/bounding_volume/aabb.hpp"
#include "math/real.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace corvane::geometry {
class Trimesh;
}

namespace corvane::world {

// A triangle of the terrain: part `part` of mesh `mesh` (ledges and rock
// faces numbered from 0 in the order they were added), the triangle of the
// mesh's vertices 0, listed + 1 and listed + 2 as the user listed them
// (`listed` is the part where the world wound the mesh back, else `part`),
// or, with `graded_at`, a triangle of the polygon the world cut into graded
// triangles (graded_cut.hpp), named by its centre; or, with `nose`, the
// nose round that axis (world axes) under free edges.
struct TerrainPart {
    std::uint64_t mesh = 0;
    std::uint32_t part = 0;
    std::optional<std::array<Vector3, 2>> nose;
    std::optional<Vector3> graded_at;
    std::optional<std::uint32_t> listed;
};

// The part of the listed polygon's fan that part `part` of the mesh
// collider `mesh` is, where the world wound the mesh back; else none.
std::optional<std::uint32_t> listed_part(const dynamics::Collider& mesh, std::uint32_t part);

// The centre of part `part` of `mesh` where the world cut the mesh into
// graded triangles; nullopt where the mesh is its polygon's fan.
std::optional<Vector3> graded_centre(const geometry::Trimesh& mesh, std::uint32_t part);

// "the mesh's triangle of vertices 0, 2, 3", or where the mesh was cut into
// graded triangles "the mesh's polygon round (...)": how a message names a
// part of a mesh not yet added.
std::string mesh_part_name(const dynamics::Collider& mesh, std::uint32_t part);

// "the triangle of vertices 0, 2, 3 of terrain mesh 1 (...)": how the
// world's messages name a terrain triangle (or nose).
std::string terrain_part_name(const TerrainPart& part);

// "nose (...) round the line from (...) to (...)": how they name a nose by
// its axis, after an article.
std::string nose_name(const std::array<Vector3, 2>& axis);

// The axis of `collider` in world axes, where it is a nose (noses.hpp): a
// capsule of the terrain attached to no body.
std::optional<std::array<Vector3, 2>> nose_axis(const dynamics::Collider& collider);

// Whether the segment [a, b] passes through the nose round `axis`: comes
// nearer that axis than the nose's radius. A rope laid on the top over a
// lip, its axis above the top, stays out of the nose under the lip.
bool passes_through_nose(const std::array<Vector3, 2>& axis, const Vector3& a, const Vector3& b);

// The first part (by number) of the terrain mesh `mesh` whose triangle the
// segment [a, b] passes through (geometry/query/pair/segment_triangle.hpp): shares
// a point with, touching included.
std::optional<std::uint32_t> part_crossed(const dynamics::Collider& mesh, const Vector3& a, const Vector3& b);

// The first part (by number) of the terrain mesh `mesh` whose triangle
// comes nearer than `distance` to the segment [a, b], and how near.
std::optional<std::pair<std::uint32_t, Real>> part_nearer(const dynamics::Collider& mesh, const Vector3& a,
                                                          const Vector3& b, Real distance);

// A face of rock rather than the top of rock: steeper than 45 degrees from
// level, as faces without noses are (noses.hpp).
bool is_rock_face(const std::array<Vector3, 3>& triangle);

// A triangle of the terrain and its corners in world axes.
struct RockTriangle {
    TerrainPart part;
    std::array<Vector3, 3> corners;
};

// The terrain's meshes among a world's colliders, as given, and its noses
// in use.
class TerrainRock {
public:
    explicit TerrainRock(const dynamics::ColliderSet& colliders);
    // As above, with the noses a fitting takes away (`retired`) gone and
    // those it makes (`fitted`) in their place.
    TerrainRock(const dynamics::ColliderSet& colliders, std::span<const dynamics::ColliderHandle> retired,
                std::span<const dynamics::Collider> fitted);

    bool empty() const { return meshes_.empty() && noses_.empty(); }

    // The first triangle (by mesh, then part) that the segment [a, b]
    // passes through, or else the first nose it passes through.
    std::optional<TerrainPart> part_crossed(const Vector3& a, const Vector3& b) const;

    // The triangles that meet `box`, mesh by mesh.
    std::vector<RockTriangle> triangles_within(const geometry::Aabb& box) const;

    // The point of the rock faces (is_rock_face) nearest `p`, where one lies
    // within `reach` of it.
    std::optional<Vector3> nearest_face_point(const Vector3& p, Real reach) const;

private:
    // By mesh number.
    std::vector<const dynamics::Collider*> meshes_;
    // Their noses' axes, in the order the colliders are held.
    std::vector<std::array<Vector3, 2>> noses_;
};

// The least distance between the segment [a, b] and the triangles.
Real clearance(const std::vector<RockTriangle>& triangles, const Vector3& a, const Vector3& b);

}  // namespace corvane::world

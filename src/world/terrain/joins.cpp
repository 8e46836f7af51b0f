// Joining, worked out at a step's start: each flat mesh not yet in a group
// seeds one, which grows across the flat shared edges to meshes of the same
// friction within the plane fitted to the group so far; a group is cut as
// one polygon (joined_cut.cpp) and compared with the cut it holds, so that
// only a group that changed costs colliders. The plan changes nothing; room
// is made before the entry, which cannot fail.
#include "world/terrain/joins.hpp"

#include "dynamics/collider/collider_builder.hpp"
#include "math/vector_ops.hpp"
#include "world/contact_roles.hpp"
#include "world/make_room.hpp"
#include "world/terrain/joined_cut.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <tuple>

namespace corvane::world {
namespace {

constexpr std::uint32_t kNoGroup = 0xFFFFFFFFu;

// A plane fitted to triangles: their area-weighted normal and the centre
// of their area, summed in double about a point of their own.
class PlaneFit {
public:
    explicit PlaneFit(const Vector3& about) : about_(about) {}
    void add(const std::array<Vector3, 3>& c) {
        double p[3][3];
        for (int k = 0; k < 3; ++k) {
            for (int i = 0; i < 3; ++i) p[k][i] = double(c[k][i]) - double(about_[i]);
        }
        const double u[3] = {p[1][0] - p[0][0], p[1][1] - p[0][1], p[1][2] - p[0][2]};
        const double v[3] = {p[2][0] - p[0][0], p[2][1] - p[0][1], p[2][2] - p[0][2]};
        double n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
        // Meshes wound either way face the same plane.
        if (n[0] * normal_[0] + n[1] * normal_[1] + n[2] * normal_[2] < 0) {
            for (double& x : n) x = -x;
        }
        const double area = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        for (int i = 0; i < 3; ++i) {
            normal_[i] += n[i];
            centre_[i] += area * (p[0][i] + p[1][i] + p[2][i]) / 3;
        }
        area_ += area;
    }
    double distance(const Vector3& q) const {
        const double length = std::sqrt(normal_[0] * normal_[0] + normal_[1] * normal_[1] + normal_[2] * normal_[2]);
        if (!(length > 0) || !(area_ > 0)) return std::numeric_limits<double>::infinity();
        double d = 0;
        for (int i = 0; i < 3; ++i) d += (double(q[i]) - double(about_[i]) - centre_[i] / area_) * normal_[i];
        return std::abs(d) / length;
    }

private:
    Vector3 about_;
    double normal_[3] = {0, 0, 0};
    double centre_[3] = {0, 0, 0};
    double area_ = 0;
};

// Whether joined cut `cut` of `surfaces` holds the triangles `fresh` (their
// neighbours among themselves numbered from 0, as cut_joined gives them).
bool same_triangles(const TerrainSurfaces& surfaces, std::uint64_t cut, const std::vector<TerrainTriangle>& fresh) {
    const auto [first, end] = surfaces.triangles_of(cut);
    if (end - first != fresh.size()) return false;
    for (std::uint32_t k = 0; k < fresh.size(); ++k) {
        const TerrainTriangle& x = surfaces.triangle(first + k);
        const TerrainTriangle& y = fresh[k];
        for (int e = 0; e < 3; ++e) {
            const std::uint32_t n = y.neighbours[e];
            const bool inside = n != kNoTriangle && (n & kJoinedTriangle) != 0;
            if (x.neighbours[e] != (inside ? n + (first & ~kJoinedTriangle) : n)) return false;
        }
        if (!(x.corners == y.corners && x.normal == y.normal && x.folds == y.folds && x.surface == y.surface &&
              x.flipped == y.flipped)) {
            return false;
        }
    }
    return true;
}

// The engine's collider for a joined cut: its triangles on shared corners.
dynamics::Collider cut_collider(const std::vector<TerrainTriangle>& cut, Real friction, std::uint64_t number) {
    std::vector<Vector3> points;
    std::vector<std::array<std::uint32_t, 3>> triangles;
    std::map<std::tuple<Real, Real, Real>, std::uint32_t> index;
    for (const TerrainTriangle& tri : cut) {
        std::array<std::uint32_t, 3> corners{};
        for (int c = 0; c < 3; ++c) {
            const Vector3& p = tri.corners[c];
            const auto [at, fresh] = index.emplace(std::tuple(p.x(), p.y(), p.z()), std::uint32_t(points.size()));
            if (fresh) points.push_back(p);
            corners[c] = at->second;
        }
        triangles.push_back(corners);
    }
    dynamics::ColliderBuilder collider = dynamics::ColliderBuilder::trimesh(std::move(points), std::move(triangles));
    collider.friction = friction;
    collider.collision_groups = contact_groups(ContactRole::Terrain);
    collider.hook_flags = dynamics::kHookModifySolverContacts;
    collider.user_data = kJoinedCollider | number;
    return collider.build();
}

}  // namespace

bool lies_flat(const std::vector<Vector3>& points, const std::vector<std::array<std::uint32_t, 3>>& triangles) {
    if (triangles.empty()) return false;
    Vector3 front = Vector3::Zero();
    PlaneFit fit(points[triangles.front()[0]]);
    for (const auto& t : triangles) {
        const Vector3 n = cross(points[t[1]] - points[t[0]], points[t[2]] - points[t[0]]);
        const Real length = norm(n);
        if (!(length > 0)) return false;
        if (front == Vector3::Zero()) front = n / length;
        if (!(dot(n / length, front) > kFlatFoldCosine)) return false;
        fit.add({points[t[0]], points[t[1]], points[t[2]]});
    }
    return std::all_of(points.begin(), points.end(),
                       [&](const Vector3& p) { return fit.distance(p) <= kJoinedOutlineTolerance; });
}

void TerrainJoins::make_room_for_mesh() { world::make_room(meshes_, 1); }

void TerrainJoins::add_mesh(dynamics::ColliderHandle collider, Real friction, bool flat) {
    meshes_.push_back(Mesh{collider, friction, flat, kNoCut});
    // A mesh welded to a joined cut's outline, or to a flat mesh beside
    // another, may change the joins.
    pending_ = true;
}

JoinPlan TerrainJoins::plan(const TerrainSurfaces& surfaces) const {
    JoinPlan plan;
    std::vector<std::uint32_t> group_of_mesh(meshes_.size(), kNoGroup);
    std::vector<std::uint32_t> group_of(surfaces.triangle_count(), kNoGroup);
    std::uint32_t groups = 0;
    std::vector<std::uint64_t> list;
    std::vector<std::uint32_t> members;
    for (std::uint64_t seed = 0; seed < meshes_.size(); ++seed) {
        if (!meshes_[seed].flat || group_of_mesh[seed] != kNoGroup) continue;
        const std::uint32_t group = groups++;
        // The group's plane, fitted to its meshes as they join: one cell's
        // normal in single precision is a poor guide to where the plane
        // runs metres away.
        PlaneFit fit(surfaces.triangle(surfaces.triangles_of(seed).first).corners[0]);
        const auto fit_mesh = [&](std::uint64_t mesh) {
            const auto [from, end] = surfaces.triangles_of(mesh);
            for (std::uint32_t t = from; t < end; ++t) fit.add(surfaces.triangle(t).corners);
        };
        const auto in_plane = [&](std::uint64_t mesh) {
            const auto [from, end] = surfaces.triangles_of(mesh);
            for (std::uint32_t t = from; t < end; ++t) {
                for (const Vector3& c : surfaces.triangle(t).corners) {
                    if (!(fit.distance(c) <= kJoinedOutlineTolerance)) return false;
                }
            }
            return true;
        };
        list.assign(1, seed);
        group_of_mesh[seed] = group;
        fit_mesh(seed);
        for (std::size_t k = 0; k < list.size(); ++k) {
            const auto [from, end] = surfaces.triangles_of(list[k]);
            for (std::uint32_t t = from; t < end; ++t) {
                const TerrainTriangle& tri = surfaces.triangle(t);
                for (int e = 0; e < 3; ++e) {
                    const std::uint32_t n = tri.neighbours[e];
                    if (n == kNoTriangle || tri.folds[e] != Fold::Flat) continue;
                    const std::uint64_t mesh = surfaces.part_of(n).first;
                    if (group_of_mesh[mesh] != kNoGroup || !meshes_[mesh].flat ||
                        meshes_[mesh].friction != meshes_[seed].friction || !in_plane(mesh)) {
                        continue;
                    }
                    group_of_mesh[mesh] = group;
                    list.push_back(mesh);
                    fit_mesh(mesh);
                }
            }
        }
        // Every mesh within the plane fitted to them all, or none is joined.
        if (list.size() >= 2 && !std::all_of(list.begin(), list.end(), in_plane)) list.erase(list.begin() + 1, list.end());
        if (list.size() < 2) continue;
        std::sort(list.begin(), list.end());
        members.clear();
        for (const std::uint64_t mesh : list) {
            const auto [from, end] = surfaces.triangles_of(mesh);
            for (std::uint32_t t = from; t < end; ++t) {
                members.push_back(t);
                group_of[t] = group;
            }
        }
        std::optional<std::vector<TerrainTriangle>> cut = cut_joined(surfaces, members, group_of, group);
        const std::size_t held = meshes_[list.front()].cut;
        if (cut && held != kNoCut && cuts_[held].meshes == list &&
            same_triangles(surfaces, kJoinedCollider | cuts_[held].number, *cut)) {
            continue;
        }
        const bool any_joined =
            std::any_of(list.begin(), list.end(), [&](std::uint64_t mesh) { return meshes_[mesh].cut != kNoCut; });
        if (!cut && !any_joined) continue;
        // Every cut that holds one of these meshes ends.
        std::vector<std::size_t> ending;
        for (const std::uint64_t mesh : list) {
            if (meshes_[mesh].cut != kNoCut) ending.push_back(meshes_[mesh].cut);
        }
        std::sort(ending.begin(), ending.end());
        ending.erase(std::unique(ending.begin(), ending.end()), ending.end());
        for (const std::size_t c : ending) {
            plan.switched_off.push_back(cuts_[c].collider);
            plan.ended.push_back(c);
        }
        if (cut) {
            for (const std::uint64_t mesh : list) {
                if (meshes_[mesh].cut == kNoCut) plan.switched_off.push_back(meshes_[mesh].collider);
            }
            const std::uint64_t number = surfaces.joined_count() + plan.cuts.size();
            dynamics::Collider collider = cut_collider(*cut, meshes_[seed].friction, number);
            plan.cuts.push_back({list, std::move(*cut), std::move(collider)});
        } else {
            for (const std::uint64_t mesh : list) {
                if (meshes_[mesh].cut != kNoCut) plan.restored.push_back(mesh);
            }
        }
    }
    return plan;
}

void TerrainJoins::make_room(TerrainSurfaces& surfaces, const JoinPlan& plan) {
    std::size_t triangles = 0;
    for (const JoinPlan::Cut& cut : plan.cuts) triangles += cut.triangles.size();
    surfaces.make_room_for_joined(plan.cuts.size(), triangles);
    world::make_room(cuts_, plan.cuts.size());
}

void TerrainJoins::enter(TerrainSurfaces& surfaces, JoinPlan& plan,
                         const std::vector<dynamics::ColliderHandle>& inserted) noexcept {
    for (const std::size_t c : plan.ended) {
        for (const std::uint64_t mesh : cuts_[c].meshes) meshes_[mesh].cut = kNoCut;
        // An ended cut holds nothing: its place is kept for the numbers after.
        std::vector<std::uint64_t>().swap(cuts_[c].meshes);
    }
    std::size_t k = 0;
    for (JoinPlan::Cut& cut : plan.cuts) {
        const std::uint32_t number = surfaces.add_joined(cut.triangles);
        for (const std::uint64_t mesh : cut.meshes) meshes_[mesh].cut = cuts_.size();
        cuts_.push_back(Cut{std::move(cut.meshes), number, inserted[k++]});
    }
    for (const std::uint64_t mesh : plan.restored) meshes_[mesh].collider = inserted[k++];
    pending_ = false;
}

}  // namespace corvane::world

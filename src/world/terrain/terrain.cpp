// The terrain object's own work: a mesh planned (cut or fanned, knit into
// the surfaces, its noses planned and its collider made; refused, with the
// reason, where its triangles lie on each other) and entered; and a step's
// calls held to their order, a breach an internal failure.
#include "world/terrain/terrain.hpp"

#include "dynamics/collider/collider_builder.hpp"
#include "math/vector_ops.hpp"
#include "platform/failure.hpp"
#include "platform/text_format.hpp"
#include "world/contact_roles.hpp"
#include "world/make_room.hpp"
#include "world/solve_order.hpp"
#include "world/terrain/fan.hpp"
#include "world/terrain/graded_cut.hpp"
#include "world/terrain/outline_refusal.hpp"

#include <algorithm>
#include <cstddef>
#include <string>
#include <utility>

namespace corvane::world {
namespace {

// The refusal of a mesh one of whose triangles lies on another across an
// edge they share. A fan's part j has the vertices 0, j + 1 and j + 2.
// A mesh whose triangle lies on one of its own is not a copy of rock
// already there but an outline its fan folds over (outline_refusal.hpp).
Refusal overlap_refusal(const TerrainSurfaces& terrain, const TerrainSurfaces::Addition::Overlap& overlap,
                        const std::vector<Vector3>& points) {
    // The other mesh's triangle as its polygon was listed.
    const auto listed = [&](std::uint64_t mesh, std::uint32_t part) -> std::optional<std::uint32_t> {
        if (!terrain.wound_back(mesh)) return std::nullopt;
        const auto [first, end] = terrain.triangles_of(mesh);
        return end - first - 1 - part;
    };
    if (overlap.other >= terrain.triangle_count()) {
        return outline_fold_refusal(points, overlap.part, overlap.other - terrain.triangle_count());
    }
    const auto [mesh, part] = terrain.part_of(overlap.other);
    std::optional<Vector3> graded_at;
    if (terrain.graded(mesh)) {
        const std::array<Vector3, 3>& c = terrain.triangle(overlap.other).corners;
        graded_at = Vector3((c[0] + c[1] + c[2]) / Real(3));
    }
    const std::string other = terrain_part_name(TerrainPart{mesh, part, std::nullopt, graded_at, listed(mesh, part)});
    return invalid_value(format(
        "vertices: the mesh's triangle of vertices 0, {}, {} lies on {} across an edge they share: rock laid over "
        "rock already there (a mesh added again, either way round, or a polygon that goes round more than once) "
        "adds no rock, and the lip the two share would lose its nose; leave the copy out",
        {std::uint64_t(overlap.part) + 1, std::uint64_t(overlap.part) + 2, other}));
}

// Whether a polygon is laid wound back from how it is listed. The same
// polygon wound either way round its first vertex is the same rock, and is
// laid one way, so that its triangles, and all the engine makes of them, are
// the same bits however it was listed: the way whose second vertex comes
// before the last in z, x, y order (the next pair in from them where those
// are the same point).
bool winds_back(const std::vector<Vector3>& points) {
    const auto zxy = [](const Vector3& p) { return Vector3(p.z(), p.x(), p.y()); };
    const std::size_t n = points.size();
    for (std::size_t i = 1; i < n - i; ++i) {
        if (points[i] == points[n - i]) continue;
        return lexicographically_less(zxy(points[n - i]), zxy(points[i]));
    }
    return false;
}

// Stops a world step whose calls of the terrain break their order
// (TerrainStep), saying how.
void require_order(bool in_order, const char* breach) {
    if (!in_order) fail(std::string("terrain step out of order: ") + breach);
}

}  // namespace

dynamics::ColliderHandle TerrainMesh::insert(EngineSetsRef sets) {
    const dynamics::ColliderHandle handle = sets.colliders.insert(collider_);
    for (std::size_t i = 0; i < noses_.colliders.size(); ++i) {
        nose_handles_[i] = sets.colliders.insert(noses_.colliders[i]);
    }
    for (const dynamics::ColliderHandle retired : retired_) sets.colliders.disable(retired);
    handle_ = handle;
    return handle;
}

TerrainMesh::TerrainMesh(TerrainSurfaces::Addition surfaces, NosePlan noses, dynamics::Collider collider,
                         std::vector<dynamics::ColliderHandle> retired, bool flat, std::vector<std::uint64_t> touched)
    : surfaces_(std::move(surfaces)),
      noses_(std::move(noses)),
      collider_(std::move(collider)),
      retired_(std::move(retired)),
      nose_handles_(noses_.fresh.size()),
      flat_(flat),
      touched_(std::move(touched)) {}

std::pair<PolygonCut, TerrainSurfaces::Addition> Terrain::plan_cut(std::vector<Vector3> points) {
    PolygonCut cut = cut_polygon(std::move(points));
    TerrainSurfaces::Addition surfaces = surfaces_.plan(cut.points, cut.triangles);
    if (surfaces.overlap && !cut.is_fan) {
        // A refusal names the user's triangles, the fan's, which cover what
        // the cut covers; a cut never refuses what its fan would take.
        cut.points.resize(cut.given);
        cut = polygon_fan(std::move(cut.points));
        surfaces = surfaces_.plan(cut.points, cut.triangles);
    }
    return {std::move(cut), std::move(surfaces)};
}

Outcome<TerrainMesh> Terrain::plan_mesh(std::vector<Vector3> given, Real friction) {
    const bool wound_back = winds_back(given);
    if (wound_back) std::reverse(given.begin() + 1, given.end());
    auto [cut, surfaces] = plan_cut(std::move(given));
    if (surfaces.overlap && wound_back) {
        // Named as listed: the same triangles, wound and numbered as the
        // user gave them.
        cut.points.resize(cut.given);
        std::reverse(cut.points.begin() + 1, cut.points.end());
        std::tie(cut, surfaces) = plan_cut(std::move(cut.points));
    }
    if (surfaces.overlap) return overlap_refusal(surfaces_, *surfaces.overlap, cut.points);
    surfaces.wound_back = wound_back;
    std::vector<Vector3>& points = cut.points;
    std::vector<FanTriangle>& triangles = cut.triangles;
    surfaces.graded = !cut.is_fan;
    // Room for the new mesh's edges among those a nose may round.
    const std::size_t slots = 3 * (surfaces_.triangle_count() + surfaces.triangles.size());
    if (nose_on_edge_.capacity() < slots) nose_on_edge_.reserve(std::max(slots, 2 * nose_on_edge_.capacity()));
    NosePlan noses = plan_noses(surfaces_, surfaces, noses_, nose_on_edge_, friction);
    std::vector<dynamics::ColliderHandle> retired;
    retired.reserve(noses.retired.size());
    for (const std::size_t i : noses.retired) retired.push_back(noses_[i].collider);
    nose_room(noses.fresh);
    std::size_t seeds = 0;
    for (const std::size_t i : noses.retired) seeds += 2 * noses_[i].edges.size();
    make_room(refit_seeds_, seeds);
    std::vector<std::uint64_t> touched;
    for (const std::uint32_t t : surfaces_.changed_by(surfaces)) {
        const std::uint64_t mesh = surfaces_.part_of(t).first;
        if (touched.empty() || touched.back() != mesh) touched.push_back(mesh);
    }
    joins_.make_room_for_mesh(touched.size());
    const bool flat = lies_flat(points, triangles);
    dynamics::ColliderBuilder collider = dynamics::ColliderBuilder::trimesh(std::move(points), std::move(triangles));
    collider.friction = friction;
    collider.collision_groups = contact_groups(ContactRole::Terrain);
    collider.hook_flags = dynamics::kHookModifySolverContacts;
    collider.user_data = surfaces_.mesh_count() | (wound_back ? kWoundBackMesh : 0);
    return TerrainMesh(std::move(surfaces), std::move(noses), build_rock_collider(collider), std::move(retired), flat,
                       std::move(touched));
}

void Terrain::add(TerrainMesh& mesh) noexcept {
    joins_.add_mesh(mesh.handle_, mesh.collider_.friction, mesh.flat_, mesh.touched_);
    sides_.follow(surfaces_.add(mesh.surfaces_));
    nose_on_edge_.resize(3 * surfaces_.triangle_count(), kNoPlace);
    // The retired go, the new mesh's come; the runs they were on are fitted
    // again at the next step's start.
    for (auto it = mesh.noses_.retired.rbegin(); it != mesh.noses_.retired.rend(); ++it) {
        for (const TerrainEdge& e : noses_[*it].edges) {
            const TerrainTriangle& tri = surfaces_.triangle(e.triangle);
            refit_seeds_.push_back(tri.corners[e.edge]);
            refit_seeds_.push_back(tri.corners[(e.edge + 1) % 3]);
        }
        drop_nose(*it);
    }
    refit_pending_ = refit_pending_ || !mesh.noses_.retired.empty() || !mesh.noses_.fresh.empty();
    for (std::size_t i = 0; i < mesh.noses_.fresh.size(); ++i) {
        mesh.noses_.fresh[i].collider = mesh.nose_handles_[i];
        keep_nose(std::move(mesh.noses_.fresh[i]));
    }
    nose_ends_.settle();
    nose_index_.forget();
}

std::size_t Terrain::edge_slot(const TerrainEdge& e) {
    return std::size_t(e.triangle) * 3 + e.edge;
}

std::array<Vector3, 2> Terrain::ends_of(const TerrainEdge& e) const {
    const TerrainTriangle& tri = surfaces_.triangle(e.triangle);
    return {tri.corners[e.edge], tri.corners[(e.edge + 1) % 3]};
}

void Terrain::drop_nose(std::size_t place) noexcept {
    const auto at = std::uint32_t(place);
    for (const TerrainEdge& e : noses_[place].edges) {
        nose_on_edge_[edge_slot(e)] = kNoPlace;
        for (const Vector3& end : ends_of(e)) nose_ends_.remove(end, at);
    }
    if (place + 1 != noses_.size()) {
        const auto last = std::uint32_t(noses_.size() - 1);
        noses_[place] = std::move(noses_.back());
        for (const TerrainEdge& e : noses_[place].edges) {
            nose_on_edge_[edge_slot(e)] = at;
            for (const Vector3& end : ends_of(e)) nose_ends_.move(end, last, at);
        }
    }
    noses_.pop_back();
}

void Terrain::keep_nose(TerrainNose nose) noexcept {
    const auto at = std::uint32_t(noses_.size());
    for (const TerrainEdge& e : nose.edges) {
        nose_on_edge_[edge_slot(e)] = at;
        for (const Vector3& end : ends_of(e)) nose_ends_.add(end, at);
    }
    noses_.push_back(std::move(nose));
}

void Terrain::nose_room(const std::vector<TerrainNose>& fresh) {
    make_room(noses_, fresh.size());
    std::size_t ends = 0;
    for (const TerrainNose& nose : fresh) ends += 2 * nose.edges.size();
    nose_ends_.make_room(ends);
}

void Terrain::make_room_for_refit(const NosePlan& plan) {
    nose_room(plan.fresh);
}

void Terrain::enter_refit(NosePlan& plan, const std::vector<dynamics::ColliderHandle>& inserted) noexcept {
    for (const std::size_t i : plan.kept) noses_[i].fitted = true;
    for (auto it = plan.retired.rbegin(); it != plan.retired.rend(); ++it) drop_nose(*it);
    for (std::size_t i = 0; i < plan.fresh.size(); ++i) {
        plan.fresh[i].collider = inserted[i];
        keep_nose(std::move(plan.fresh[i]));
    }
    nose_ends_.settle();
    refit_pending_ = false;
    refit_seeds_.clear();
    nose_index_.forget();
}

TerrainStep Terrain::begin_step(const dynamics::ColliderSet& colliders, const dynamics::ImpulseJointSet& joints,
                                Real prediction_distance) {
    reach_.follow(colliders, prediction_distance);
    nose_index_.follow(noses_, colliders);
    return TerrainStep(*this, joints, prediction_distance);
}

TerrainStep::TerrainStep(Terrain& terrain, const dynamics::ImpulseJointSet& joints, Real prediction_distance)
    : reach_(terrain.reach_), contacts_(terrain.surfaces_, terrain.noses_, terrain.nose_index_, terrain.sides_, joints,
                prediction_distance) {}

bool TerrainStep::needs_fresh_contacts(const EnergySources& sources, Real h, std::uint64_t substeps) {
    require_order(substeps_left_ == 0, "a group started before the last one's substeps all ran");
    fresh_contacts_ = reach_.within_reach(sources, h);
    substeps_left_ = substeps;
    return fresh_contacts_;
}

dynamics::UserHooks& TerrainStep::begin_engine_step(const dynamics::RigidBodySet& bodies, std::uint64_t substeps) {
    require_order(substeps > 0 && substeps <= substeps_left_, "an engine step beyond the substeps of its group");
    require_order(!fresh_contacts_ || substeps == 1,
                  "an engine step of several substeps in a group that needs fresh contacts at each");
    contacts_.begin_engine_step(bodies, substeps);
    substeps_left_ -= substeps;
    engine_step_begun_ = true;
    return *this;
}

void TerrainStep::adjust_solver_contacts(dynamics::ContactAdjustContext& context) {
    require_order(engine_step_begun_, "the contact hook called before any engine step began");
    contacts_.adjust_solver_contacts(context);
}

}  // namespace corvane::world

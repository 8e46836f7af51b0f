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
#include "world/solve_order.hpp"
#include "world/terrain/flat_fit.hpp"
#include "world/terrain/joined_cut.hpp"

#include <algorithm>
#include <numeric>
#include <set>
#include <tuple>

namespace corvane::world {
namespace {

// Marks a mesh held by no cut or no held collider, in Mesh::cut, Mesh::held and the plan's places;
// a place with both kNone gives the mesh its own collider.
constexpr std::uint32_t kNone = JoinPlan::kNone;

// Rounds of setting aside the meshes off a flat group's plane and trying
// what is left again: a cell a corner off the plane leaves a notch or a
// hole, and the rest is tried without it.
constexpr int kFlatRefinements = 4;

// A triangle by its corners in coordinate order: the order of triangles,
// meshes and sheets that no order of adding changes.
using TriangleKey = std::array<Real, 9>;

// The three corners are sorted lexicographically first, so the key ignores which corner comes
// first and which way the triangle is wound: corners (1,0,0), (0,2,0), (0,0,3) give the key 0,0,3,
// 0,2,0, 1,0,0. Keys compare as std::array does, coordinate by coordinate.
TriangleKey key_of(const std::array<Vector3, 3>& corners) {
    std::array<std::array<Real, 3>, 3> p{};
    for (int c = 0; c < 3; ++c) p[c] = {corners[c].x(), corners[c].y(), corners[c].z()};
    std::sort(p.begin(), p.end());
    return {p[0][0], p[0][1], p[0][2], p[1][0], p[1][1], p[1][2], p[2][0], p[2][1], p[2][2]};
}

// Whether joined cut `cut` of `surfaces` holds the triangles `fresh` (their
// neighbours among themselves numbered from 0, as cut_joined gives them).
bool same_triangles(const TerrainSurfaces& surfaces, std::uint64_t cut, const std::vector<TerrainTriangle>& fresh) {
    // The stored cut's triangles are compared with `fresh` one by one, in order, so the same
    // triangles in another order count as different.
    const auto [first, end] = surfaces.triangles_of(cut);
    if (end - first != fresh.size()) return false;
    for (std::uint32_t k = 0; k < fresh.size(); ++k) {
        const TerrainTriangle& x = surfaces.triangle(first + k);
        const TerrainTriangle& y = fresh[k];
        for (int e = 0; e < 3; ++e) {
            const std::uint32_t n = y.neighbours[e];
            const bool inside = n != kNoTriangle && (n & kJoinedTriangle) != 0;
            // A fresh inside neighbour is kJoinedTriangle plus its index from 0, and the stored
            // one is offset by where the cut's triangles begin. For example, fresh
            // kJoinedTriangle|2 with the cut starting at stored number 10 must read
            // kJoinedTriangle|12. Outline neighbours and kNoTriangle must match as they are.
            if (x.neighbours[e] != (inside ? n + (first & ~kJoinedTriangle) : n)) return false;
        }
        // Exact float equality: cut_joined gives the same bits for the same members, so an
        // unchanged group compares equal and keeps its number and collider.
        if (!(x.corners == y.corners && x.normal == y.normal && x.folds == y.folds && x.surface == y.surface &&
              x.flipped == y.flipped)) {
            return false;
        }
    }
    return true;
}

// The engine's collider of triangles (their corners, in order) on shared
// corners, each corner once, in the order first met.
dynamics::Collider terrain_collider(const std::vector<std::array<Vector3, 3>>& triangles, Real friction,
                                    std::uint64_t user_data) {
    // Every triangle contributes three corner slots, with slot k being corner k%3 of triangle k/3.
    const std::size_t n = triangles.size() * 3;
    const auto corner = [&](std::size_t k) -> const Vector3& { return triangles[k / 3][k % 3]; };
    const auto before = [&](std::size_t a, std::size_t b) {
        const Vector3 &p = corner(a), &q = corner(b);
        return std::tuple(p.x(), p.y(), p.z()) < std::tuple(q.x(), q.y(), q.z());
    };
    std::vector<std::uint32_t> order(n);
    std::iota(order.begin(), order.end(), 0u);
    // A stable sort keeps equal points in slot order, so in each run of equal points the earliest
    // slot comes first.
    std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) { return before(a, b); });
    // Each corner's first meeting of the same point.
    std::vector<std::uint32_t> first(n);
    for (std::size_t i = 0; i < n; ++i) {
        // In sorted order, "not before" means the same point as the previous slot. Each slot then
        // takes the earliest slot of its run.
        const bool same = i > 0 && !before(order[i - 1], order[i]);
        first[order[i]] = same ? first[order[i - 1]] : order[i];
    }
    std::vector<Vector3> points;
    std::vector<std::uint32_t> id(n);
    // Ids are handed out in slot order. Because first[k] is never after k, id[first[k]] is already
    // set. For triangles (p,q,r) and (q,p,s), the points are p,q,r,s and the second triangle's
    // indices are {1,0,3}.
    for (std::size_t k = 0; k < n; ++k) {
        if (first[k] == k) {
            id[k] = static_cast<std::uint32_t>(points.size());
            points.push_back(corner(k));
        } else {
            id[k] = id[first[k]];
        }
    }
    std::vector<std::array<std::uint32_t, 3>> indices(triangles.size());
    // Triangle t of the collider is triangles[t], in the given order and winding. The held
    // collider relies on this to match its parts.
    for (std::size_t t = 0; t < triangles.size(); ++t) indices[t] = {id[3 * t], id[3 * t + 1], id[3 * t + 2]};
    dynamics::ColliderBuilder collider = dynamics::ColliderBuilder::trimesh(std::move(points), std::move(indices));
    collider.friction = friction;
    collider.collision_groups = contact_groups(ContactRole::Terrain);
    collider.hook_flags = dynamics::kHookModifySolverContacts;
    collider.user_data = user_data;
    return build_rock_collider(collider);
}

std::vector<std::array<Vector3, 3>> corners_of(const std::vector<TerrainTriangle>& triangles) {
    std::vector<std::array<Vector3, 3>> corners;
    corners.reserve(triangles.size());
    for (const TerrainTriangle& t : triangles) corners.push_back(t.corners);
    return corners;
}

// Starts a pass over `seen`: its marks of earlier passes no longer count.
std::uint32_t begin_pass(std::vector<std::uint32_t>& seen, std::uint32_t& pass) {
    // On wrap-around to 0, all marks are cleared and counting restarts at 1, so a mark left 2^32
    // passes ago cannot pass for the current one. Since 0 is never a live pass, the 0 that
    // add_mesh pushes always reads as unseen.
    if (++pass == 0) {
        std::fill(seen.begin(), seen.end(), 0u);
        pass = 1;
    }
    return pass;
}

}  // namespace

// False for no triangles or for any zero-area triangle. Each unit normal must lie within
// kFlatFoldCosine of the first triangle's, so a triangle wound the other way fails. Then every
// corner must lie within kJoinedOutlineTolerance of one plane.
bool lies_flat(const std::vector<Vector3>& points, const std::vector<std::array<std::uint32_t, 3>>& triangles) {
    if (triangles.empty()) return false;
    Vector3 front = Vector3::Zero();
    std::vector<Vector3> corners;
    corners.reserve(triangles.size() * 3);
    for (const auto& t : triangles) {
        const Vector3 n = cross(points[t[1]] - points[t[0]], points[t[2]] - points[t[0]]);
        const Real length = norm(n);
        if (!(length > 0)) return false;
        if (front == Vector3::Zero()) front = n / length;
        if (!(dot(n / length, front) > kFlatFoldCosine)) return false;
        for (const std::uint32_t i : t) corners.push_back(points[i]);
    }
    return within_one_plane(corners, kJoinedOutlineTolerance);
}

// Call before add_mesh, with the number of meshes it will be given as touched. It makes room for
// one more entry in each per-mesh array, and in touched_ for every touched mesh plus the new one,
// so the noexcept pushes in add_mesh have room.
void TerrainJoins::make_room_for_mesh(std::size_t touched) {
    world::make_room(meshes_, 1);
    world::make_room(marked_, 1);
    world::make_room(seen_, 1);
    world::make_room(flat_seen_, 1);
    world::make_room(touched_, touched + 1);
}

void TerrainJoins::add_mesh(dynamics::ColliderHandle collider, Real friction, bool flat,
                            const std::vector<std::uint64_t>& touched) noexcept {
    // A mesh's number is its index in meshes_; every per-mesh array grows in step with it.
    const std::uint64_t mesh = meshes_.size();
    meshes_.push_back(Mesh{collider, friction, flat, kNone, kNone});
    marked_.push_back(0);
    seen_.push_back(0);
    flat_seen_.push_back(0);
    // A mesh welded to a joined cut's outline, or to a flat mesh beside
    // another, may change the joins; so may one that turns a surface.
    for (const std::uint64_t m : touched) {
        // Numbers not yet added are ignored, and marked_ keeps a mesh from entering touched_
        // twice.
        if (m < mesh && !marked_[m]) {
            marked_[m] = 1;
            touched_.push_back(m);
        }
    }
    marked_[mesh] = 1;
    touched_.push_back(mesh);
}

// Reads the joins and changes only the pass marks in seen_ and flat_seen_. With no mesh touched
// since the last enter, the plan is empty.
JoinPlan TerrainJoins::plan(const TerrainSurfaces& surfaces) const {
    JoinPlan plan;
    if (touched_.empty()) return plan;
    const auto mesh_of = [&](std::uint32_t t) { return surfaces.part_of(t).first; };

    // The sheets of the touched meshes, and of every mesh held with one of
    // them now (a cut or a sheet that a mesh leaves is worked out again).
    const std::uint32_t pass = begin_pass(seen_, pass_);
    std::vector<std::vector<std::uint64_t>> sheets;
    std::vector<std::uint64_t> seeds(touched_.begin(), touched_.end());
    std::set<std::uint32_t> seeded_cuts, seeded_helds;
    // seeds grows inside the loop: a mesh in a cut or held collider brings in all of that unit's
    // meshes, each unit once. A unit that loses or gains a mesh is therefore planned whole.
    for (std::size_t s = 0; s < seeds.size(); ++s) {
        if (seen_[seeds[s]] == pass) continue;
        std::vector<std::uint64_t> sheet{seeds[s]};
        seen_[seeds[s]] = pass;
        // A breadth-first walk: sheet grows while it is read. The seen_ mark keeps any mesh from
        // entering two sheets or one sheet twice.
        for (std::size_t k = 0; k < sheet.size(); ++k) {
            const Mesh& mesh = meshes_[sheet[k]];
            if (mesh.cut != kNone && seeded_cuts.insert(mesh.cut).second) {
                seeds.insert(seeds.end(), cuts_[mesh.cut].meshes.begin(), cuts_[mesh.cut].meshes.end());
            }
            if (mesh.held != kNone && seeded_helds.insert(mesh.held).second) {
                seeds.insert(seeds.end(), helds_[mesh.held].meshes.begin(), helds_[mesh.held].meshes.end());
            }
            const auto [from, end] = surfaces.triangles_of(sheet[k]);
            for (std::uint32_t t = from; t < end; ++t) {
                const TerrainTriangle& tri = surfaces.triangle(t);
                for (const std::uint32_t n : tri.neighbours) {
                    // Only neighbours whose normals are within kHeldFoldCosine join. The negated
                    // test also skips a NaN product.
                    if (n == kNoTriangle || !(dot(tri.normal, surfaces.triangle(n).normal) > kHeldFoldCosine)) continue;
                    const std::uint64_t other = mesh_of(n);
                    // Friction must be exactly equal, since one collider carries one friction.
                    if (seen_[other] == pass || meshes_[other].friction != mesh.friction) continue;
                    seen_[other] = pass;
                    sheet.push_back(other);
                }
            }
        }
        // Sorted, so flat_components can binary-search it, place_in_sheet can find a mesh, and a
        // held unit's meshes compare equal to it.
        std::sort(sheet.begin(), sheet.end());
        sheets.push_back(std::move(sheet));
    }

    // Each mesh's key, the least of its triangles'; a set's, the least of
    // its meshes'.
    const auto mesh_key = [&](std::uint64_t m) {
        const auto [from, end] = surfaces.triangles_of(m);
        TriangleKey least = key_of(surfaces.triangle(from).corners);
        for (std::uint32_t t = from + 1; t < end; ++t) least = std::min(least, key_of(surfaces.triangle(t).corners));
        return least;
    };
    const auto set_key = [&](const std::vector<std::uint64_t>& meshes) {
        TriangleKey least = mesh_key(meshes.front());
        for (std::size_t k = 1; k < meshes.size(); ++k) least = std::min(least, mesh_key(meshes[k]));
        return least;
    };
    std::vector<std::pair<TriangleKey, std::size_t>> sheet_order;
    sheet_order.reserve(sheets.size());
    for (std::size_t s = 0; s < sheets.size(); ++s) sheet_order.emplace_back(set_key(sheets[s]), s);
    // Sheets are handled in key order, with ties broken by discovery order, so the numbers given
    // to new cuts and helds do not depend on which mesh was touched first.
    std::sort(sheet_order.begin(), sheet_order.end());

    // The flat groups among `meshes` (sorted): their flat meshes welded
    // across flat folds within `meshes`, each group sorted.
    const auto flat_components = [&](const std::vector<std::uint64_t>& meshes) {
        // Each call starts its own pass, since refine calls this again on subsets of a group whose
        // meshes the outer call already marked.
        const std::uint32_t flat_pass = begin_pass(flat_seen_, flat_pass_);
        std::vector<std::vector<std::uint64_t>> groups;
        for (const std::uint64_t start : meshes) {
            if (!meshes_[start].flat || flat_seen_[start] == flat_pass) continue;
            std::vector<std::uint64_t> group{start};
            flat_seen_[start] = flat_pass;
            for (std::size_t k = 0; k < group.size(); ++k) {
                const auto [from, end] = surfaces.triangles_of(group[k]);
                for (std::uint32_t t = from; t < end; ++t) {
                    const TerrainTriangle& tri = surfaces.triangle(t);
                    for (int e = 0; e < 3; ++e) {
                        const std::uint32_t n = tri.neighbours[e];
                        if (n == kNoTriangle || tri.folds[e] != Fold::Flat) continue;
                        const std::uint64_t other = mesh_of(n);
                        // The search stays within `meshes`, which must be sorted for
                        // binary_search, and follows only flat meshes across Flat folds.
                        if (flat_seen_[other] == flat_pass || !meshes_[other].flat ||
                            !std::binary_search(meshes.begin(), meshes.end(), other)) {
                            continue;
                        }
                        flat_seen_[other] = flat_pass;
                        group.push_back(other);
                    }
                }
            }
            std::sort(group.begin(), group.end());
            groups.push_back(std::move(group));
        }
        return groups;
    };
    const auto corners_of_meshes = [&](const std::vector<std::uint64_t>& meshes) {
        std::vector<Vector3> corners;
        for (const std::uint64_t m : meshes) {
            const auto [from, end] = surfaces.triangles_of(m);
            for (std::uint32_t t = from; t < end; ++t) {
                for (const Vector3& c : surfaces.triangle(t).corners) corners.push_back(c);
            }
        }
        return corners;
    };
    // Splits a flat component into the groups that lie within the tolerance
    // of one plane: the whole, or, setting aside the meshes off its
    // least-squares plane, the flat groups of the rest.
    std::vector<std::vector<std::uint64_t>> flat_groups;
    // Recursive through `self`. A group of fewer than two meshes is dropped and its meshes stay
    // single. Depths 0 to kFlatRefinements-1 may set meshes aside; at kFlatRefinements the group
    // is only tested for flatness.
    const auto refine = [&](auto& self, std::vector<std::uint64_t> group, int depth) -> void {
        if (group.size() < 2) return;
        const std::vector<Vector3> corners = corners_of_meshes(group);
        if (within_one_plane(corners, kJoinedOutlineTolerance)) {
            flat_groups.push_back(std::move(group));
            return;
        }
        if (depth >= kFlatRefinements) return;
        const FittedPlane plane = least_squares_plane(corners);
        std::vector<std::uint64_t> rest;
        for (const std::uint64_t m : group) {
            const auto [from, end] = surfaces.triangles_of(m);
            bool near = true;
            for (std::uint32_t t = from; t < end && near; ++t) {
                // A mesh stays only if every corner of every triangle lies within tolerance of the
                // fitted plane.
                for (const Vector3& c : surfaces.triangle(t).corners) near = near && plane.distance(c) <= kJoinedOutlineTolerance;
            }
            if (near) rest.push_back(m);
        }
        // If nothing was set aside, a retry would fit the same plane again, so the group is given
        // up. An empty rest yields no components either.
        if (rest.size() == group.size()) return;
        for (std::vector<std::uint64_t>& part : flat_components(rest)) self(self, std::move(part), depth + 1);
    };

    // What becomes of the meshes held now.
    std::set<std::uint32_t> old_cuts, old_helds, cuts_kept, helds_kept;
    // A mesh in a cut or held collider had its own collider switched off when it joined, so only a
    // mesh still on its own is switched off here.
    const auto switch_off_own = [&](std::uint64_t m) {
        if (meshes_[m].cut == kNone && meshes_[m].held == kNone) plan.switched_off.push_back(meshes_[m].collider);
    };
    for (const auto& [sheet_key, s] : sheet_order) {
        std::vector<std::uint64_t>& sheet = sheets[s];
        for (const std::uint64_t m : sheet) {
            // Every unit that any of the sheet's meshes is in now ends, unless a group or held
            // collider below keeps its number.
            if (meshes_[m].cut != kNone) old_cuts.insert(meshes_[m].cut);
            if (meshes_[m].held != kNone) old_helds.insert(meshes_[m].held);
        }
        flat_groups.clear();
        for (std::vector<std::uint64_t>& component : flat_components(sheet)) refine(refine, std::move(component), 0);
        std::vector<std::pair<TriangleKey, std::size_t>> group_order;
        for (std::size_t g = 0; g < flat_groups.size(); ++g) group_order.emplace_back(set_key(flat_groups[g]), g);
        std::sort(group_order.begin(), group_order.end());

        // The sheet's units: its cuts, by number, and the meshes no cut holds.
        std::vector<std::uint32_t> unit_cuts;
        std::vector<std::uint32_t> cut_of(sheet.size(), kNone);
        const auto place_in_sheet = [&](std::uint64_t m) {
            return std::size_t(std::lower_bound(sheet.begin(), sheet.end(), m) - sheet.begin());
        };
        for (const auto& [group_key, g] : group_order) {
            std::vector<std::uint64_t>& group = flat_groups[g];
            // A group keeps its old cut without recutting only when it has exactly that cut's
            // meshes and none of them was touched.
            const std::uint32_t old = meshes_[group.front()].cut;
            const bool same_meshes = old != kNone && cuts_[old].meshes == group;
            const bool untouched = std::none_of(group.begin(), group.end(), [&](std::uint64_t m) { return marked_[m] != 0; });
            std::uint32_t number = kNone;
            if (same_meshes && untouched) {
                number = old;
            } else {
                std::vector<std::uint32_t> members;
                for (const std::uint64_t m : group) {
                    const auto [from, end] = surfaces.triangles_of(m);
                    for (std::uint32_t t = from; t < end; ++t) members.push_back(t);
                }
                std::optional<std::vector<TerrainTriangle>> cut = cut_joined(surfaces, members);
                // A group that cannot be cut as one polygon adds no unit; its meshes stay at kNone
                // in cut_of and count as singles.
                if (!cut) continue;
                // A recut that equals the stored triangles keeps the old number, so no new
                // collider is built for it.
                if (same_meshes && same_triangles(surfaces, kJoinedCollider | old, *cut)) {
                    number = old;
                } else {
                    // New cuts are numbered on from those entered, in plan order; enter adds them
                    // in the same order, so the numbers come true.
                    number = static_cast<std::uint32_t>(surfaces.joined_count() + plan.cuts.size());
                    plan.cuts.push_back({group, std::move(*cut)});
                }
            }
            if (number == old) cuts_kept.insert(old);
            unit_cuts.push_back(number);
            for (const std::uint64_t m : group) cut_of[place_in_sheet(m)] = number;
        }
        // The triangles of a cut, by number, kept or new.
        const auto cut_triangles = [&](std::uint32_t number) -> std::vector<std::array<Vector3, 3>> {
            // Numbers from joined_count on are this plan's new cuts, not yet in `surfaces`.
            if (number >= surfaces.joined_count()) return corners_of(plan.cuts[number - surfaces.joined_count()].triangles);
            std::vector<std::array<Vector3, 3>> corners;
            const auto [from, end] = surfaces.triangles_of(kJoinedCollider | number);
            for (std::uint32_t t = from; t < end; ++t) corners.push_back(surfaces.triangle(t).corners);
            return corners;
        };
        // Every mesh of a sheet has the same friction, because the walk only joined equal
        // frictions.
        const Real friction = meshes_[sheet.front()].friction;
        std::size_t singles = 0;
        for (const std::uint64_t c : cut_of) singles += c == kNone ? 1 : 0;

        // Each of the sheet's meshes is either in exactly one unit cut or a single, so one unit
        // covers the whole sheet.
        if (unit_cuts.size() + singles == 1) {
            if (singles == 1) {
                // One mesh: its own collider.
                const std::uint64_t m = sheet.front();
                // With no cut, one single means a sheet of one mesh. If it was in a cut or held
                // collider, it gets a collider of its own again from `restored`.
                if (meshes_[m].cut != kNone || meshes_[m].held != kNone) plan.restored.push_back(m);
                plan.places.push_back({m, kNone, kNone});
                continue;
            }
            // One cut: its own collider.
            const std::uint32_t c = unit_cuts.front();
            for (const std::uint64_t m : sheet) {
                switch_off_own(m);
                plan.places.push_back({m, c, kNone});
            }
            // A kept cut that already owns a collider keeps it. A new cut, or a kept one whose
            // collider was switched off for a held collider, gets one built.
            const bool owned = c < surfaces.joined_count() && cuts_[c].own;
            if (!owned) {
                plan.colliders.push_back(terrain_collider(cut_triangles(c), friction, kJoinedCollider | c));
                plan.owners.push_back(c);
            }
            continue;
        }

        // Several: one held collider of all their triangles.
        std::vector<std::uint32_t> held_cuts = unit_cuts;
        std::sort(held_cuts.begin(), held_cuts.end());
        const std::uint32_t old = meshes_[sheet.front()].held;
        std::uint32_t number = kNone;
        // The held collider is reused only if it had exactly this sheet and these cuts, compared
        // as sorted lists.
        if (old != kNone && helds_[old].meshes == sheet && helds_[old].cuts == held_cuts) {
            number = old;
            helds_kept.insert(old);
        } else {
            number = static_cast<std::uint32_t>(surfaces.held_count() + plan.helds.size());
            struct Part {
                TriangleKey key;
                std::uint32_t t;
                std::array<Vector3, 3> corners;
            };
            std::vector<Part> parts;
            const auto add_part = [&](std::uint32_t t, const std::array<Vector3, 3>& corners) {
                parts.push_back({key_of(corners), t, corners});
            };
            for (const std::uint32_t c : unit_cuts) {
                if (c < surfaces.joined_count()) {
                    const auto [from, end] = surfaces.triangles_of(kJoinedCollider | c);
                    for (std::uint32_t t = from; t < end; ++t) add_part(t, surfaces.triangle(t).corners);
                    continue;
                }
                // A new cut's triangles are numbered on from those entered.
                std::uint32_t t = surfaces.next_joined_triangle();
                for (std::size_t k = 0; k < c - surfaces.joined_count(); ++k) {
                    t += static_cast<std::uint32_t>(plan.cuts[k].triangles.size());
                }
                for (const TerrainTriangle& tri : plan.cuts[c - surfaces.joined_count()].triangles) add_part(t++, tri.corners);
            }
            for (std::size_t k = 0; k < sheet.size(); ++k) {
                if (cut_of[k] != kNone) continue;
                const auto [from, end] = surfaces.triangles_of(sheet[k]);
                for (std::uint32_t t = from; t < end; ++t) add_part(t, surfaces.triangle(t).corners);
            }
            // Parts are ordered by key, then by triangle number, so the order does not depend on
            // adding order. held.parts[k] is then the terrain triangle behind the collider's
            // triangle k.
            std::sort(parts.begin(), parts.end(),
                      [](const Part& a, const Part& b) { return std::tie(a.key, a.t) < std::tie(b.key, b.t); });
            JoinPlan::Held held{sheet, held_cuts, {}};
            held.parts.reserve(parts.size());
            std::vector<std::array<Vector3, 3>> corners;
            corners.reserve(parts.size());
            for (const Part& part : parts) {
                held.parts.push_back(part.t);
                corners.push_back(part.corners);
            }
            plan.colliders.push_back(terrain_collider(corners, friction, kHeldCollider | number));
            plan.owners.push_back(kHeldCollider | number);
            plan.helds.push_back(std::move(held));
        }
        for (std::size_t k = 0; k < sheet.size(); ++k) {
            switch_off_own(sheet[k]);
            plan.places.push_back({sheet[k], cut_of[k], number});
        }
        // A cut inside a held collider cannot keep its own collider as well, so an owned one is
        // switched off and recorded as unowned.
        for (const std::uint32_t c : unit_cuts) {
            if (c < surfaces.joined_count() && cuts_[c].own) {
                plan.switched_off.push_back(cuts_[c].collider);
                plan.unowned_cuts.push_back(c);
            }
        }
    }

    // Cuts and held sheets no sheet kept end.
    for (const std::uint32_t c : old_cuts) {
        if (cuts_kept.count(c) != 0) continue;
        // An ending cut's own collider, where it has one, goes off; a held collider that ends
        // always goes off.
        if (cuts_[c].own) plan.switched_off.push_back(cuts_[c].collider);
        plan.ended_cuts.push_back(c);
    }
    for (const std::uint32_t h : old_helds) {
        if (helds_kept.count(h) != 0) continue;
        plan.switched_off.push_back(helds_[h].collider);
        plan.ended_helds.push_back(h);
    }
    return plan;
}

// Call between plan and enter. It makes room in `surfaces` and in the unit arrays for everything
// the plan adds, so enter, which is noexcept, finds room.
void TerrainJoins::make_room(TerrainSurfaces& surfaces, const JoinPlan& plan) {
    std::size_t triangles = 0;
    for (const JoinPlan::Cut& cut : plan.cuts) triangles += cut.triangles.size();
    surfaces.make_room_for_joined(plan.cuts.size(), triangles);
    surfaces.make_room_for_held(plan.helds.size());
    world::make_room(cuts_, plan.cuts.size());
    world::make_room(helds_, plan.helds.size());
}

// `inserted` must hold the engine handles of plan.colliders in order, one per owner, followed by
// one per restored mesh.
void TerrainJoins::enter(TerrainSurfaces& surfaces, JoinPlan& plan,
                         const std::vector<dynamics::ColliderHandle>& inserted) noexcept {
    for (const std::uint32_t c : plan.ended_cuts) {
        // An ended cut holds nothing: its place is kept for the numbers after.
        std::vector<std::uint64_t>().swap(cuts_[c].meshes);
        cuts_[c].own = false;
    }
    for (const std::uint32_t h : plan.ended_helds) {
        std::vector<std::uint64_t>().swap(helds_[h].meshes);
        std::vector<std::uint32_t>().swap(helds_[h].cuts);
        surfaces.end_held(h);
    }
    for (const std::uint32_t c : plan.unowned_cuts) cuts_[c].own = false;
    // New cuts and helds are appended in plan order, matching the numbers plan gave them. A new
    // cut owns nothing until the owners loop gives it a collider.
    for (JoinPlan::Cut& cut : plan.cuts) {
        surfaces.add_joined(cut.triangles);
        cuts_.push_back(Cut{std::move(cut.meshes), {}, false});
    }
    for (JoinPlan::Held& held : plan.helds) {
        surfaces.add_held(held.parts);
        helds_.push_back(Held{std::move(held.meshes), std::move(held.cuts), {}});
    }
    std::size_t k = 0;
    for (; k < plan.owners.size(); ++k) {
        const std::uint64_t owner = plan.owners[k];
        // Held owners carry kHeldCollider; cut owners are bare cut numbers.
        if ((owner & kHeldCollider) == kHeldCollider) {
            helds_[owner & ~kHeldCollider].collider = inserted[k];
        } else {
            cuts_[owner].collider = inserted[k];
            cuts_[owner].own = true;
        }
    }
    // The handles after the owners' belong to the restored meshes, in order.
    for (const std::uint64_t mesh : plan.restored) meshes_[mesh].collider = inserted[k++];
    for (const JoinPlan::Place& place : plan.places) {
        meshes_[place.mesh].cut = place.cut;
        meshes_[place.mesh].held = place.held;
    }
    // The marks are cleared only here, so a plan that is never entered leaves the touched meshes
    // to be planned again.
    for (const std::uint64_t m : touched_) marked_[m] = 0;
    touched_.clear();
}

}  // namespace corvane::world

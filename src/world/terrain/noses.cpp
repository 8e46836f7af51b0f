// Planning the noses a mesh makes and takes away: the free edges of the
// terrain as it will be chained into runs, each run cut into pieces
// (nose_pieces.cpp), and each piece given a nose under a top, a fin along a
// steep face's free top edge, or none, by the faces along it taken
// together.
#include "world/terrain/noses.hpp"

#include "dynamics/collider/collider_builder.hpp"
#include "geometry/shape/capsule.hpp"
#include "math/vector_ops.hpp"
#include "world/contact_roles.hpp"
#include "world/solve_order.hpp"
#include "world/terrain/nose_ends.hpp"
#include "world/terrain/nose_pieces.hpp"
#include "world/terrain/regions.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <map>
#include <span>
#include <tuple>
#include <utility>

namespace corvane::world {
namespace {

// A free edge to round, with what the chaining reads of it: its face's
// unit normal turned up (upward), and the face's area.
struct RunEdge {
    TerrainEdge id;
    std::array<Vector3, 2> ends;
    Vector3 normal;
    // Square to the edge in the face's plane, into the face, unit.
    Vector3 inward;
    Real area;
    Real friction;
};

// Which items (edges, noses) end at a point: every (point, item) pair
// sorted once, so the items at a point are one search away, in their order
// in the list. A sorted list costs under half a tree of lists when a rim
// of thousands of edges is looked up at a few points.
class EndIndex {
public:
    void add(const Vector3& end, std::size_t item) { ends_.emplace_back(key_of(end), item); }
    void seal() { std::sort(ends_.begin(), ends_.end()); }
    std::span<const std::pair<PointKey, std::size_t>> at(const Vector3& p) const {
        const PointKey key = key_of(p);
        const auto first = std::lower_bound(ends_.begin(), ends_.end(), key,
                                            [](const std::pair<PointKey, std::size_t>& e, const PointKey& k) {
                                                return e.first < k;
                                            });
        auto last = first;
        while (last != ends_.end() && last->first == key) ++last;
        return {first, last};
    }

private:
    std::vector<std::pair<PointKey, std::size_t>> ends_;
};

// A face's normal turned to point up (a plumb face's towards +x, else +z):
// the faces along a run are weighed together whichever way round each mesh
// was wound.
Vector3 upward(const Vector3& n) {
    const bool down = n.y() < 0 || (n.y() == 0 && (n.x() < 0 || (n.x() == 0 && n.z() < 0)));
    return down ? Vector3(-n) : n;
}

// The edges in runs of free edges that meet end to end, each run as its
// points and its edges in order; a run that closes on itself ends at its
// first point. A point where other than two edges meet ends every run
// through it, and so does a change of friction. Runs go on across folds and
// whatever the slant of each face: where a nose is needed is decided piece
// by piece (nose_pieces.hpp), on the rock at the nose's scale.
struct Runs {
    std::vector<std::vector<Vector3>> points;
    std::vector<std::vector<std::size_t>> edges;
};

// Points compared by their coordinates: an order of their own, not of the
// meshes that brought them.
bool before(const Vector3& p, const Vector3& q) {
    return std::tuple(p.x(), p.y(), p.z()) < std::tuple(q.x(), q.y(), q.z());
}

// Turns a run to start at its least end (by coordinate) and, round a loop,
// at its least point, going on towards the lesser of that point's two
// neighbours: where the pieces start and the way they are fitted then
// depend on the run alone, not on which of its edges was chained first.
void canonical(std::vector<Vector3>& points, std::vector<std::size_t>& run) {
    const std::size_t n = run.size();
    const bool loop = n > 1 && key_of(points.front()) == key_of(points.back());
    if (!loop) {
        if (before(points.back(), points.front())) {
            std::reverse(points.begin(), points.end());
            std::reverse(run.begin(), run.end());
        }
        return;
    }
    std::size_t least = 0;
    for (std::size_t k = 1; k < n; ++k) {
        if (before(points[k], points[least])) least = k;
    }
    // Point k is where edge k starts and edge k - 1 ends.
    std::rotate(run.begin(), run.begin() + static_cast<std::ptrdiff_t>(least), run.end());
    points.pop_back();
    std::rotate(points.begin(), points.begin() + static_cast<std::ptrdiff_t>(least), points.end());
    if (before(points.back(), points[1])) {
        std::reverse(points.begin() + 1, points.end());
        std::reverse(run.begin(), run.end());
    }
    points.push_back(points.front());
}

Runs chain(const std::vector<RunEdge>& edges) {
    EndIndex at;
    for (std::size_t i = 0; i < edges.size(); ++i) {
        for (const Vector3& end : edges[i].ends) at.add(end, i);
    }
    at.seal();
    // The edge that continues edge i beyond its end `p`, if one does.
    const auto next = [&](std::size_t i, const Vector3& p) -> std::optional<std::size_t> {
        const auto meeting = at.at(p);
        if (meeting.size() != 2) return std::nullopt;
        const std::size_t j = meeting[0].second == i ? meeting[1].second : meeting[0].second;
        if (j == i || edges[i].friction != edges[j].friction) return std::nullopt;
        return j;
    };
    const auto other_end = [&](std::size_t i, const Vector3& p) {
        return key_of(edges[i].ends[0]) == key_of(p) ? edges[i].ends[1] : edges[i].ends[0];
    };

    Runs runs;
    std::vector<bool> taken(edges.size(), false);
    for (std::size_t first = 0; first < edges.size(); ++first) {
        if (taken[first]) continue;
        // Back to where the run starts: its end, or `first` again round a loop.
        std::size_t start = first;
        Vector3 from = edges[first].ends[0];
        for (;;) {
            const std::optional<std::size_t> back = next(start, from);
            if (!back || *back == first) break;
            from = other_end(*back, from);
            start = *back;
            if (start == first) break;
        }
        std::vector<Vector3> points{from};
        std::vector<std::size_t> run;
        std::size_t edge = start;
        Vector3 at_point = from;
        for (;;) {
            taken[edge] = true;
            run.push_back(edge);
            at_point = other_end(edge, at_point);
            points.push_back(at_point);
            const std::optional<std::size_t> ahead = next(edge, at_point);
            if (!ahead || taken[*ahead]) break;
            edge = *ahead;
        }
        canonical(points, run);
        runs.points.push_back(std::move(points));
        runs.edges.push_back(std::move(run));
    }
    return runs;
}

// The faces along a piece taken together: each face's normal weighed by its
// area, so that slivers a noisy rim tilts this way and that count as the
// rock they make together, and the faces' inward directions from the rim
// likewise. They are weighed over at least a nose's width of rim (the piece
// widened along its run as far as it goes), the rock the nose can feel: a
// short piece may be a few slivers, each tilted by the noise far past 45
// degrees, of rock as level as the rest. The normal is the faces' own where
// they all have one (an outline cut exactly), else their weighed mean; none
// where the faces cancel out.
struct PieceFaces {
    Vector3 normal;
    Vector3 inward = Vector3::Zero();
    // Within 45 degrees of level.
    bool level = false;
};

std::optional<PieceFaces> piece_faces(const std::vector<RunEdge>& edges, const std::vector<std::size_t>& run,
                                      const std::vector<Vector3>& points, std::size_t first, std::size_t last) {
    // The straight distance the faces span, not the length of the rim
    // between them, which the noise lengthens many times over.
    const auto width = [&] { return norm(points[last] - points[first]); };
    const Real nose_width = 2 * kNoseRadius;
    bool before = true;
    while (width() < nose_width && (first > 0 || last < run.size())) {
        if ((before && first > 0) || last == run.size()) {
            --first;
        } else {
            ++last;
        }
        before = !before;
    }
    const Vector3& one = edges[run[first]].normal;
    bool alike = true;
    for (std::size_t i = first; i < last; ++i) alike = alike && edges[run[i]].normal == one;
    double sum[3] = {0, 0, 0};
    double in[3] = {0, 0, 0};
    for (std::size_t i = first; i < last; ++i) {
        const RunEdge& e = edges[run[i]];
        sum[0] += double(e.normal.x()) * e.area;
        sum[1] += double(e.normal.y()) * e.area;
        sum[2] += double(e.normal.z()) * e.area;
        in[0] += double(e.inward.x()) * e.area;
        in[1] += double(e.inward.y()) * e.area;
        in[2] += double(e.inward.z()) * e.area;
    }
    const double size = std::sqrt((sum[0] * sum[0] + sum[1] * sum[1]) + sum[2] * sum[2]);
    const double in_size = std::sqrt((in[0] * in[0] + in[1] * in[1]) + in[2] * in[2]);
    if (!(size > 0)) return std::nullopt;
    PieceFaces faces;
    faces.normal = alike ? one : Vector3(Real(sum[0] / size), Real(sum[1] / size), Real(sum[2] / size));
    // Round a patch smaller than a nose the inward directions cancel: it is
    // rounded as a top, never as a fin.
    if (in_size > 0) faces.inward = Vector3(Real(in[0] / in_size), Real(in[1] / in_size), Real(in[2] / in_size));
    faces.level = std::abs(sum[1]) >= double(kNoseLevelCosine) * size;
    return faces;
}

// Of two sheets joined at a sharp fold (a flake or a thin roof under a
// ledge's top, less than 60 degrees between them: kSharpFoldCosine), the
// one whose edge there is rounded as a free edge: 1 for edge e1 of t1, 2 for
// edge e2 of t2, 0 for neither. A rope loaded round such a fold bends back
// by nearly half a turn; the fold's push along the rope's bend alone let it
// through the top up to 0.8 m behind the lip. The rock's nose goes under
// the more level sheet, as under a ledge's top alone (of two as level, the
// one whose far corner comes first by coordinate).
int sharp_fold_rim(const TerrainTriangle& t1, std::uint8_t e1, const TerrainTriangle& t2, std::uint8_t e2) {
    const Vector3 in1 = inward_of(t1, e1);
    const Vector3 in2 = inward_of(t2, e2);
    const Real lengths = norm(in1) * norm(in2);
    if (!(lengths > 0) || !(dot(in1, in2) > kSharpFoldCosine * lengths)) return 0;
    const Real level1 = std::abs(t1.normal.y());
    const Real level2 = std::abs(t2.normal.y());
    if (level1 != level2) return level1 > level2 ? 1 : 2;
    const Vector3& apex1 = t1.corners[(e1 + 2) % 3];
    const Vector3& apex2 = t2.corners[(e2 + 2) % 3];
    return std::tuple(apex1.x(), apex1.y(), apex1.z()) <= std::tuple(apex2.x(), apex2.y(), apex2.z()) ? 1 : 2;
}

// The capsule of kNoseRadius round the straight run from `from` to `to`
// moved its radius along the unit `offset`, so that its round is flush with
// the run on the far side.
std::optional<dynamics::Collider> rim_capsule(const Vector3& from, const Vector3& to, const Vector3& offset,
                                              Real friction) {
    Vector3 along = to - from;
    const Real length = norm(along);
    if (!(length > 0)) return std::nullopt;
    along /= length;
    // The capsule runs along its own y axis: the shortest turn from y onto
    // the run, taken the way along it that rises (a level run either way).
    if (along.y() < 0) along = -along;
    const Rotation turn = Rotation(Real(1) + along.y(), along.z(), Real(0), -along.x()).normalized();
    dynamics::ColliderBuilder nose = dynamics::ColliderBuilder::capsule_along_y(length * Real(0.5), kNoseRadius);
    nose.pose = Pose{turn, (from + to) * Real(0.5) + offset * kNoseRadius};
    nose.friction = friction;
    nose.collision_groups = contact_groups(ContactRole::Terrain);
    // Where noses meet, the contact hook keeps one's contacts only.
    nose.hook_flags = dynamics::kHookModifySolverContacts;
    return build_rock_collider(nose);
}

// The axis of a steep face's top edge's nose, from `piece`'s: where the
// edge ends at another sheet (a groove's faces meeting at its top), held
// kFinCornerClearance short of it, so that a rope laid down the corner
// stays clear; none for a piece shorter than kFinShortest, a patch that
// small being no fin a rope drapes over.
constexpr Real kFinCornerClearance = 3 * kNoseRadius;
constexpr Real kFinShortest = 4 * kNoseRadius;
std::optional<std::array<Vector3, 2>> fin_axis(const NosePiece& piece, bool from_corner, bool to_corner) {
    const Vector3 run = piece.to - piece.from;
    const Real length = norm(run);
    const Real kept = length - (from_corner ? kFinCornerClearance : 0) - (to_corner ? kFinCornerClearance : 0);
    if (!(length >= kFinShortest) || !(kept >= 2 * kNoseRadius)) return std::nullopt;
    const Vector3 along = run / length;
    return std::array<Vector3, 2>{from_corner ? Vector3(piece.from + along * kFinCornerClearance) : piece.from,
                                  to_corner ? Vector3(piece.to - along * kFinCornerClearance) : piece.to};
}

// The noses along the runs the free edges `edges` make, into `plan`.
template <class SheetCorner>
void fit_runs(std::vector<RunEdge>& edges, const SheetCorner& is_sheet_corner, NosePlan& plan) {
    std::sort(edges.begin(), edges.end(), [](const RunEdge& a, const RunEdge& b) { return a.id < b.id; });
    const Runs runs = chain(edges);
    for (std::size_t r = 0; r < runs.points.size(); ++r) {
        const std::vector<std::size_t>& run = runs.edges[r];
        for (const NosePiece& piece : nose_pieces(runs.points[r])) {
            const std::optional<PieceFaces> faces = piece_faces(edges, run, runs.points[r], piece.first, piece.last);
            if (!faces) continue;
            const Real piece_friction = edges[run[piece.first]].friction;
            std::optional<dynamics::Collider> nose;
            if (faces->level) {
                nose = nose_collider(piece.from, piece.to, faces->normal, piece_friction);
            } else if (-faces->inward.y() > kNoseLevelCosine) {
                const std::vector<Vector3>& points = runs.points[r];
                if (const std::optional<std::array<Vector3, 2>> axis =
                        fin_axis(piece, is_sheet_corner(points[piece.first]), is_sheet_corner(points[piece.last]))) {
                    nose = fin_collider((*axis)[0], (*axis)[1], faces->inward, piece_friction);
                }
            }
            if (!nose) continue;
            TerrainNose fresh{{}, piece_friction, {}, !faces->level, false};
            for (std::size_t i = piece.first; i < piece.last; ++i) fresh.edges.push_back(edges[run[i]].id);
            plan.fresh.push_back(std::move(fresh));
            plan.colliders.push_back(std::move(*nose));
        }
    }
}

// A free edge of `tri` as the chaining reads it, or none for an edge or
// face without extent.
std::optional<RunEdge> run_edge(const TerrainTriangle& tri, const TerrainEdge& e, Real friction) {
    if (tri.normal == Vector3::Zero()) return std::nullopt;
    const Vector3& a = tri.corners[e.edge];
    const Vector3& b = tri.corners[(e.edge + 1) % 3];
    if (!(norm_squared(b - a) > 0)) return std::nullopt;
    const Real area = Real(0.5) * norm(cross(tri.corners[1] - tri.corners[0], tri.corners[2] - tri.corners[0]));
    const Vector3 inward = inward_of(tri, e.edge);
    const Real inward_length = norm(inward);
    if (!(inward_length > 0)) return std::nullopt;
    return RunEdge{e, {a, b}, upward(tri.normal), inward / inward_length, area, friction};
}

// Whether `fresh`, with its collider, rounds what `nose`, with its, does
// in the same place.
bool same_nose(const TerrainNose& nose, const dynamics::Collider& collider, const TerrainNose& fresh,
               const dynamics::Collider& fresh_collider) {
    if (nose.edges != fresh.edges || nose.friction != fresh.friction || nose.fin != fresh.fin) return false;
    const auto* a = collider.shape->downcast<geometry::Capsule>();
    const auto* b = fresh_collider.shape->downcast<geometry::Capsule>();
    if (!a || !b) return false;
    const Rotation& p = collider.position.rotation;
    const Rotation& q = fresh_collider.position.rotation;
    return a->segment.a == b->segment.a && a->segment.b == b->segment.b && a->radius == b->radius &&
           collider.position.translation == fresh_collider.position.translation && p.w() == q.w() &&
           p.x() == q.x() && p.y() == q.y() && p.z() == q.z() && collider.friction == fresh_collider.friction;
}

// Whether another sheet meets the free edge `e` at its corner `c` (one of
// its two ends): walking round that corner from triangle to triangle across
// the edges they share, a fold that is not flat (a groove's faces meeting at
// its top). A face cut into strips meets only itself there, flat, and its
// top edge's fin goes on across the cut as over the whole face.
bool sheets_meet_at(const TerrainSurfaces& terrain, const TerrainEdge& e, int c) {
    // A walk round a corner of a mesh of the rock's size; a ring of
    // triangles closed round it ends where it began.
    constexpr int kMostSteps = 256;
    const Vector3 p = terrain.triangle(e.triangle).corners[std::size_t(c)];
    std::uint32_t t = e.triangle;
    // The edge at corner c that is not the free edge `e`.
    int across = c == e.edge ? (c + 2) % 3 : c;
    for (int step = 0; step < kMostSteps; ++step) {
        const TerrainTriangle& tri = terrain.triangle(t);
        const std::uint32_t u = tri.neighbours[std::size_t(across)];
        if (u == kNoTriangle || u == e.triangle) return false;
        if (tri.folds[std::size_t(across)] != Fold::Flat) return true;
        const TerrainTriangle& next = terrain.triangle(u);
        int corner = 0;
        for (int k = 1; k < 3; ++k) {
            if (norm_squared(next.corners[std::size_t(k)] - p) < norm_squared(next.corners[std::size_t(corner)] - p)) {
                corner = k;
            }
        }
        // Of the two edges at that corner, the one not shared with `t`.
        across = next.neighbours[std::size_t(corner)] == t ? (corner + 2) % 3 : corner;
        t = u;
    }
    return false;
}

}  // namespace

std::optional<dynamics::Collider> nose_collider(const Vector3& from, const Vector3& to, const Vector3& normal,
                                                Real friction) {
    // Under the face: along its normal that points down.
    return rim_capsule(from, to, normal.y() < 0 ? normal : Vector3(-normal), friction);
}

std::optional<dynamics::Collider> fin_collider(const Vector3& from, const Vector3& to, const Vector3& inward,
                                               Real friction) {
    return rim_capsule(from, to, inward, friction);
}

NosePlan plan_noses(const TerrainSurfaces& terrain, const TerrainSurfaces::Addition& addition,
                    const std::vector<TerrainNose>& existing, const std::vector<std::uint32_t>& nose_on_edge,
                    Real friction) {
    // Every edge the mesh joins, or leaves with more than two triangles on
    // it (no free rim, joined or not), sorted.
    std::vector<TerrainEdge> joined;
    joined.reserve(addition.joins.size() * 2 + addition.crowded.size());
    const auto first = static_cast<std::uint32_t>(terrain.triangle_count());
    const auto triangle = [&](std::uint32_t t) -> const TerrainTriangle& {
        return t >= first ? addition.triangles[t - first] : terrain.triangle(t);
    };
    // A sharp fold between two meshes is rock's edge (a flake under a top),
    // and so is one within a polygon between faces that reach a nose's width
    // from it on both sides (a top and a flake under it given as one folded
    // polygon); between slivers of one polygon it is the noise of its
    // outline (a rim measured a centimetre up and down tilts neighbouring
    // slivers onto each other), which its rim's noses already round at their
    // own scale.
    const auto one_mesh = [&](std::uint32_t t1, std::uint32_t t2) {
        if ((t1 >= first) != (t2 >= first)) return false;
        return t1 >= first || terrain.part_of(t1).first == terrain.part_of(t2).first;
    };
    const auto sliver_at = [&](std::uint32_t t, std::uint8_t e) {
        const TerrainTriangle& tri = triangle(t);
        const Vector3 along = tri.corners[(e + 1) % 3] - tri.corners[e];
        const Real length = norm(along);
        const Vector3 to_apex = tri.corners[(e + 2) % 3] - tri.corners[e];
        return !(length > 0) || !(norm(cross(along, to_apex)) >= 2 * kNoseRadius * length);
    };
    for (const TerrainSurfaces::Addition::Join& j : addition.joins) {
        const bool outline_noise = one_mesh(j.t1, j.t2) && (sliver_at(j.t1, j.e1) || sliver_at(j.t2, j.e2));
        const int rim = outline_noise ? 0 : sharp_fold_rim(triangle(j.t1), j.e1, triangle(j.t2), j.e2);
        if (rim != 1) joined.push_back({j.t1, j.e1});
        if (rim != 2) joined.push_back({j.t2, j.e2});
    }
    for (const auto& [t, e] : addition.crowded) joined.push_back({t, e});
    std::sort(joined.begin(), joined.end());
    const auto is_joined = [&](const TerrainEdge& e) { return std::binary_search(joined.begin(), joined.end(), e); };
    // The ends of edges joined across a fold: where a sheet meets another.
    // Across a flat join (a face given in strips, a fan's own diagonals) the
    // sheet goes on, and so does the round along its top: held short there,
    // it left a gap the fitting at the next step closes, under a rope laid
    // through the gap before it.
    std::vector<PointKey> corners;
    corners.reserve((addition.joins.size() + addition.crowded.size()) * 2);
    const auto corners_of_edge = [&](std::uint32_t t, std::uint8_t e) {
        const TerrainTriangle& tri = triangle(t);
        corners.push_back(key_of(tri.corners[e]));
        corners.push_back(key_of(tri.corners[(e + 1) % 3]));
    };
    for (const TerrainSurfaces::Addition::Join& j : addition.joins) {
        const Vector3& n1 = triangle(j.t1).normal;
        const Vector3& n2 = triangle(j.t2).normal;
        const bool flat = n1 != Vector3::Zero() && n2 != Vector3::Zero() && std::abs(dot(n1, n2)) >= kFlatFoldCosine;
        if (!flat) corners_of_edge(j.t1, j.e1);
    }
    for (const auto& [t, e] : addition.crowded) corners_of_edge(t, e);
    std::sort(corners.begin(), corners.end());
    const auto is_sheet_corner = [&](const Vector3& p) {
        return std::binary_search(corners.begin(), corners.end(), key_of(p));
    };
    // The free edges still to round, of faces of every slant.
    std::vector<RunEdge> edges;
    const auto take = [&](const TerrainEdge& e, Real edge_friction) {
        if (std::optional<RunEdge> edge = run_edge(triangle(e.triangle), e, edge_friction)) edges.push_back(*edge);
    };

    NosePlan plan;
    // The noses along the edges it joins.
    for (const TerrainEdge& e : joined) {
        const std::size_t slot = std::size_t(e.triangle) * 3 + e.edge;
        if (e.triangle < first && slot < nose_on_edge.size() && nose_on_edge[slot] < existing.size()) {
            plan.retired.push_back(nose_on_edge[slot]);
        }
    }
    std::sort(plan.retired.begin(), plan.retired.end());
    plan.retired.erase(std::unique(plan.retired.begin(), plan.retired.end()), plan.retired.end());
    for (const std::size_t i : plan.retired) {
        for (const TerrainEdge& e : existing[i].edges) {
            if (!is_joined(e)) take(e, existing[i].friction);
        }
    }
    for (std::size_t j = 0; j < addition.triangles.size(); ++j) {
        for (std::uint8_t k = 0; k < 3; ++k) {
            const TerrainEdge e{static_cast<std::uint32_t>(first + j), k};
            if (!is_joined(e)) take(e, friction);
        }
    }
    fit_runs(edges, is_sheet_corner, plan);
    return plan;
}

NosePlan refit_noses(const TerrainSurfaces& terrain, const std::vector<TerrainNose>& existing, const NoseEnds& at,
                     const std::vector<Vector3>& seeds, const dynamics::ColliderSet& colliders) {
    NosePlan plan;
    if (seeds.empty() && std::all_of(existing.begin(), existing.end(), [](const TerrainNose& n) { return n.fitted; })) {
        return plan;
    }
    const auto ends_of = [&](const TerrainEdge& e) {
        const TerrainTriangle& tri = terrain.triangle(e.triangle);
        return std::array<Vector3, 2>{tri.corners[e.edge], tri.corners[(e.edge + 1) % 3]};
    };
    // From the noses not yet fitted, every nose met end to end.
    std::vector<char> taken(existing.size(), 0);
    std::vector<std::size_t> open;
    for (std::size_t i = 0; i < existing.size(); ++i) {
        if (!existing[i].fitted) taken[i] = 1, open.push_back(i);
    }
    for (const Vector3& seed : seeds) {
        for (const auto& [end, j] : at.at(seed)) {
            if (!taken[j]) taken[j] = 1, open.push_back(j);
        }
    }
    while (!open.empty()) {
        const std::size_t i = open.back();
        open.pop_back();
        for (const TerrainEdge& e : existing[i].edges) {
            for (const Vector3& end : ends_of(e)) {
                for (const auto& [key, j] : at.at(end)) {
                    if (!taken[j]) taken[j] = 1, open.push_back(j);
                }
            }
        }
    }
    std::vector<RunEdge> edges;
    for (std::size_t i = 0; i < existing.size(); ++i) {
        if (!taken[i]) continue;
        plan.retired.push_back(i);
        for (const TerrainEdge& e : existing[i].edges) {
            if (std::optional<RunEdge> edge = run_edge(terrain.triangle(e.triangle), e, existing[i].friction)) {
                edges.push_back(*edge);
            }
        }
    }
    // Where a fin's edge ends at another sheet, from the whole terrain:
    // planned with its mesh, a fin knew only the sheets there before it.
    std::vector<PointKey> corners;
    for (const RunEdge& edge : edges) {
        for (int end = 0; end < 2; ++end) {
            if (sheets_meet_at(terrain, edge.id, (edge.id.edge + end) % 3)) corners.push_back(key_of(edge.ends[end]));
        }
    }
    std::sort(corners.begin(), corners.end());
    fit_runs(edges, [&](const Vector3& p) { return std::binary_search(corners.begin(), corners.end(), key_of(p)); },
             plan);
    // Noses made again as they were stay.
    std::map<TerrainEdge, std::size_t> by_first_edge;
    for (const std::size_t i : plan.retired) by_first_edge.emplace(existing[i].edges.front(), i);
    std::vector<char> kept(existing.size(), 0);
    std::size_t left = 0;
    for (std::size_t f = 0; f < plan.fresh.size(); ++f) {
        const auto found = by_first_edge.find(plan.fresh[f].edges.front());
        if (found != by_first_edge.end() && same_nose(existing[found->second], colliders[existing[found->second].collider],
                                                      plan.fresh[f], plan.colliders[f])) {
            kept[found->second] = 1;
            plan.kept.push_back(found->second);
            continue;
        }
        if (left != f) {
            plan.fresh[left] = std::move(plan.fresh[f]);
            plan.colliders[left] = std::move(plan.colliders[f]);
        }
        plan.fresh[left].fitted = true;
        ++left;
    }
    plan.fresh.resize(left);
    plan.colliders.erase(plan.colliders.begin() + static_cast<std::ptrdiff_t>(left), plan.colliders.end());
    std::sort(plan.kept.begin(), plan.kept.end());
    std::erase_if(plan.retired, [&](std::size_t i) { return kept[i] != 0; });
    return plan;
}

}  // namespace corvane::world

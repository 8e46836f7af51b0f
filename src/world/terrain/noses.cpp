#include "world/terrain/noses.hpp"

#include "dynamics/collider/collider_builder.hpp"
#include "math/vector_ops.hpp"
#include "world/contact_roles.hpp"
#include "world/terrain/regions.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <map>
#include <tuple>
#include <utility>

namespace corvane::world {
namespace {

// A free edge to round, with what the chaining reads of it.
struct RunEdge {
    TerrainEdge id;
    std::array<Vector3, 2> ends;
    Vector3 normal;
    Real friction;
};

// Two edges continue one run across a vertex when their faces lie in one
// plane (either side up) and have the same friction.
bool same_face(const RunEdge& a, const RunEdge& b) {
    return std::abs(dot(a.normal, b.normal)) > kFlatFoldCosine && a.friction == b.friction;
}

// Corners of one mesh are bit for bit the same point where they meet.
using PointKey = std::array<std::uint32_t, 3>;
PointKey key_of(const Vector3& p) {
    return {std::bit_cast<std::uint32_t>(p.x()), std::bit_cast<std::uint32_t>(p.y()), std::bit_cast<std::uint32_t>(p.z())};
}

// The edges in runs of free edges that meet end to end, each run as its
// points and its edges in order; a run that closes on itself ends at its
// first point. A point where other than two edges meet ends every run
// through it.
struct Runs {
    std::vector<std::vector<Vector3>> points;
    std::vector<std::vector<std::size_t>> edges;
};

Runs chain(const std::vector<RunEdge>& edges) {
    std::map<PointKey, std::vector<std::size_t>> at;
    for (std::size_t i = 0; i < edges.size(); ++i) {
        for (const Vector3& end : edges[i].ends) at[key_of(end)].push_back(i);
    }
    // The edge that continues edge i beyond its end `p`, if one does.
    const auto next = [&](std::size_t i, const Vector3& p) -> std::optional<std::size_t> {
        const std::vector<std::size_t>& meeting = at.at(key_of(p));
        if (meeting.size() != 2) return std::nullopt;
        const std::size_t j = meeting[0] == i ? meeting[1] : meeting[0];
        if (j == i || !same_face(edges[i], edges[j])) return std::nullopt;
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
        runs.points.push_back(std::move(points));
        runs.edges.push_back(std::move(run));
    }
    return runs;
}

// Whether the points of a run from index s to e lie within the chord
// tolerance of the straight line from point s to point e.
bool straight(const std::vector<Vector3>& p, std::size_t s, std::size_t e) {
    const Vector3 along = p[e] - p[s];
    const Real length_squared = norm_squared(along);
    if (!(length_squared > 0)) return false;
    for (std::size_t i = s + 1; i < e; ++i) {
        const Vector3 d = p[i] - p[s];
        const Real t = dot(d, along) / length_squared;
        if (!(t > 0 && t < 1) || norm(d - along * t) > kNoseChordTolerance) return false;
    }
    return true;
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

}  // namespace

std::optional<dynamics::Collider> nose_collider(const Vector3& from, const Vector3& to, const Vector3& normal,
                                                Real friction) {
    Vector3 along = to - from;
    const Real length = norm(along);
    if (!(length > 0)) return std::nullopt;
    along /= length;
    // Under the face: along its normal that points down.
    const Vector3 down = normal.y() < 0 ? normal : Vector3(-normal);
    // The capsule runs along its own y axis: the shortest turn from y onto
    // the run, taken the way along it that rises (a level run either way).
    if (along.y() < 0) along = -along;
    const Rotation turn = Rotation(Real(1) + along.y(), along.z(), Real(0), -along.x()).normalized();
    dynamics::ColliderBuilder nose = dynamics::ColliderBuilder::capsule_along_y(length * Real(0.5), kNoseRadius);
    nose.pose = Pose{turn, (from + to) * Real(0.5) + down * kNoseRadius};
    nose.friction = friction;
    nose.collision_groups = contact_groups(ContactRole::Terrain);
    return nose.build();
}

NosePlan plan_noses(const TerrainSurfaces& terrain, const TerrainSurfaces::Addition& addition,
                    const std::vector<TerrainNose>& existing, Real friction) {
    // Every edge the mesh joins, or leaves with more than two triangles on
    // it (no free rim, joined or not), sorted.
    std::vector<TerrainEdge> joined;
    joined.reserve(addition.joins.size() * 2 + addition.crowded.size());
    const auto first = static_cast<std::uint32_t>(terrain.triangle_count());
    const auto triangle = [&](std::uint32_t t) -> const TerrainTriangle& {
        return t >= first ? addition.triangles[t - first] : terrain.triangle(t);
    };
    for (const TerrainSurfaces::Addition::Join& j : addition.joins) {
        const int rim = sharp_fold_rim(triangle(j.t1), j.e1, triangle(j.t2), j.e2);
        if (rim != 1) joined.push_back({j.t1, j.e1});
        if (rim != 2) joined.push_back({j.t2, j.e2});
    }
    for (const auto& [t, e] : addition.crowded) joined.push_back({t, e});
    std::sort(joined.begin(), joined.end());
    const auto is_joined = [&](const TerrainEdge& e) { return std::binary_search(joined.begin(), joined.end(), e); };
    // The free edges of near-level faces still to round.
    std::vector<RunEdge> edges;
    const auto take = [&](const TerrainEdge& e, Real edge_friction) {
        const TerrainTriangle& tri = triangle(e.triangle);
        if (!(std::abs(tri.normal.y()) >= kNoseLevelCosine)) return;
        const Vector3& a = tri.corners[e.edge];
        const Vector3& b = tri.corners[(e.edge + 1) % 3];
        if (!(norm_squared(b - a) > 0)) return;
        edges.push_back({e, {a, b}, tri.normal, edge_friction});
    };

    NosePlan plan;
    for (std::size_t i = 0; i < existing.size(); ++i) {
        const std::vector<TerrainEdge>& rounded = existing[i].edges;
        if (std::none_of(rounded.begin(), rounded.end(), is_joined)) continue;
        plan.retired.push_back(i);
        for (const TerrainEdge& e : rounded) {
            if (!is_joined(e)) take(e, existing[i].friction);
        }
    }
    for (std::size_t j = 0; j < addition.triangles.size(); ++j) {
        for (std::uint8_t k = 0; k < 3; ++k) {
            const TerrainEdge e{static_cast<std::uint32_t>(first + j), k};
            if (!is_joined(e)) take(e, friction);
        }
    }
    std::sort(edges.begin(), edges.end(), [](const RunEdge& a, const RunEdge& b) { return a.id < b.id; });

    const Runs runs = chain(edges);
    for (std::size_t r = 0; r < runs.points.size(); ++r) {
        const std::vector<Vector3>& points = runs.points[r];
        const std::vector<std::size_t>& run = runs.edges[r];
        const std::size_t count = run.size();
        std::size_t s = 0;
        while (s < count) {
            // The farthest end still straight from point s: doubling the
            // reach, then halving back, so that a run of n edges costs
            // about n log n.
            std::size_t lo = s + 1, hi = count + 1;
            for (std::size_t reach = 1; lo + reach <= count; reach *= 2) {
                if (!straight(points, s, lo + reach)) {
                    hi = lo + reach;
                    break;
                }
                lo += reach;
            }
            while (hi - lo > 1) {
                const std::size_t mid = lo + (hi - lo) / 2;
                (straight(points, s, mid) ? lo : hi) = mid;
            }
            const RunEdge& lead = edges[run[s]];
            std::optional<dynamics::Collider> nose = nose_collider(points[s], points[lo], lead.normal, lead.friction);
            if (nose) {
                TerrainNose fresh{{}, lead.friction, {}};
                for (std::size_t i = s; i < lo; ++i) fresh.edges.push_back(edges[run[i]].id);
                plan.fresh.push_back(std::move(fresh));
                plan.colliders.push_back(std::move(*nose));
            }
            s = lo;
        }
    }
    return plan;
}

}  // namespace corvane::world

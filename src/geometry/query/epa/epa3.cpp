#include "geometry/query/epa/epa3.hpp"

#include "geometry/query/point/point_triangle.hpp"
#include "math/bounds.hpp"
#include "math/plane_basis.hpp"
#include "math/vector_ops.hpp"
#include "platform/failure.hpp"

#include <algorithm>
#include <cmath>

namespace corvane::geometry {
namespace {

// The search ends when the support distance along the nearest face's normal
// exceeds that face's distance by less than this.
constexpr Real kConvergence = 1.1920929e-5f;
// A face farther than this behind the origin means the polytope no longer
// holds the origin.
constexpr Real kBehindOrigin = 1.1920929e-6f;
constexpr Real kDegenerateSilhouette = 1.4210855e-10f;
constexpr int kMaxExpansions = 10000;

// Heap order on keys; a NaN key sorts lowest, so the order stays strict.
struct NearestFirst {
    bool operator()(const EpaHeapEntry& a, const EpaHeapEntry& b) const {
        if (std::isnan(b.key)) return false;
        return std::isnan(a.key) || a.key < b.key;
    }
};

// (b - a) x (c - a), normalised; zero when too short to normalise.
inline Vector3 unit_normal(const Vector3& ab, const Vector3& ac) {
    const Vector3 n = cross(ab, ac);
    const Real n2 = norm_squared(n);
    return n2 > kEpsilonSquared ? Vector3(n / std::sqrt(n2)) : Vector3::Zero();
}

// The face over three vertices and whether the origin's projection falls
// inside it: the vertex tests of the triangle projection, then its region
// test, with the origin as the point; only a face region with weights counts.
// Kept here so the expansion loop builds faces without a call.
inline std::pair<EpaFace, bool> make_face(const std::vector<MinkowskiPoint>& vertices,
                                          const std::array<std::size_t, 3>& vertex_ids,
                                          const std::array<std::size_t, 3>& adjacent) {
    const Vector3& a = at(vertices, vertex_ids[0]).point;
    const Vector3& b = at(vertices, vertex_ids[1]).point;
    const Vector3& c = at(vertices, vertex_ids[2]).point;
    const Vector3 ab = b - a;
    const Vector3 ac = c - a;

    std::array<Real, 3> coords{0, 0, 0};
    bool inside = false;
    const Vector3 ap = -a, bp = -b, cp = -c;
    const Real d1 = dot(ab, ap), d2 = dot(ac, ap);
    if (!(d1 <= 0 && d2 <= 0)) {
        const Real d3 = dot(ab, bp), d4 = dot(ac, bp);
        if (!(d3 >= 0 && d4 <= d3)) {
            const Real d5 = dot(ab, cp), d6 = dot(ac, cp);
            if (!(d6 >= 0 && d5 <= d6)) {
                const TriangleRegion r = triangle_voronoi_region(ab, ac, c - b, ap, bp, cp, d1, d3, d2, d6, d4, d5);
                const Real sum = (r.va + r.vb) + r.vc;
                if (r.kind == TriangleRegion::Kind::Face && sum != 0) {
                    const Real v = r.vb / sum;
                    const Real w = r.vc / sum;
                    coords = {(1 - v) - w, v, w};
                    inside = true;
                }
            }
        }
    }
    return {EpaFace{vertex_ids, adjacent, unit_normal(ab, ac), coords, false}, inside};
}

void heap_push(std::vector<EpaHeapEntry>& heap, std::size_t face_id, Real key) {
    heap.push_back({face_id, key});
    std::push_heap(heap.begin(), heap.end(), NearestFirst{});
}

EpaHeapEntry heap_pop(std::vector<EpaHeapEntry>& heap) {
    std::pop_heap(heap.begin(), heap.end(), NearestFirst{});
    const EpaHeapEntry top = heap.back();
    heap.pop_back();
    return top;
}

}  // namespace

std::pair<EpaFace, bool> EpaFace::create(const std::vector<MinkowskiPoint>& vertices,
                                         const std::array<std::size_t, 3>& vertex_ids,
                                         const std::array<std::size_t, 3>& adjacent) {
    return make_face(vertices, vertex_ids, adjacent);
}

EpaFace EpaFace::from_projection(const std::vector<MinkowskiPoint>& vertices, const std::array<Real, 3>& origin_coords,
                                 const std::array<std::size_t, 3>& vertex_ids,
                                 const std::array<std::size_t, 3>& adjacent) {
    const Vector3& a = at(vertices, vertex_ids[0]).point;
    const Vector3 ab = at(vertices, vertex_ids[1]).point - a;
    const Vector3 ac = at(vertices, vertex_ids[2]).point - a;
    return {vertex_ids, adjacent, unit_normal(ab, ac), origin_coords, false};
}

std::pair<Vector3, Vector3> EpaFace::witness_points(const std::vector<MinkowskiPoint>& vertices) const {
    const MinkowskiPoint& a = at(vertices, vertex_ids[0]);
    const MinkowskiPoint& b = at(vertices, vertex_ids[1]);
    const MinkowskiPoint& c = at(vertices, vertex_ids[2]);
    const auto& w = origin_coords;
    return {(a.support1 * w[0] + b.support1 * w[1]) + c.support1 * w[2],
            (a.support2 * w[0] + b.support2 * w[1]) + c.support2 * w[2]};
}

std::size_t EpaFace::next_ccw_point(std::size_t id) const {
    if (id == vertex_ids[0]) return 1;
    if (id == vertex_ids[1]) return 2;
    // Also the answer for an id not on the face, which a consistent polytope
    // never asks for.
    return 0;
}

void Epa::reset() {
    vertices.clear();
    faces.clear();
    silhouette.clear();
    heap.clear();
}

void Epa::compute_silhouette(std::size_t w, std::size_t face_id, std::size_t edge) {
    EpaFace& face = at(faces, face_id);
    if (face.deleted) return;
    const Vector3& p0 = at(vertices, face.vertex_ids[edge]).point;
    const Vector3& p1 = at(vertices, face.vertex_ids[(edge + 1) % 3]).point;
    const Vector3& p2 = at(vertices, face.vertex_ids[(edge + 2) % 3]).point;
    const Vector3& wp = at(vertices, w).point;

    // A new face (p1, p2, w) that would be degenerate counts as visible too.
    const Real flat = norm_squared(cross(p2 - p1, wp - p1));
    const bool visible = dot(face.normal, wp - p0) >= -kBehindOrigin || flat == 0 || flat <= kDegenerateSilhouette;
    if (!visible) {
        silhouette.push_back({face_id, edge});
        return;
    }

    face.deleted = true;
    const std::size_t j = (edge + 2) % 3;
    const std::size_t g1 = face.adjacent[j];
    const std::size_t k1 = at(faces, g1).next_ccw_point(face.vertex_ids[j]);
    const std::size_t g2 = face.adjacent[edge];
    const std::size_t k2 = at(faces, g2).next_ccw_point(face.vertex_ids[edge]);
    compute_silhouette(w, g1, k1);
    compute_silhouette(w, g2, k2);
}

std::optional<EpaPenetration> Epa::answer(std::size_t face_id) const {
    const EpaFace& face = at(faces, face_id);
    // A degenerate face has no direction to offer.
    if (face.normal == Vector3::Zero()) return std::nullopt;
    const auto [p1, p2] = face.witness_points(vertices);
    return EpaPenetration{p1, p2, face.normal};
}

EpaPenetration Epa::penetration(const Pose& pos12, const SupportMap& shape1, const SupportMap& shape2,
                                const VoronoiSimplex3& simplex) {
    reset();
    // Room for a typical expansion, so the lists rarely grow on the way.
    vertices.reserve(32);
    faces.reserve(64);
    heap.reserve(32);
    silhouette.reserve(16);
    for (std::size_t i = 0; i <= simplex.dim; ++i) vertices.push_back(simplex.point(i));

    if (simplex.dim == 0) return {Vector3::Zero(), Vector3::Zero(), {0, 1, 0}};

    const auto append = [&](const std::array<std::size_t, 3>& ids, const std::array<std::size_t, 3>& adj) {
        auto [face, inside] = make_face(vertices, ids, adj);
        faces.push_back(face);
        return inside;
    };

    if (simplex.dim == 1) {
        // Widen the segment into a triangle with a support point off its line.
        const Vector3 e = vertices[1].point - vertices[0].point;
        const Vector3 o = std::fabs(e.x()) > std::fabs(e.y()) ? Vector3(e.z(), 0, -e.x()) : Vector3(0, -e.z(), e.y());
        vertices.push_back(minkowski_point_from_shapes(pos12, shape1, shape2, cross(o / norm(o), e)));
    }

    bool holds_origin = true;
    if (simplex.dim <= 2) {
        // Both sides of the triangle, each on the heap whatever its projection.
        append({0, 1, 2}, {1, 1, 1});
        append({0, 2, 1}, {0, 0, 0});
        heap_push(heap, 0, 0);
        heap_push(heap, 1, 0);
    } else {
        const Vector3 q0 = vertices[0].point;
        if (dot(cross(vertices[1].point - q0, vertices[2].point - q0), vertices[3].point - q0) > 0) {
            std::swap(vertices[1], vertices[2]);
        }
        const bool inside[4] = {append({0, 1, 2}, {3, 1, 2}), append({1, 3, 2}, {3, 2, 0}), append({0, 2, 3}, {0, 1, 3}),
                                append({0, 3, 1}, {2, 1, 0})};
        for (std::size_t i = 0; i < 4 && holds_origin; ++i) {
            if (!inside[i]) continue;
            // Vertex i lies on face i.
            const Real dist = dot(faces[i].normal, vertices[i].point);
            if (dist < -kBehindOrigin) holds_origin = false;
            else heap_push(heap, i, -dist);
        }
    }

    // No initial face holding the origin's projection, a face behind the
    // origin, a horizon that closes no fan, a degenerate answer or no
    // convergence: the polytope cannot tell the depth, but GJK did see the
    // overlap.
    if (holds_origin && !heap.empty()) {
        if (auto found = expand(pos12, shape1, shape2)) return *found;
    }
    return least_overlap(pos12, shape1, shape2);
}

std::optional<EpaPenetration> Epa::expand(const Pose& pos12, const SupportMap& shape1, const SupportMap& shape2) {
    EpaHeapEntry popped = heap_pop(heap);
    std::size_t best = popped.face_id;
    Real min_dist = kMaxReal;
    Real best_face_dist = -popped.key;
    int expansions = 0;

    while (true) {
        const std::size_t fid = popped.face_id;
        if (!at(faces, fid).deleted) {
            const Vector3 normal = faces[fid].normal;
            const std::size_t wid = vertices.size();
            vertices.push_back(minkowski_point_from_shapes(pos12, shape1, shape2, normal));

            const Real support_dist = dot(normal, vertices[wid].point);
            if (support_dist < min_dist) {
                min_dist = support_dist;
                best = fid;
                best_face_dist = -popped.key;
            }
            if (popped.key + min_dist < kConvergence) {
                // The nearest face is within tolerance of the least support
                // distance. Answer a face that lies on the difference's
                // boundary, so its witness points carry the full depth: the
                // face of least support distance when it does, else the
                // nearest face when it does; else expand on.
                if (min_dist - best_face_dist < kConvergence) return answer(best);
                if (popped.key + support_dist < kConvergence) return answer(fid);
            }

            faces[fid].deleted = true;
            std::array<std::size_t, 3> neighbours;
            std::array<std::size_t, 3> edges;
            for (std::size_t i = 0; i < 3; ++i) {
                neighbours[i] = faces[fid].adjacent[i];
                edges[i] = at(faces, neighbours[i]).next_ccw_point(faces[fid].vertex_ids[i]);
            }
            for (std::size_t i = 0; i < 3; ++i) compute_silhouette(wid, neighbours[i], edges[i]);
            if (silhouette.empty()) return std::nullopt;

            // Fan of new faces from w over the horizon, each linked to the
            // face it leans on and to its two neighbours in the fan.
            const std::size_t first = faces.size();
            for (const SilhouetteEntry& entry : silhouette) {
                if (faces[entry.face_id].deleted) continue;
                const std::size_t id = faces.size();
                const EpaFace& g = faces[entry.face_id];
                const std::array<std::size_t, 3> ids{g.vertex_ids[(entry.edge + 2) % 3],
                                                     g.vertex_ids[(entry.edge + 1) % 3], wid};
                const auto [face, inside] = make_face(vertices, ids, {entry.face_id, id + 1, id - 1});
                faces[entry.face_id].adjacent[(entry.edge + 1) % 3] = id;
                faces.push_back(face);
                if (!inside) continue;
                const Real dist = dot(face.normal, vertices[ids[0]].point);
                // A new face clearly nearer than the one expanded: rounding
                // has made the polytope non-convex, so the expanded face is
                // the answer. Faces through the origin differ from it by
                // rounding only and are expanded as usual.
                if (-popped.key > dist + kBehindOrigin) return answer(fid);
                if (dist < -kBehindOrigin) return std::nullopt;
                heap_push(heap, id, -dist);
            }
            if (faces.size() == first) return std::nullopt;
            faces[first].adjacent[2] = faces.size() - 1;
            faces.back().adjacent[1] = first;
            silhouette.clear();
            if (expansions == kMaxExpansions) return std::nullopt;
            ++expansions;
        }
        if (heap.empty()) return answer(best);
        popped = heap_pop(heap);
    }
}

EpaPenetration Epa::least_overlap(const Pose& pos12, const SupportMap& shape1, const SupportMap& shape2) const {
    // The overlap along a unit direction n is the difference's support
    // distance along n; moving shape 2 by that much along n separates the
    // pair, so the smallest one found is a depth that resolves the contact.
    EpaPenetration out;
    Real least = 0;
    bool any = false;
    const auto consider = [&](const Vector3& n) {
        const MinkowskiPoint w = minkowski_point_from_shapes(pos12, shape1, shape2, n);
        const Real overlap = dot(n, w.point);
        if (any && !(overlap < least)) return;
        any = true;
        least = overlap;
        out = {w.support1, w.support2, n};
    };
    for (const EpaFace& face : faces) {
        if (face.normal != Vector3::Zero()) consider(face.normal);
    }
    const Real t2 = norm_squared(pos12.translation);
    if (t2 > kEpsilonSquared) consider(pos12.translation / std::sqrt(t2));
    for (int axis = 0; axis < 3; ++axis) {
        for (const Real sign : {Real(1), Real(-1)}) {
            Vector3 n = Vector3::Zero();
            n[axis] = sign;
            consider(n);
        }
    }
    if (!any) return out;
    // The witnesses lie across the overlap along n, shape 2's at its deepest
    // level and shape 1's at its highest, both over the middle of where the
    // shapes' extents across n overlap. The support points themselves may
    // lie anywhere on a face square to n: a 60 m triangle's support vertex
    // put a capsule's contact 30 m away from it, and its push turned the
    // capsule about its axis thousands of times a second.
    const Vector3 n = out.normal;
    const PlaneBasis across(n);
    Vector3 p2 = out.point2;
    for (const Vector3& t : {across.e1, across.e2}) {
        const MinkowskiPoint up = minkowski_point_from_shapes(pos12, shape1, shape2, t);
        const MinkowskiPoint down = minkowski_point_from_shapes(pos12, shape1, shape2, -t);
        const Real low = larger_of(dot(t, down.support1), dot(t, up.support2));
        const Real high = smaller_of(dot(t, up.support1), dot(t, down.support2));
        p2 += t * ((low + high) * Real(0.5) - dot(t, p2));
    }
    out.point2 = p2;
    out.point1 = p2 + n * least;
    return out;
}

GjkOutcome contact_pfm_pfm_gjk_epa(const Pose& pos12, const FeatureSupportMap& shape1,
                                   const FeatureSupportMap& shape2, Real prediction, VoronoiSimplex3& simplex,
                                   const std::optional<Vector3>& initial_dir) {
    Vector3 dir(1, 0, 0);
    if (initial_dir) {
        dir = *initial_dir;
    } else {
        const Real t2 = norm_squared(pos12.translation);
        if (t2 > kEpsilonSquared) dir = pos12.translation / std::sqrt(t2);
    }
    simplex.reset(minkowski_point_from_shapes(pos12, shape1, shape2, dir));
    const GjkOutcome outcome = gjk_closest_points(pos12, shape1, shape2, prediction, true, simplex);
    if (outcome.kind != GjkOutcome::Kind::Overlapping) return outcome;

    Epa epa;
    const EpaPenetration pen = epa.penetration(pos12, shape1, shape2, simplex);
    return GjkOutcome::closest_points_found(pen.point1, pen.point2, pen.normal);
}

}  // namespace corvane::geometry

#pragma once
// The visitors that the walks of the four-wide tree run. Each one decides the
// four lanes of a node with one four-wide test and hands the lanes of a leaf,
// in lane order 0 to 3, to a callback that knows the parts (triangles,
// colliders). The callbacks belong to the queries; the lane rules live here.
#include "geometry/partitioning/qbvh.hpp"

#include <array>
#include <cmath>
#include <optional>
#include <type_traits>
#include <utility>

namespace corvane::geometry {

// A leaf lane's result with its cost: a time of impact, a distance. A result
// that ends the walk (a touching part, a point inside a solid part) is taken
// at once, whatever its cost.
template <class R>
struct WeightedResult {
    Real weight;
    R result;
    bool ends_walk = false;
};

namespace detail {

// Hands each lane of a leaf that holds a datum and is set in `mask` to
// `step(lane, datum)`, in lane order 0 to 3, until a step answers true; the
// later lanes are then left alone. Answers whether a step stopped.
template <class T, class Step>
bool any_leaf_lane(const QbvhLeafData<T>& leaf, Simd4Mask mask, Step&& step) {
    const unsigned bits = mask.bits();
    for (unsigned k = 0; k < 4; ++k) {
        const T* datum = leaf[k];
        if (datum == nullptr || !(bits >> k & 1u)) continue;
        if (step(k, *datum)) return true;
    }
    return false;
}

// A depth-first step: the walk follows the lanes of `mask`; in a leaf their
// data go to `stops`, and the first that it answers true for stops the walk.
template <class T, class Stops>
SimdVisitStatus depth_first_step(Simd4Mask mask, const QbvhLeafData<T>* leaf, Stops&& stops) {
    if (leaf != nullptr && any_leaf_lane(*leaf, mask, [&](unsigned, const T& datum) { return stops(datum); })) {
        return SimdVisitStatus::stop();
    }
    return SimdVisitStatus::maybe_continue(mask);
}

}  // namespace detail

// Overlap with a query box. The callback gets each leaf datum whose lane
// overlaps; a callback returning bool stops the walk with false, one
// returning void is never asked whether to go on.
template <class T, class Callback>
class QbvhOverlapVisitor {
public:
    QbvhOverlapVisitor(const Aabb& query, Callback callback)
        : query_(SimdAabb::splat(query)), callback_(std::move(callback)) {}

    SimdVisitStatus operator()(const SimdAabb& boxes, const QbvhLeafData<T>* leaf) {
        return detail::depth_first_step(boxes.intersects(query_), leaf, [this](const T& datum) {
            if constexpr (std::is_void_v<std::invoke_result_t<Callback&, const T&>>) {
                callback_(datum);
                return false;
            } else {
                return !callback_(datum);
            }
        });
    }

private:
    SimdAabb query_;
    Callback callback_;
};

// Stops at the first part that the callback finds intersecting the other
// shape; `found` tells the caller afterwards.
template <class T, class PartTest>
class QbvhIntersectionVisitStep {
public:
    QbvhIntersectionVisitStep(const Aabb& query, PartTest test)
        : query_(SimdAabb::splat(query)), test_(std::move(test)) {}

    SimdVisitStatus operator()(const SimdAabb& boxes, const QbvhLeafData<T>* leaf) {
        return detail::depth_first_step(boxes.intersects(query_), leaf, [this](const T& datum) {
            if (!test_(datum)) return false;
            found = true;
            return true;
        });
    }

    bool found = false;

private:
    SimdAabb query_;
    PartTest test_;
};

// Follows the lanes whose box holds the point (bounds included); the callback
// says whether the point lies inside a part, which stops the walk.
template <class T, class InsideTest>
class QbvhPointContainmentVisitor {
public:
    QbvhPointContainmentVisitor(const Vector3& point, InsideTest test)
        : point_{Simd4f::splat(point.x()), Simd4f::splat(point.y()), Simd4f::splat(point.z())},
          test_(std::move(test)) {}

    SimdVisitStatus operator()(const SimdAabb& boxes, const QbvhLeafData<T>* leaf) {
        Simd4Mask mask = Simd4Mask::splat(true);
        for (int k = 0; k < 3; ++k) mask = mask & le(boxes.mins[k], point_[k]) & le(point_[k], boxes.maxs[k]);
        return detail::depth_first_step(mask, leaf, [this](const T& datum) {
            if (!test_(datum)) return false;
            found = true;
            return true;
        });
    }

    bool found = false;

private:
    std::array<Simd4f, 3> point_;
    InsideTest test_;
};

// The other shape's box, in the composite's frame, as a shift (minus its
// centre) and a margin (its half extents, which the caller may enlarge). A
// lane's Minkowski box is its box shifted and grown by these, so the
// distance from it to the origin is the distance between the two boxes.
struct QbvhMinkowskiBox {
    std::array<Simd4f, 3> shift;
    std::array<Simd4f, 3> margin;

    static QbvhMinkowskiBox around(const Aabb& other) {
        const Vector3 c = other.center();
        const Vector3 h = other.half_extents();
        QbvhMinkowskiBox m;
        for (int k = 0; k < 3; ++k) {
            m.shift[k] = Simd4f::splat(-c[k]);
            m.margin[k] = Simd4f::splat(h[k]);
        }
        return m;
    }

    SimdAabb apply(const SimdAabb& lanes) const {
        SimdAabb out;
        for (int k = 0; k < 3; ++k) {
            out.mins[k] = lanes.mins[k] + shift[k] - margin[k];
            out.maxs[k] = lanes.maxs[k] + shift[k] + margin[k];
        }
        return out;
    }
};

namespace detail {

inline Simd4Mask lanes_set(const std::array<bool, 4>& set) {
    return ne(Simd4f::set(set[0], set[1], set[2], set[3]), Simd4f::splat(0.0f));
}

// Leaf step of the best-first walks: the lanes that `mask` lets through with
// an entry weight below the best go, in lane order, to `part`, which answers
// a weighted result or nothing. A result that ends the walk is handed back at
// once; any other becomes its lane's result, its weight the lane's weight.
template <class T, class R, class Part>
SimdBestFirstVisitStatus<R> best_first_leaf_step(Real best, Simd4Mask mask, Simd4f entry,
                                                 const QbvhLeafData<T>& leaf, Part& part) {
    auto weights = entry.lanes();
    std::array<bool, 4> set{};
    std::array<std::optional<R>, 4> results;
    std::optional<R> final_result;
    const bool ended = any_leaf_lane(leaf, mask, [&](unsigned k, const T& datum) {
        if (!(weights[k] < best)) return false;
        std::optional<WeightedResult<R>> answer = part(datum);
        if (!answer) return false;
        if (answer->ends_walk) {
            final_result = std::move(answer->result);
            return true;
        }
        weights[k] = answer->weight;
        results[k] = std::move(answer->result);
        set[k] = true;
        return false;
    });
    if (ended) return SimdBestFirstVisitStatus<R>::stop(std::move(final_result));
    return SimdBestFirstVisitStatus<R>::maybe_continue(lanes_set(set), Simd4f::load(weights), std::move(results));
}

// A part's distance as its lane's result (part, distance); a touching part
// ends the walk with a distance of exactly 0.
template <class T, class PartDistance>
struct PartDistanceResult {
    PartDistance distance;

    std::optional<WeightedResult<std::pair<T, Real>>> operator()(const T& datum) {
        const std::optional<Real> d = distance(datum);
        if (!d) return std::nullopt;
        if (*d == 0) return WeightedResult<std::pair<T, Real>>{Real(0), {datum, Real(0)}, true};
        return WeightedResult<std::pair<T, Real>>{*d, {datum, *d}};
    }
};

}  // namespace detail

// Best first over the parts of a composite, a lane bounded by the distance
// between its box and the other shape's: the distance from its Minkowski box
// to the origin. Only lanes whose bound is below the best are followed. The
// part callback answers a part's weighted result, or nothing for a pair
// without an algorithm.
template <class T, class R, class PartQuery>
class QbvhBestFirstPartStep {
public:
    using Status = SimdBestFirstVisitStatus<R>;

    QbvhBestFirstPartStep(const QbvhMinkowskiBox& other, PartQuery query)
        : other_(other), query_(std::move(query)) {}

    Status operator()(Real best, const SimdAabb& boxes, const QbvhLeafData<T>* leaf) {
        const Simd4f bounds = other_.apply(boxes).distance_to_origin();
        const Simd4Mask mask = lt(bounds, Simd4f::splat(best));
        if (leaf == nullptr) return Status::maybe_continue(mask, bounds);
        return detail::best_first_leaf_step<T, R>(best, mask, bounds, *leaf, query_);
    }

private:
    QbvhMinkowskiBox other_;
    PartQuery query_;
};

// Composite distance, best first. The callback answers the distance between
// a part and the other shape, or nothing for a pair without an algorithm; a
// touching part (distance 0) ends the walk at once.
template <class T, class PartDistance>
class QbvhDistanceVisitStep
    : public QbvhBestFirstPartStep<T, std::pair<T, Real>, detail::PartDistanceResult<T, PartDistance>> {
public:
    QbvhDistanceVisitStep(const QbvhMinkowskiBox& other, PartDistance distance)
        : QbvhBestFirstPartStep<T, std::pair<T, Real>, detail::PartDistanceResult<T, PartDistance>>(
              other, {std::move(distance)}) {}
};

// Composite linear shape cast, best first: each lane's Minkowski box is
// slab-tested against the relative-motion ray up to the cast's maximum time,
// the entry time being the lane's bound. The callback casts one part and
// answers its hit, weighted by its time.
template <class T, class R, class PartCast>
class QbvhLinearCastVisitor {
public:
    using Status = SimdBestFirstVisitStatus<R>;

    QbvhLinearCastVisitor(const QbvhMinkowskiBox& other, const Vector3& ray_origin, const Vector3& ray_dir,
                          Real max_time, PartCast cast)
        : other_(other), ray_(SimdRay::splat(ray_origin, ray_dir)), max_time_(Simd4f::splat(max_time)),
          cast_(std::move(cast)) {}

    Status operator()(Real best, const SimdAabb& boxes, const QbvhLeafData<T>* leaf) {
        const auto [hit, entry] = other_.apply(boxes).ray_slab_test(ray_, max_time_);
        if (leaf == nullptr) return Status::maybe_continue(hit, entry);
        return detail::best_first_leaf_step<T, R>(best, hit, entry, *leaf, cast_);
    }

private:
    QbvhMinkowskiBox other_;
    SimdRay ray_;
    Simd4f max_time_;
    PartCast cast_;
};

// Ray cast on a mesh, best first: lanes are slab-tested against the ray up
// to its maximum time. The callback intersects the ray with one part; a hit
// later than the maximum time is dropped.
template <class T, class R, class PartRayCast>
class QbvhRayVisitor {
public:
    using Status = SimdBestFirstVisitStatus<R>;

    QbvhRayVisitor(const Vector3& origin, const Vector3& dir, Real max_time, PartRayCast cast)
        : ray_(SimdRay::splat(origin, dir)), max_time_(max_time), cast_(std::move(cast)) {}

    Status operator()(Real best, const SimdAabb& boxes, const QbvhLeafData<T>* leaf) {
        const auto [hit, entry] = boxes.ray_slab_test(ray_, Simd4f::splat(max_time_));
        if (leaf == nullptr) return Status::maybe_continue(hit, entry);
        auto within = [this](const T& datum) {
            std::optional<WeightedResult<R>> h = cast_(datum);
            if (h && !(h->weight <= max_time_)) h.reset();
            return h;
        };
        return detail::best_first_leaf_step<T, R>(best, hit, entry, *leaf, within);
    }

private:
    SimdRay ray_;
    Real max_time_;
    PartRayCast cast_;
};

// What a part's point projection gives back to the point-projection visitor.
template <class R>
struct QbvhPartProjection {
    R result;
    Real distance;
    bool inside;
};

// Point projection on a mesh, best first: a lane's bound is the distance from
// the point to its box. With `solid`, a point inside a part ends the walk.
template <class T, class R, class PartProject>
class QbvhPointProjectionVisitor {
public:
    using Status = SimdBestFirstVisitStatus<R>;

    QbvhPointProjectionVisitor(const Vector3& point, bool solid, PartProject project)
        : point_{Simd4f::splat(point.x()), Simd4f::splat(point.y()), Simd4f::splat(point.z())},
          solid_(solid), project_(std::move(project)) {}

    Status operator()(Real best, const SimdAabb& boxes, const QbvhLeafData<T>* leaf) {
        const Simd4f bounds = boxes.point_distances(point_[0], point_[1], point_[2]);
        const Simd4Mask mask = lt(bounds, Simd4f::splat(best));
        if (leaf == nullptr) return Status::maybe_continue(mask, bounds);

        auto answer = [this](const T& datum) -> std::optional<WeightedResult<R>> {
            QbvhPartProjection<R> p = project_(datum);
            return WeightedResult<R>{p.distance, std::move(p.result), p.inside && solid_};
        };
        return detail::best_first_leaf_step<T, R>(best, mask, bounds, *leaf, answer);
    }

private:
    std::array<Simd4f, 3> point_;
    bool solid_;
    PartProject project_;
};

// Composite nonlinear shape cast, best first. `bound(box)` answers a lower
// bound of the time at which the other shape, moving against the composite,
// can first touch anything inside a lane's box, or nothing when it cannot
// within the query's interval. The part callback, `cast(datum, best)`, casts a part itself; it
// may answer nothing for a part that cannot hit before `best`.
template <class T, class R, class BoundCast, class PartCast>
class QbvhNonlinearCastVisitor {
public:
    using Status = SimdBestFirstVisitStatus<R>;

    QbvhNonlinearCastVisitor(BoundCast bound, PartCast cast) : bound_(std::move(bound)), cast_(std::move(cast)) {}

    Status operator()(Real best, const SimdAabb& boxes, const QbvhLeafData<T>* leaf) {
        std::array<bool, 4> met{};
        std::array<float, 4> times{};
        for (unsigned k = 0; k < 4; ++k) {
            const std::optional<Real> t = bound_(boxes.extract_lane(k));
            if (!t) continue;
            times[k] = *t;
            met[k] = leaf != nullptr || *t < best;
        }
        const Simd4f entry = Simd4f::load(times);
        if (leaf == nullptr) return Status::maybe_continue(detail::lanes_set(met), entry);
        auto cast = [&](const T& datum) { return cast_(datum, best); };
        return detail::best_first_leaf_step<T, R>(best, detail::lanes_set(met), entry, *leaf, cast);
    }

private:
    BoundCast bound_;
    PartCast cast_;
};

}  // namespace corvane::geometry

#include "geometry/bounding_volume/simd_aabb.hpp"

#include "math/bounds.hpp"
#include "platform/failure.hpp"

namespace corvane::geometry {

SimdAabb SimdAabb::splat(const Aabb& box) {
    SimdAabb out;
    for (int k = 0; k < 3; ++k) {
        out.mins[k] = Simd4f::splat(box.mins[k]);
        out.maxs[k] = Simd4f::splat(box.maxs[k]);
    }
    return out;
}

SimdAabb SimdAabb::from_aabbs(const std::array<Aabb, 4>& b) {
    SimdAabb out;
    for (int k = 0; k < 3; ++k) {
        out.mins[k] = Simd4f::set(b[0].mins[k], b[1].mins[k], b[2].mins[k], b[3].mins[k]);
        out.maxs[k] = Simd4f::set(b[0].maxs[k], b[1].maxs[k], b[2].maxs[k], b[3].maxs[k]);
    }
    return out;
}

Aabb SimdAabb::extract_lane(std::size_t i) const {
    if (i > 3) index_failure(i, 4);
    Aabb out;
    for (int k = 0; k < 3; ++k) {
        out.mins[k] = mins[k].lanes()[i];
        out.maxs[k] = maxs[k].lanes()[i];
    }
    return out;
}

Aabb SimdAabb::enclosing_aabb() const {
    // Horizontal folds in lane order 0..3; smaller_of/larger_of return the
    // other operand when one is NaN, so a NaN lane value is skipped.
    Aabb out;
    for (int k = 0; k < 3; ++k) {
        const auto lo = mins[k].lanes();
        const auto hi = maxs[k].lanes();
        out.mins[k] = smaller_of(smaller_of(smaller_of(lo[0], lo[1]), lo[2]), lo[3]);
        out.maxs[k] = larger_of(larger_of(larger_of(hi[0], hi[1]), hi[2]), hi[3]);
    }
    return out;
}

Simd4Mask SimdAabb::intersects(const SimdAabb& o) const {
    Simd4Mask m = Simd4Mask::splat(true);
    for (int k = 0; k < 3; ++k) m = m & le(mins[k], o.maxs[k]) & le(o.mins[k], maxs[k]);
    return m;
}

Simd4Mask SimdAabb::contains(const SimdAabb& o) const {
    Simd4Mask m = Simd4Mask::splat(true);
    for (int k = 0; k < 3; ++k) m = m & le(mins[k], o.mins[k]) & le(o.maxs[k], maxs[k]);
    return m;
}

void SimdAabb::loosen(Simd4f margin) {
    for (int k = 0; k < 3; ++k) {
        mins[k] = mins[k] - margin;
        maxs[k] = maxs[k] + margin;
    }
}

void SimdAabb::enlarge_relative(Simd4f factor) {
    // Empty lanes (and a NaN in mins.x or maxs.x) fail the ordered test and stay.
    const Simd4Mask live = le(mins[0], maxs[0]);
    for (int k = 0; k < 3; ++k) {
        const Simd4f delta = maxs[k] * factor - mins[k] * factor;
        mins[k] = select(live, mins[k] - delta, mins[k]);
        maxs[k] = select(live, maxs[k] + delta, maxs[k]);
    }
}

namespace {

// The per-axis gap g = max(lo, hi, 0), summed in quadrature. pick_max yields
// its second operand on a NaN: a NaN lo defers to hi, and a NaN hi gives a
// zero gap on that axis.
Simd4f quadrature_gap(const std::array<Simd4f, 3>& lo, const std::array<Simd4f, 3>& hi) {
    const Simd4f zero = Simd4f::splat(0.0f);
    Simd4f sum;
    for (int k = 0; k < 3; ++k) {
        const Simd4f g = pick_max(pick_max(lo[k], hi[k]), zero);
        sum = k == 0 ? g * g : sum + g * g;
    }
    return sqrt(sum);
}

}  // namespace

Simd4f SimdAabb::distance_to_origin() const {
    return quadrature_gap(mins, {-maxs[0], -maxs[1], -maxs[2]});
}

Simd4f SimdAabb::point_distances(Simd4f x, Simd4f y, Simd4f z) const {
    const std::array<Simd4f, 3> p{x, y, z};
    return quadrature_gap({mins[0] - p[0], mins[1] - p[1], mins[2] - p[2]},
                          {p[0] - maxs[0], p[1] - maxs[1], p[2] - maxs[2]});
}

std::pair<Simd4Mask, Simd4f> SimdAabb::ray_slab_test(const SimdRay& ray, Simd4f max_time) const {
    const Simd4f zero = Simd4f::splat(0.0f);
    const Simd4f one = Simd4f::splat(1.0f);
    const Simd4f open_near = Simd4f::splat(-kMaxReal);
    const Simd4f open_far = Simd4f::splat(kMaxReal);
    Simd4f tmin = zero;
    Simd4f tmax = max_time;
    Simd4Mask hit = Simd4Mask::splat(true);
    for (int k = 0; k < 3; ++k) {
        const Simd4f o = ray.origin[k];
        const Simd4f d = ray.dir[k];
        const Simd4Mask parallel = eq(d, zero);
        const Simd4f r = one / d;
        const Simd4f t1 = (mins[k] - o) * r;
        const Simd4f t2 = (maxs[k] - o) * r;
        // near = t2 < t1 ? t2 : t1, far = t1 > t2 ? t1 : t2: the same tests as
        // pick_min(t2, t1) and pick_max(t1, t2), NaN taking the second operand.
        const Simd4f near = select(parallel, open_near, pick_min(t2, t1));
        const Simd4f far = select(parallel, open_far, pick_max(t1, t2));
        // The bound as second operand: a NaN near or far leaves it unchanged.
        tmin = pick_max(near, tmin);
        tmax = pick_min(far, tmax);
        const Simd4Mask crossing = le(tmin, tmax);
        const Simd4Mask inside_slab = le(mins[k], o) & le(o, maxs[k]);
        hit = hit & ((parallel & inside_slab) | (~parallel & crossing));
    }
    return {hit, tmin};
}

}  // namespace corvane::geometry

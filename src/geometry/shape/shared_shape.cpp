#include "geometry/shape/shared_shape.hpp"

#include "geometry/shape/capsule.hpp"
#include "geometry/shape/ball.hpp"
#include "geometry/shape/cuboid.hpp"
#include "geometry/shape/cylinder.hpp"
#include "platform/failure.hpp"

#include <cmath>
#include <limits>

namespace corvane::geometry {

SharedShape SharedShape::ball(Real radius) { return make<Ball>(radius); }

SharedShape SharedShape::cuboid(Real hx, Real hy, Real hz) { return make<Cuboid>(Vector3(hx, hy, hz)); }

SharedShape SharedShape::cylinder(Real half_height, Real radius) {
    // A sign bit is refused even on -0.0 and on a NaN.
    if (std::signbit(half_height) || std::signbit(radius)) {
        fail("assertion failed: half_height.is_sign_positive() && radius.is_sign_positive()");
    }
    return make<Cylinder>(half_height, radius);
}

SharedShape SharedShape::capsule_along_y(Real half_height, Real radius) {
    const Vector3 b(0, half_height, 0);
    return make<Capsule>(Vector3(-b), b, radius);
}

void SharedShape::retain() noexcept {
    // So many handles cannot exist legitimately: the count has been corrupted,
    // and wrapping it would free a live shape. Stop the process at once.
    if (block_ && block_->strong.fetch_add(1) > std::uint64_t(std::numeric_limits<std::int64_t>::max())) {
        __builtin_trap();
    }
}

void SharedShape::release() noexcept {
    if (block_ && block_->strong.fetch_sub(1) == 1) delete block_;
}

}  // namespace corvane::geometry

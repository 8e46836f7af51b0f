// The solver runs with flush-to-zero and denormals-are-zero set; the geometry
// must answer exactly as it does without them.
#include "geometry/bounding_volume/simd_aabb.hpp"
#include "geometry/shape/ball.hpp"
#include "geometry/shape/capsule.hpp"
#include "geometry/shape/cuboid.hpp"
#include "geometry/shape/cylinder.hpp"
#include "geometry/shape/shape_test_support.hpp"
#include "geometry/shape/triangle.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <memory>
#include <vector>

#if defined(__SSE2__)
#include <xmmintrin.h>

namespace corvane::geometry {
namespace {

// Every float the shapes produce for a fixed workload, in order.
std::vector<std::uint32_t> workload() {
    // Floats are stored as bit patterns so the comparison is exact and tells -0 from 0 and NaNs
    // with different bits apart.
    std::vector<std::uint32_t> out;
    const auto put = [&](const Vector3& v) {
        for (int k = 0; k < 3; ++k) out.push_back(std::bit_cast<std::uint32_t>(v[k]));
    };
    // Each shape adds its posed box and its support points for every turned pose and sample
    // direction, then its mass properties.
    std::vector<std::unique_ptr<Shape>> shapes;
    shapes.push_back(std::make_unique<Ball>(0.3f));
    shapes.push_back(std::make_unique<Cuboid>(Vector3(0.2f, 1.5f, 0.01f)));
    shapes.push_back(std::make_unique<Capsule>(Vector3(0.1f, -0.4f, 0), Vector3(-0.2f, 0.6f, 0.3f), 0.05f));
    shapes.push_back(std::make_unique<Cylinder>(0.08f, 0.006f));
    shapes.push_back(std::make_unique<Triangle>(Vector3(0, 0, 0), Vector3(3, 0.1f, 0), Vector3(0.2f, 2, 1e-3f)));
    for (const auto& s : shapes) {
        for (const Pose& pose : testing::kTurnedPoses) {
            const Aabb box = s->posed_aabb(pose);
            put(box.mins);
            put(box.maxs);
            for (const Vector3& d : testing::sample_directions()) put(s->as_support_map()->support_point(pose, d));
        }
        const MassProperties m = s->mass_properties(1000);
        put(m.inverse_sqrt_inertia);
        put(m.principal_frame.vec());
    }
    // The box batch includes an empty lane, so the ray and distance answers for such a lane are
    // covered too.
    const SimdAabb boxes = SimdAabb::from_aabbs({Aabb{{0, 0, 0}, {1, 1, 1}}, Aabb{{-2, 0.5f, 0}, {-1, 3, 0.25f}},
                                                 Aabb::new_empty(), Aabb{{5, 5, 5}, {6, 6, 6}}});
    const auto [hit, t] = boxes.ray_slab_test(SimdRay::splat({-3, 0.6f, 0.1f}, {1, 0.01f, 1e-3f}), Simd4f::splat(100));
    // The hit mask goes in as a single integer.
    out.push_back(hit.bits());
    for (float x : t.lanes()) out.push_back(std::bit_cast<std::uint32_t>(x));
    for (float x : boxes.point_distances(Simd4f::splat(0.3f), Simd4f::splat(2), Simd4f::splat(-1)).lanes())
        out.push_back(std::bit_cast<std::uint32_t>(x));
    return out;
}

TEST(FlushToZero, GeometryAnswersAlike) {
    const auto plain = workload();
    // The control register is restored right after the flushed run, so the mode holds only for
    // that workload and not for later tests.
    const unsigned saved = _mm_getcsr();
    _mm_setcsr(saved | 0x8040u);  // FTZ | DAZ
    const auto flushed = workload();
    _mm_setcsr(saved);
    // A single float that differs under the flushing mode makes the two vectors unequal.
    EXPECT_EQ(plain, flushed);
}

}  // namespace
}  // namespace corvane::geometry
#endif

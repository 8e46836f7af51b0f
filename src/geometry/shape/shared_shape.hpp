#pragma once
// Reference-counted handle to an immutable shape. The shape lives in one heap
// block with its count; copies of the handle share it, and the last handle
// released frees it. The rest of the engine makes shapes only through the four
// constructors below.
#include "geometry/shape/shape.hpp"
#include "math/real.hpp"

#include <array>
#include <atomic>
#include <cstdint>
#include <utility>
#include <vector>

namespace corvane::geometry {

class SharedShape {
public:
    static SharedShape ball(Real radius);
    static SharedShape cuboid(Real hx, Real hy, Real hz);
    // A cylinder about y; both arguments must have a clear sign bit.
    static SharedShape cylinder(Real half_height, Real radius);
    // A capsule from (-0.0, -half_height, -0.0) to (0, half_height, 0).
    static SharedShape capsule_along_y(Real half_height, Real radius);
    // A triangle mesh with no optional parts.
    static SharedShape trimesh(std::vector<Vector3> vertices, std::vector<std::array<std::uint32_t, 3>> indices);

    // Copying is the handle's clone: one more reference to the same shape.
    SharedShape(const SharedShape& other) noexcept : block_(other.block_), shape_(other.shape_) { retain(); }
    SharedShape(SharedShape&& other) noexcept
        : block_(std::exchange(other.block_, nullptr)), shape_(std::exchange(other.shape_, nullptr)) {}
    // A handle assigned the shape it holds already counts nothing: a copy of
    // a scene brought up to date shares most of its shapes.
    SharedShape& operator=(const SharedShape& other) noexcept {
        if (block_ != other.block_) take(SharedShape(other));
        return *this;
    }
    SharedShape& operator=(SharedShape&& other) noexcept {
        take(std::move(other));
        return *this;
    }
    ~SharedShape() { release(); }

    const Shape& operator*() const { return *shape_; }
    const Shape* operator->() const { return shape_; }

private:
    struct Block {
        std::atomic<std::uint64_t> strong{1};
        virtual ~Block() = default;
    };
    template <class T>
    struct TypedBlock final : Block {
        template <class... Args>
        explicit TypedBlock(Args&&... args) : shape(std::forward<Args>(args)...) {}
        T shape;
    };

    SharedShape(Block* block, const Shape* shape) : block_(block), shape_(shape) {}

    template <class T, class... Args>
    static SharedShape make(Args&&... args) {
        auto* block = new TypedBlock<T>(std::forward<Args>(args)...);
        return SharedShape(block, &block->shape);
    }

    void retain() noexcept;
    void release() noexcept;
    // Exchanges with `other`, which then releases what this held.
    void take(SharedShape other) noexcept {
        std::swap(block_, other.block_);
        std::swap(shape_, other.shape_);
    }

    Block* block_;
    const Shape* shape_;
};

}  // namespace corvane::geometry

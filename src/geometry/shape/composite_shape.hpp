#pragma once
// The view of a shape made of parts (a triangle mesh): its tree of part ids
// and access to one part at a time.
#include "geometry/partitioning/qbvh.hpp"
#include "geometry/shape/shape.hpp"

#include <cstdint>
#include <type_traits>
#include <utility>

namespace corvane::geometry {

class NormalCorrector;

class CompositeShape {
public:
    // A non-owning reference to the caller's part routine, called with the
    // part's pose in the composite's frame (null: the part is already in that
    // frame), the part and its normal corrector (null: none). It lives only
    // for the call, so building it never allocates.
    class PartVisitor {
    public:
        template <class F>
            requires std::is_invocable_v<F&, const Pose*, const Shape&, const NormalCorrector*> &&
                     (!std::is_same_v<std::remove_cvref_t<F>, PartVisitor>)
        PartVisitor(F& f)  // NOLINT: converts from any callable
            : object_(&f), call_([](void* o, const Pose* pose, const Shape& part, const NormalCorrector* nc) {
                  (*static_cast<F*>(o))(pose, part, nc);
              }) {}

        void operator()(const Pose* pose, const Shape& part, const NormalCorrector* corrector) const {
            call_(object_, pose, part, corrector);
        }

    private:
        void* object_;
        void (*call_)(void*, const Pose*, const Shape&, const NormalCorrector*);
    };

    // Calls `visitor` once with part `part`; its answer reaches the caller
    // through what the routine captured.
    virtual void visit_part(std::uint32_t part, PartVisitor visitor) const = 0;
    // The tree whose leaf data are the part ids.
    virtual const Qbvh<std::uint32_t>& qbvh() const = 0;

protected:
    CompositeShape() = default;
    CompositeShape(const CompositeShape&) = default;
    CompositeShape& operator=(const CompositeShape&) = default;
    ~CompositeShape() = default;
};

}  // namespace corvane::geometry

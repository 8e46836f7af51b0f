#pragma once
// A composite shape that is not a triangle mesh: cuboids, each at its own
// pose in the compound's frame, so that part poses reach the routines.
#include "geometry/partitioning/qbvh.hpp"
#include "geometry/shape/composite_shape.hpp"
#include "geometry/shape/cuboid.hpp"
#include "platform/failure.hpp"

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

namespace corvane::geometry::qt {

class Compound final : public CompositeShape {
public:
    using Part = std::pair<Pose, Cuboid>;

    explicit Compound(std::vector<Part> parts) : parts_(std::move(parts)) { tree_.rebuild(Boxes{parts_}, true, 0); }

    void visit_part(std::uint32_t id, PartVisitor visitor) const override {
        const Part& part = at(parts_, id);
        visitor(&part.first, part.second, nullptr);
    }
    const Qbvh<std::uint32_t>& qbvh() const override { return tree_; }

private:
    struct Boxes {
        std::span<const Part> parts;
        std::size_t count() const { return parts.size(); }
        template <class Sink>
        void for_each(Sink&& sink) const {
            for (std::size_t i = 0; i < parts.size(); ++i) {
                sink(static_cast<std::uint32_t>(i), parts[i].second.posed_aabb(parts[i].first));
            }
        }
    };

    std::vector<Part> parts_;
    Qbvh<std::uint32_t> tree_;
};

}  // namespace corvane::geometry::qt

#pragma once
// The ends of the noses' edges by point: which noses meet at a point, for
// the fitting's walk along the rims it fits again (refit_noses). Kept as the
// noses change, so that a fitting after one mesh added looks up the few
// points it walks rather than sorting the ends of every rim in the terrain.
#include "math/real.hpp"

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

namespace corvane::world {

// Corners of one mesh are bit for bit the same point where they meet.
using PointKey = std::array<std::uint32_t, 3>;
inline PointKey key_of(const Vector3& p) {
    return {std::bit_cast<std::uint32_t>(p.x()), std::bit_cast<std::uint32_t>(p.y()), std::bit_cast<std::uint32_t>(p.z())};
}

class NoseEnds {
public:
    using Entry = std::pair<PointKey, std::uint32_t>;

    // Room for `more` ends to be added before the next `settle`. Throws
    // std::bad_alloc with nothing changed.
    void make_room(std::size_t more);

    // The nose at `place` ends an edge at `end`; told by `settle`. Room must
    // have been made.
    void add(const Vector3& end, std::uint32_t place) noexcept;
    // The nose at `place` no longer ends an edge at `end` (once per `add`).
    void remove(const Vector3& end, std::uint32_t place) noexcept;
    // The nose at `from` moved to `to`, for its edge's end at `end`.
    void move(const Vector3& end, std::uint32_t from, std::uint32_t to) noexcept;
    // Takes in what was added and drops what was removed.
    void settle() noexcept;

    // Every (point, place) at `p`, in no particular order; settled.
    std::span<const Entry> at(const Vector3& p) const;
    // Every (point, place), sorted by point once settled.
    const std::vector<Entry>& entries() const { return ends_; }

private:
    static constexpr std::uint32_t kGone = ~std::uint32_t(0);
    // Sorted by point up to `settled_`, then those added since.
    std::vector<Entry> ends_;
    std::size_t settled_ = 0;
    bool removed_ = false;
    // The entry of `place` at `end`, among the settled or those added since.
    Entry* find(const Vector3& end, std::uint32_t place) noexcept;
};

}  // namespace corvane::world

#pragma once
// Contacts and joints each come in six constraint kinds, stored and visited in
// one fixed order by every solver pass. `KindArrays` keeps one array per kind
// in that order, so a pass over all records is one `for_each_kind` call.
// The generic kinds serve multibody links.
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace corvane::dynamics {

enum class ConstraintKind : std::uint8_t {
    TwoBody = 0,
    GenericTwoBody = 1,
    TwoBodySimd = 2,
    OneBody = 3,
    GenericOneBody = 4,
    OneBodySimd = 5,
};

inline constexpr std::size_t kConstraintKindCount = 6;

// The visiting order of every solver pass.
inline constexpr std::array<ConstraintKind, kConstraintKindCount> kConstraintKindOrder = {
    ConstraintKind::TwoBody, ConstraintKind::GenericTwoBody, ConstraintKind::TwoBodySimd,
    ConstraintKind::OneBody, ConstraintKind::GenericOneBody, ConstraintKind::OneBodySimd,
};

// One array per constraint kind, in kind order. Clearing keeps the storage.
template <class TwoBody, class GenericTwoBody, class TwoBodySimd, class OneBody, class GenericOneBody,
          class OneBodySimd>
struct KindArrays {
    std::vector<TwoBody> two_body;
    std::vector<GenericTwoBody> generic_two_body;
    std::vector<TwoBodySimd> two_body_simd;
    std::vector<OneBody> one_body;
    std::vector<GenericOneBody> generic_one_body;
    std::vector<OneBodySimd> one_body_simd;

    // f(kind, array) for the six arrays in kind order.
    template <class F>
    void for_each_kind(F&& f) {
        visit(*this, f);
    }
    template <class F>
    void for_each_kind(F&& f) const {
        visit(*this, f);
    }

    // f(record) for every record in kind order.
    template <class F>
    void for_each_record(F&& f) {
        for_each_kind([&](ConstraintKind, auto& array) { visit_records(array, f); });
    }
    template <class F>
    void for_each_record(F&& f) const {
        for_each_kind([&](ConstraintKind, const auto& array) { visit_records(array, f); });
    }

    void clear() {
        for_each_kind([](ConstraintKind, auto& array) { array.clear(); });
    }

    std::size_t total_len() const {
        std::size_t n = 0;
        for_each_kind([&](ConstraintKind, const auto& array) { n += array.size(); });
        return n;
    }

private:
    template <class Array, class F>
    static void visit_records(Array& array, F& f) {
        for (auto& record : array) f(record);
    }

    template <class Self, class F>
    static void visit(Self& self, F& f) {
        f(ConstraintKind::TwoBody, self.two_body);
        f(ConstraintKind::GenericTwoBody, self.generic_two_body);
        f(ConstraintKind::TwoBodySimd, self.two_body_simd);
        f(ConstraintKind::OneBody, self.one_body);
        f(ConstraintKind::GenericOneBody, self.generic_one_body);
        f(ConstraintKind::OneBodySimd, self.one_body_simd);
    }
};

}  // namespace corvane::dynamics

/*
 * These helpers apply per pair: a body-type filter over per-collider bit masks, coefficient
 * mixing, and dominance ranking.
 */
#include "dynamics/narrow_phase/pair_rules.hpp"

#include "math/bounds.hpp"

#include <algorithm>

namespace corvane::dynamics {

namespace {

// Non-dynamic sides outrank every dominance group.
inline constexpr std::int16_t kNonDynamicDominance = 128;

// Each ordered pair of types owns one bit, at 4 times the first type plus the second: types 1 and
// 2 give bit 6, value 0x40.
BodyTypePairMask type_pair_bit(RigidBodyType type1, RigidBodyType type2) {
    return static_cast<BodyTypePairMask>(1u << (4 * static_cast<unsigned>(type1) + static_cast<unsigned>(type2)));
}

}  // namespace

bool body_types_may_touch(BodyTypePairMask mask1, BodyTypePairMask mask2, RigidBodyType type1,
                          RigidBodyType type2) {
    // Both orders are tested, so types (1, 2) match bit 6 or bit 9, and a bit in either collider's
    // mask is enough.
    const BodyTypePairMask pair = type_pair_bit(type1, type2) | type_pair_bit(type2, type1);
    return ((mask1 | mask2) & pair) != 0;
}

Real combine_coefficients(CoefficientCombineRule rule1, CoefficientCombineRule rule2, Real a, Real b) {
    switch (std::max(rule1, rule2)) {
        case CoefficientCombineRule::Average:
            return (a + b) / 2;
        case CoefficientCombineRule::Min:
            return smaller_of(a, b);
        case CoefficientCombineRule::Multiply:
            return a * b;
        case CoefficientCombineRule::Max:
            return larger_of(a, b);
    }
    return (a + b) / 2;
}

std::int16_t effective_dominance(const RigidBody* body) {
    if (!body || !body->is_dynamic()) return kNonDynamicDominance;
    return body->dominance_group;
}

}  // namespace corvane::dynamics

/*
 * Checks KindArrays, a bundle of per-kind record vectors, and ConstraintSetData, which holds two
 * such bundles plus generic Jacobians and four index lists. for_each_kind visits the kinds in
 * kConstraintKindOrder, total_len sums the vector sizes, and for_each_record walks every record
 * kind by kind. clear empties the vectors but keeps their capacity. categorized_lists exposes the
 * set's own index lists, so categorisation writes into them directly.
 */
#include "dynamics/solver/constraint_kinds.hpp"
#include "dynamics/solver/constraint_set_data.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace corvane::dynamics {
namespace {

// Each Record<K> carries K, so the values collected by for_each_record reveal which kind each
// record came from and in what order.
template <int K>
struct Record {
    int value = K;
};

using Records = KindArrays<Record<1>, Record<2>, Record<3>, Record<4>, Record<5>, Record<6>>;

TEST(ConstraintKinds, EveryPassVisitsTheKindsInTheFixedOrderAndClearingKeepsStorage) {
    ConstraintSetData<Records, Records> set;
    set.records.two_body.resize(2);
    set.records.generic_one_body.resize(1);
    set.records.two_body_simd.resize(1);
    set.records.one_body_simd.resize(3);
    std::vector<ConstraintKind> visited;
    set.records.for_each_kind([&](ConstraintKind kind, const auto&) { visited.push_back(kind); });
    EXPECT_EQ(visited, std::vector<ConstraintKind>(kConstraintKindOrder.begin(), kConstraintKindOrder.end()));
    EXPECT_EQ(set.records.total_len(), 7u);
    std::vector<int> records;
    set.records.for_each_record([&](const auto& r) { records.push_back(r.value); });
    // Two Record<1>, one Record<3>, one Record<5> and three Record<6> give seven records. This
    // means two_body, generic_one_body, two_body_simd and one_body_simd map to type positions 1,
    // 3, 5 and 6, and records come out kind by kind.
    EXPECT_EQ(records, (std::vector<int>{1, 1, 3, 5, 6, 6, 6}));

    set.records.clear();
    EXPECT_EQ(set.records.total_len(), 0u);
    // A capacity still of at least 3 shows that clear kept the storage.
    EXPECT_GE(set.records.one_body_simd.capacity(), 3u);

    // Zeroing the generic Jacobians keeps their length.
    set.generic_jacobians = {1, 2};
    set.zero_generic_jacobians();
    EXPECT_EQ(set.generic_jacobians, (std::vector<Real>{0, 0}));

    // Categorisation writes straight into the set's four lists.
    const CategorizedLists lists = set.categorized_lists();
    // The lists object is const, yet pushing into it changes the set, so CategorizedLists refers
    // to the set's vectors rather than copying them.
    lists.one_body.push_back(7);
    lists.generic_two_body.push_back(8);
    EXPECT_EQ(set.one_body_indices, (std::vector<std::size_t>{7}));
    EXPECT_EQ(set.generic_two_body_indices, (std::vector<std::size_t>{8}));
    set.clear_index_lists();
    EXPECT_TRUE(set.one_body_indices.empty() && set.generic_two_body_indices.empty());
}

}  // namespace
}  // namespace corvane::dynamics

#include "dynamics/ccd/toi_heap.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace corvane::dynamics {
namespace {

// Entries are told apart by c1's slot; the pop order is worked out by hand
// from the sift rules (sink to the bottom taking the right child on a tie,
// then rise while strictly earlier).
struct HeapCase {
    const char* name;
    std::vector<Real> tois;  // pushed in this order, slot = position
    std::vector<std::uint32_t> pop_order;
};

class ToiHeapOrder : public ::testing::TestWithParam<HeapCase> {};

TEST_P(ToiHeapOrder, PopsInTheFixedOrder) {
    const HeapCase& c = GetParam();
    ToiHeap heap;
    for (std::uint32_t i = 0; i < c.tois.size(); ++i) {
        ToiEntry entry;
        entry.toi = c.tois[i];
        entry.c1 = ColliderHandle{i, 0};
        heap.push(entry);
    }
    std::vector<std::uint32_t> popped;
    while (auto entry = heap.pop()) popped.push_back(entry->c1.index);
    EXPECT_EQ(popped, c.pop_order);
    EXPECT_TRUE(heap.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ToiHeapOrder,
    ::testing::Values(HeapCase{"Empty", {}, {}}, HeapCase{"One", {0.25f}, {0}},
                      HeapCase{"Distinct", {0.3f, 0.1f, 0.2f, 0.0f}, {3, 1, 2, 0}},
                      // A priority queue sinking only while a child is
                      // strictly earlier would give 0, 1, 2, 3.
                      HeapCase{"FourTied", {1, 1, 1, 1}, {0, 2, 1, 3}},
                      HeapCase{"FiveTied", {1, 1, 1, 1, 1}, {0, 2, 4, 1, 3}},
                      HeapCase{"TiesAmongDistinct", {3, 1, 2, 0.5f, 2}, {3, 1, 2, 4, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ToiHeap, EntriesPushedBetweenPopsKeepTimeOrder) {
    ToiHeap heap;
    const auto push = [&](Real toi, std::uint32_t id) {
        ToiEntry entry;
        entry.toi = toi;
        entry.c1 = ColliderHandle{id, 0};
        heap.push(entry);
    };
    push(0.5f, 0);
    push(0.2f, 1);
    EXPECT_EQ(heap.pop()->c1.index, 1u);
    push(0.3f, 2);
    push(0.7f, 3);
    EXPECT_EQ(heap.pop()->c1.index, 2u);
    EXPECT_EQ(heap.pop()->c1.index, 0u);
    EXPECT_EQ(heap.pop()->c1.index, 3u);
    EXPECT_FALSE(heap.pop().has_value());
}

}  // namespace
}  // namespace corvane::dynamics

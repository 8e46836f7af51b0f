#include "dynamics/broad_phase/reported_pairs.hpp"

namespace corvane::dynamics {

namespace {

// Up to this many entries an insertion sort: a layer's update reports a
// handful of pairs, and the merge sort would take a buffer from the heap
// every time.
constexpr std::size_t kInsertionSortLimit = 32;

bool key_less(const ReportedPairs::Entry& a, const ReportedPairs::Entry& b) {
    return a.first != b.first ? a.first < b.first : a.second < b.second;
}

}  // namespace

const std::vector<ReportedPairs::Entry>& ReportedPairs::sorted() {
    // Stable: among equal keys the order of insertion survives, so the last
    // one of each run is the latest value.
    if (entries_.size() <= kInsertionSortLimit) {
        for (std::size_t i = 1; i < entries_.size(); ++i) {
            const Entry moving = entries_[i];
            std::size_t j = i;
            for (; j > 0 && key_less(moving, entries_[j - 1]); --j) entries_[j] = entries_[j - 1];
            entries_[j] = moving;
        }
    } else {
        std::stable_sort(entries_.begin(), entries_.end(), key_less);
    }
    std::size_t out = 0;
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        const bool last_of_run =
            i + 1 == entries_.size() || key_less(entries_[i], entries_[i + 1]);
        if (last_of_run) entries_[out++] = entries_[i];
    }
    entries_.resize(out);
    return entries_;
}

}  // namespace corvane::dynamics

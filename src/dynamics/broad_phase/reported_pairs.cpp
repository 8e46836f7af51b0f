#include "dynamics/broad_phase/reported_pairs.hpp"

namespace corvane::dynamics {

const std::vector<ReportedPairs::Entry>& ReportedPairs::sorted() {
    const auto key_less = [](const Entry& a, const Entry& b) {
        return a.first != b.first ? a.first < b.first : a.second < b.second;
    };
    // Stable: among equal keys the order of insertion survives, so the last
    // one of each run is the latest value.
    std::stable_sort(entries_.begin(), entries_.end(), key_less);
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

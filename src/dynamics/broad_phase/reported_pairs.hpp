#pragma once
// The pairs of proxies whose boxes began (true) or stopped (false) overlapping
// during one layer's update. A pair reported again takes the latest value.
// The entries are handed out in ascending order of (smaller id, larger id): the
// order of the pair events, and through them of the narrow phase's work, is a
// function of the pairs alone.
#include <algorithm>
#include <cstdint>
#include <vector>

namespace corvane::dynamics {

class ReportedPairs {
public:
    struct Entry {
        std::uint32_t first = 0;   // the smaller proxy id
        std::uint32_t second = 0;  // the larger proxy id
        bool began = false;
    };

    void insert(std::uint32_t a, std::uint32_t b, bool began) {
        entries_.push_back({std::min(a, b), std::max(a, b), began});
    }

    bool empty() const { return entries_.empty(); }

    // The pairs in key order, one entry per pair with its latest value. The
    // list stays valid until the next insert or clear.
    const std::vector<Entry>& sorted();

    void clear() { entries_.clear(); }

private:
    std::vector<Entry> entries_;
};

}  // namespace corvane::dynamics

#pragma once
// The queue of pending impacts, earliest first. Impacts at equal times leave
// in the order fixed by the sift rules below, so that bodies are frozen in
// the same order on every run and every platform: a pop sinks the moved
// entry all the way to the bottom, taking the right child on a tie, and then
// lets it rise again while strictly earlier than its parent.
#include "dynamics/ccd/toi_entry.hpp"

#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

namespace corvane::dynamics {

class ToiHeap {
public:
    bool empty() const { return entries_.empty(); }
    std::size_t size() const { return entries_.size(); }
    void clear() { entries_.clear(); }

    void push(const ToiEntry& entry) {
        entries_.push_back(entry);
        sift_up(entries_.size() - 1);
    }

    // The entry with the smallest time of impact, or none when empty.
    std::optional<ToiEntry> pop() {
        if (entries_.empty()) return std::nullopt;
        ToiEntry top = std::move(entries_.back());
        entries_.pop_back();
        if (!entries_.empty()) {
            std::swap(top, entries_.front());
            sift_up(sink_to_bottom(0));
        }
        return top;
    }

private:
    // Moves the entry at `pos` down along the earlier child until it has no
    // child left; returns where it ends.
    std::size_t sink_to_bottom(std::size_t pos) {
        const std::size_t len = entries_.size();
        std::size_t child = 2 * pos + 1;
        while (child + 1 < len) {
            if (entries_[child + 1].toi <= entries_[child].toi) ++child;
            std::swap(entries_[pos], entries_[child]);
            pos = child;
            child = 2 * pos + 1;
        }
        if (child + 1 == len) {
            std::swap(entries_[pos], entries_[child]);
            pos = child;
        }
        return pos;
    }

    // Moves the entry at `pos` up while it is strictly earlier than its parent.
    void sift_up(std::size_t pos) {
        while (pos > 0) {
            const std::size_t parent = (pos - 1) / 2;
            if (!(entries_[pos].toi < entries_[parent].toi)) break;
            std::swap(entries_[pos], entries_[parent]);
            pos = parent;
        }
    }

    std::vector<ToiEntry> entries_;
};

}  // namespace corvane::dynamics

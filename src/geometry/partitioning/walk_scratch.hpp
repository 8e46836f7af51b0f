#pragma once
// Storage for the tree walks' stacks and queues, kept per thread and reused
// from one walk to the next: once it has grown to the depth of the trees
// walked, a walk allocates nothing. A walk started from inside another walk's
// callback (a mesh searched while the colliders' tree is walked) leases the
// next list, so nested walks never share one.
#include <cstddef>
#include <memory>
#include <vector>

namespace corvane::geometry {

template <class Entry>
class WalkScratch {
public:
    // An empty list, held until the lease ends.
    WalkScratch() : list_(lease()) {}
    ~WalkScratch() { --pool().in_use; }
    WalkScratch(const WalkScratch&) = delete;
    WalkScratch& operator=(const WalkScratch&) = delete;

    std::vector<Entry>& list() { return list_; }

private:
    struct Pool {
        // Boxed, so that a lease's list stays put when the pool grows.
        std::vector<std::unique_ptr<std::vector<Entry>>> lists;
        std::size_t in_use = 0;
    };

    static Pool& pool() {
        thread_local Pool p;
        return p;
    }

    static std::vector<Entry>& lease() {
        Pool& p = pool();
        if (p.in_use == p.lists.size()) p.lists.push_back(std::make_unique<std::vector<Entry>>());
        std::vector<Entry>& list = *p.lists[p.in_use++];
        list.clear();
        return list;
    }

    std::vector<Entry>& list_;
};

}  // namespace corvane::geometry

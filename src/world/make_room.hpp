#pragma once
// Room made ahead in a vector, so that what follows cannot fail for
// memory.
#include <algorithm>
#include <cstddef>
#include <vector>

namespace corvane::world {

// Room for `more` elements beyond the size, grown as push_back would grow
// it: a run of small additions costs no more than appending. Throws
// std::bad_alloc with the vector unchanged.
template <class T>
void make_room(std::vector<T>& v, std::size_t more) {
    if (v.capacity() - v.size() >= more) return;
    v.reserve(std::max(v.size() + more, 2 * v.capacity()));
}

}  // namespace corvane::world

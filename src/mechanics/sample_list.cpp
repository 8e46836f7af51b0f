/*
 * Copies get their own block of exactly the source's size, moves exchange blocks, and every growth
 * goes through try_reserve.
 */
#include "mechanics/sample_list.hpp"

#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

namespace corvane::mechanics {

SampleList::SampleList(const SampleList& other) {
    reserve(other.size_);
    // Skipped when the source is empty, where its block may be null.
    if (other.size_ > 0) std::memcpy(data_, other.data_, other.size_ * sizeof(double));
    size_ = other.size_;
}

SampleList& SampleList::operator=(const SampleList& other) {
    // Copy first, then move in: if reserve throws, this list is unchanged.
    if (this != &other) *this = SampleList(other);
    return *this;
}

SampleList& SampleList::operator=(SampleList&& other) noexcept {
    // The old block goes to other, whose destructor frees it.
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
    std::swap(capacity_, other.capacity_);
    return *this;
}

SampleList::~SampleList() { std::free(data_); }

void SampleList::reserve(std::size_t n) {
    if (!try_reserve(n)) throw std::bad_alloc();
}

bool SampleList::try_reserve(std::size_t n) noexcept {
    if (n <= capacity_) return true;
    if (n > kMaxSamples) return false;
    void* grown = std::realloc(data_, n * sizeof(double));
    if (!grown) return false;
    data_ = static_cast<double*>(grown);
    capacity_ = n;
    return true;
}

}  // namespace corvane::mechanics

#pragma once
// A list of doubles for results that are written once and read back: the
// samples of a force curve, the values of a sweep. It starts with the room it
// is given and doubles its room whenever it is full; it lives in one malloc
// block grown by realloc, so a long curve grows by having its pages remapped
// rather than copied at every doubling. Room is never zero-filled: extend()
// hands out new places for the caller to write.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

namespace corvane::mechanics {

class SampleList {
public:
    // The most samples whose bytes a pointer difference can span.
    static constexpr std::size_t kMaxSamples = static_cast<std::size_t>(PTRDIFF_MAX) / sizeof(double);

    SampleList() = default;
    explicit SampleList(std::size_t room) { reserve(room); }
    SampleList(const SampleList& other);
    SampleList& operator=(const SampleList& other);
    SampleList(SampleList&& other) noexcept
        : data_(other.data_), size_(other.size_), capacity_(other.capacity_) {
        other.data_ = nullptr;
        other.size_ = other.capacity_ = 0;
    }
    SampleList& operator=(SampleList&& other) noexcept;
    ~SampleList();

    // Room for at least n samples; std::bad_alloc when there is none.
    void reserve(std::size_t n);
    // The same, reporting no room by false instead, with the list unchanged.
    [[nodiscard]] bool try_reserve(std::size_t n) noexcept;
    void push_back(double x) {
        if (size_ == capacity_) grow();
        data_[size_++] = x;
    }
    // Adds n samples, growing as n push_backs would, and returns where they
    // go for the caller to write.
    double* extend(std::size_t n) {
        while (capacity_ - size_ < n) grow();
        return append_places(n);
    }
    // The same, or null with the list unchanged when there is no room.
    [[nodiscard]] double* try_extend(std::size_t n) noexcept {
        if (n > kMaxSamples - size_) return nullptr;
        while (capacity_ - size_ < n)
            if (!try_reserve(next_capacity())) return nullptr;
        return append_places(n);
    }

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    double* data() { return data_; }
    const double* data() const { return data_; }
    const double* begin() const { return data_; }
    const double* end() const { return data_ + size_; }
    double operator[](std::size_t i) const { return data_[i]; }
    double front() const { return data_[0]; }
    double back() const { return data_[size_ - 1]; }
    operator std::span<const double>() const { return {data_, size_}; }

    // Equal sizes and samples equal as doubles (so a NaN sample is unequal).
    friend bool operator==(const SampleList& a, const SampleList& b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    }

private:
    void grow() { reserve(next_capacity()); }
    std::size_t next_capacity() const noexcept { return capacity_ == 0 ? 4 : capacity_ * 2; }
    double* append_places(std::size_t n) noexcept {
        double* tail = data_ + size_;
        size_ += n;
        return tail;
    }

    double* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

}  // namespace corvane::mechanics

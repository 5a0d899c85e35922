// Storage of an array record's elements and dimensions, with room for small contents
// inside the record itself. Most arrays a table is made of are scalars, short texts and
// matrices of two dimensions: kept inline, they cost no allocation of their own, and
// reading one touches only its record, which matters when a million of them are read
// in a row.
#ifndef VORLAN_SMALL_STORE_H
#define VORLAN_SMALL_STORE_H

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <new>
#include <vector>

#include "vorlan/pages.h"

namespace vorlan::detail {

/// Gives back the pages a store adopted (SmallStore::adopt): `bytes` bytes of values at
/// `data`, inside pages mapped from `base`. Defined by the utility allocator, which lends
/// such pages.
void release_adopted_pages(void *base, const void *data, std::size_t bytes) noexcept;

/// Records that the host found no memory for what it was asked to make, for the running
/// plug-in call to tell (CallResult::out_of_memory). Defined by the loader.
void note_out_of_memory() noexcept;

/// A contiguous run of trivially copyable values, the first N of them inline.
template <typename T, std::size_t N>
class SmallStore {
public:
  SmallStore() = default;
  SmallStore(const SmallStore &other) { assign(other.begin(), other.end()); }
  SmallStore(SmallStore &&other) noexcept { take(other); }
  SmallStore &operator=(const SmallStore &other) {
    if (this != &other) assign(other.begin(), other.end());
    return *this;
  }
  SmallStore &operator=(SmallStore &&other) noexcept {
    if (this != &other) {
      release();
      take(other);
    }
    return *this;
  }
  ~SmallStore() { release(); }

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  T *data() { return size_ <= N ? inline_ : heap_.data; }
  const T *data() const { return size_ <= N ? inline_ : heap_.data; }
  T *begin() { return data(); }
  T *end() { return data() + size_; }
  const T *begin() const { return data(); }
  const T *end() const { return data() + size_; }
  T &operator[](std::size_t i) { return data()[i]; }
  const T &operator[](std::size_t i) const { return data()[i]; }

  void clear() { release(); }

  /// n copies of value; a large run of zero bytes is left to the system to zero.
  void assign(std::size_t n, T value) {
    T *p = make_room(n, value == T{});
    if (n > N && value == T{}) return; // zeroed by make_room
    std::fill(p, p + n, value);
  }
  void assign(const T *first, const T *last) {
    const auto n = static_cast<std::size_t>(last - first);
    // A part of our own contents (compared as std::less does, for any two pointers).
    if (!std::less<const T *>{}(first, begin()) && std::less<const T *>{}(first, end())) {
      SmallStore copy;
      copy.assign(first, last);
      *this = std::move(copy);
      return;
    }
    T *p = make_room(n, false);
    if (n) std::memcpy(p, first, n * sizeof(T));
  }
  void assign(std::initializer_list<T> values) { assign(values.begin(), values.end()); }
  void assign(const std::vector<T> &values) {
    assign(values.data(), values.data() + values.size());
  }

  std::vector<T> vector() const { return std::vector<T>(begin(), end()); }

  /// Takes over `n` (more than N) values at `p`, which lie inside pages mapped from
  /// `base` up to the page of the last value; they go back through
  /// release_adopted_pages. The old contents are released.
  void adopt(void *base, T *p, std::size_t n) noexcept {
    release();
    heap_ = {p, base};
    size_ = n;
  }
  /// The values now at `p`, a copy of them in a block as this store makes one for their
  /// size; the adopted pages are left as they are.
  void rehome(T *p) noexcept { heap_ = {p, nullptr}; }

  friend bool operator==(const SmallStore &a, const SmallStore &b) {
    return a.size_ == b.size_ && std::equal(a.begin(), a.end(), b.begin());
  }

private:
  // Room for n values, the old contents released; zeroed when asked and on the heap.
  T *make_room(std::size_t n, bool zeroed) {
    release();
    if (n <= N) {
      size_ = n;
      return inline_;
    }
    void *p = nullptr;
    if (n <= static_cast<std::size_t>(-1) / sizeof(T)) {
      const std::size_t bytes = n * sizeof(T);
      p = bytes >= kMappedMin ? map_pages(bytes)
          : zeroed           ? std::calloc(n, sizeof(T))
                             : std::malloc(bytes);
    }
    if (p == nullptr) {
      note_out_of_memory();
      throw std::bad_alloc();
    }
    heap_ = {static_cast<T *>(p), nullptr};
    size_ = n;
    return heap_.data;
  }
  void release() {
    if (size_ > N) {
      const std::size_t bytes = size_ * sizeof(T);
      if (heap_.base != nullptr) release_adopted_pages(heap_.base, heap_.data, bytes);
      else if (bytes >= kMappedMin) unmap_pages(heap_.data, bytes);
      else std::free(heap_.data);
    }
    size_ = 0;
  }
  void take(SmallStore &other) {
    size_ = other.size_;
    if (size_ <= N) std::memcpy(inline_, other.inline_, sizeof inline_);
    else heap_ = other.heap_;
    other.size_ = 0;
  }

  // Values on the heap, and where the pages they were adopted in start (else nullptr).
  struct Heap {
    T *data;
    void *base;
  };
  static_assert(sizeof(Heap) <= sizeof(T[N]), "the inline room holds the heap's pointers");

  std::size_t size_ = 0;
  union {
    T inline_[N] = {};
    Heap heap_;
  };
};

} // namespace vorlan::detail

#endif

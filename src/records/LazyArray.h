#pragma once
// A fixed-capacity array whose memory is zero-filled and committed by the system only as it is
// touched: the record data keeps capacities of millions of frames without costing them at
// start-up. T must be an implicit-lifetime type whose all-zero bytes are its empty value.

#include <cstddef>
#include <new>
#include <sys/mman.h>
#include <type_traits>

#include "LargePages.h"

// Address space of `bytes` that the system zero-fills and commits only as it is touched, with
// large pages asked for where the size allows them (a first read into fresh memory faults far
// less). Throws std::bad_alloc when the space cannot be reserved.
inline void* ReserveLazyPages(size_t bytes) {
  void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
  AdviseLargePages(p, bytes);
  return p;
}

template <typename T, size_t N>
class LazyArray {
  static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>,
                "LazyArray holds plain records only");

 public:
  LazyArray() : data_(static_cast<T*>(ReserveLazyPages(Bytes()))) {}
  ~LazyArray() { munmap(data_, Bytes()); }
  LazyArray(const LazyArray&) = delete;
  LazyArray& operator=(const LazyArray&) = delete;

  static constexpr size_t size() { return N; }
  T& operator[](size_t i) { return data_[i]; }
  const T& operator[](size_t i) const { return data_[i]; }
  T* data() { return data_; }
  const T* data() const { return data_; }
  T* begin() { return data_; }
  T* end() { return data_ + N; }
  const T* begin() const { return data_; }
  const T* end() const { return data_ + N; }

 private:
  static constexpr size_t Bytes() { return sizeof(T) * N; }
  T* data_ = nullptr;
};

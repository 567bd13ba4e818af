#pragma once
// Large pages for large buffers. Memory the system hands out fresh is committed a page at a time,
// on the first touch of each page; on some machines (virtual ones above all) that fault costs
// more than the copy of the page's bytes into it. Where a buffer of megabytes is about to be
// filled whole, asking for 2 MiB pages cuts those faults by a factor of 512: the 229 MB read of a
// Kestrix file of 50,000 records into its records took 245 ms with small pages, 45 ms with large.

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

inline constexpr size_t kLargePageBytes = size_t{2} << 20;

// A hint only: the whole pages of [p, p + bytes) may be backed by large pages where the system
// has them (transparent huge pages, "madvise" or "always"); elsewhere nothing changes. Buffers
// smaller than a large page are left as they are.
inline void AdviseLargePages(void* p, size_t bytes) {
  if (p == nullptr || bytes < kLargePageBytes) return;
  static const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  const uintptr_t begin = (reinterpret_cast<uintptr_t>(p) + page - 1) / page * page;
  const uintptr_t end = (reinterpret_cast<uintptr_t>(p) + bytes) / page * page;
  if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

// Memory for a buffer that is filled whole, aligned to `alignment` (a power of two); one of a
// large page or more starts on a large page, so that every page of it can be one, and asks for
// them. Freed with std::free. Throws std::bad_alloc.
inline void* AllocateForFill(size_t bytes, size_t alignment) {
  // The size stays a multiple of the alignment asked for: a tail short of a large page keeps
  // small pages instead of committing a whole large one.
  const size_t rounded = bytes == 0 ? alignment : (bytes + alignment - 1) / alignment * alignment;
  if (bytes >= kLargePageBytes && alignment < kLargePageBytes) alignment = kLargePageBytes;
  void* p = nullptr;
  if (posix_memalign(&p, alignment, rounded) != 0) throw std::bad_alloc();
  AdviseLargePages(p, rounded);
  return p;
}

// The allocator of containers that are filled whole once they are sized (AllocateForFill),
// aligned to Alignment at least.
template <typename T, size_t Alignment = alignof(T)>
struct FillAllocator {
  using value_type = T;
  template <typename U>
  struct rebind {
    using other = FillAllocator<U, Alignment>;
  };
  static constexpr size_t kAlignment = Alignment > alignof(T) ? Alignment : alignof(T);
  FillAllocator() = default;
  template <typename U>
  FillAllocator(const FillAllocator<U, Alignment>&) {}  // NOLINT: as the standard allocators
  T* allocate(size_t n) { return static_cast<T*>(AllocateForFill(n * sizeof(T), kAlignment)); }
  void deallocate(T* p, size_t) { std::free(p); }
  template <typename U>
  bool operator==(const FillAllocator<U, Alignment>&) const { return true; }
};

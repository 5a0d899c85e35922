#include "vorlan/pages.h"

#if defined(__linux__)
#include <sys/mman.h>
#endif

#include <cstdint>
#include <cstdlib>
#include <cstring>

#if defined(__SANITIZE_ADDRESS__)
#define VORLAN_PAGES_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VORLAN_PAGES_ASAN 1
#endif
#endif

namespace vorlan::detail {

namespace {

constexpr std::uintptr_t kPage = 4096;

std::uintptr_t address(const void *p) { return reinterpret_cast<std::uintptr_t>(p); }
std::uintptr_t round_up(std::uintptr_t n, std::uintptr_t to) { return (n + to - 1) & ~(to - 1); }

} // namespace

#if defined(__linux__)

void advise_huge_pages(void *p, std::size_t bytes) noexcept {
#ifdef MADV_HUGEPAGE
  if (bytes < kHugePage) return;
  const std::uintptr_t start = round_up(address(p), kPage);
  const std::uintptr_t end = (address(p) + bytes) & ~(kPage - 1);
  if (start < end) madvise(reinterpret_cast<void *>(start), end - start, MADV_HUGEPAGE);
#else
  (void)p;
  (void)bytes;
#endif
}

#else

void advise_huge_pages(void *, std::size_t) noexcept {}

#endif

#if defined(__linux__) && !defined(VORLAN_PAGES_ASAN)

namespace {

// A fresh mapping of `bytes` that starts at a huge page's boundary, so that all of it
// can be backed by huge pages (the system places a mapping at any page); nullptr when
// the system refuses.
void *map_aligned(std::size_t bytes) {
  const std::size_t span = round_up(bytes, kPage) + kHugePage;
  void *raw = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) return nullptr;
  const std::uintptr_t start = round_up(address(raw), kHugePage);
  const std::uintptr_t end = round_up(start + bytes, kPage);
  if (start > address(raw)) munmap(raw, start - address(raw));
  if (address(raw) + span > end) munmap(reinterpret_cast<void *>(end), address(raw) + span - end);
  void *p = reinterpret_cast<void *>(start);
#ifdef MADV_HUGEPAGE
  madvise(p, end - start, MADV_HUGEPAGE); // a hint: without huge pages the block still works
#endif
  return p;
}

} // namespace

void *map_pages(std::size_t bytes) { return map_aligned(bytes); }

void *remap_pages(void *p, std::size_t old_bytes, std::size_t new_bytes) {
  // Shrinking, or growing into free addresses behind the block: in place.
  void *same = mremap(p, old_bytes, new_bytes, 0);
  if (same != MAP_FAILED) return same;
  if (new_bytes <= old_bytes) return nullptr;
  // Else the pages move to the start of a new aligned mapping, so that the huge pages
  // already backing them stay whole.
  void *moved = map_aligned(new_bytes);
  if (moved == nullptr) return nullptr;
  if (mremap(p, old_bytes, old_bytes, MREMAP_MAYMOVE | MREMAP_FIXED, moved) == MAP_FAILED) {
    munmap(moved, new_bytes);
    return nullptr;
  }
  return moved;
}

void unmap_pages(void *p, std::size_t bytes) noexcept { munmap(p, bytes); }

bool move_pages(void *p, std::size_t bytes, void *to) noexcept {
  return mremap(p, bytes, bytes, MREMAP_MAYMOVE | MREMAP_FIXED, to) != MAP_FAILED;
}

#else

void *map_pages(std::size_t bytes) { return std::calloc(bytes, 1); }

void *remap_pages(void *p, std::size_t, std::size_t new_bytes) {
  return std::realloc(p, new_bytes);
}

void unmap_pages(void *p, std::size_t) noexcept { std::free(p); }

bool move_pages(void *, std::size_t, void *) noexcept { return false; }

#endif

} // namespace vorlan::detail

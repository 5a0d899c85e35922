#include "vorlan/pages.h"

#if defined(__linux__)
#include <sys/mman.h>
#endif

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

#if defined(__linux__) && !defined(VORLAN_PAGES_ASAN)

void *map_pages(std::size_t bytes) {
  void *p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return nullptr;
#ifdef MADV_HUGEPAGE
  madvise(p, bytes, MADV_HUGEPAGE); // a hint: without huge pages the block still works
#endif
  return p;
}

void *remap_pages(void *p, std::size_t old_bytes, std::size_t new_bytes) {
  void *moved = mremap(p, old_bytes, new_bytes, MREMAP_MAYMOVE);
  return moved == MAP_FAILED ? nullptr : moved;
}

void unmap_pages(void *p, std::size_t bytes) noexcept { munmap(p, bytes); }

#else

void *map_pages(std::size_t bytes) { return std::calloc(bytes, 1); }

void *remap_pages(void *p, std::size_t, std::size_t new_bytes) {
  return std::realloc(p, new_bytes);
}

void unmap_pages(void *p, std::size_t) noexcept { std::free(p); }

#endif

} // namespace vorlan::detail

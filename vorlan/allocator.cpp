// The utility allocator: kzMalloc, kzCalloc, kzRealloc, kzFree. Every block carries a
// header that links it into the list of live blocks, so that the host can count them and
// reclaim what a plug-in call left behind.
#include "vorlan/allocator.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "host/kz.h"
#include "vorlan/console.h"
#include "vorlan/internal.h"

namespace vorlan {

namespace {

constexpr std::uint32_t kLiveMagic = 0x6b7a426c;  // "kzBl"
constexpr std::uint32_t kFreedMagic = 0x66726565; // "free"

struct alignas(16) BlockHeader {
  BlockHeader *prev;
  BlockHeader *next;
  std::size_t size;
  std::uint64_t generation : 56;
  std::uint64_t spare : 8;
  std::uint32_t magic;
  std::uint32_t padding;
};
static_assert(sizeof(BlockHeader) % 16 == 0);

struct AllocatorState {
  BlockHeader *live = nullptr;
  AllocatorStats stats;
  FailMode mode = FailMode::Off;
  std::uint64_t countdown = 0; // allocations until the one that fails
};

AllocatorState &state() {
  static AllocatorState s;
  return s;
}

void link(BlockHeader *h) {
  AllocatorState &s = state();
  h->prev = nullptr;
  h->next = s.live;
  if (s.live) s.live->prev = h;
  s.live = h;
  ++s.stats.live_blocks;
  s.stats.live_bytes += h->size;
}

void unlink(BlockHeader *h) {
  AllocatorState &s = state();
  if (h->prev) h->prev->next = h->next;
  else s.live = h->next;
  if (h->next) h->next->prev = h->prev;
  --s.stats.live_blocks;
  s.stats.live_bytes -= h->size;
}

// Counts an allocation request and decides whether it is to fail.
bool injected_failure() {
  AllocatorState &s = state();
  ++s.stats.allocations;
  if (s.mode == FailMode::Off) return false;
  if (s.countdown > 1) {
    --s.countdown;
    return false;
  }
  if (s.mode == FailMode::Once) s.mode = FailMode::Off;
  ++s.stats.failed;
  return true;
}

void *new_block(std::size_t size) {
  if (size > std::numeric_limits<std::size_t>::max() - sizeof(BlockHeader)) return nullptr;
  auto *h = static_cast<BlockHeader *>(std::malloc(sizeof(BlockHeader) + size));
  if (h == nullptr) return nullptr;
  h->size = size;
  h->generation = detail::call_state().generation;
  h->spare = 0;
  h->magic = kLiveMagic;
  h->padding = 0;
  link(h);
  return h + 1;
}

BlockHeader *header_of(void *p, const char *operation) {
  auto *h = static_cast<BlockHeader *>(p) - 1;
  if (h->magic == kLiveMagic) return h;
  console_write(std::string("Warning: ") + operation +
                (h->magic == kFreedMagic ? ": block already released; ignored\n"
                                         : ": not a block of the utility allocator; ignored\n"));
  return nullptr;
}

void release_block(BlockHeader *h) {
  unlink(h);
  h->magic = kFreedMagic;
  std::free(h);
}

} // namespace

AllocatorStats allocator_stats() { return state().stats; }

void fail_allocation(std::uint64_t n, FailMode mode) {
  AllocatorState &s = state();
  s.mode = n == 0 ? FailMode::Off : mode;
  s.countdown = n;
}

void clear_allocation_failure() { fail_allocation(0, FailMode::Off); }

namespace detail {

void *allocate_unfailing(std::size_t size) { return new_block(size); }

BlockCount reclaim_utility_blocks(std::uint64_t generation) noexcept {
  BlockCount count;
  BlockHeader *h = state().live;
  while (h != nullptr) {
    BlockHeader *next = h->next;
    if (h->generation == generation) {
      ++count.blocks;
      count.bytes += h->size;
      release_block(h);
    }
    h = next;
  }
  return count;
}

} // namespace detail

} // namespace vorlan

using vorlan::BlockHeader;

extern "C" {

void *kzMalloc(size_t size) {
  if (vorlan::injected_failure()) return nullptr;
  return vorlan::new_block(size);
}

void *kzCalloc(size_t count, size_t size) {
  if (vorlan::injected_failure()) return nullptr;
  if (size != 0 && count > std::numeric_limits<size_t>::max() / size) return nullptr;
  void *p = vorlan::new_block(count * size);
  if (p) std::memset(p, 0, count * size);
  return p;
}

void *kzRealloc(void *p, size_t size) {
  if (vorlan::injected_failure()) return nullptr;
  if (p == nullptr) return vorlan::new_block(size);
  BlockHeader *h = vorlan::header_of(p, "kzRealloc");
  if (h == nullptr) return nullptr;
  if (size > std::numeric_limits<size_t>::max() - sizeof(BlockHeader)) return nullptr;
  vorlan::unlink(h);
  auto *moved = static_cast<BlockHeader *>(std::realloc(h, sizeof(BlockHeader) + size));
  if (moved == nullptr) {
    vorlan::link(h); // the old block stays valid
    return nullptr;
  }
  moved->size = size;
  vorlan::link(moved);
  return moved + 1;
}

void kzFree(void *p) {
  if (p == nullptr) return;
  if (BlockHeader *h = vorlan::header_of(p, "kzFree")) vorlan::release_block(h);
}

} // extern "C"

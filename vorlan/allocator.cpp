// The utility allocator: kzMalloc, kzCalloc, kzRealloc, kzFree. Every block carries a
// header that links it into the list of live blocks, so that the host can count them and
// reclaim what a plug-in call left behind.
//
// Plug-ins allocate and release many small blocks per table row, and grow their output
// text a few characters at a time, so the allocator keeps two things cheap:
// - small blocks are rounded up to a size class and released blocks are kept on a free
//   list per class, so most allocations never reach malloc;
// - a block may have room behind its requested size (its class, or geometric growth
//   for large blocks), so that most re-allocations return the same block at once.
// The counts (live_bytes, reclaimed bytes) stay those of the requested sizes.
#include "vorlan/allocator.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "host/kz.h"
#include "vorlan/console.h"
#include "vorlan/internal.h"
#include "vorlan/pages.h"

#if defined(__SANITIZE_ADDRESS__)
#define VORLAN_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VORLAN_ASAN 1
#endif
#endif

#ifdef VORLAN_ASAN
#include <sanitizer/asan_interface.h>
#endif

// Where the large blocks are mapped pages of their own (not under AddressSanitizer,
// which takes them from malloc), a released one is kept for the next (see the spare
// block below) and large texts are lent to the char arrays made of them (lend_text).
#if defined(__linux__) && !defined(VORLAN_ASAN)
#define VORLAN_OWN_PAGES 1
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace vorlan {

namespace {

constexpr std::uint32_t kLiveMagic = 0x6b7a426c;  // "kzBl"
constexpr std::uint32_t kFreedMagic = 0x66726565; // "free"

struct alignas(16) BlockHeader {
  BlockHeader *prev;
  BlockHeader *next;     // also the link of a free list
  std::size_t size;      // as requested
  std::size_t capacity;  // usable bytes behind the header
  std::uint64_t generation;
  std::uint32_t magic;
  std::uint8_t size_class; // kLargeClass, kMappedClass: a block of its own
  std::uint8_t padding[3];
};
static_assert(sizeof(BlockHeader) % 16 == 0);

// Size classes: 16-byte steps up to 128, then four steps per power of two up to 4096.
constexpr std::size_t kSmallMax = 4096;
constexpr unsigned kClassCount = 28;
constexpr unsigned kLargeClass = 0xff;  // from malloc
constexpr unsigned kMappedClass = 0xfe; // from map_pages: at least kMappedMin in all

bool is_large(const BlockHeader *h) { return h->size_class >= kMappedClass; }

constexpr std::size_t kPage = 4096;

std::size_t whole_pages(std::size_t bytes) { return (bytes + kPage - 1) / kPage * kPage; }

// The bytes a block of its own takes for `capacity` bytes of room (at most half the
// address space): whole pages when it is mapped, the rest of the last one room too.
std::size_t large_total(std::size_t capacity) {
  const std::size_t total = sizeof(BlockHeader) + capacity;
  return total >= detail::kMappedMin ? whole_pages(total) : total;
}

// The spare block: the largest block of mapped pages released lately, of at most
// kSpareMax bytes, kept for the next large block instead of going back to the system. A
// plug-in called again builds a table as large as the last one, and pages fresh from
// the system cost more to touch than the work done in them (about a millisecond a
// megabyte on a virtual machine); malloc keeps released memory in the same way. The
// spare is used for any large block it has room for, with all its room.
#ifdef VORLAN_OWN_PAGES
constexpr std::size_t kSpareMax = std::size_t{512} << 20;
constinit BlockHeader *gSpare = nullptr;
#endif

// The spare block, taken, when it has room for `capacity` bytes; else nullptr.
BlockHeader *take_spare(std::size_t capacity) {
#ifdef VORLAN_OWN_PAGES
  BlockHeader *spare = gSpare;
  if (spare == nullptr || spare->capacity < capacity) return nullptr;
  gSpare = nullptr;
  return spare;
#else
  (void)capacity;
  return nullptr;
#endif
}

// Keeps a released block of mapped pages as the spare block, or gives it (or the old
// spare) back to the system.
void keep_or_unmap(BlockHeader *h) {
#ifdef VORLAN_OWN_PAGES
  const bool larger = gSpare == nullptr || gSpare->capacity < h->capacity;
  if (larger && sizeof(BlockHeader) + h->capacity <= kSpareMax) {
    std::swap(h, gSpare);
    if (h == nullptr) return;
  }
#endif
  detail::unmap_pages(h, sizeof(BlockHeader) + h->capacity);
}

// A block of its own with room for `capacity` bytes, not yet linked: mapped pages when
// it is large enough (the spare block's, when it has room), else from malloc. nullptr
// when the system is out of memory.
BlockHeader *obtain_large(std::size_t capacity) {
  if (capacity > std::numeric_limits<std::size_t>::max() / 2) return nullptr;
  const std::size_t total = large_total(capacity);
  BlockHeader *h;
  if (total >= detail::kMappedMin) {
    if (BlockHeader *spare = take_spare(capacity)) return spare; // with its own room
    h = static_cast<BlockHeader *>(detail::map_pages(total));
    if (h == nullptr) return nullptr;
    h->size_class = kMappedClass;
  } else {
    h = static_cast<BlockHeader *>(std::malloc(total));
    if (h == nullptr) return nullptr;
    h->size_class = kLargeClass;
  }
  h->capacity = total - sizeof(BlockHeader);
  return h;
}

void release_large(BlockHeader *h) {
  if (h->size_class == kMappedClass) keep_or_unmap(h);
  else std::free(h);
}

// A large block moved to room for `capacity` bytes (> kSmallMax), its header and
// contents kept; nullptr (the block unchanged) when the system is out of memory.
BlockHeader *move_large(BlockHeader *h, std::size_t capacity) {
  if (capacity > std::numeric_limits<std::size_t>::max() / 2) return nullptr;
  std::size_t total = large_total(capacity);
  const bool mapped = total >= detail::kMappedMin;
  BlockHeader *moved = nullptr;
  if (mapped && h->size_class == kMappedClass) {
    const std::size_t old_total = sizeof(BlockHeader) + h->capacity;
    // Growing into the spare block: the block's pages move to its start, and the pages
    // of the spare behind them are the room.
    if (total > old_total) {
      if (BlockHeader *spare = take_spare(capacity)) {
        const std::size_t spare_total = sizeof(BlockHeader) + spare->capacity;
        if (detail::move_pages(h, old_total, spare)) {
          moved = spare;
          total = spare_total;
        } else {
          keep_or_unmap(spare);
        }
      }
    }
    if (moved == nullptr) moved = static_cast<BlockHeader *>(detail::remap_pages(h, old_total, total));
  } else if (!mapped && h->size_class == kLargeClass) {
    moved = static_cast<BlockHeader *>(std::realloc(h, total));
  } else { // between malloc and mapped pages: a copy
    moved = obtain_large(capacity);
    if (moved == nullptr) return nullptr;
    total = sizeof(BlockHeader) + moved->capacity;
    std::memcpy(moved, h, sizeof(BlockHeader) + std::min(h->size, capacity));
    release_large(h);
  }
  if (moved == nullptr) return nullptr;
  moved->size_class = static_cast<std::uint8_t>(mapped ? kMappedClass : kLargeClass);
  moved->capacity = total - sizeof(BlockHeader);
  return moved;
}

constexpr unsigned size_class_of(std::size_t n) {
  if (n <= 128) return n == 0 ? 0 : static_cast<unsigned>((n - 1) >> 4);
  unsigned b = static_cast<unsigned>(std::bit_width(n - 1)); // n in (2^(b-1), 2^b]
  unsigned q = static_cast<unsigned>((n - 1 - (std::size_t{1} << (b - 1))) >> (b - 3));
  return 8 + (b - 8) * 4 + q;
}

constexpr std::size_t class_capacity(unsigned c) {
  if (c < 8) return (c + 1) * 16;
  unsigned b = (c - 8) / 4 + 8, q = (c - 8) % 4;
  return (std::size_t{1} << (b - 1)) + ((q + 1) << (b - 3));
}

static_assert(size_class_of(kSmallMax) == kClassCount - 1);
static_assert(class_capacity(kClassCount - 1) == kSmallMax);
static_assert(size_class_of(129) == 8 && class_capacity(8) == 160);
static_assert(size_class_of(257) == 12 && class_capacity(12) == 320);

#ifdef VORLAN_ASAN
// Released blocks go back to malloc at once, so that AddressSanitizer still sees every
// use after release; the room behind a block is poisoned instead.
constexpr bool kKeepReleased = false;
void mark_room(BlockHeader *h) {
  auto *base = reinterpret_cast<unsigned char *>(h + 1);
  ASAN_UNPOISON_MEMORY_REGION(base, h->capacity);
  ASAN_POISON_MEMORY_REGION(base + h->size, h->capacity - h->size);
}
void unmark_room(BlockHeader *h) { ASAN_UNPOISON_MEMORY_REGION(h + 1, h->capacity); }
#else
constexpr bool kKeepReleased = true;
void mark_room(BlockHeader *) {}
void unmark_room(BlockHeader *) {}
#endif

// Released small blocks kept for reuse, at most this many bytes in all.
constexpr std::size_t kKeptBytesMax = std::size_t{8} << 20;

// A block lent to the char array made of its text: its pages are read-only and it is out
// of the live list (whose links would write into its header) until the loan ends.
struct Loan {
  BlockHeader *block = nullptr;
  std::size_t bytes = 0; // of the block's mapping
  vxArray *array = nullptr;
};

struct AllocatorState {
  BlockHeader *live = nullptr;
  Loan loan;
  AllocatorStats stats;
  FailMode mode = FailMode::Off;
  std::uint64_t countdown = 0; // allocations until the one that fails
  std::uint64_t texts_until_exhausted = 0; // texts until the one that finds no memory; 0: none
  std::array<BlockHeader *, kClassCount> released{};
  std::size_t released_bytes = 0;
};

constinit AllocatorState gState;

inline void link(BlockHeader *h) {
  AllocatorState &s = gState;
  h->prev = nullptr;
  h->next = s.live;
  if (s.live) s.live->prev = h;
  s.live = h;
}

inline void unlink(BlockHeader *h) {
  AllocatorState &s = gState;
  if (h->prev) h->prev->next = h->next;
  else s.live = h->next;
  if (h->next) h->next->prev = h->prev;
}

// Counts an allocation request and decides whether it is to fail.
inline bool injected_failure() {
  AllocatorState &s = gState;
  ++s.stats.allocations;
  if (s.mode == FailMode::Off) [[likely]]
    return false;
  if (s.countdown > 1) {
    --s.countdown;
    return false;
  }
  if (s.mode == FailMode::Once) s.mode = FailMode::Off;
  ++s.stats.failed;
  return true;
}

// A request that found no memory (not one made to fail): counted, and told to the call.
[[gnu::cold, gnu::noinline]] void *exhausted() noexcept {
  ++gState.stats.exhausted;
  detail::note_out_of_memory();
  return nullptr;
}

// A block with room for at least `capacity` bytes, not yet linked. nullptr when the
// system is out of memory.
BlockHeader *obtain(std::size_t capacity) {
  BlockHeader *h;
  if (capacity <= kSmallMax) {
    unsigned c = size_class_of(capacity);
    AllocatorState &s = gState;
    h = s.released[c];
    if (h != nullptr) {
      s.released[c] = h->next;
      s.released_bytes -= h->capacity;
      return h;
    }
    h = static_cast<BlockHeader *>(std::malloc(sizeof(BlockHeader) + class_capacity(c)));
    if (h == nullptr) return nullptr;
    h->capacity = class_capacity(c);
    h->size_class = static_cast<std::uint8_t>(c);
    return h;
  }
  return obtain_large(capacity);
}

// Gives an unlinked block back: to its free list, or to the system.
void give_back(BlockHeader *h) {
  h->magic = kFreedMagic;
  AllocatorState &s = gState;
  if (kKeepReleased && !is_large(h) &&
      s.released_bytes + h->capacity <= kKeptBytesMax) {
    h->next = s.released[h->size_class];
    s.released[h->size_class] = h;
    s.released_bytes += h->capacity;
    return;
  }
  unmark_room(h);
  if (is_large(h)) release_large(h);
  else std::free(h);
}

inline void *new_block(std::size_t size) {
  BlockHeader *h = obtain(size);
  if (h == nullptr) return nullptr;
  h->size = size;
  h->generation = detail::call_state().generation;
  h->magic = kLiveMagic;
  link(h);
  mark_room(h);
  return h + 1;
}

[[gnu::cold, gnu::noinline]] void warn_not_live(const BlockHeader *h, const char *operation) {
  console_write(std::string("Warning: ") + operation +
                (h->magic == kFreedMagic ? ": block already released; ignored\n"
                                         : ": not a block of the utility allocator; ignored\n"));
}

inline BlockHeader *header_of(void *p, const char *operation) {
  auto *h = static_cast<BlockHeader *>(p) - 1;
  if (h->magic == kLiveMagic) [[likely]]
    return h;
  warn_not_live(h, operation);
  return nullptr;
}

inline void release_block(BlockHeader *h) {
  unlink(h);
  give_back(h);
}

// Grows or shrinks a live block; nullptr (the block unchanged) when out of memory.
void *resize_block(BlockHeader *h, std::size_t size) {
  AllocatorState &s = gState;
  // In place, unless a large block shrinks to less than a quarter of its room (growing
  // within the room stays in place: a block made from the spare may have much room).
  if (size <= h->capacity && (!is_large(h) || size >= h->capacity / 4 || size >= h->size)) {
    h->size = size;
    mark_room(h);
    return h + 1;
  }
  if (size > std::numeric_limits<std::size_t>::max() / 2 - sizeof(BlockHeader)) return nullptr;
  // Growing: leave room for as much again, so that growing a little at a time costs
  // linear time in all.
  std::size_t capacity = size;
  if (size > h->capacity) capacity = std::max(size, h->capacity + h->capacity / 2);
  if (is_large(h) && capacity > kSmallMax) {
    unmark_room(h);
    BlockHeader *moved = move_large(h, capacity);
    if (moved == nullptr) {
      mark_room(h);
      return nullptr;
    }
    // Relink the moved header in place of the old one.
    if (moved->prev) moved->prev->next = moved;
    else s.live = moved;
    if (moved->next) moved->next->prev = moved;
    moved->size = size;
    mark_room(moved);
    return moved + 1;
  }
  BlockHeader *fresh = obtain(capacity);
  if (fresh == nullptr) return nullptr;
  std::memcpy(fresh + 1, h + 1, std::min(size, h->size));
  fresh->size = size;
  fresh->generation = h->generation;
  fresh->magic = kLiveMagic;
  unlink(h);
  give_back(h);
  link(fresh);
  mark_room(fresh);
  return fresh + 1;
}

// Lending a large text to the char array made of it.
//
// A plug-in builds a large table in one block, hands it to vxCreateString and releases
// the block: hundreds of megabytes copied into fresh pages, only for the original to be
// released a moment later. Instead, when the text starts a block of mapped pages, the
// new array reads the text where it is and the block's pages are made read-only:
// - when the plug-in releases the block (or the host reclaims it at the end of the
//   call), its pages become the array's;
// - a write into the block before that, by the plug-in or by a host function on its
//   behalf, faults; the fault gives the array a copy of what the block held and the
//   block its access back, and the write goes on, as if the array had been a copy from
//   the start; re-allocating the block does the same;
// - an array destroyed first gives the block its access back.
// Only the system's own calls see a difference: one that writes into a lent block (a
// read(2) into it) fails with EFAULT instead. One block is lent at a time.

#ifdef VORLAN_OWN_PAGES


// Ends the loan with the block still the plug-in's: writable and live again.
void end_loan() noexcept {
  Loan &loan = gState.loan;
  mprotect(loan.block, loan.bytes, PROT_READ | PROT_WRITE);
  link(loan.block);
  loan = {};
}

// Gives the borrowing array a copy of its text in pages of its own and ends the loan;
// false (the loan kept) when there is no memory for the copy. Makes no call that a
// signal handler may not make.
bool copy_for_borrower() noexcept {
  detail::SmallStore<unsigned char, 16> &text = gState.loan.array->bytes;
  void *copy = detail::map_pages(text.size()); // at least kMappedMin: lent texts are
  if (copy == nullptr) return false;
  std::memcpy(copy, text.data(), text.size());
  text.rehome(static_cast<unsigned char *>(copy));
  end_loan();
  return true;
}

// The plug-in is done with the lent block: its pages become the array's, down to the
// last one that holds the text.
void hand_over() noexcept {
  Loan &loan = gState.loan;
  BlockHeader *h = loan.block;
  mprotect(h, loan.bytes, PROT_READ | PROT_WRITE);
  h->magic = kFreedMagic; // releasing it again is told apart, as for any block
  const std::size_t kept = whole_pages(sizeof(BlockHeader) + loan.array->bytes.size());
  if (kept < loan.bytes) munmap(reinterpret_cast<char *>(h) + kept, loan.bytes - kept);
  loan = {};
}

struct sigaction gPreviousFaultAction;

void on_fault(int signal, siginfo_t *info, void *context) {
  const Loan &loan = gState.loan;
  const auto at = reinterpret_cast<std::uintptr_t>(info->si_addr);
  const auto start = reinterpret_cast<std::uintptr_t>(loan.block);
  if (loan.block != nullptr && at >= start && at - start < loan.bytes) {
    if (copy_for_borrower()) return; // the write runs again, allowed now
    static constexpr char kMessage[] = "vorlan: out of memory copying a text that is written to\n";
    (void)!write(STDERR_FILENO, kMessage, sizeof kMessage - 1);
    _exit(134);
  }
  // Not a lent block: as before this handler was installed.
  if (gPreviousFaultAction.sa_flags & SA_SIGINFO) {
    gPreviousFaultAction.sa_sigaction(signal, info, context);
  } else if (gPreviousFaultAction.sa_handler == SIG_DFL || gPreviousFaultAction.sa_handler == SIG_IGN) {
    sigaction(SIGSEGV, &gPreviousFaultAction, nullptr); // the fault comes again, to it
  } else {
    gPreviousFaultAction.sa_handler(signal);
  }
}

// Whether the fault handler is in place, installed now if need be (the program may have
// installed its own since).
bool fault_handler_ready() noexcept {
  struct sigaction current {};
  if (sigaction(SIGSEGV, nullptr, &current) != 0) return false;
  if ((current.sa_flags & SA_SIGINFO) && current.sa_sigaction == on_fault) return true;
  struct sigaction action {};
  action.sa_sigaction = on_fault;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  return sigaction(SIGSEGV, &action, &gPreviousFaultAction) == 0;
}

#else

bool copy_for_borrower() noexcept { return true; }
void hand_over() noexcept {}

#endif

} // namespace

// The live counts are taken from the list when asked for, which is rare, rather than
// kept up to date by every allocation and release.
AllocatorStats allocator_stats() {
  AllocatorStats stats = gState.stats;
  for (const BlockHeader *h = gState.live; h != nullptr; h = h->next) {
    ++stats.live_blocks;
    stats.live_bytes += h->size;
  }
  if (const BlockHeader *lent = gState.loan.block) { // still the plug-in's
    ++stats.live_blocks;
    stats.live_bytes += lent->size;
  }
  return stats;
}

void fail_allocation(std::uint64_t n, FailMode mode) {
  AllocatorState &s = gState;
  s.mode = n == 0 ? FailMode::Off : mode;
  s.countdown = n;
}

void exhaust_text(std::uint64_t n) { gState.texts_until_exhausted = n; }

void clear_allocation_failure() {
  fail_allocation(0, FailMode::Off);
  exhaust_text(0);
}

namespace detail {

void *allocate_unfailing(std::size_t size) {
  std::uint64_t &until = gState.texts_until_exhausted;
  const bool exhausted_now = until != 0 && --until == 0; // exhaust_text
  void *p = exhausted_now ? nullptr : new_block(size);
  if (p == nullptr) [[unlikely]]
    note_out_of_memory();
  return p;
}

void release_utility(void *p) noexcept {
  if (p == nullptr) return;
  BlockHeader *h = header_of(p, "kzFree");
  if (h == nullptr) return;
  if (h == gState.loan.block) hand_over();
  else release_block(h);
}

BlockCount reclaim_utility_blocks(std::uint64_t generation) noexcept {
  BlockCount count;
  if (BlockHeader *lent = gState.loan.block; lent != nullptr && lent->generation == generation) {
    ++count.blocks;
    count.bytes += lent->size;
    hand_over();
  }
  BlockHeader *h = gState.live;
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

ArrayPtr lend_text(std::string_view text) {
#ifdef VORLAN_OWN_PAGES
  AllocatorState &s = gState;
  if (text.size() < kMappedMin || s.loan.block != nullptr) return nullptr;
  // Mapped blocks start at a huge page, their text right after the header: on the same
  // page as the text, so the header can be read.
  const auto at = reinterpret_cast<std::uintptr_t>(text.data()) - sizeof(BlockHeader);
  if (at % detail::kHugePage != 0) return nullptr;
  auto *h = reinterpret_cast<BlockHeader *>(at);
  if (h->magic != kLiveMagic || h->size_class != kMappedClass || text.size() >= h->size) return nullptr;
  bool live = false; // what looks like a header is one only in the live list
  for (const BlockHeader *b = s.live; b != nullptr && !live; b = b->next) live = b == h;
  if (!live || !fault_handler_ready()) return nullptr;
  ArrayPtr a = make_string({});
  a->dims.assign({1, text.size()});
  const std::size_t bytes = sizeof(BlockHeader) + h->capacity;
  if (mprotect(h, bytes, PROT_READ) != 0) return nullptr;
  unlink(h);
  a->bytes.adopt(h, reinterpret_cast<unsigned char *>(const_cast<char *>(text.data())), text.size());
  s.loan = {h, bytes, a.get()};
  return a;
#else
  (void)text;
  return nullptr;
#endif
}

void release_adopted_pages(void *base, const void *data, std::size_t bytes) noexcept {
#ifdef VORLAN_OWN_PAGES
  if (base == gState.loan.block) { // the array goes first: the block stays the plug-in's
    end_loan();
    return;
  }
  // The pages of a block that was lent and handed over, its header still at `base`: they
  // may be the next spare block.
  const std::size_t offset = static_cast<std::size_t>(static_cast<const char *>(data) -
                                                      static_cast<const char *>(base));
  auto *h = static_cast<BlockHeader *>(base);
  h->size_class = kMappedClass;
  h->capacity = whole_pages(offset + bytes) - sizeof(BlockHeader);
  keep_or_unmap(h);
#else
  (void)base;
  (void)data;
  (void)bytes;
#endif
}

} // namespace detail

} // namespace vorlan

using vorlan::BlockHeader;

extern "C" {

void *kzMalloc(size_t size) {
  if (vorlan::injected_failure()) return nullptr;
  if (vorlan::detail::gHostVariant.garbage_allocations) [[unlikely]] {
    if (size == 0) return nullptr;
    void *p = vorlan::new_block(size);
    if (p == nullptr) return vorlan::exhausted();
    vorlan::detail::fill_with_garbage(p, size);
    return p;
  }
  void *p = vorlan::new_block(size);
  if (p == nullptr) [[unlikely]]
    return vorlan::exhausted();
  return p;
}

void *kzCalloc(size_t count, size_t size) {
  if (vorlan::injected_failure()) return nullptr;
  size_t bytes;
  if (__builtin_mul_overflow(count, size, &bytes)) return vorlan::exhausted();
  if (bytes == 0 && vorlan::detail::gHostVariant.garbage_allocations) [[unlikely]]
    return nullptr;
  void *p = vorlan::new_block(bytes);
  if (p == nullptr) [[unlikely]]
    return vorlan::exhausted();
  return std::memset(p, 0, bytes); // a tail call: nothing of this frame is needed after it
}

void *kzRealloc(void *p, size_t size) {
  if (vorlan::injected_failure()) return nullptr;
  if (p == nullptr) {
    void *fresh = vorlan::new_block(size);
    if (fresh == nullptr) [[unlikely]]
      return vorlan::exhausted();
    if (vorlan::detail::gHostVariant.garbage_allocations) [[unlikely]]
      vorlan::detail::fill_with_garbage(fresh, size);
    return fresh;
  }
  BlockHeader *h = vorlan::header_of(p, "kzRealloc");
  if (h == nullptr) return nullptr;
  // A lent block's array takes a copy first: the block is the plug-in's to change.
  if (h == vorlan::gState.loan.block && !vorlan::copy_for_borrower()) return vorlan::exhausted();
  const size_t kept = h->size;
  auto *resized = static_cast<char *>(vorlan::resize_block(h, size));
  if (resized == nullptr) [[unlikely]]
    return vorlan::exhausted();
  if (vorlan::detail::gHostVariant.garbage_allocations && size > kept) [[unlikely]]
    vorlan::detail::fill_with_garbage(resized + kept, size - kept);
  return resized;
}

void kzFree(void *p) {
  if (p == nullptr && vorlan::detail::gHostVariant.report_null_releases) [[unlikely]]
    vorlan::console_write("Warning: kzFree: given NULL\n");
  vorlan::detail::release_utility(p);
}

} // extern "C"

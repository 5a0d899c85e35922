// The utility allocator behind kzMalloc, kzCalloc, kzRealloc and kzFree (and the texts
// of vxArrayToString): it counts live blocks and can be told to fail.
#ifndef VORLAN_ALLOCATOR_H
#define VORLAN_ALLOCATOR_H

#include <cstddef>
#include <cstdint>

namespace vorlan {

struct AllocatorStats {
  std::size_t live_blocks = 0;       // blocks allocated and not yet released
  std::size_t live_bytes = 0;        // bytes requested by those blocks
  std::uint64_t allocations = 0;     // kzMalloc, kzCalloc and kzRealloc calls so far
  std::uint64_t failed = 0;          // of which made to fail
  std::uint64_t exhausted = 0;       // of which found no memory: the system had none, or
                                     // the request was larger than it can ever give
};

AllocatorStats allocator_stats();

enum class FailMode {
  Off,        // never fail
  Once,       // fail the Nth allocation only
  FromThenOn, // fail the Nth allocation and every one after it
};

/// Makes the Nth kzMalloc/kzCalloc/kzRealloc from now on fail (n = 1: the next one).
/// vxArrayToString and the host's own arrays never fail.
void fail_allocation(std::uint64_t n, FailMode mode);
/// Makes the Nth text of vxArrayToString from now on (n = 1: the next one; 0: none) find
/// no memory, as when the system has none: the call is told out of memory and the host
/// error "Out of memory." ends it there. For tests of what such an end leaves behind.
void exhaust_text(std::uint64_t n);
/// Back to normal allocation, texts included.
void clear_allocation_failure();

} // namespace vorlan

#endif

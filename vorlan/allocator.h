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
/// Back to normal allocation.
void clear_allocation_failure();

} // namespace vorlan

#endif

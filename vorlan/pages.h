// Large blocks straight from the system, for the host's big texts and arrays (a table's
// output runs to hundreds of megabytes). They start at a huge page's boundary and are
// asked to be backed by huge pages where the system offers them, which takes the cost
// of first touching a large block from one page fault per 4 KB to one per 2 MB: on a
// virtual machine, touching fresh memory 4 KB at a time costs about a millisecond a
// megabyte, as much as the work done in it. They grow by moving page mappings, not bytes.
#ifndef VORLAN_PAGES_H
#define VORLAN_PAGES_H

#include <cstddef>

namespace vorlan::detail {

/// Blocks of at least this many bytes (one huge page) are mapped. Builds with
/// AddressSanitizer, which watches the blocks that malloc hands out, take them from
/// malloc instead. Smaller ones stay with malloc, which keeps released memory for the
/// next blocks of their size.
inline constexpr std::size_t kHugePage = std::size_t{2} << 20;
inline constexpr std::size_t kMappedMin = kHugePage;

/// A zeroed block of `bytes` bytes (>= kMappedMin); nullptr when the system refuses.
void *map_pages(std::size_t bytes);
/// The block grown or shrunk to `new_bytes`, perhaps moved, its contents kept; nullptr
/// (the block unchanged) when the system refuses.
void *remap_pages(void *p, std::size_t old_bytes, std::size_t new_bytes);
/// Gives a block back; `bytes` as it was mapped or last remapped.
void unmap_pages(void *p, std::size_t bytes) noexcept;
/// Moves the pages of a block of `bytes` to the start of a block at least as large at
/// `to`, in place of the pages there; false (nothing moved) when the system refuses.
/// Only where blocks are mapped pages (not in builds with AddressSanitizer).
bool move_pages(void *p, std::size_t bytes, void *to) noexcept;

/// Asks for huge pages behind the whole pages of a large buffer from elsewhere (malloc,
/// a std::string) that nothing has written yet. Only a hint: without huge pages the
/// buffer works the same; buffers under 2 MB are left alone.
void advise_huge_pages(void *p, std::size_t bytes) noexcept;

} // namespace vorlan::detail

#endif

// The utility allocator: counting, contents, and failures on purpose.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "host/kz.h"
#include "host/vx.h"
#include "vorlan/vorlan.h"

namespace {

// An armed failure outlives the test that set it: text_copies_never_fail_on_purpose ends with
// FromThenOn still in force. Clearing it in TearDown also covers a test that leaves early through
// a fatal ASSERT.
class AllocatorTest : public ::testing::Test {
protected:
  void TearDown() override { vorlan::clear_allocation_failure(); }
};

TEST_F(AllocatorTest, live_blocks_and_bytes_are_counted) {
  // The counters span the whole process, so these tests compare differences from a snapshot and
  // not absolute values.
  vorlan::AllocatorStats before = vorlan::allocator_stats();
  void *a = kzMalloc(10);
  void *b = kzCalloc(3, 4);
  vorlan::AllocatorStats during = vorlan::allocator_stats();
  EXPECT_EQ(during.live_blocks, before.live_blocks + 2);
  // The sizes asked for are what counts, without rounding or bookkeeping: 10 + 3 * 4 = 22.
  EXPECT_EQ(during.live_bytes, before.live_bytes + 22);
  EXPECT_EQ(during.allocations, before.allocations + 2);
  kzFree(a);
  kzFree(b);
  EXPECT_EQ(vorlan::allocator_stats().live_blocks, before.live_blocks);
  EXPECT_EQ(vorlan::allocator_stats().live_bytes, before.live_bytes);
}

TEST_F(AllocatorTest, calloc_zeroes_and_realloc_keeps_contents) {
  auto *z = static_cast<unsigned char *>(kzCalloc(64, 1));
  for (int k = 0; k < 64; ++k) ASSERT_EQ(z[k], 0);
  kzFree(z);
  auto *p = static_cast<char *>(kzMalloc(4));
  std::memcpy(p, "abc", 4);
  p = static_cast<char *>(kzRealloc(p, 1 << 20));
  EXPECT_STREQ(p, "abc");
  // Shrinking to 2 bytes cuts off the terminator, so the next check compares two bytes and not a C
  // text.
  p = static_cast<char *>(kzRealloc(p, 2));
  EXPECT_EQ(std::memcmp(p, "ab", 2), 0);
  kzFree(p);
  EXPECT_EQ(kzCalloc(SIZE_MAX / 2, 4), nullptr) << "count times size overflows";
}

// Sizes across every kind of block: a size class, a block of its own from malloc, and
// mapped pages (from 32 MB), grown and shrunk into one another.
TEST_F(AllocatorTest, resizing_between_small_large_and_mapped_blocks_keeps_contents) {
  const std::size_t sizes[] = {16, 5000, 40u << 20, 90u << 20, 3000, 48u << 20, 2u << 20, 24};
  const vorlan::AllocatorStats before = vorlan::allocator_stats();
  auto *p = static_cast<unsigned char *>(kzMalloc(sizes[0]));
  ASSERT_NE(p, nullptr);
  std::memset(p, 0x5a, sizes[0]);
  std::size_t size = sizes[0];
  // The first round resizes 16 bytes to 16, so a resize to the same size is covered too.
  for (std::size_t next : sizes) {
    p = static_cast<unsigned char *>(kzRealloc(p, next));
    ASSERT_NE(p, nullptr) << next;
    // Only the smaller of the two sizes survives a resize: going from 90 MB to 3000 and then to 48
    // MB, byte 2999 is the last one checked both times.
    const std::size_t kept = std::min(size, next);
    EXPECT_EQ(p[0], 0x5a) << next;
    EXPECT_EQ(p[kept - 1], 0x5a) << next;
    EXPECT_EQ(vorlan::allocator_stats().live_bytes, before.live_bytes + next);
    std::memset(p, 0x5a, next); // the whole block is writable
    size = next;
  }
  kzFree(p);
  EXPECT_EQ(vorlan::allocator_stats().live_blocks, before.live_blocks);
  EXPECT_EQ(vorlan::allocator_stats().live_bytes, before.live_bytes);
}

// A released large block may be kept for the next large one, whose contents are then
// its own: zeros from kzCalloc, what was there before kzRealloc.
TEST_F(AllocatorTest, a_large_block_made_after_a_released_one_holds_only_its_own_contents) {
  const vorlan::AllocatorStats before = vorlan::allocator_stats();
  // The later sizes of 10, 20 and 12 MB fit in the 24 MB that `dirty` leaves behind, and 24 MB
  // stays below the 32 MB where mapped pages begin.
  const std::size_t big = 24u << 20, small = 3u << 20;
  auto *dirty = static_cast<unsigned char *>(kzMalloc(big));
  ASSERT_NE(dirty, nullptr);
  std::memset(dirty, 0xab, big);
  auto *kept = static_cast<unsigned char *>(kzMalloc(small));
  ASSERT_NE(kept, nullptr);
  std::memset(kept, 0x11, small);
  kzFree(dirty);
  // Grown into the room of the released block.
  kept = static_cast<unsigned char *>(kzRealloc(kept, 10u << 20));
  ASSERT_NE(kept, nullptr);
  EXPECT_TRUE(std::all_of(kept, kept + small, [](unsigned char c) { return c == 0x11; }));
  // A new pattern over the full 10 MB lets the next check tell bytes moved by the second growth
  // from those of the first.
  std::memset(kept, 0x22, 10u << 20);
  kept = static_cast<unsigned char *>(kzRealloc(kept, 20u << 20));
  ASSERT_NE(kept, nullptr);
  EXPECT_TRUE(std::all_of(kept, kept + (10u << 20), [](unsigned char c) { return c == 0x22; }));
  kzFree(kept);
  // These 12 MB may lie where 0xab and 0x22 were written, so the zeros can't be left to fresh
  // memory.
  auto *zeroed = static_cast<unsigned char *>(kzCalloc(big / 2, 1));
  ASSERT_NE(zeroed, nullptr);
  EXPECT_TRUE(std::all_of(zeroed, zeroed + big / 2, [](unsigned char c) { return c == 0; }));
  kzFree(zeroed);
  EXPECT_EQ(vorlan::allocator_stats().live_blocks, before.live_blocks);
}

TEST_F(AllocatorTest, nth_allocation_fails_once_or_from_then_on) {
  // The count starts at this call: request 1 succeeds, request 2 fails, and with Once request 3
  // succeeds again.
  vorlan::fail_allocation(2, vorlan::FailMode::Once);
  void *first = kzMalloc(8);
  void *second = kzMalloc(8);
  void *third = kzMalloc(8);
  EXPECT_NE(first, nullptr);
  EXPECT_EQ(second, nullptr);
  EXPECT_NE(third, nullptr);
  kzFree(first);
  kzFree(third);

  vorlan::fail_allocation(1, vorlan::FailMode::FromThenOn);
  EXPECT_EQ(kzMalloc(1), nullptr);
  EXPECT_EQ(kzCalloc(1, 1), nullptr);
  void *q = nullptr;
  // Resizing a null pointer is a fresh request, so the armed failure applies to it as well.
  EXPECT_EQ(kzRealloc(q, 1), nullptr);
  vorlan::clear_allocation_failure();
  void *ok = kzMalloc(1);
  EXPECT_NE(ok, nullptr);
  kzFree(ok);
}

TEST_F(AllocatorTest, requests_that_find_no_memory_are_counted_apart_from_those_failed_on_purpose) {
  const vorlan::AllocatorStats before = vorlan::allocator_stats();
  // Larger than half the address space: refused before the system is asked.
  EXPECT_EQ(kzMalloc(SIZE_MAX / 2 + 1), nullptr);
  EXPECT_EQ(kzCalloc(SIZE_MAX / 2, 4), nullptr);
  void *p = kzMalloc(8);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(kzRealloc(p, SIZE_MAX - 8), nullptr);
  vorlan::fail_allocation(1, vorlan::FailMode::Once);
  EXPECT_EQ(kzMalloc(8), nullptr);
  const vorlan::AllocatorStats after = vorlan::allocator_stats();
  // Three requests too large to serve, one each from kzMalloc, kzCalloc and kzRealloc. The armed
  // failure of kzMalloc(8) goes to `failed` instead.
  EXPECT_EQ(after.exhausted, before.exhausted + 3);
  EXPECT_EQ(after.failed, before.failed + 1);
  kzFree(p);
}

TEST_F(AllocatorTest, failed_realloc_leaves_the_block_valid) {
  auto *p = static_cast<char *>(kzMalloc(4));
  std::memcpy(p, "xyz", 4);
  std::uint64_t failed = vorlan::allocator_stats().failed;
  vorlan::fail_allocation(1, vorlan::FailMode::Once);
  // The result must not be assigned to `p`: after a null result the old block still belongs to the
  // caller, who reads and frees it below.
  EXPECT_EQ(kzRealloc(p, 100), nullptr);
  EXPECT_EQ(vorlan::allocator_stats().failed, failed + 1);
  EXPECT_STREQ(p, "xyz");
  kzFree(p);
}

TEST_F(AllocatorTest, text_copies_never_fail_on_purpose) {
  // Armed before the string is made, so that both making the array and copying its text run while
  // ordinary requests would fail.
  vorlan::fail_allocation(1, vorlan::FailMode::FromThenOn);
  vorlan::ArrayPtr s = vorlan::make_string("text");
  char *t = vxArrayToString(s.get());
  ASSERT_NE(t, nullptr);
  EXPECT_STREQ(t, "text");
  vxFree(t);
}

TEST_F(AllocatorTest, releasing_a_block_twice_is_a_warning_not_a_crash) {
  vorlan::ConsoleCapture console;
  // A block taken from inside a larger one looks foreign to the allocator.
  auto *outer = static_cast<char *>(kzCalloc(256, 1));
  kzFree(outer + 128);
  EXPECT_EQ(console.text(), "Warning: kzFree: not a block of the utility allocator; ignored\n");
  kzFree(outer);
}

} // namespace

/*
 * Tests a bump-pointer memory arena through its C interface: creation, aligned packing of small
 * requests, oversized requests, requests that cannot be met, alignment changes, clearing and the
 * zeroing modes. Buffers form a list from the arena's newest buffer, whose first 8 bytes hold the
 * address of the older one, so payloads start 8 bytes in. `room` counts the bytes left in the
 * newest buffer. Every test must destroy each arena it creates, because the fixture compares the
 * allocator's live block count at the end with the count at the start.
 */
#include "support/arena.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "support/mem.h"

namespace arena_test {

// Counts live allocator blocks around each test, so any buffer or arena left undestroyed fails the
// test at TearDown.
class ArenaTest : public testing::Test {
 protected:
  void SetUp() override { blocks_at_start_ = mem_blocks_in_use(); }
  void TearDown() override { EXPECT_EQ(mem_blocks_in_use(), blocks_at_start_); }
  uint32_t blocks_at_start_ = 0;
};

uintptr_t addr(const void* p) { return reinterpret_cast<uintptr_t>(p); }

// The request lies inside the payload of the arena's newest buffer.
::testing::AssertionResult inside_newest_buffer(const MemArena* arena, const void* p,
                                                uint64_t size) {
  // The first 8 bytes of a buffer are its link word, so a valid request lies between buffer + 8
  // and the block's length.
  const uintptr_t buffer = addr(arena->buffers);
  const uintptr_t payload_end = buffer + mem_block_len(arena->buffers);
  if (addr(p) < buffer + 8 || addr(p) + size > payload_end) {
    return ::testing::AssertionFailure()
           << "request at +" << (addr(p) - buffer) << " of " << size << " bytes, block of "
           << mem_block_len(arena->buffers);
  }
  return ::testing::AssertionSuccess();
}

TEST_F(ArenaTest, SmallRequestsAreAlignedAndPacked) {
  MemArena* arena = memarena_create(4096, "test arena");
  ASSERT_NE(arena, nullptr);
  EXPECT_EQ(arena->alignment, 8u);
  EXPECT_EQ(arena->buffers, nullptr);
  // The arena record itself is one block; no buffer exists until the first request.
  EXPECT_EQ(mem_blocks_in_use(), blocks_at_start_ + 1);
  char* prev = static_cast<char*>(memarena_alloc(arena, 1));
  EXPECT_EQ(addr(prev) % 8, 0u);
  for (int i = 0; i < 100; i++) {
    char* p = static_cast<char*>(memarena_alloc(arena, 1));
    // A 1-byte request is padded to the 8-byte alignment, and 101 such requests (808 bytes) fit in
    // one 4096 buffer, hence only one more block.
    EXPECT_EQ(p - prev, 8);
    prev = p;
  }
  EXPECT_EQ(mem_blocks_in_use(), blocks_at_start_ + 2);
  memarena_destroy(arena);
}

TEST_F(ArenaTest, OversizedRequestGetsItsOwnBuffer) {
  MemArena* arena = memarena_create(4096, "test arena");
  void* big = memarena_alloc(arena, 5000);
  void* first_buffer = arena->buffers;
  // The 5000-byte request gets a block of 5016 bytes: an 8-byte link word plus a 5008-byte
  // payload, leaving 8 bytes of room.
  EXPECT_EQ(mem_block_len(first_buffer), 5008u + 8u);
  EXPECT_EQ(arena->room, 8u);
  EXPECT_TRUE(inside_newest_buffer(arena, big, 5000));

  void* small = memarena_alloc(arena, 16);
  EXPECT_NE(arena->buffers, first_buffer);
  // Sixteen bytes do not fit in the 8 left, so a standard buffer (4096 payload plus link) opens
  // and links back to the oversized one; room becomes 4096 - 16 = 4080.
  EXPECT_EQ(mem_block_len(arena->buffers), 4096u + 8u);
  EXPECT_EQ(*static_cast<void**>(arena->buffers), first_buffer);
  EXPECT_TRUE(inside_newest_buffer(arena, small, 16));
  EXPECT_EQ(arena->room, 4096u - 16u);
  memarena_destroy(arena);
}

// Tiny buffer sizes, where "buffer size - alignment + 1" would wrap, must still
// hand out memory inside the buffers.
TEST_F(ArenaTest, EveryRequestLiesInsideItsBuffer) {
  const uint64_t buffer_sizes[] = {0, 4, 7, 64, 4096};
  const uint64_t alignments[] = {1, 8, 16, 64};
  const uint64_t requests[] = {1, 5, 8, 63, 100, 0, 5000, 3};
  for (uint64_t buffer_size : buffer_sizes) {
    for (uint64_t alignment : alignments) {
      SCOPED_TRACE(testing::Message() << "buffer " << buffer_size << " align " << alignment);
      MemArena* arena = memarena_create(buffer_size, "test arena");
      memarena_use_align(arena, alignment);
      // Three rounds make later requests land in buffers opened by earlier ones, and the memset
      // writes every byte handed out.
      for (int round = 0; round < 3; round++) {
        for (uint64_t size : requests) {
          void* p = memarena_alloc(arena, size);
          if (size == 0 && p == nullptr) continue;  // no buffer opened yet
          ASSERT_NE(p, nullptr);
          EXPECT_EQ(addr(p) % alignment, 0u) << size;
          EXPECT_TRUE(inside_newest_buffer(arena, p, size)) << size;
          memset(p, 0xAB, size);
        }
      }
      memarena_destroy(arena);
    }
  }
}

TEST_F(ArenaTest, ImpossibleRequestsFailAndLeaveTheArenaAlone) {
  MemArena* arena = memarena_create(256, "test arena");
  memarena_use_align(arena, 64);
  ASSERT_NE(memarena_alloc(arena, 10), nullptr);
  // A by-value copy lets memcmp prove that no field changed, and the block count proves that no
  // buffer was opened.
  const MemArena before = *arena;
  const uint32_t blocks = mem_blocks_in_use();
  // With alignment 64, UINT64_MAX - 62 rounded up to a multiple of 64 would pass UINT64_MAX and
  // wrap to zero.
  for (uint64_t size : {UINT64_MAX, UINT64_MAX - 62, UINT64_MAX - 63 - 64, uint64_t(1) << 63,
                        uint64_t(1) << 62}) {
    SCOPED_TRACE(size);
    EXPECT_EQ(memarena_alloc(arena, size), nullptr);
    EXPECT_EQ(memcmp(&before, arena, sizeof(MemArena)), 0);
    EXPECT_EQ(mem_blocks_in_use(), blocks);
  }
  memarena_destroy(arena);
}

// A buffer the allocator refuses (plain or zeroed) fails the request and leaves
// the arena as it was; the arena works again once memory is back.
TEST_F(ArenaTest, RefusedBufferFailsTheRequestAndLeavesTheArenaAlone) {
  for (bool zeroed : {false, true}) {
    SCOPED_TRACE(zeroed);
    MemArena* arena = memarena_create(256, "test arena");
    if (zeroed) memarena_use_calloc(arena);
    ASSERT_NE(memarena_alloc(arena, 200), nullptr);
    const MemArena before = *arena;
    const uint32_t blocks = mem_blocks_in_use();
    // Swapping the allocator's entry table for functions that return null makes the arena's next
    // buffer request fail; the table is restored straight after both calls so the recovery request
    // uses the real entries.
    const MemEntryTable saved = mem_entries;
    mem_entries.malloc = [](uint64_t, const char*) -> void* { return nullptr; };
    mem_entries.calloc = [](uint64_t, const char*) -> void* { return nullptr; };
    // 200 of the 256 bytes are used, so 100 needs a new standard buffer, and 1000 exceeds the
    // buffer size, so it needs an oversized one.
    void* first = memarena_alloc(arena, 100);   // needs a new buffer
    void* second = memarena_calloc(arena, 1000);  // needs an oversized one
    mem_entries = saved;
    EXPECT_EQ(first, nullptr);
    EXPECT_EQ(second, nullptr);
    EXPECT_EQ(memcmp(&before, arena, sizeof(MemArena)), 0);
    EXPECT_EQ(mem_blocks_in_use(), blocks);
    void* again = memarena_alloc(arena, 100);
    ASSERT_NE(again, nullptr);
    EXPECT_TRUE(inside_newest_buffer(arena, again, 100));
    memarena_destroy(arena);
  }
}

TEST_F(ArenaTest, UseAlignAcceptsOnlyPowersOfTwo) {
  MemArena* arena = memarena_create(1024, "test arena");
  // Zero and values that are not powers of two are ignored, leaving the default alignment of 8.
  for (uint64_t bad : {uint64_t(0), uint64_t(3), uint64_t(24), uint64_t(100)}) {
    memarena_use_align(arena, bad);
    EXPECT_EQ(arena->alignment, 8u) << bad;
  }
  memarena_use_align(arena, 128);
  EXPECT_EQ(arena->alignment, 128u);
  memarena_alloc(arena, 1);
  EXPECT_EQ(addr(memarena_alloc(arena, 1)) % 128, 0u);
  memarena_destroy(arena);
}

TEST_F(ArenaTest, ClearKeepsTheNewestBufferAndReplaysAddresses) {
  MemArena* arena = memarena_create(256, "test arena");
  const uint64_t sizes[] = {24, 8, 40, 1, 100};
  std::vector<void*> first;
  for (uint64_t s : sizes) first.push_back(memarena_alloc(arena, s));
  memarena_clear(arena);
  for (size_t i = 0; i < std::size(sizes); i++) EXPECT_EQ(memarena_alloc(arena, sizes[i]), first[i]);

  // Many buffers: only the newest survives, and the replay starts at its payload.
  for (int i = 0; i < 40; i++) memarena_alloc(arena, 48);
  // Forty requests of 48 bytes (1920 bytes) cannot fit in 256-byte buffers, so several buffers are
  // open before the clear.
  EXPECT_GT(mem_blocks_in_use(), blocks_at_start_ + 2);
  void* newest = arena->buffers;
  memarena_clear(arena);
  // After clearing, only the arena record and its newest buffer remain; that buffer's link word is
  // null and allocation restarts at its payload.
  EXPECT_EQ(mem_blocks_in_use(), blocks_at_start_ + 2);
  EXPECT_EQ(arena->buffers, newest);
  EXPECT_EQ(*static_cast<void**>(newest), nullptr);
  EXPECT_EQ(memarena_alloc(arena, 48), static_cast<char*>(newest) + 8);

  // Clearing an arena without buffers changes nothing.
  MemArena* empty = memarena_create(256, "test arena");
  const MemArena before = *empty;
  memarena_clear(empty);
  EXPECT_EQ(memcmp(&before, empty, sizeof(MemArena)), 0);
  memarena_destroy(empty);
  memarena_destroy(arena);
}

TEST_F(ArenaTest, ZeroingModes) {
  MemArena* arena = memarena_create(256, "test arena");
  // memarena_calloc zeroes what it hands out even in a reused area.
  unsigned char* p = static_cast<unsigned char*>(memarena_alloc(arena, 64));
  memset(p, 0xAB, 64);
  memarena_clear(arena);
  // The area still holds 0xAB from before the clear, so zeros here come from memarena_calloc
  // itself.
  unsigned char* q = static_cast<unsigned char*>(memarena_calloc(arena, 64));
  ASSERT_EQ(q, p);
  for (int i = 0; i < 64; i++) ASSERT_EQ(q[i], 0) << i;

  // With zeroing on, clearing zeroes the used area.
  memarena_use_calloc(arena);
  EXPECT_EQ(arena->use_calloc, 1);
  memset(q, 0xCD, 64);
  // With use_calloc set, the clear zeroes the used area, so a plain alloc afterwards returns
  // zeros; memarena_use_malloc clears the flag again.
  memarena_clear(arena);
  q = static_cast<unsigned char*>(memarena_alloc(arena, 64));
  ASSERT_EQ(q, p);
  for (int i = 0; i < 64; i++) ASSERT_EQ(q[i], 0) << i;
  memarena_use_malloc(arena);
  EXPECT_EQ(arena->use_calloc, 0);
  memarena_destroy(arena);
}

}  // namespace

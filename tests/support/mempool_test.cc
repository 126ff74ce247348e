/*
 * Tests a pool that hands out fixed-size elements from chunks taken from the tracked mem
 * allocator. Chunks are linked through a pointer in their first word, and chunk_count counts them
 * by following that link. The tests check sizing rules (elements raised to at least 16 bytes,
 * elements per chunk derived from the request, a 32-bit payload cap) and reserved chunks. They
 * also check free-list reuse and return to the first chunk, iteration and pointer tables under
 * MEMPOOL_ALLOW_ITER, shared iterators, and clearing with a reserve. Allocation failures must
 * leave the pool as it was.
 */
#include "support/mempool.h"

#include <set>
#include <vector>

#include "tests/support/no_leak_fixture.h"

namespace mempool_test {

using MempoolTest = NoLeakTest;

int chunk_count(const Mempool* pool) {
  int n = 0;
  // The next chunk's pointer is read from the first word of the current chunk, and a null link
  // ends the chain.
  for (const MempoolChunk* c = pool->chunk_first; c; c = *reinterpret_cast<MempoolChunk* const*>(c)) n++;
  return n;
}

TEST_F(MempoolTest, SizingAndReservedChunks) {
  struct Case {
    uint32_t elem, reserve, per_chunk;
    uint32_t expect_elem, expect_per_chunk, expect_chunks;
  };
  // Requesting 64 per chunk gives 84 elements of 24 bytes, or 63 of 16 bytes. A reserve of 65
  // therefore needs a second 84-element chunk.
  const Case cases[] = {
      {24, 64, 64, 24, 84, 1},  // the hash table's entry pool
      {16, 64, 64, 16, 63, 1},  // the hash set's
      {24, 65, 64, 24, 84, 2},
      {8, 0, 64, 16, 63, 0},    // raised to 16; no chunk before the first allocation
      {16, 1, 1, 16, 1, 1},     // tiny requests still hold one element per chunk
      {17, 1, 1, 17, 1, 1},
      {64, 1, 1, 64, 1, 1},
      {16, 3, 0, 16, 1, 4},     // 0 per chunk counts as 1
  };
  for (const Case& c : cases) {
    Mempool* pool = mempool_create(c.elem, c.reserve, c.per_chunk, 0);
    ASSERT_NE(pool, nullptr);
    EXPECT_EQ(pool->elem_size, c.expect_elem);
    EXPECT_EQ(pool->elems_per_chunk, c.expect_per_chunk) << c.elem << "/" << c.per_chunk;
    EXPECT_EQ(chunk_count(pool), int(c.expect_chunks));
    EXPECT_EQ(pool->chunk_payload, c.expect_per_chunk * c.expect_elem);
    if (pool->chunk_first) {
      // The chunk block holds the payload plus 8 bytes, rounded up to a multiple of 4 as the
      // allocator does.
      EXPECT_EQ(mem_block_len(pool->chunk_first), (pool->chunk_payload + 8u + 3u) & ~3u);
    }
    // Three distinct elements whatever the sizing.
    std::set<void*> seen;
    for (int i = 0; i < 3; i++) seen.insert(mempool_alloc(pool));
    EXPECT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen.count(nullptr), 0u);
    mempool_destroy(pool);
  }
  // A per-chunk product beyond 32 bits stays within a 32-bit payload.
  Mempool* big = mempool_create(1u << 20, 0, 1u << 14, 0);
  ASSERT_NE(big, nullptr);
  EXPECT_GE(big->elems_per_chunk, 1u);
  EXPECT_LE(uint64_t(big->elems_per_chunk) * big->elem_size, 0xFFFFFFFFull);
  mempool_destroy(big);
  // Beyond 2^63 bytes per chunk the sizing still ends, at the same 32-bit cap.
  for (uint32_t elem : {0xFFFFFFFFu, 0x80000001u}) {
    Mempool* huge = mempool_create(elem, 0, 0xFFFFFFFFu, 0);
    ASSERT_NE(huge, nullptr);
    // For either element size, 0xFFFFFFFF / elem is 1, so each chunk holds one element.
    EXPECT_EQ(huge->elems_per_chunk, 0xFFFFFFFFu / elem);
    EXPECT_EQ(huge->chunk_payload, huge->elems_per_chunk * elem);
    mempool_destroy(huge);
  }
}

TEST_F(MempoolTest, ReservedChunksFormOneFreeList) {
  Mempool* pool = mempool_create(24, 65, 64, 0);
  std::set<void*> seen;
  // Two reserved chunks of 84 elements give 168 distinct elements without adding a chunk.
  for (int i = 0; i < 168; i++) seen.insert(mempool_alloc(pool));
  EXPECT_EQ(seen.size(), 168u);
  EXPECT_EQ(chunk_count(pool), 2);  // both chunks used, none added
  // The 169th element forces a third chunk.
  mempool_alloc(pool);
  EXPECT_EQ(chunk_count(pool), 3);
  mempool_destroy(pool);
}

TEST_F(MempoolTest, GrowthAndReturnToTheFirstChunk) {
  Mempool* pool = mempool_create(24, 64, 64, 0);
  std::vector<void*> elems;
  for (int i = 0; i < 84; i++) elems.push_back(mempool_alloc(pool));
  EXPECT_EQ(chunk_count(pool), 1);
  elems.push_back(mempool_alloc(pool));  // the 85th adds the second chunk
  EXPECT_EQ(chunk_count(pool), 2);
  EXPECT_EQ(mempool_count(pool), 85);
  void* first = elems[0];
  // Freeing every element releases the second chunk, leaving one.
  for (void* e : elems) mempool_free(pool, e);
  EXPECT_EQ(mempool_count(pool), 0);
  EXPECT_EQ(chunk_count(pool), 1);
  // After a full release, allocation restarts at the first chunk's start and moves up in 24-byte
  // steps.
  EXPECT_EQ(mempool_alloc(pool), first);
  EXPECT_EQ(static_cast<char*>(mempool_alloc(pool)), static_cast<char*>(first) + 24);
  uint8_t* z = static_cast<uint8_t*>(mempool_calloc(pool));
  for (int i = 0; i < 24; i++) EXPECT_EQ(z[i], 0);
  mempool_destroy(pool);
}

TEST_F(MempoolTest, IterationConversionsAndLookup) {
  Mempool* pool = mempool_create(32, 0, 8, MEMPOOL_ALLOW_ITER);  // 7 per chunk
  ASSERT_EQ(pool->elems_per_chunk, 7u);
  std::vector<int*> elems;
  for (int i = 0; i < 20; i++) {
    int* e = static_cast<int*>(mempool_alloc(pool));
    e[4] = i;  // payload past the link and the marker
    elems.push_back(e);
  }
  // Freed elements must be skipped by iteration, and the survivors come back in allocation order.
  for (int i : {0, 5, 6, 13}) mempool_free(pool, elems[size_t(i)]);
  std::vector<int> expect;
  for (int i = 0; i < 20; i++) {
    if (i != 0 && i != 5 && i != 6 && i != 13) expect.push_back(i);
  }

  MempoolIter iter;
  mempool_iter_init(pool, &iter);
  std::vector<int> walked;
  while (int* e = static_cast<int*>(mempool_iter_step(&iter))) walked.push_back(e[4]);
  EXPECT_EQ(walked, expect);

  std::vector<void*> table(expect.size());
  mempool_fill_pointer_table(pool, table.data());
  void** heap_table = mempool_new_pointer_table(pool, "test table");
  int* copy = static_cast<int*>(mempool_new_array_copy(pool, "test copy"));
  for (size_t i = 0; i < expect.size(); i++) {
    EXPECT_EQ(static_cast<int*>(table[i])[4], expect[i]);
    EXPECT_EQ(heap_table[i], table[i]);
    // The array copy packs elements 32 bytes apart, so element i starts at int i x 8.
    EXPECT_EQ(copy[i * 8 + 4], expect[i]);
    // Lookup counts live elements only, so position `expect.size()` is past the end.
    EXPECT_EQ(mempool_find_element(pool, uint32_t(i)), table[i]);
  }
  EXPECT_EQ(mempool_find_element(pool, uint32_t(expect.size())), nullptr);
  mem_free(heap_table);
  mem_free(copy);
  mempool_destroy(pool);
}

TEST_F(MempoolTest, SharedIteratorsWalkEveryChunkOnce) {
  Mempool* pool = mempool_create(16, 0, 4, MEMPOOL_ALLOW_ITER);  // 3 per chunk
  // Thirty 16-byte elements at 3 per chunk fill 10 chunks.
  for (int i = 0; i < 30; i++) mempool_alloc(pool);  // 10 chunks
  for (uint32_t n : {1u, 3u, 16u}) {
    // With n = 16 there are more iterators than chunks, yet each element must still be seen
    // exactly once.
    MempoolIter* iters = BLI_mempool_iter_threadsafe_create(pool, n);
    std::set<void*> seen;
    int total = 0;
    // Round-robin over the iterators, as threads would interleave.
    bool progress = true;
    while (progress) {
      progress = false;
      for (uint32_t k = 0; k < n; k++) {
        if (void* e = mempool_iter_step(&iters[k])) {
          seen.insert(e);
          total++;
          progress = true;
        }
      }
    }
    EXPECT_EQ(total, 30) << n;
    EXPECT_EQ(seen.size(), 30u) << n;
    mempool_iter_threadsafe_free(iters);
  }
  mempool_destroy(pool);
}

TEST_F(MempoolTest, ClearKeepsTheRequestedChunks) {
  Mempool* pool = mempool_create(24, 200, 64, MEMPOOL_ALLOW_ITER);  // 4 chunks kept
  EXPECT_EQ(pool->chunks_to_keep, 4u);
  // 600 elements at 84 per chunk need 8 chunks, since 7 x 84 = 588.
  for (int i = 0; i < 600; i++) mempool_alloc(pool);
  EXPECT_EQ(chunk_count(pool), 8);
  mempool_clear_reserve(pool, 100);  // 100 / 84 + 1 = 2
  EXPECT_EQ(chunk_count(pool), 2);
  // Clearing empties the pool, so iteration must find nothing.
  EXPECT_EQ(mempool_count(pool), 0);
  MempoolIter iter;
  mempool_iter_init(pool, &iter);
  EXPECT_EQ(mempool_iter_step(&iter), nullptr);
  std::set<void*> seen;
  for (int i = 0; i < 168; i++) seen.insert(mempool_alloc(pool));
  EXPECT_EQ(seen.size(), 168u);
  EXPECT_EQ(chunk_count(pool), 2);
  mempool_clear(pool);  // the pool's own 4... of which only 2 exist
  EXPECT_EQ(chunk_count(pool), 2);
  // 10 / 84 + 1 = 1 chunk is kept.
  mempool_clear_reserve(pool, 10);
  EXPECT_EQ(chunk_count(pool), 1);
  mempool_destroy(pool);
}

TEST_F(MempoolTest, AllocationFailuresLeaveThePoolUnchanged) {
  {
    FailingAllocations fail;
    EXPECT_EQ(mempool_create(24, 64, 64, 0), nullptr);
  }
  {
    FailingAllocations fail(2);  // record and first chunk, not the second
    EXPECT_EQ(mempool_create(24, 200, 64, 0), nullptr);
  }
  Mempool* pool = mempool_create(24, 0, 64, 0);
  {
    FailingAllocations fail;
    // A failed allocation must leave the count at zero and add no chunk.
    EXPECT_EQ(mempool_alloc(pool), nullptr);
    EXPECT_EQ(mempool_count(pool), 0);
    EXPECT_EQ(chunk_count(pool), 0);
  }
  // Once allocations succeed again, the same pool works normally.
  EXPECT_NE(mempool_alloc(pool), nullptr);
  mempool_destroy(pool);
}

}  // namespace

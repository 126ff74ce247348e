// Pool of fixed-size elements carved from chunks, with the free list threaded
// through the free elements themselves.
#pragma once

#include <atomic>
#include <cstdint>

extern "C" {

struct MempoolChunk;

enum { MEMPOOL_ALLOW_ITER = 1 };
constexpr uint64_t MEMPOOL_FREE_MARKER = 0x6565726666726565ULL;
constexpr uint64_t MEMPOOL_USED_MARKER = 0x64657375ULL;

struct MempoolFreeElem {
  MempoolFreeElem* next;
  uint64_t marker;  // iterable pools only
};

struct Mempool {
  MempoolChunk* chunk_first;
  MempoolChunk* chunk_last;
  uint32_t elem_size;
  uint32_t chunk_payload;
  uint32_t elems_per_chunk;
  uint32_t flags;
  MempoolFreeElem* free_list;
  uint32_t chunks_to_keep;
  uint32_t elems_in_use;
};

struct MempoolIter {
  Mempool* pool;
  MempoolChunk* chunk;
  uint32_t index;
  std::atomic<MempoolChunk*>* shared_cursor;  // null for a single-thread iterator
};

// Element size is raised to 16 and a requested count of 0 counts as 1; every
// chunk holds at least one element. Chunks for `reserve` are made at once.
// Null (nothing kept) when an allocation fails.
Mempool* mempool_create(uint32_t elem_size, uint32_t reserve, uint32_t per_chunk, uint32_t flags);
// One element, or null (pool unchanged) when a needed chunk cannot be had.
void* mempool_alloc(Mempool* pool);
void* mempool_calloc(Mempool* pool);
void mempool_free(Mempool* pool, void* elem);
void mempool_destroy(Mempool* pool);
int mempool_count(const Mempool* pool);

// Conversions and iteration need MEMPOOL_ALLOW_ITER.
void mempool_fill_pointer_table(Mempool* pool, void** table);
void** mempool_new_pointer_table(Mempool* pool, const char* name);
void mempool_copy_to_array(Mempool* pool, void* dst);
void* mempool_new_array_copy(Mempool* pool, const char* name);
void mempool_iter_init(Mempool* pool, MempoolIter* iter);
// `count` iterators sharing one chunk cursor; each chunk is walked by one of them.
MempoolIter* BLI_mempool_iter_threadsafe_create(Mempool* pool, uint32_t count);
void mempool_iter_threadsafe_free(MempoolIter* iters);
void* mempool_iter_step(MempoolIter* iter);
void* mempool_find_element(Mempool* pool, uint32_t index);

// Keeps enough chunks for `reserve` (0xFFFFFFFF: the pool's own number) and makes
// every kept element free.
void mempool_clear_reserve(Mempool* pool, uint32_t reserve);
void mempool_clear(Mempool* pool);

}  // extern "C"

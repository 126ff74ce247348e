/*
 * Hands out fixed-size elements carved from chunks obtained through mem_malloc, and keeps the free
 * elements on a singly linked list whose links are stored inside the elements themselves.
 * mempool_create sizes the chunks and may build a reserve up front. mempool_alloc pops the list
 * head, appending a new chunk when the list is empty; mempool_free pushes the element back, and
 * once nothing is in use it trims the pool to one chunk. With MEMPOOL_ALLOW_ITER each element also
 * carries a marker word, which is set to free when the element is threaded or freed and to used
 * when it is allocated. Iteration, conversion and lookup walk the chunks in list order and read
 * that marker.
 */
#include "support/mempool.h"

#include <cstring>
#include <new>

#include "support/mem.h"

struct MempoolChunk {
  MempoolChunk* next;
  // Payload follows.
};

namespace {

inline char* chunk_data(MempoolChunk* chunk) { return reinterpret_cast<char*>(chunk + 1); }

inline MempoolFreeElem* elem_at(const Mempool* pool, MempoolChunk* chunk, uint32_t i) {
  return reinterpret_cast<MempoolFreeElem*>(chunk_data(chunk) + size_t(i) * pool->elem_size);
}

inline bool iterable(const Mempool* pool) { return pool->flags & MEMPOOL_ALLOW_ITER; }

// Threads the chunk's elements in address order; returns the last one, whose link
// is left to the caller.
MempoolFreeElem* thread_chunk(Mempool* pool, MempoolChunk* chunk, MempoolFreeElem* tail_next) {
  // Each element links to its successor and the last one links to tail_next, so three elements
  // give e0->e1->e2->tail_next. An iterable pool also marks each of them free, which is how
  // iteration skips them later.
  const uint32_t n = pool->elems_per_chunk;
  for (uint32_t i = 0; i < n; i++) {
    MempoolFreeElem* e = elem_at(pool, chunk, i);
    e->next = (i + 1 < n) ? elem_at(pool, chunk, i + 1) : tail_next;
    if (iterable(pool)) e->marker = MEMPOOL_FREE_MARKER;
  }
  return elem_at(pool, chunk, n - 1);
}

MempoolChunk* new_chunk(Mempool* pool) {
  MempoolChunk* chunk = static_cast<MempoolChunk*>(mem_malloc(uint64_t(pool->chunk_payload) + 8, "BLI_Mempool Chunk"));
  if (!chunk) return nullptr;
  chunk->next = nullptr;
  return chunk;
}

void append_chunk(Mempool* pool, MempoolChunk* chunk) {
  if (pool->chunk_last) {
    pool->chunk_last->next = chunk;
  } else {
    pool->chunk_first = chunk;
  }
  pool->chunk_last = chunk;
}

void free_chunks(MempoolChunk* chunk) {
  while (chunk) {
    MempoolChunk* next = chunk->next;
    mem_free(chunk);
    chunk = next;
  }
}

// Rebuilds one free list over the first `keep` chunks and frees the rest.
void reset_chunks(Mempool* pool, uint32_t keep) {
  MempoolChunk* chunk = pool->chunk_first;
  MempoolChunk* last_kept = nullptr;
  for (uint32_t k = 0; chunk && k < keep; k++) {
    last_kept = chunk;
    chunk = chunk->next;
  }
  if (last_kept) last_kept->next = nullptr;
  free_chunks(chunk);
  pool->chunk_last = last_kept;
  if (!last_kept) pool->chunk_first = nullptr;

  // The rebuilt free list runs through the kept chunks in address order, with each chunk's tail
  // linked to the next chunk's element 0 and the last tail linked to null. Every former allocation
  // becomes free, so elems_in_use is reset.
  pool->free_list = pool->chunk_first ? elem_at(pool, pool->chunk_first, 0) : nullptr;
  for (MempoolChunk* c = pool->chunk_first; c; c = c->next) {
    thread_chunk(pool, c, c->next ? elem_at(pool, c->next, 0) : nullptr);
  }
  pool->elems_in_use = 0;
}

// This only means something in iterable pools, since only they write markers. An element counts as
// used unless its second word holds the free marker, so a live element's data must not leave that
// value there.
inline bool is_used(const MempoolFreeElem* e) { return e->marker != MEMPOOL_FREE_MARKER; }

template <class Visit>
void each_used(Mempool* pool, Visit visit) {
  for (MempoolChunk* c = pool->chunk_first; c; c = c->next) {
    for (uint32_t i = 0; i < pool->elems_per_chunk; i++) {
      MempoolFreeElem* e = elem_at(pool, c, i);
      if (is_used(e)) visit(e);
    }
  }
}

}  // namespace

extern "C" {

// Example: elem_size 16, per_chunk 512 and reserve 1000 give wanted 8192, which is already a power
// of two. That makes per (8192 - 16) / 16 = 511 elements, an 8176-byte payload, and chunks_to_keep
// 1000 / 512 + 1 = 2, computed from the requested per_chunk.
Mempool* mempool_create(uint32_t elem_size, uint32_t reserve, uint32_t per_chunk, uint32_t flags) {
  Mempool* pool = static_cast<Mempool*>(mem_malloc(sizeof(Mempool), "memory pool"));
  if (!pool) return nullptr;
  if (elem_size < 16) elem_size = 16;
  // A request of 0 per chunk would size chunks that hold nothing.
  if (per_chunk == 0) per_chunk = 1;

  pool->chunks_to_keep = reserve > per_chunk ? reserve / per_chunk + 1 : 1;
  // Power-of-two chunk blocks, computed in 64 bits so large requests cannot wrap.
  const uint64_t wanted = uint64_t(per_chunk) * elem_size;
  // Payloads are capped to 32 bits below, so doubling stops at 2^32: past 2^63
  // it would wrap to 0 and never end.
  uint64_t pow2 = 1;
  while (pow2 < wanted && pow2 < (uint64_t(1) << 32)) pow2 <<= 1;
  uint64_t per = pow2 > 16 ? (pow2 - 16) / elem_size : 0;
  if (per == 0) per = 1;
  // When the request passed the 2^32 cap, or the payload would need more than 32 bits, the count
  // becomes as many elements as fit in UINT32_MAX bytes, e.g. 65535 for elem_size 65536.
  if (wanted > pow2 || per * elem_size > UINT32_MAX) per = UINT32_MAX / elem_size;
  pool->elem_size = elem_size;
  pool->elems_per_chunk = uint32_t(per);
  pool->chunk_payload = uint32_t(per * elem_size);
  pool->flags = flags;
  pool->chunk_first = pool->chunk_last = nullptr;
  pool->free_list = nullptr;
  pool->elems_in_use = 0;

  if (reserve > 0) {
    MempoolFreeElem* prev_tail = nullptr;
    for (uint32_t k = 0; k < pool->chunks_to_keep; k++) {
      MempoolChunk* chunk = new_chunk(pool);
      if (!chunk) {
        free_chunks(pool->chunk_first);
        mem_free(pool);
        return nullptr;
      }
      append_chunk(pool, chunk);
      MempoolFreeElem* tail = thread_chunk(pool, chunk, nullptr);
      if (prev_tail) {
        prev_tail->next = elem_at(pool, chunk, 0);
      } else {
        pool->free_list = elem_at(pool, chunk, 0);
      }
      prev_tail = tail;
    }
  }
  return pool;
}

// When the free list is empty, a chunk is appended and threaded first, so its element 0 is handed
// out. A failed chunk allocation returns null before any field changes.
void* mempool_alloc(Mempool* pool) {
  if (!pool->free_list) {
    MempoolChunk* chunk = new_chunk(pool);
    if (!chunk) return nullptr;
    append_chunk(pool, chunk);
    thread_chunk(pool, chunk, nullptr);
    pool->free_list = elem_at(pool, chunk, 0);
  }
  MempoolFreeElem* e = pool->free_list;
  if (iterable(pool)) e->marker = MEMPOOL_USED_MARKER;
  pool->free_list = e->next;
  pool->elems_in_use++;
  return e;
}

// Zeroing the full elem_size also overwrites the used marker just written in an iterable pool,
// leaving 0, which still counts as used.
void* mempool_calloc(Mempool* pool) {
  void* e = mempool_alloc(pool);
  if (e) memset(e, 0, pool->elem_size);
  return e;
}

// The element goes to the front of the free list, so the next alloc returns it first. It must
// belong to this pool and be in use.
void mempool_free(Mempool* pool, void* elem) {
  MempoolFreeElem* e = static_cast<MempoolFreeElem*>(elem);
  if (iterable(pool)) e->marker = MEMPOOL_FREE_MARKER;
  e->next = pool->free_list;
  pool->free_list = e;
  pool->elems_in_use--;
  // An emptied pool gives back all but its first chunk.
  if (pool->elems_in_use == 0 && pool->chunk_first && pool->chunk_first->next) reset_chunks(pool, 1);
}

void mempool_destroy(Mempool* pool) {
  free_chunks(pool->chunk_first);
  mem_free(pool);
}

int mempool_count(const Mempool* pool) { return int(pool->elems_in_use); }

void mempool_fill_pointer_table(Mempool* pool, void** table) {
  each_used(pool, [&](MempoolFreeElem* e) { *table++ = e; });
}

void** mempool_new_pointer_table(Mempool* pool, const char* name) {
  void** table = static_cast<void**>(mem_malloc(uint64_t(pool->elems_in_use) * sizeof(void*), name));
  if (table) mempool_fill_pointer_table(pool, table);
  return table;
}

void mempool_copy_to_array(Mempool* pool, void* dst) {
  char* out = static_cast<char*>(dst);
  each_used(pool, [&](MempoolFreeElem* e) {
    memcpy(out, e, pool->elem_size);
    out += pool->elem_size;
  });
}

void* mempool_new_array_copy(Mempool* pool, const char* name) {
  void* array = mem_malloc_array(pool->elems_in_use, pool->elem_size, name);
  if (array) mempool_copy_to_array(pool, array);
  return array;
}

void mempool_iter_init(Mempool* pool, MempoolIter* iter) {
  iter->pool = pool;
  iter->chunk = pool->chunk_first;
  iter->index = 0;
  iter->shared_cursor = nullptr;
}

// Iterator k starts on the k-th chunk, and iterators beyond the chunk count start on null and
// yield nothing. The cursor starts at the last chunk handed out. Example: two iterators over four
// chunks start on chunks 1 and 2; the first to finish claims chunk 3 and the next claims chunk 4.
MempoolIter* BLI_mempool_iter_threadsafe_create(Mempool* pool, uint32_t count) {
  MempoolIter* iters = static_cast<MempoolIter*>(
      mem_malloc(uint64_t(count) * sizeof(MempoolIter), "BLI_mempool_iter_threadsafe_create"));
  void* cursor_block = mem_malloc(sizeof(std::atomic<MempoolChunk*>), "BLI_mempool_iter_threadsafe_create");
  if (!iters || !cursor_block) {
    if (iters) mem_free(iters);
    if (cursor_block) mem_free(cursor_block);
    return nullptr;
  }
  MempoolChunk* chunk = pool->chunk_first;
  MempoolChunk* last_handed = nullptr;
  for (uint32_t k = 0; k < count; k++) {
    iters[k].pool = pool;
    iters[k].chunk = chunk;
    iters[k].index = 0;
    if (chunk) {
      last_handed = chunk;
      chunk = chunk->next;
    }
  }
  auto* cursor = new (cursor_block) std::atomic<MempoolChunk*>(last_handed);
  for (uint32_t k = 0; k < count; k++) iters[k].shared_cursor = cursor;
  return iters;
}

void mempool_iter_threadsafe_free(MempoolIter* iters) {
  mem_free(iters[0].shared_cursor);
  mem_free(iters);
}

void* mempool_iter_step(MempoolIter* iter) {
  Mempool* pool = iter->pool;
  while (iter->chunk) {
    while (iter->index < pool->elems_per_chunk) {
      MempoolFreeElem* e = elem_at(pool, iter->chunk, iter->index++);
      if (is_used(e)) return e;
    }
    iter->index = 0;
    if (!iter->shared_cursor) {
      iter->chunk = iter->chunk->next;
      continue;
    }
    // Claim the chunk after the last one handed out.
    MempoolChunk* seen = iter->shared_cursor->load();
    MempoolChunk* claimed = nullptr;
    // On failure compare_exchange_weak reloads seen, so another iterator's advance is picked up
    // and the chunk after it is tried, and only one exchange wins each chunk. The loop ends with
    // null once the cursor is on the last chunk.
    while (seen && seen->next) {
      if (iter->shared_cursor->compare_exchange_weak(seen, seen->next)) {
        claimed = seen->next;
        break;
      }
    }
    iter->chunk = claimed;
  }
  return nullptr;
}

void* mempool_find_element(Mempool* pool, uint32_t index) {
  if (index >= pool->elems_in_use) return nullptr;
  MempoolIter iter;
  mempool_iter_init(pool, &iter);
  void* e;
  while ((e = mempool_iter_step(&iter))) {
    if (index-- == 0) return e;
  }
  return nullptr;
}

void mempool_clear_reserve(Mempool* pool, uint32_t reserve) {
  uint32_t keep;
  // UINT32_MAX keeps the count fixed at creation. Otherwise the count is worked out as in
  // mempool_create, e.g. reserve 1000 over 511-element chunks keeps 1000 / 511 + 1 = 2.
  if (reserve == UINT32_MAX) {
    keep = pool->chunks_to_keep;
  } else {
    keep = reserve > pool->elems_per_chunk ? reserve / pool->elems_per_chunk + 1 : 1;
  }
  reset_chunks(pool, keep);
}

void mempool_clear(Mempool* pool) { mempool_clear_reserve(pool, UINT32_MAX); }

}  // extern "C"


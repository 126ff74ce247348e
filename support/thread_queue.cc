/*
 * Implements a chunked FIFO of fixed-size elements and a mutex-guarded queue of work pointers
 * built on it. GSQueue pushes into its tail chunk, pops from its head chunk and keeps drained
 * chunks on a free list for reuse. ThreadQueue keeps its pointers in a GSQueue under one mutex:
 * each push signals push_cond, and the pop that empties the queue broadcasts finish_cond to wake
 * wait_finish callers. Once thread_queue_nowait is called, pops stop blocking.
 */
#include "support/thread_queue.h"

#include <sys/time.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "support/mem.h"
#include "support/threads.h"

// A chunk is this header followed directly by chunk_elem_max elements of elem_size bytes, which
// chunk_elem reaches through chunk + 1.
struct GSQueueChunk {
  GSQueueChunk* next;
  // Elements follow.
};

namespace {

inline char* chunk_elem(const GSQueue* q, GSQueueChunk* chunk, size_t i) {
  return reinterpret_cast<char*>(chunk + 1) + i * q->elem_size;
}

// Takes a chunk from the free list before allocating a new one, and clears next so the chunk can
// become the new tail.
GSQueueChunk* take_chunk(GSQueue* q) {
  GSQueueChunk* chunk = q->chunk_free;
  if (chunk) {
    q->chunk_free = chunk->next;
  } else {
    chunk = static_cast<GSQueueChunk*>(
        mem_malloc(q->chunk_elem_max * q->elem_size + sizeof(GSQueueChunk), "BLI_gsqueue_push"));
    if (!chunk) return nullptr;
  }
  chunk->next = nullptr;
  return chunk;
}

void free_chain(GSQueueChunk* chunk) {
  while (chunk) {
    GSQueueChunk* next = chunk->next;
    mem_free(chunk);
    chunk = next;
  }
}

}  // namespace

extern "C" {

GSQueue* BLI_gsqueue_new(size_t elem_size) {
  // From 2^58 on, 32 x elem_size no longer fits and the chunk sizing would not end.
  if (elem_size == 0 || elem_size > (SIZE_MAX >> 6)) return nullptr;
  GSQueue* q = static_cast<GSQueue*>(mem_calloc(sizeof(GSQueue), "BLI_gsqueue_new"));
  if (!q) return nullptr;
  // Chunks are at least 64 KiB and hold more than 32 elements.
  size_t chunk_bytes = 65536;
  while (chunk_bytes <= 32 * elem_size) chunk_bytes *= 2;
  // Example: elem_size 8 leaves chunk_bytes at 65536, because 65536 is more than 256, so a chunk
  // holds (65536 - 16) / 8 = 8190 elements.
  q->chunk_elem_max = (chunk_bytes - 16) / elem_size;
  q->elem_size = elem_size;
  return q;
}

bool BLI_gsqueue_push(GSQueue* q, const void* elem) {
  // A fresh chunk is needed when there is no chain yet or the tail is full. With no chain, the new
  // chunk is also the head, and its pop index starts at 0.
  if (!q->chunk_last || q->chunk_last_index == q->chunk_elem_max) {
    GSQueueChunk* chunk = take_chunk(q);
    if (!chunk) return false;
    if (q->chunk_last) {
      q->chunk_last->next = chunk;
    } else {
      q->chunk_first = chunk;
      q->chunk_first_index = 0;
    }
    q->chunk_last = chunk;
    q->chunk_last_index = 0;
  }
  memcpy(chunk_elem(q, q->chunk_last, q->chunk_last_index++), elem, q->elem_size);
  q->elem_num++;
  return true;
}

// When the head chunk is used up, or the last element is taken, that chunk goes to the free list.
// An empty queue's head is also its tail, so all chunk pointers are reset and the next push starts
// a new chain.
void gsqueue_pop(GSQueue* q, void* out) {
  memcpy(out, chunk_elem(q, q->chunk_first, q->chunk_first_index++), q->elem_size);
  q->elem_num--;
  if (q->chunk_first_index == q->chunk_elem_max || q->elem_num == 0) {
    GSQueueChunk* done = q->chunk_first;
    q->chunk_first = done->next;
    q->chunk_first_index = 0;
    done->next = q->chunk_free;
    q->chunk_free = done;
    if (q->elem_num == 0) {
      q->chunk_first = q->chunk_last = nullptr;
      q->chunk_last_index = 0;
    }
  }
}

size_t gsqueue_len(const GSQueue* q) { return q->elem_num; }
bool gsqueue_is_empty(const GSQueue* q) { return q->elem_num == 0; }

// chunk_last lies in chunk_first's chain, so each chunk is freed only once.
void gsqueue_free(GSQueue* q) {
  free_chain(q->chunk_first);
  free_chain(q->chunk_free);
  mem_free(q);
}

ThreadQueue* thread_queue_new() {
  ThreadQueue* q = static_cast<ThreadQueue*>(mem_calloc(sizeof(ThreadQueue), "ThreadQueue"));
  if (!q) return nullptr;
  q->queue = BLI_gsqueue_new(sizeof(void*));
  if (!q->queue) {
    mem_free(q);
    return nullptr;
  }
  pthread_mutex_init(&q->mutex, nullptr);
  pthread_cond_init(&q->push_cond, nullptr);
  pthread_cond_init(&q->finish_cond, nullptr);
  return q;
}

void thread_queue_free(ThreadQueue* q) {
  pthread_cond_destroy(&q->finish_cond);
  pthread_cond_destroy(&q->push_cond);
  pthread_mutex_destroy(&q->mutex);
  gsqueue_free(q->queue);
  mem_free(q);
}

bool thread_queue_push(ThreadQueue* q, void* work) {
  pthread_mutex_lock(&q->mutex);
  // The queue stores the value of the pointer itself, copied from &work.
  const bool pushed = BLI_gsqueue_push(q->queue, &work);
  if (pushed) pthread_cond_signal(&q->push_cond);
  pthread_mutex_unlock(&q->mutex);
  return pushed;
}

static void* pop_locked(ThreadQueue* q) {
  void* work = nullptr;
  if (!gsqueue_is_empty(q->queue)) {
    gsqueue_pop(q->queue, &work);
    if (gsqueue_is_empty(q->queue)) pthread_cond_broadcast(&q->finish_cond);
  }
  return work;
}

void* thread_queue_pop(ThreadQueue* q) {
  pthread_mutex_lock(&q->mutex);
  while (gsqueue_is_empty(q->queue) && !q->nowait) pthread_cond_wait(&q->push_cond, &q->mutex);
  void* work = pop_locked(q);
  pthread_mutex_unlock(&q->mutex);
  return work;
}

void* thread_queue_pop_timeout(ThreadQueue* q, int ms) {
  timeval now;
  gettimeofday(&now, nullptr);
  // pthread_cond_timedwait needs an absolute time. Example: now 10.900000 s and ms 1500 give
  // 12400000 us, so tv_sec is 12 and tv_nsec is 400000000.
  const int64_t deadline_us = int64_t(now.tv_sec) * 1000000 + now.tv_usec + int64_t(ms) * 1000;
  timespec deadline;
  deadline.tv_sec = time_t(deadline_us / 1000000);
  deadline.tv_nsec = long(deadline_us % 1000000) * 1000;
  const double start = time_seconds();

  pthread_mutex_lock(&q->mutex);
  while (gsqueue_is_empty(q->queue) && !q->nowait) {
    if (pthread_cond_timedwait(&q->push_cond, &q->mutex, &deadline) == ETIMEDOUT) break;
    // Also stops once the time measured by time_seconds reaches ms, so wakeups that bring no work
    // cannot stretch the wait.
    if (time_seconds() - start >= ms / 1000.0) break;
  }
  void* work = pop_locked(q);
  pthread_mutex_unlock(&q->mutex);
  return work;
}

int thread_queue_len(ThreadQueue* q) {
  pthread_mutex_lock(&q->mutex);
  const int n = int(gsqueue_len(q->queue));
  pthread_mutex_unlock(&q->mutex);
  return n;
}

bool thread_queue_is_empty(ThreadQueue* q) {
  pthread_mutex_lock(&q->mutex);
  const bool empty = gsqueue_is_empty(q->queue);
  pthread_mutex_unlock(&q->mutex);
  return empty;
}

// Nothing in this code clears nowait, so every later pop returns at once. The broadcast releases
// pops that are already waiting.
void thread_queue_nowait(ThreadQueue* q) {
  pthread_mutex_lock(&q->mutex);
  q->nowait = 1;
  pthread_cond_broadcast(&q->push_cond);
  pthread_mutex_unlock(&q->mutex);
}

void thread_queue_wait_finish(ThreadQueue* q) {
  pthread_mutex_lock(&q->mutex);
  while (!gsqueue_is_empty(q->queue)) pthread_cond_wait(&q->finish_cond, &q->mutex);
  pthread_mutex_unlock(&q->mutex);
}

}  // extern "C"

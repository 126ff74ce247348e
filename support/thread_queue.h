// Chunked FIFO queue of fixed-size elements, and the locked work queue of
// pointers built on it.
#pragma once

#include <pthread.h>

#include <cstddef>
#include <cstdint>

extern "C" {

struct GSQueueChunk;

struct GSQueue {
  GSQueueChunk* chunk_first;  // pop side
  GSQueueChunk* chunk_last;   // push side
  GSQueueChunk* chunk_free;   // emptied chunks kept for reuse
  size_t chunk_first_index;   // next element to pop in chunk_first
  size_t chunk_last_index;    // next free slot in chunk_last
  size_t chunk_elem_max;
  size_t elem_size;
  size_t elem_num;
};
static_assert(sizeof(GSQueue) == 64, "queue record is 64 bytes");

// Null for an element size of 0 or of 2^58 and above (chunks could not be
// sized), or a failed allocation.
GSQueue* BLI_gsqueue_new(size_t elem_size);
// Copies `elem` to the tail; false (queue unchanged) when no chunk could be had.
bool BLI_gsqueue_push(GSQueue* queue, const void* elem);
// Copies the head element to `out`; the queue must not be empty.
void gsqueue_pop(GSQueue* queue, void* out);
size_t gsqueue_len(const GSQueue* queue);
bool gsqueue_is_empty(const GSQueue* queue);
void gsqueue_free(GSQueue* queue);

struct ThreadQueue {
  GSQueue* queue;
  pthread_mutex_t mutex;
  pthread_cond_t push_cond;
  pthread_cond_t finish_cond;
  int nowait;
  int reserved;
};
static_assert(sizeof(ThreadQueue) == 152, "work queue record is 152 bytes");

ThreadQueue* thread_queue_new();
void thread_queue_free(ThreadQueue* queue);
bool thread_queue_push(ThreadQueue* queue, void* work);
// Waits for work unless no-wait is set; null when the queue is empty.
void* thread_queue_pop(ThreadQueue* queue);
// Waits at most `ms` milliseconds; null when nothing came.
void* thread_queue_pop_timeout(ThreadQueue* queue, int ms);
int thread_queue_len(ThreadQueue* queue);
bool thread_queue_is_empty(ThreadQueue* queue);
// Stops all waiting in pop: poppers return at once from now on.
void thread_queue_nowait(ThreadQueue* queue);
// Blocks until the queue has been emptied by poppers.
void thread_queue_wait_finish(ThreadQueue* queue);

}  // extern "C"

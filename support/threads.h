// Threading layer: the system thread count that the task scheduler records, plus
// a thread pool, locks, conditions and time functions for callers.
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstdint>

#include "support/dlist.h"

extern "C" {

// Processors online (read once and cached), clamped to 1..1024, unless the
// override is positive, which is returned without reading the system.
int thread_system_count();
int thread_count_override();
void thread_set_count_override(int count);
// Test seam: replaces the processor-count query and forgets the cached value.
// A null source restores the system query.
void thread_set_processor_count_source(long (*source)());

// Thread pool over a list of `ThreadSlot` records.
typedef void* (*ThreadFunc)(void* arg);
struct ThreadSlot {
  ThreadSlot* next;
  ThreadSlot* prev;
  ThreadFunc do_thread;
  int available;
  void* arg;
  pthread_t thread;
};
static_assert(sizeof(ThreadSlot) == 48, "thread slot record is 48 bytes");

void threadapi_init();
void threadapi_exit();
bool thread_is_main();
// Appends min(count, 1024) available slots running `do_thread`.
void threadpool_init(DList* slots, ThreadFunc do_thread, int count);
int threadpool_available_count(DList* slots);
int threadpool_available_index(DList* slots);
void threadpool_insert(DList* slots, void* arg);
void threadpool_remove(DList* slots, void* arg);
void threadpool_remove_index(DList* slots, int index);
void threadpool_clear(DList* slots);
void threadpool_end(DList* slots);

// Nine module-wide locks; indices outside 0..8 do nothing.
void thread_lock_global(int index);
void thread_unlock_global(int index);

typedef pthread_mutex_t ThreadMutex;
void mutex_init(ThreadMutex* mutex);
void mutex_lock(ThreadMutex* mutex);
void mutex_unlock(ThreadMutex* mutex);
bool mutex_trylock(ThreadMutex* mutex);
void mutex_end(ThreadMutex* mutex);
ThreadMutex* mutex_new();
void mutex_free(ThreadMutex* mutex);

struct SpinLock {
  std::atomic<uint8_t> locked;
};
void spin_init(SpinLock* spin);
void spin_lock(SpinLock* spin);
void spin_unlock(SpinLock* spin);
void spin_end(SpinLock* spin);

typedef pthread_rwlock_t ThreadRWMutex;
enum { THREAD_LOCK_READ = 1, THREAD_LOCK_WRITE = 2 };
void rw_mutex_init(ThreadRWMutex* mutex);
void rw_mutex_lock(ThreadRWMutex* mutex, int mode);
void rw_mutex_unlock(ThreadRWMutex* mutex);
void rw_mutex_end(ThreadRWMutex* mutex);
ThreadRWMutex* rw_mutex_new();
void rw_mutex_free(ThreadRWMutex* mutex);

// Fair lock: served in ticket order.
struct TicketMutex {
  pthread_cond_t cond;
  pthread_mutex_t mutex;
  uint32_t serving;
  uint32_t next_ticket;
};
static_assert(sizeof(TicketMutex) == 96, "ticket mutex record is 96 bytes");
TicketMutex* ticket_mutex_new();
void ticket_mutex_lock(TicketMutex* ticket);
void ticket_mutex_unlock(TicketMutex* ticket);
void ticket_mutex_free(TicketMutex* ticket);

typedef pthread_cond_t ThreadCondition;
void condition_init(ThreadCondition* cond);
void condition_wait(ThreadCondition* cond, ThreadMutex* mutex);
void condition_wait_global(ThreadCondition* cond, int index);
void condition_notify_one(ThreadCondition* cond);
void condition_notify_all(ThreadCondition* cond);
void condition_end(ThreadCondition* cond);

// Wall-clock seconds (with microseconds), whole seconds, and a sleep.
double time_seconds();
long time_seconds_int();
void time_sleep_ms(int ms);

}  // extern "C"

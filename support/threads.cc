/*
 * Wraps POSIX threads for the rest of the program: a cached, clamped processor count with an
 * override and a replaceable source, a thread pool over a list of ThreadSlot records, nine global
 * mutexes, plain, spin, read-write and ticket locks, conditions and wall-clock time helpers. The
 * pool hands each argument to the first available slot, which starts a pthread. Removing, clearing
 * or ending the pool joins that thread and marks the slot available again. threadpool_init and
 * threadpool_end raise and lower a shared nesting counter. thread_is_main compares against
 * whichever thread last called threadapi_init.
 */
#include "support/threads.h"

#include <sched.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>

#include "support/mem.h"
#include "support/numa.h"

namespace {

constexpr int kMaxThreads = 1024;

int g_count_override = 0;
// thread_set_processor_count_source puts this back to -1, so the next thread_system_count queries
// the source again.
int g_processor_count = -1;  // -1: not read yet

long system_processor_count() { return sysconf(_SC_NPROCESSORS_ONLN); }
// Defaults to the online processor count from sysconf; tests swap it through
// thread_set_processor_count_source.
long (*g_processor_count_source)() = system_processor_count;

pthread_t g_main_thread;
// Raised by threadpool_init and lowered by threadpool_end, so it tracks how many pools are open at
// once.
std::atomic<uint32_t> g_thread_levels{0};

// Constant-initialised so that locking works before any constructor has run.
pthread_mutex_t g_global_locks[9] = {
    PTHREAD_MUTEX_INITIALIZER, PTHREAD_MUTEX_INITIALIZER, PTHREAD_MUTEX_INITIALIZER,
    PTHREAD_MUTEX_INITIALIZER, PTHREAD_MUTEX_INITIALIZER, PTHREAD_MUTEX_INITIALIZER,
    PTHREAD_MUTEX_INITIALIZER, PTHREAD_MUTEX_INITIALIZER, PTHREAD_MUTEX_INITIALIZER,
};

pthread_mutex_t* global_lock(int index) {
  // Each caller treats the null result for an index outside 0..8 as "do nothing".
  return (index >= 0 && index < 9) ? &g_global_locks[index] : nullptr;
}

inline void cpu_pause() {
#if defined(__x86_64__) || defined(__i386__)
  // Only x86 gets the pause hint; elsewhere the backoff loop in spin_lock just spins.
  __builtin_ia32_pause();
#endif
}

}  // namespace

#if defined(__linux__) && defined(__x86_64__)
static_assert(sizeof(ThreadMutex) == 40, "ThreadMutex block is 40 bytes");
static_assert(sizeof(ThreadRWMutex) == 56, "ThreadRWMutex block is 56 bytes");
#endif

extern "C" {

int thread_system_count() {
  // A negative override has no meaning as a thread count: it counts as none.
  if (g_count_override > 0) return g_count_override;
  // The result is cached here: a source reporting 0 gives 1, and one reporting 4096 gives 1024. A
  // positive override is returned above without this clamp.
  if (g_processor_count < 0) {
    long n = g_processor_count_source();
    if (n <= 0) n = 1;
    if (n > kMaxThreads) n = kMaxThreads;
    g_processor_count = int(n);
  }
  return g_processor_count;
}

int thread_count_override() { return g_count_override; }
void thread_set_count_override(int count) { g_count_override = count; }

void thread_set_processor_count_source(long (*source)()) {
  g_processor_count_source = source ? source : system_processor_count;
  g_processor_count = -1;
}

void threadapi_init() {
  g_main_thread = pthread_self();
#ifdef __linux__
  numa_api_init();
#endif
}

void threadapi_exit() {}

bool thread_is_main() { return pthread_equal(g_main_thread, pthread_self()) != 0; }

void threadpool_init(DList* slots, ThreadFunc do_thread, int count) {
  // A failed allocation stops the loop early, leaving fewer slots, but the level counter below
  // still rises.
  if (count > kMaxThreads) count = kMaxThreads;
  for (int i = 0; i < count; i++) {
    ThreadSlot* slot = static_cast<ThreadSlot*>(mem_calloc(sizeof(ThreadSlot), "threadslot"));
    if (!slot) break;
    slot->do_thread = do_thread;
    slot->available = 1;
    dlist_add_tail(slots, slot);
  }
  g_thread_levels.fetch_add(1);
}

int threadpool_available_count(DList* slots) {
  int n = 0;
  for (ThreadSlot* s = static_cast<ThreadSlot*>(slots->first); s; s = s->next) n += s->available ? 1 : 0;
  return n;
}

int threadpool_available_index(DList* slots) {
  int i = 0;
  // Positions count every slot, busy or not. With no available slot this also returns 0, so
  // threadpool_available_count tells that apart from slot 0 being free.
  for (ThreadSlot* s = static_cast<ThreadSlot*>(slots->first); s; s = s->next, i++) {
    if (s->available) return i;
  }
  return 0;
}

void threadpool_insert(DList* slots, void* arg) {
  for (ThreadSlot* s = static_cast<ThreadSlot*>(slots->first); s; s = s->next) {
    if (s->available) {
      // The slot stores arg so threadpool_remove can later find the thread by that pointer value.
      s->available = 0;
      s->arg = arg;
      pthread_create(&s->thread, nullptr, s->do_thread, arg);
      return;
    }
  }
  // When every slot is busy, arg is not run at all.
  printf("ERROR: could not insert thread slot\n");
}

static void join_slot(ThreadSlot* s) {
  // Blocks until the thread's function returns; only then may the slot be handed out again.
  pthread_join(s->thread, nullptr);
  s->arg = nullptr;
  s->available = 1;
}

void threadpool_remove(DList* slots, void* arg) {
  for (ThreadSlot* s = static_cast<ThreadSlot*>(slots->first); s; s = s->next) {
    // With duplicate args, only the first busy slot that matches is joined.
    if (!s->available && s->arg == arg) {
      join_slot(s);
      break;
    }
  }
}

void threadpool_remove_index(DList* slots, int index) {
  ThreadSlot* s = static_cast<ThreadSlot*>(dlist_find_link(slots, index));
  // A null link or an idle slot is skipped, so an index with no running thread does nothing.
  if (s && !s->available) join_slot(s);
}

void threadpool_clear(DList* slots) {
  for (ThreadSlot* s = static_cast<ThreadSlot*>(slots->first); s; s = s->next) {
    if (!s->available) join_slot(s);
  }
}

void threadpool_end(DList* slots) {
  // Threads are joined before dlist_free_all releases the records that hold their pthread_t
  // handles.
  threadpool_clear(slots);
  dlist_free_all(slots);
  g_thread_levels.fetch_sub(1);
}

void thread_lock_global(int index) {
  if (pthread_mutex_t* m = global_lock(index)) pthread_mutex_lock(m);
}

void thread_unlock_global(int index) {
  if (pthread_mutex_t* m = global_lock(index)) pthread_mutex_unlock(m);
}

void mutex_init(ThreadMutex* mutex) { pthread_mutex_init(mutex, nullptr); }
void mutex_lock(ThreadMutex* mutex) { pthread_mutex_lock(mutex); }
void mutex_unlock(ThreadMutex* mutex) { pthread_mutex_unlock(mutex); }
bool mutex_trylock(ThreadMutex* mutex) { return pthread_mutex_trylock(mutex) == 0; }
void mutex_end(ThreadMutex* mutex) { pthread_mutex_destroy(mutex); }

ThreadMutex* mutex_new() {
  ThreadMutex* m = static_cast<ThreadMutex*>(mem_calloc(sizeof(ThreadMutex), "ThreadMutex"));
  if (m) mutex_init(m);
  return m;
}

void mutex_free(ThreadMutex* mutex) {
  mutex_end(mutex);
  mem_free(mutex);
}

void spin_init(SpinLock* spin) { spin->locked.store(0, std::memory_order_relaxed); }

void spin_lock(SpinLock* spin) {
  // Back off with 1, 2, 4, 8, 16 pauses, then give the processor away each try.
  int pauses = 1;
  // exchange returns the previous value, so 1 means another thread holds the lock. Acquire order
  // here pairs with the release store in spin_unlock.
  while (spin->locked.exchange(1, std::memory_order_acquire)) {
    if (pauses <= 16) {
      for (int i = 0; i < pauses; i++) cpu_pause();
      pauses *= 2;
    } else {
      sched_yield();
    }
  }
}

void spin_unlock(SpinLock* spin) { spin->locked.store(0, std::memory_order_release); }
void spin_end(SpinLock*) {}

void rw_mutex_init(ThreadRWMutex* mutex) { pthread_rwlock_init(mutex, nullptr); }

void rw_mutex_lock(ThreadRWMutex* mutex, int mode) {
  // Any mode other than THREAD_LOCK_READ, including unknown values, takes the write lock.
  if (mode == THREAD_LOCK_READ) {
    pthread_rwlock_rdlock(mutex);
  } else {
    pthread_rwlock_wrlock(mutex);
  }
}

void rw_mutex_unlock(ThreadRWMutex* mutex) { pthread_rwlock_unlock(mutex); }
void rw_mutex_end(ThreadRWMutex* mutex) { pthread_rwlock_destroy(mutex); }

ThreadRWMutex* rw_mutex_new() {
  ThreadRWMutex* m = static_cast<ThreadRWMutex*>(mem_calloc(sizeof(ThreadRWMutex), "ThreadRWMutex"));
  if (m) rw_mutex_init(m);
  return m;
}

void rw_mutex_free(ThreadRWMutex* mutex) {
  rw_mutex_end(mutex);
  mem_free(mutex);
}

TicketMutex* ticket_mutex_new() {
  TicketMutex* t = static_cast<TicketMutex*>(mem_calloc(sizeof(TicketMutex), "TicketMutex"));
  if (!t) return nullptr;
  pthread_cond_init(&t->cond, nullptr);
  pthread_mutex_init(&t->mutex, nullptr);
  return t;
}

void ticket_mutex_lock(TicketMutex* ticket) {
  pthread_mutex_lock(&ticket->mutex);
  // mem_calloc zeroed both counters, so the first ticket 0 matches serving 0 at once. If A takes 0
  // and B takes 1, B waits until A's unlock raises serving to 1. The inner mutex is released
  // afterwards.
  const uint32_t mine = ticket->next_ticket++;
  while (mine != ticket->serving) pthread_cond_wait(&ticket->cond, &ticket->mutex);
  pthread_mutex_unlock(&ticket->mutex);
}

void ticket_mutex_unlock(TicketMutex* ticket) {
  pthread_mutex_lock(&ticket->mutex);
  ticket->serving++;
  // A broadcast is needed because only the waiter holding the next ticket may proceed; a single
  // signal could wake a different one.
  pthread_cond_broadcast(&ticket->cond);
  pthread_mutex_unlock(&ticket->mutex);
}

void ticket_mutex_free(TicketMutex* ticket) {
  pthread_mutex_destroy(&ticket->mutex);
  pthread_cond_destroy(&ticket->cond);
  mem_free(ticket);
}

void condition_init(ThreadCondition* cond) { pthread_cond_init(cond, nullptr); }
void condition_wait(ThreadCondition* cond, ThreadMutex* mutex) { pthread_cond_wait(cond, mutex); }

void condition_wait_global(ThreadCondition* cond, int index) {
  // The caller must already hold that global lock. An out-of-range index returns at once without
  // waiting.
  if (pthread_mutex_t* m = global_lock(index)) pthread_cond_wait(cond, m);
}

void condition_notify_one(ThreadCondition* cond) { pthread_cond_signal(cond); }
void condition_notify_all(ThreadCondition* cond) { pthread_cond_broadcast(cond); }
void condition_end(ThreadCondition* cond) { pthread_cond_destroy(cond); }

double time_seconds() {
  timeval tv;
  gettimeofday(&tv, nullptr);
  // For example, 12 seconds and 250000 microseconds gives 12.25.
  return double(tv.tv_sec) + double(tv.tv_usec) / 1e6;
}

long time_seconds_int() {
  timeval tv;
  gettimeofday(&tv, nullptr);
  return long(tv.tv_sec);
}

void time_sleep_ms(int ms) {
  // Whole seconds go to sleep and the rest to usleep, because POSIX lets usleep reject values of
  // 1,000,000 or more. For example, 2500 ms becomes sleep(2) then usleep(500000); zero or negative
  // ms does not sleep.
  if (ms >= 1000) {
    sleep(unsigned(ms / 1000));
    ms %= 1000;
  }
  if (ms > 0) usleep(useconds_t(ms) * 1000);
}

}  // extern "C"

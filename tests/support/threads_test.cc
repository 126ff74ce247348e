/*
 * Tests the thread support layer: the processor count, the NUMA library loader, each lock kind
 * under contention, condition waits, the thread-pool slot list, the time helpers, the chunked
 * queue and the work queue. Several of these keep process-wide settings (count override, count
 * source, NUMA library names), so each test sets them and restores them before ending, and the
 * fixture's teardown resets the count settings again. Expected numbers are chosen so a wrong
 * count, a lost update or an out-of-order item shows up as a different total.
 */
#include "support/threads.h"

#include <atomic>
#include <chrono>
#include <set>
#include <thread>
#include <vector>

#include "support/numa.h"
#include "support/thread_queue.h"
#include "tests/support/no_leak_fixture.h"

#ifdef __linux__
#include <dlfcn.h>
#endif

namespace threads_test {

class ThreadsTest : public NoLeakTest {
 protected:
  // Clears both count settings so an override or counting source from one test never reaches the
  // next, then lets the base fixture finish its own checks.
  void TearDown() override {
    thread_set_count_override(0);
    thread_set_processor_count_source(nullptr);
    NoLeakTest::TearDown();
  }
};

// Atomic so the read count stays exact whichever thread asks for the count.
std::atomic<long> g_count_reads{0};
long g_reported = 0;
// Stands in for the platform count: each call is counted and returns whatever the current case
// wants reported.
long counted_source() {
  g_count_reads++;
  return g_reported;
}

TEST_F(ThreadsTest, SystemCountIsReadOnceAndClamped) {
  struct Case {
    long reported;
    int expect;
  };
  // 64 passes unchanged, 2000 is clamped to 1024, 1024 sits on the upper bound, and 0 or -1 become
  // 1.
  for (const Case& c : {Case{64, 64}, Case{2000, 1024}, Case{1024, 1024}, Case{0, 1}, Case{-1, 1}}) {
    g_reported = c.reported;
    g_count_reads = 0;
    // Installed again each round: every case expects one fresh read and a different value, so
    // installing a source must drop the count kept from the previous round.
    thread_set_processor_count_source(counted_source);
    EXPECT_EQ(thread_system_count(), c.expect) << c.reported;
    // The second call is answered without reading the source again, which the read count of 1
    // below confirms.
    EXPECT_EQ(thread_system_count(), c.expect);
    EXPECT_EQ(g_count_reads, 1);
  }
  g_count_reads = 0;
  thread_set_processor_count_source(counted_source);
  // A positive override answers directly, so the source is never read.
  thread_set_count_override(4);
  EXPECT_EQ(thread_count_override(), 4);
  EXPECT_EQ(thread_system_count(), 4);
  EXPECT_EQ(g_count_reads, 0);
  // A negative override is ignored, and the count comes from the source, here 12.
  thread_set_count_override(-2);  // no meaning as a count
  g_reported = 12;
  EXPECT_EQ(thread_system_count(), 12);
  // With the platform source back, any machine must report at least one processor.
  thread_set_processor_count_source(nullptr);
  thread_set_count_override(0);
  EXPECT_GE(thread_system_count(), 1);
}

#ifdef __linux__
// Both the missing name and the loadable library without the needed entry points must leave the
// loader unavailable.
TEST_F(ThreadsTest, NumaLoaderWithoutAUsableLibrary) {
  static const char* const missing[] = {"libgroom-no-such-library.so.1", nullptr};
  static const char* const lacking[] = {"libm.so.6", nullptr};  // loads, lacks the entry points
  for (const char* const* names : {missing, lacking}) {
    numa_api_set_library_names(names);
    // Binding before any init fails instead of loading the library.
    EXPECT_FALSE(numa_bind_thread_to_node(0));  // before any init
    EXPECT_EQ(numa_api_init(), NUMA_API_NOT_AVAILABLE);
    EXPECT_EQ(numa_api_init(), NUMA_API_NOT_AVAILABLE);
    EXPECT_FALSE(numa_bind_thread_to_node(0));
    // Zero nodes shows nothing stayed loaded after the failed init.
    EXPECT_EQ(numa_api_node_count(), 0);  // nothing stays loaded
    EXPECT_EQ(numa_api_alloc_local(64), nullptr);
  }
  // Null puts back the default name list, which the installed-library test relies on.
  numa_api_set_library_names(nullptr);
}

// A stand-in library (loaded by path): numa_available() below 0 makes it
// unusable, and a bind the library refuses reports false without setting the
// memory placement.
TEST_F(ThreadsTest, NumaLoaderWithAFakeLibrary) {
  static const char* const fake[] = {FAKE_NUMA_PATH, nullptr};
  // The test opens the same path itself; dlopen hands back the already loaded object, so the hooks
  // below steer the instance the loader uses.
  void* library = dlopen(FAKE_NUMA_PATH, RTLD_NOW);
  ASSERT_NE(library, nullptr) << dlerror();
  auto set = reinterpret_cast<void (*)(int, int)>(dlsym(library, "fake_numa_set"));
  auto placement_calls = reinterpret_cast<int (*)()>(dlsym(library, "fake_numa_placement_calls"));
  auto masks_live = reinterpret_cast<int (*)()>(dlsym(library, "fake_numa_masks_live"));
  // Without all three hooks the cases below could not be checked.
  ASSERT_TRUE(set && placement_calls && masks_live);

  struct Case {
    const char* what;
    int available, bind_result;
    int init;
    bool bound;
    int placement_calls;
  } cases[] = {
      {"numa_available() < 0", -1, 0, NUMA_API_NOT_AVAILABLE, false, 0},
      {"bind refused", 0, -1, NUMA_API_AVAILABLE, false, 0},
      {"bind accepted", 0, 0, NUMA_API_AVAILABLE, true, 2},
  };
  // A refused bind makes no placement calls and an accepted one makes two; no case leaves a mask
  // allocated.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    numa_api_set_library_names(fake);
    set(c.available, c.bind_result);
    EXPECT_EQ(numa_api_init(), c.init);
    // The answer must not change on a repeated init.
    EXPECT_EQ(numa_api_init(), c.init);  // asked again on a later set-up
    EXPECT_EQ(numa_bind_thread_to_node(0), c.bound);
    EXPECT_EQ(placement_calls(), c.placement_calls);
    EXPECT_EQ(masks_live(), 0);
    // Unlike the missing or lacking library, the fake one stays loaded even when it reports itself
    // unusable.
    EXPECT_EQ(numa_api_node_count(), 1);  // the library stays loaded either way
  }
  // A library that turns usable is seen on the next set-up.
  numa_api_set_library_names(fake);
  set(-1, 0);
  // Init asks the library again each time, so changing availability between calls changes the
  // answer.
  EXPECT_EQ(numa_api_init(), NUMA_API_NOT_AVAILABLE);
  set(0, 0);
  EXPECT_EQ(numa_api_init(), NUMA_API_AVAILABLE);
  EXPECT_TRUE(numa_bind_thread_to_node(0));
  // Default names are restored before the test's own handle is dropped.
  numa_api_set_library_names(nullptr);
  dlclose(library);
}

TEST_F(ThreadsTest, NumaLoaderWithTheInstalledLibrary) {
  numa_api_set_library_names(nullptr);
  const int result = numa_api_init();
  // Either answer is valid on a given machine; only a stable answer is required.
  ASSERT_TRUE(result == NUMA_API_AVAILABLE || result == NUMA_API_NOT_AVAILABLE);
  EXPECT_EQ(numa_api_init(), result);
  if (result != NUMA_API_AVAILABLE) {
    EXPECT_FALSE(numa_bind_thread_to_node(0));
    GTEST_SKIP() << "libnuma reports NUMA unavailable here";
  }
  EXPECT_GE(numa_api_node_count(), 1);
  EXPECT_GT(numa_api_node_processor_count(0), 0);
  EXPECT_TRUE(numa_api_node_is_available(0));
  EXPECT_GT(numa_api_current_processor_count(), 0);
  // The binding runs on a separate thread that ends straight after.
  std::thread t([] { EXPECT_TRUE(numa_bind_to_node(0)); });
  t.join();
  void* p = numa_api_alloc_local(4096);
  ASSERT_NE(p, nullptr);
  // Freed with the same size it was allocated with.
  numa_api_free(p, 4096);
}
#endif

// Eight threads each make 2000 increments of a plain int, so only a lock that truly excludes
// yields 16000; lost updates give less.
template <class Lock, class Unlock>
int contended_count(Lock lock, Unlock unlock) {
  int counter = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; t++) {
    threads.emplace_back([&] {
      for (int i = 0; i < 2000; i++) {
        lock();
        counter++;
        unlock();
      }
    });
  }
  for (std::thread& t : threads) t.join();
  return counter;
}

TEST_F(ThreadsTest, LocksExcludeEachOther) {
  EXPECT_EQ(contended_count([] { thread_lock_global(3); }, [] { thread_unlock_global(3); }), 16000);
  thread_lock_global(9);  // outside 0..8: nothing
  thread_unlock_global(-1);

  ThreadMutex* m = mutex_new();
  ASSERT_NE(m, nullptr);
  // Pins the block length the allocator records for a mutex.
  EXPECT_EQ(mem_block_len(m), 40u);
  EXPECT_EQ(contended_count([m] { mutex_lock(m); }, [m] { mutex_unlock(m); }), 16000);
  // Trylock succeeds while the mutex is free and fails from another thread while this one holds
  // it.
  EXPECT_TRUE(mutex_trylock(m));
  std::thread other([m] { EXPECT_FALSE(mutex_trylock(m)); });
  other.join();
  mutex_unlock(m);
  mutex_free(m);

  SpinLock spin;
  spin_init(&spin);
  EXPECT_EQ(contended_count([&] { spin_lock(&spin); }, [&] { spin_unlock(&spin); }), 16000);
  spin_end(&spin);

  TicketMutex* ticket = ticket_mutex_new();
  EXPECT_EQ(mem_block_len(ticket), 96u);
  EXPECT_EQ(contended_count([&] { ticket_mutex_lock(ticket); }, [&] { ticket_mutex_unlock(ticket); }), 16000);
  ticket_mutex_free(ticket);

  ThreadRWMutex* rw = rw_mutex_new();
  EXPECT_EQ(mem_block_len(rw), 56u);
  EXPECT_EQ(contended_count([&] { rw_mutex_lock(rw, THREAD_LOCK_WRITE); }, [&] { rw_mutex_unlock(rw); }), 16000);
  // The main thread keeps its read lock while another thread takes one; if readers excluded each
  // other, the join would hang.
  rw_mutex_lock(rw, THREAD_LOCK_READ);
  std::thread reader([rw] {
    rw_mutex_lock(rw, THREAD_LOCK_READ);  // readers share
    rw_mutex_unlock(rw);
  });
  reader.join();
  rw_mutex_unlock(rw);
  rw_mutex_free(rw);
}

TEST_F(ThreadsTest, ConditionsWakeWaiters) {
  ThreadMutex mutex;
  mutex_init(&mutex);
  ThreadCondition cond;
  condition_init(&cond);
  bool ready = false;
  std::thread waiter([&] {
    mutex_lock(&mutex);
    while (!ready) condition_wait(&cond, &mutex);
    mutex_unlock(&mutex);
  });
  // Setting the flag while holding the mutex means the waiter cannot check it and then miss the
  // notify before it starts waiting.
  mutex_lock(&mutex);
  ready = true;
  condition_notify_all(&cond);
  mutex_unlock(&mutex);
  waiter.join();

  bool global_ready = false;
  // Same pattern, with global lock 5 serving as the mutex for the wait.
  std::thread global_waiter([&] {
    thread_lock_global(5);
    while (!global_ready) condition_wait_global(&cond, 5);
    thread_unlock_global(5);
  });
  thread_lock_global(5);
  global_ready = true;
  // Notify-one is enough with a single waiter.
  condition_notify_one(&cond);
  thread_unlock_global(5);
  global_waiter.join();
  condition_end(&cond);
  mutex_end(&mutex);
}

// Atomic because pool threads add to it.
std::atomic<long> g_pool_runs{0};

TEST_F(ThreadsTest, ThreadPoolRunsAndJoinsSlots) {
  // The thread that calls init is the one later reported as main.
  threadapi_init();
  EXPECT_TRUE(thread_is_main());
  std::thread other([] { EXPECT_FALSE(thread_is_main()); });
  other.join();

  g_pool_runs = 0;  // counted from here, however often the test runs
  DList slots = {nullptr, nullptr};
  threadpool_init(&slots, [](void* arg) -> void* {
    g_pool_runs += *static_cast<int*>(arg);
    return nullptr;
  }, 3);
  EXPECT_EQ(dlist_count(&slots), 3);
  EXPECT_EQ(threadpool_available_count(&slots), 3);
  // Powers of ten show which arguments ran: 111 after the first three, 1111 once the fourth runs.
  int args[4] = {1, 10, 100, 1000};
  threadpool_insert(&slots, &args[0]);
  threadpool_insert(&slots, &args[1]);
  // After two inserts the first free slot is index 2.
  EXPECT_EQ(threadpool_available_index(&slots), 2);
  threadpool_insert(&slots, &args[2]);
  EXPECT_EQ(threadpool_available_count(&slots), 0);
  // With every slot busy, the fourth insert only prints an error and is not run.
  testing::internal::CaptureStdout();
  threadpool_insert(&slots, &args[3]);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "ERROR: could not insert thread slot\n");
  // Removing by argument frees that slot, so index 1 becomes the first free one.
  threadpool_remove(&slots, &args[1]);
  EXPECT_EQ(threadpool_available_index(&slots), 1);
  threadpool_remove_index(&slots, 0);
  EXPECT_EQ(threadpool_available_count(&slots), 2);
  threadpool_clear(&slots);
  EXPECT_EQ(threadpool_available_count(&slots), 3);
  // By now 1, 10 and 100 have each run once.
  EXPECT_EQ(g_pool_runs, 111);
  threadpool_insert(&slots, &args[3]);
  threadpool_end(&slots);  // joins the busy slot and frees all
  EXPECT_EQ(g_pool_runs, 1111);
  EXPECT_EQ(slots.first, nullptr);
  threadapi_exit();
}

TEST_F(ThreadsTest, TimeFunctions) {
  const double t0 = time_seconds();
  const long whole = time_seconds_int();
  // Fractional and whole seconds must agree to within 1.5 seconds.
  EXPECT_LE(std::abs(t0 - double(whole)), 1.5);
  time_sleep_ms(30);
  // One millisecond of slack under the requested 30.
  EXPECT_GE(time_seconds() - t0, 0.029);
  time_sleep_ms(0);
  time_sleep_ms(-5);  // no sleep at all
}

TEST_F(ThreadsTest, ChunkedQueueIsFifoAcrossChunks) {
  // An element size of zero is refused.
  EXPECT_EQ(BLI_gsqueue_new(0), nullptr);
  // Sizes whose 32-fold wraps are refused instead of sizing chunks forever.
  EXPECT_EQ(BLI_gsqueue_new(size_t(1) << 58), nullptr);
  EXPECT_EQ(BLI_gsqueue_new(SIZE_MAX), nullptr);
  // The largest accepted size can be created even though no chunk for it could be allocated.
  GSQueue* largest = BLI_gsqueue_new((size_t(1) << 58) - 1);
  ASSERT_NE(largest, nullptr);  // sized (never pushed: no such chunk can be had)
  gsqueue_free(largest);
  GSQueue* big = BLI_gsqueue_new(4096);
  // (262144 - 16) / 4096 is 63 elements per chunk for 4096-byte elements.
  EXPECT_EQ(big->chunk_elem_max, (262144u - 16) / 4096);
  gsqueue_free(big);

  GSQueue* q = BLI_gsqueue_new(sizeof(int));
  ASSERT_NE(q, nullptr);
  // 16380 ints per chunk, so 40000 pushes span three chunks.
  EXPECT_EQ(q->chunk_elem_max, (65536u - 16) / 4);
  EXPECT_TRUE(gsqueue_is_empty(q));
  int next_pop = 0;
  for (int round = 0; round < 3; round++) {
    const uint32_t blocks = mem_blocks_in_use();
    for (int i = 0; i < 40000; i++) {
      // Values keep rising across rounds, so one counter checks FIFO order over all 120000 items.
      const int v = round * 40000 + i;
      ASSERT_TRUE(BLI_gsqueue_push(q, &v));
    }
    EXPECT_EQ(gsqueue_len(q), 40000u);
    for (int i = 0; i < 40000; i++) {
      int v = -1;
      gsqueue_pop(q, &v);
      ASSERT_EQ(v, next_pop++);
    }
    EXPECT_TRUE(gsqueue_is_empty(q));
    // Round 0 allocates the chunks; from round 1 on, draining must leave the block count where it
    // was before pushing, so chunks are kept and reused.
    if (round > 0) {
      EXPECT_EQ(mem_blocks_in_use(), blocks);  // emptied chunks are reused
    }
  }
  {
    // Allocations fail inside this scope, and creating a queue must then return null.
    FailingAllocations fail;
    GSQueue* fresh = BLI_gsqueue_new(8);
    EXPECT_EQ(fresh, nullptr);
  }
  gsqueue_free(q);
}

TEST_F(ThreadsTest, WorkQueueHandsWorkToWaitingThreads) {
  ThreadQueue* queue = thread_queue_new();
  ASSERT_NE(queue, nullptr);
  EXPECT_EQ(mem_block_len(queue), 152u);
  std::atomic<intptr_t> total{0};
  std::vector<std::thread> workers;
  // Each worker pops until it gets null, so zero is never pushed as work.
  for (int t = 0; t < 4; t++) {
    workers.emplace_back([&] {
      while (void* work = thread_queue_pop(queue)) total += reinterpret_cast<intptr_t>(work);
    });
  }
  // 1 to 1000 sums to 1000 × 1001 / 2 = 500500, so a lost or repeated item changes the total.
  for (intptr_t i = 1; i <= 1000; i++) thread_queue_push(queue, reinterpret_cast<void*>(i));
  thread_queue_wait_finish(queue);
  thread_queue_nowait(queue);  // poppers return null from now on
  for (std::thread& t : workers) t.join();
  EXPECT_EQ(total, 500500);
  EXPECT_TRUE(thread_queue_is_empty(queue));
  EXPECT_EQ(thread_queue_pop(queue), nullptr);
  thread_queue_free(queue);

  queue = thread_queue_new();
  const auto start = std::chrono::steady_clock::now();
  // An empty queue returns null after about the timeout; 45 ms allows 5 ms of slack.
  EXPECT_EQ(thread_queue_pop_timeout(queue, 50), nullptr);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(45));
  // The queue's own address serves as a non-null work item, and the timed pop returns it at once.
  thread_queue_push(queue, queue);
  EXPECT_EQ(thread_queue_len(queue), 1);
  EXPECT_EQ(thread_queue_pop_timeout(queue, 50), queue);
  thread_queue_free(queue);
}

}  // namespace

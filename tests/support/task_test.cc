/*
 * Tests task_run_range and the scheduler set-up. The fixture swaps the allocator's malloc for
 * ledger_malloc, so every block named 'RangeTask' is recorded in a BlockLedger, and the free and
 * reduce callbacks check that each block was live, freed once and joined at most once. Threaded
 * tests first record a count of eight threads and hold each callback in wait_for_company until a
 * second thread arrives, so that a range able to spread out has done so before threads are
 * counted. Tests that need a scheduler never set up run in a fresh process. Two death tests check
 * that allocation failure and an escaping exception abort.
 */
#include "support/task.h"

#include <tbb/global_control.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "support/threads.h"
#include "tests/support/fresh_process.h"
#include "tests/support/no_leak_fixture.h"

namespace task_test {

// Watches the range machinery's own blocks: every "RangeTask" block must reach the
// free callback exactly once while live, and be joined at most once.
struct BlockLedger {
  std::mutex lock;
  std::map<void*, bool> live;
  std::set<void*> joined;
  int allocations = 0;
  int frees = 0;
  int joins = 0;
  int errors = 0;
  void* caller_block = nullptr;
  int caller_block_frees = 0;
};
BlockLedger* g_ledger = nullptr;
void* (*g_real_malloc)(uint64_t, const char*) = nullptr;

void* ledger_malloc(uint64_t len, const char* name) {
  void* p = g_real_malloc(len, name);
  // Only 'RangeTask' blocks are recorded. A live pointer handed out again counts as an error, and
  // a reused address is dropped from the joined set so it may be joined anew.
  if (g_ledger && p && strcmp(name, "RangeTask") == 0) {
    std::lock_guard<std::mutex> guard(g_ledger->lock);
    g_ledger->allocations++;
    if (g_ledger->live[p]) g_ledger->errors++;
    g_ledger->live[p] = true;
    g_ledger->joined.erase(p);
  }
  return p;
}

void ledger_free_cb(const void*, void* chunk) {
  std::lock_guard<std::mutex> guard(g_ledger->lock);
  // The caller's own block is counted apart: in a serial run it reaches the free callback without
  // having been allocated here.
  if (chunk == g_ledger->caller_block) {
    g_ledger->caller_block_frees++;
    return;
  }
  g_ledger->frees++;
  if (!g_ledger->live[chunk]) g_ledger->errors++;
  g_ledger->live[chunk] = false;
}

std::atomic<long> g_generation{0};
std::atomic<long> g_threads_entered{0};
// One wait per range, not per callback: past it, a lone thread runs on.
std::atomic<std::chrono::steady_clock::rep> g_wait_deadline{0};

void new_generation() {
  g_threads_entered = 0;
  // One deadline, 5 s from now, for the whole range, read by every callback.
  g_wait_deadline = (std::chrono::steady_clock::now() + std::chrono::seconds(5)).time_since_epoch().count();
  g_generation++;
}

// Holds a range's callbacks (5 s at most in all) until a second thread has joined in, so
// that a range that can run threaded is seen to, even on a busy machine.
void wait_for_company() {
  // Kept per thread and compared with the current generation rather than reset, since
  // new_generation cannot reach other threads' copies; each thread counts itself once per
  // generation.
  thread_local int seen_generation = -1;
  const int generation = g_generation.load();
  if (seen_generation != generation) {
    seen_generation = generation;
    g_threads_entered++;
  }
  // Spins until two threads have entered this generation or the deadline has passed; after that, a
  // single thread runs on without waiting.
  while (g_threads_entered.load() < 2 &&
         std::chrono::steady_clock::now().time_since_epoch().count() < g_wait_deadline.load())
    std::this_thread::yield();
}

struct SumChunk {
  int64_t sum;
  int64_t count;
};

void sum_index(void*, int32_t index, const RangeTaskLocal* local) {
  auto* chunk = static_cast<SumChunk*>(local->userdata_chunk);
  chunk->sum += index;
  chunk->count += 1;
}

void sum_reduce(const void*, void* into, void* from) {
  {
    std::lock_guard<std::mutex> guard(g_ledger->lock);
    g_ledger->joins++;
    // A join with a dead block on either side, or a second join of the same block, is an error.
    if (!g_ledger->live[from] || !g_ledger->live[into] || !g_ledger->joined.insert(from).second) g_ledger->errors++;
  }
  static_cast<SumChunk*>(into)->sum += static_cast<SumChunk*>(from)->sum;
  static_cast<SumChunk*>(into)->count += static_cast<SumChunk*>(from)->count;
}

class TaskTest : public NoLeakTest {
 protected:
  void SetUp() override {
    NoLeakTest::SetUp();
    // The real malloc is saved after the base fixture's count and restored in TearDown before that
    // count is compared.
    g_real_malloc = mem_entries.malloc;
    mem_entries.malloc = ledger_malloc;
    g_ledger = &ledger_;
  }
  void TearDown() override {
    mem_entries.malloc = g_real_malloc;
    g_ledger = nullptr;
    thread_set_count_override(0);
    thread_set_processor_count_source(nullptr);
    NoLeakTest::TearDown();
  }
  // Eight threads recorded, with a TBB limit of eight.
  static void use_eight_threads() {
    thread_set_count_override(8);
    // Initialising with override 8 records a count of 8. Releasing right away frees the limit
    // block the set-up allocated, so it does not stay live into the no-leak check.
    BLI_task_scheduler_init();
    task_scheduler_release();
    thread_set_count_override(0);
    ASSERT_EQ(task_scheduler_thread_count(), 8);
  }
  // Bodies that need a process in which nothing ran before them.
  void serial_before_any_setup();
  static void worker_ids_in_first_ask_order();
  BlockLedger ledger_;
};


TEST_F(TaskTest, BeforeAnySchedulerSetUpRangesRunSerially) {
  in_fresh_process([this] { serial_before_any_setup(); });
}

void TaskTest::serial_before_any_setup() {
  // Nothing has set the scheduler up in this process, so the count is 1 and the range runs on the
  // caller's thread in index order despite use_threading.
  ASSERT_EQ(task_scheduler_thread_count(), 1);
  std::vector<int> seen;
  SumChunk chunk{0, 0};
  ledger_.caller_block = &chunk;
  RangeTaskSettings settings{};
  settings.use_threading = true;
  settings.userdata_chunk = &chunk;
  settings.userdata_chunk_size = sizeof(chunk);
  settings.func_reduce = sum_reduce;
  settings.func_free = ledger_free_cb;
  task_run_range(3, 9, &seen, [](void* data, int32_t i, const RangeTaskLocal* local) {
    static_cast<std::vector<int>*>(data)->push_back(i);
    sum_index(nullptr, i, local);
  }, &settings);
  EXPECT_EQ(seen, (std::vector<int>{3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(chunk.sum, 33);  // the caller's own block, no copy
  EXPECT_EQ(ledger_.caller_block_frees, 1);
  // No 'RangeTask' copies are made and none are joined: the serial path works straight on the
  // caller's block.
  EXPECT_EQ(ledger_.allocations, 0);
  EXPECT_EQ(ledger_.joins, 0);

  // Empty range: no call, still one free of the caller's block.
  task_run_range(5, 5, &seen, [](void*, int32_t, const RangeTaskLocal*) { ADD_FAILURE(); }, &settings);
  task_run_range(6, 2, &seen, [](void*, int32_t, const RangeTaskLocal*) { ADD_FAILURE(); }, &settings);
  // The empty (5, 5) and reversed (6, 2) ranges each free the caller's block once more, three
  // frees in all.
  EXPECT_EQ(ledger_.caller_block_frees, 3);
}

TEST_F(TaskTest, WorkerIdsAreHandedOutInFirstAskOrderAndWrapAt1024) {
  in_fresh_process([] { worker_ids_in_first_ask_order(); });
}

void TaskTest::worker_ids_in_first_ask_order() {
  use_eight_threads();
  constexpr int kCount = 50000;
  struct Seen {
    std::vector<std::thread::id> thread;
    std::vector<int> id;
  } seen{std::vector<std::thread::id>(kCount), std::vector<int>(kCount)};
  RangeTaskSettings settings{};
  settings.use_threading = true;
  new_generation();
  task_run_range(0, kCount, &seen, [](void* data, int32_t i, const RangeTaskLocal*) {
    auto* s = static_cast<Seen*>(data);
    wait_for_company();
    s->thread[i] = std::this_thread::get_id();
    s->id[i] = task_worker_id();
  }, &settings);

  std::map<std::thread::id, int> id_of;
  for (int i = 0; i < kCount; i++) {
    // emplace keeps the first id seen for a thread, so any later index of that thread with another
    // id fails.
    auto [it, fresh] = id_of.emplace(seen.thread[i], seen.id[i]);
    ASSERT_EQ(it->second, seen.id[i]) << "a thread changed its id";
  }
  const int threads = int(id_of.size());
  EXPECT_GT(threads, 1) << "the range did not run threaded";
  std::set<int> ids;
  for (auto& [thread, id] : id_of) ids.insert(id);
  ASSERT_EQ(int(ids.size()), threads) << "two threads share an id";
  // Ids are dense: one per thread, from 0 to the thread count minus one.
  EXPECT_EQ(*ids.begin(), 0);
  EXPECT_EQ(*ids.rbegin(), threads - 1);

  // Further threads continue the count; the 1025th asker gets 0 again. They stay
  // alive until the end so that no thread identity is reused.
  std::mutex lock;
  std::condition_variable answered;
  std::condition_variable released;
  int asked = -1;
  bool release = false;
  std::vector<std::thread> askers;
  // One asker at a time, each held until the end. Ids continue from `threads`, and next = 1024
  // expects 1024 & 1023 = 0.
  for (int next = threads; next <= 1024; next++) {
    askers.emplace_back([&] {
      const int id = task_worker_id();
      std::unique_lock<std::mutex> guard(lock);
      asked = id;
      answered.notify_one();
      released.wait(guard, [&] { return release; });
    });
    std::unique_lock<std::mutex> guard(lock);
    // -1 means no answer yet; it is reset after each check so that the next thread's answer is
    // waited for.
    answered.wait(guard, [&] { return asked != -1; });
    EXPECT_EQ(asked, next & 1023);
    asked = -1;
  }
  {
    std::lock_guard<std::mutex> guard(lock);
    release = true;
    released.notify_all();
  }
  for (std::thread& t : askers) t.join();
  // An id once given stays: two asks from the main thread agree.
  EXPECT_EQ(task_worker_id(), task_worker_id());
}

TEST_F(TaskTest, ReduceGivesTheSerialResultAndEveryCopyIsJoinedAndFreedOnce) {
  constexpr int kCount = 1000000;
  // 0 + 1 + ... + 999999 = 499999500000, which needs 64 bits.
  constexpr int64_t kExpect = int64_t(kCount) * (kCount - 1) / 2;
  SumChunk serial{0, 0};
  RangeTaskSettings settings{};
  settings.userdata_chunk = &serial;
  settings.userdata_chunk_size = sizeof(serial);
  settings.func_reduce = sum_reduce;
  settings.func_free = ledger_free_cb;
  settings.use_threading = false;
  ledger_.caller_block = &serial;
  task_run_range(0, kCount, nullptr, sum_index, &settings);
  EXPECT_EQ(serial.sum, kExpect);
  EXPECT_EQ(ledger_.caller_block_frees, 1);
  ledger_.caller_block_frees = 0;

  use_eight_threads();
  std::mutex threads_lock;
  std::set<std::thread::id> threads;
  SumChunk threaded{0, 0};
  settings.userdata_chunk = &threaded;
  settings.use_threading = true;
  // A grain of 64 lets the million indices split into many tasks.
  settings.min_iter_per_thread = 64;
  ledger_.caller_block = &threaded;
  struct Ctx {
    std::mutex* lock;
    std::set<std::thread::id>* threads;
  } ctx{&threads_lock, &threads};
  new_generation();
  task_run_range(0, kCount, &ctx, [](void* data, int32_t i, const RangeTaskLocal* local) {
    wait_for_company();
    sum_index(nullptr, i, local);
    // Only every 1024th index records its thread, keeping the lock out of most calls.
    if ((i & 1023) == 0) {
      auto* c = static_cast<Ctx*>(data);
      std::lock_guard<std::mutex> guard(*c->lock);
      c->threads->insert(std::this_thread::get_id());
    }
  }, &settings);
  // The reduced result is written back into the caller's block, matching the serial sum.
  EXPECT_EQ(threaded.sum, serial.sum);
  EXPECT_EQ(threaded.count, kCount);
  EXPECT_GT(threads.size(), 1u) << "the range did not run threaded";
  EXPECT_EQ(ledger_.errors, 0);
  EXPECT_GE(ledger_.allocations, 2);
  EXPECT_EQ(ledger_.frees, ledger_.allocations);   // every copy, the root included
  EXPECT_EQ(ledger_.joins, ledger_.allocations - 1);  // every copy but the root
  // In a threaded run the free callback sees only copies, never the caller's block.
  EXPECT_EQ(ledger_.caller_block_frees, 0);
}

TEST_F(TaskTest, WithoutReduceCopiesAreFreedAndNothingIsCopiedBack) {
  use_eight_threads();
  SumChunk chunk{-7, 0};
  std::vector<std::atomic<long>> hits(20000);
  RangeTaskSettings settings{};
  settings.use_threading = true;
  settings.userdata_chunk = &chunk;
  settings.userdata_chunk_size = sizeof(chunk);
  settings.func_free = ledger_free_cb;
  ledger_.caller_block = &chunk;
  // Grains 0 and -5 must be accepted as well; every grain must visit each index exactly once.
  for (int grain : {0, -5, 1, 1000}) {
    for (auto& h : hits) h = 0;
    settings.min_iter_per_thread = grain;
    task_run_range(0, int(hits.size()), &hits, [](void* data, int32_t i, const RangeTaskLocal* local) {
      auto* c = static_cast<SumChunk*>(local->userdata_chunk);
      if (c->sum != -7 && c->count == 0) std::abort();  // copies start from the caller's block
      c->count++;
      (*static_cast<std::vector<std::atomic<long>>*>(data))[i]++;
    }, &settings);
    for (size_t i = 0; i < hits.size(); i++) ASSERT_EQ(hits[i], 1) << "grain " << grain << " index " << i;
  }
  // Without a reduce, nothing returns to the caller's block, which keeps {-7, 0}.
  EXPECT_EQ(chunk.sum, -7);
  EXPECT_EQ(chunk.count, 0);
  EXPECT_EQ(ledger_.errors, 0);
  EXPECT_EQ(ledger_.frees, ledger_.allocations);
  EXPECT_GE(ledger_.allocations, 8);  // root and at least one copy per run
  EXPECT_EQ(ledger_.caller_block_frees, 0);
}

TEST_F(TaskTest, ThreadedEmptyRangeAndRangeWithoutBlock) {
  use_eight_threads();
  SumChunk chunk{5, 0};
  RangeTaskSettings settings{};
  settings.use_threading = true;
  settings.userdata_chunk = &chunk;
  settings.userdata_chunk_size = sizeof(chunk);
  settings.func_reduce = sum_reduce;
  settings.func_free = ledger_free_cb;
  ledger_.caller_block = &chunk;
  // An empty threaded range calls no body, yet allocates one root copy and frees it.
  task_run_range(4, 4, nullptr, [](void*, int32_t, const RangeTaskLocal*) { std::abort(); }, &settings);
  EXPECT_EQ(ledger_.allocations, 1);  // the root copy only
  EXPECT_EQ(ledger_.frees, 1);
  EXPECT_EQ(chunk.sum, 5);  // the root copy, unchanged, copied back

  // No per-task block: null everywhere, nothing allocated.
  std::atomic<long> null_frees{0};
  std::atomic<long> calls{0};
  settings.userdata_chunk = nullptr;
  settings.userdata_chunk_size = 0;
  settings.func_reduce = [](const void*, void* into, void* from) {
    if (into || from) std::abort();
  };
  settings.func_free = [](const void* data, void* block) {
    if (block) std::abort();
    (*static_cast<std::atomic<long>* const*>(data))[0]++;
  };
  // The same data pointer reaches the free callback: entry 0 counts its calls and entry 1 counts
  // the body's.
  std::atomic<long>* ctx[2] = {&null_frees, &calls};
  task_run_range(0, 50000, ctx, [](void* data, int32_t, const RangeTaskLocal* local) {
    if (local->userdata_chunk) std::abort();
    (*static_cast<std::atomic<long>**>(data)[1])++;
  }, &settings);
  EXPECT_EQ(calls, 50000);
  // The free callback still runs, with a null block, at least once.
  EXPECT_GE(null_frees, 1);
  // Still the one allocation from the empty range above: a null chunk makes no copies.
  EXPECT_EQ(ledger_.allocations, 1);
}

// One affinity kept across ranges of other sizes (the candidate lists of
// consecutive steps), with and without a reduce: the same visits and sums as
// without it.
TEST_F(TaskTest, RangesSharingAnAffinityVisitEveryIndexOnce) {
  use_eight_threads();
  TaskAffinity* affinity = task_affinity_create();
  ASSERT_NE(affinity, nullptr);
  // The one affinity is reused as sizes shrink and grow, including 0, 1 and 7, fewer indices than
  // threads.
  for (int count : {100000, 0, 1, 7, 4321, 100000, 99000}) {
    std::vector<std::atomic<long>> hits(static_cast<size_t>(count));
    RangeTaskSettings settings{};
    settings.use_threading = true;
    settings.affinity = affinity;
    task_run_range(0, count, &hits, [](void* data, int32_t i, const RangeTaskLocal*) {
      (*static_cast<std::vector<std::atomic<long>>*>(data))[static_cast<size_t>(i)]++;
    }, &settings);
    for (int i = 0; i < count; i++) ASSERT_EQ(hits[static_cast<size_t>(i)], 1) << "count " << count << " index " << i;

    SumChunk sums{0, 0};
    settings.userdata_chunk = &sums;
    settings.userdata_chunk_size = sizeof(sums);
    settings.func_reduce = sum_reduce;
    settings.func_free = ledger_free_cb;
    ledger_.caller_block = &sums;
    // Same affinity, now with a per-task block and a reduce; the sum must be count * (count - 1) /
    // 2.
    task_run_range(0, count, nullptr, sum_index, &settings);
    EXPECT_EQ(sums.sum, int64_t(count) * (count - 1) / 2) << "count " << count;
    EXPECT_EQ(sums.count, count);
  }
  EXPECT_EQ(ledger_.errors, 0);
  EXPECT_EQ(ledger_.frees, ledger_.allocations);
  task_affinity_destroy(affinity);
}

TEST_F(TaskTest, SchedulerRecordsTheSystemCountOrTheOverride) {
  thread_set_processor_count_source([]() -> long { return 6; });
  thread_set_count_override(-3);  // negative: no override
  BLI_task_scheduler_init();
  // With no override, the count comes from the processor count source.
  EXPECT_EQ(task_scheduler_thread_count(), 6);
  thread_set_count_override(0);
  thread_set_processor_count_source([]() -> long { return 2000; });
  BLI_task_scheduler_init();
  // 2000 processors are capped at 1024, and 0 below is raised to 1.
  EXPECT_EQ(task_scheduler_thread_count(), 1024);
  thread_set_processor_count_source([]() -> long { return 0; });
  BLI_task_scheduler_init();
  EXPECT_EQ(task_scheduler_thread_count(), 1);
}

TEST_F(TaskTest, RepeatedSetUpReplacesTheThreadLimit) {
  const auto param = tbb::global_control::max_allowed_parallelism;
  const size_t default_limit = tbb::global_control::active_value(param);
  const uint32_t blocks = mem_blocks_in_use();
  thread_set_count_override(1);
  BLI_task_scheduler_init();
  // The override becomes TBB's max_allowed_parallelism.
  EXPECT_EQ(tbb::global_control::active_value(param), 1u);
  EXPECT_EQ(task_scheduler_thread_count(), 1);
  thread_set_count_override(2);
  BLI_task_scheduler_init();
  EXPECT_EQ(tbb::global_control::active_value(param), 2u);
  EXPECT_EQ(task_scheduler_thread_count(), 2);
  EXPECT_EQ(mem_blocks_in_use(), blocks + 1);  // one live limit, the first one freed
  task_scheduler_release();
  // Release restores TBB's limit from before any set-up and frees the limit's block.
  EXPECT_EQ(tbb::global_control::active_value(param), default_limit);
  EXPECT_EQ(task_scheduler_thread_count(), 2);  // release keeps the count
  EXPECT_EQ(mem_blocks_in_use(), blocks);
  task_scheduler_release();  // nothing left to release
}

TEST_F(TaskTest, IsolateRunsTheCallback) {
  int value = 0;
  // The callback has run, with the given data, by the time BLI_task_isolate returns.
  BLI_task_isolate([](void* data) { *static_cast<int*>(data) = 42; }, &value);
  EXPECT_EQ(value, 42);
}

void run_range_without_memory() {
  thread_set_count_override(4);
  BLI_task_scheduler_init();
  SumChunk chunk{0, 0};
  RangeTaskSettings settings{};
  settings.use_threading = true;
  settings.userdata_chunk = &chunk;
  settings.userdata_chunk_size = sizeof(chunk);
  // Installed after the scheduler set-up, so only the range's own allocations fail.
  FailingAllocations fail;
  // The range cannot get its per-task block and must abort rather than run on.
  task_run_range(0, 1000, nullptr, sum_index, &settings);
}

TEST(TaskDeathTest, AFailedBodyBlockAborts) {
  // The threadsafe style re-runs the test in a fresh child, since scheduler threads may already
  // exist.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(run_range_without_memory(), "");
}

// An exception thrown inside a threaded range comes back through TBB to the
// caller's thread; it may not go on toward the host.
void run_range_that_throws() {
  thread_set_count_override(4);
  BLI_task_scheduler_init();
  RangeTaskSettings settings{};
  settings.use_threading = true;
  task_run_range(0, 1000, nullptr, [](void*, int32_t i, const RangeTaskLocal*) {
    if (i == 700) throw std::runtime_error("escaped the body");
  }, &settings);
  // Printed only if the range returned instead of aborting.
  std::fprintf(stderr, "the range returned\n");
}

TEST(TaskDeathTest, AnExceptionEscapingARangeAborts) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The process must die by SIGABRT; a normal exit or another signal fails the test.
  EXPECT_EXIT(run_range_that_throws(), ::testing::KilledBySignal(SIGABRT), "");
}

}  // namespace

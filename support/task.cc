#include "support/task.h"

#include <tbb/blocked_range.h>
#include <tbb/enumerable_thread_specific.h>
#include <tbb/global_control.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_reduce.h>
#include <tbb/task_arena.h>
#include <tbb/task_group.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

#include "support/mem.h"
#include "support/threads.h"

// TBB's own library is not built for ThreadSanitizer, so the fork and join edges it
// provides are invisible to it. These annotations state exactly those edges: the
// caller's writes before a range reach every task; a body's writes reach whoever
// next uses the body (split, join, destruction); all work reaches the caller after
// the range. They compile to nothing in other builds.
#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_acquire(void* addr);
extern "C" void __tsan_release(void* addr);
#define TSAN_ACQUIRE(addr) __tsan_acquire((void*)(addr))
#define TSAN_RELEASE(addr) __tsan_release((void*)(addr))
#else
#define TSAN_ACQUIRE(addr) ((void)0)
#define TSAN_RELEASE(addr) ((void)0)
#endif

namespace {

int g_thread_count = 1;
tbb::global_control* g_thread_limit = nullptr;

// Built at load, not on first use: the first use happens on TBB workers.
tbb::enumerable_thread_specific<int> g_worker_ids(-1);
std::atomic<uint32_t> g_worker_counter{0};

#if defined(__SANITIZE_THREAD__)
// Addresses that only carry the sanitizer's fork and join edges.
char g_range_start;
char g_range_done;
#endif

// TBB body: every instance (first, copy, split) owns a fresh copy of the caller's
// block, seeded from the settings and never from the instance it came from.
struct RangeTask {
  RangeTaskFunc func;
  void* userdata;
  const RangeTaskSettings* settings;
  void* chunk;

  RangeTask(RangeTaskFunc f, void* data, const RangeTaskSettings* s) : func(f), userdata(data), settings(s) {
    init_chunk();
    TSAN_RELEASE(this);
  }
  // A new body may reuse the memory of one that another thread destroyed.
  RangeTask(const RangeTask& other)
      : func((TSAN_ACQUIRE(this), acquired(other).func)), userdata(other.userdata), settings(other.settings) {
    init_chunk();
    TSAN_RELEASE(this);
  }
  RangeTask(RangeTask& other, tbb::split)
      : func((TSAN_ACQUIRE(this), acquired(other).func)), userdata(other.userdata), settings(other.settings) {
    init_chunk();
    TSAN_RELEASE(this);
  }
  RangeTask& operator=(const RangeTask&) = delete;

  ~RangeTask() {
    TSAN_ACQUIRE(this);
    if (settings->func_free) settings->func_free(userdata, chunk);
    if (chunk) mem_free(chunk);
    TSAN_RELEASE(this);
    TSAN_RELEASE(&g_range_done);
  }

  static const RangeTask& acquired(const RangeTask& body) {
    TSAN_ACQUIRE(&g_range_start);
    TSAN_ACQUIRE(&body);
    return body;
  }

  void init_chunk() {
    chunk = nullptr;
    if (!settings->userdata_chunk) return;
    chunk = mem_malloc(settings->userdata_chunk_size, "RangeTask");
    // A task without its block cannot run, and the range has no way to fail.
    if (!chunk) abort();
    memcpy(chunk, settings->userdata_chunk, settings->userdata_chunk_size);
  }

  void operator()(const tbb::blocked_range<int>& r) const {
    acquired(*this);
    const RangeTaskLocal local{chunk};
    for (int i = r.begin(); i != r.end(); ++i) func(userdata, i, &local);
    TSAN_RELEASE(this);
    TSAN_RELEASE(&g_range_done);
  }

  void join(const RangeTask& other) {
    acquired(*this);
    acquired(other);
    settings->func_reduce(userdata, chunk, other.chunk);
    TSAN_RELEASE(this);
    TSAN_RELEASE(&g_range_done);
  }
};

}  // namespace

struct TaskAffinity {
  tbb::affinity_partitioner partitioner;
};

namespace {

void run_threaded(int32_t start, int32_t stop, void* userdata, RangeTaskFunc func, const RangeTaskSettings* s) {
  TSAN_RELEASE(&g_range_start);
  RangeTask root(func, userdata, s);
  if (start < stop) {
    const int grain = s->min_iter_per_thread >= 1 ? s->min_iter_per_thread : 1;
    const tbb::blocked_range<int> range(start, stop, size_t(grain));
    tbb::task_group_context context;
    if (s->func_reduce && s->affinity) {
      tbb::parallel_reduce(range, root, s->affinity->partitioner, context);
    } else if (s->func_reduce) {
      tbb::parallel_reduce(range, root, tbb::auto_partitioner(), context);
    } else if (s->affinity) {
      tbb::parallel_for(range, RangeTask(root), s->affinity->partitioner, context);
    } else {
      tbb::parallel_for(range, RangeTask(root), tbb::auto_partitioner(), context);
    }
    TSAN_ACQUIRE(&g_range_done);
    TSAN_ACQUIRE(&root);
  }
  if (s->func_reduce && s->userdata_chunk) memcpy(s->userdata_chunk, root.chunk, s->userdata_chunk_size);
}

}  // namespace

extern "C" {

TaskAffinity* task_affinity_create() { return new (std::nothrow) TaskAffinity; }
void task_affinity_destroy(TaskAffinity* affinity) { delete affinity; }

void task_run_range(int32_t start, int32_t stop, void* userdata, RangeTaskFunc func,
                    const RangeTaskSettings* settings) {
  if (settings->use_threading && task_scheduler_thread_count() > 1) {
    // Nothing may escape to the host: an exception here has no caller to go to.
    try {
      run_threaded(start, stop, userdata, func, settings);
    } catch (...) {
      abort();
    }
    return;
  }
  const RangeTaskLocal local{settings->userdata_chunk};
  for (int32_t i = start; i < stop; i++) func(userdata, i, &local);
  if (settings->func_free) settings->func_free(userdata, settings->userdata_chunk);
}

void BLI_task_scheduler_init() {
  const int override_count = thread_count_override();
  if (override_count > 0) {
    // A repeated set-up replaces the live limit instead of leaking it.
    task_scheduler_release();
    void* block = mem_malloc(sizeof(tbb::global_control), "BLI_task_scheduler_init");
    if (block) {
      try {
        g_thread_limit = new (block)
            tbb::global_control(tbb::global_control::max_allowed_parallelism, size_t(override_count));
      } catch (...) {
        mem_free(block);
      }
    }
    g_thread_count = override_count;
    return;
  }
  g_thread_count = thread_system_count();
}

void task_scheduler_release() {
  if (!g_thread_limit) return;
  g_thread_limit->~global_control();
  mem_free(g_thread_limit);
  g_thread_limit = nullptr;
}

int task_scheduler_thread_count() { return g_thread_count; }

int task_worker_id() {
  int& id = g_worker_ids.local();
  if (id == -1) id = static_cast<int>(g_worker_counter.fetch_add(1, std::memory_order_relaxed) & 1023u);
  return id;
}

void BLI_task_isolate(void (*func)(void* userdata), void* userdata) {
  try {
    tbb::this_task_arena::isolate([&] { func(userdata); });
  } catch (...) {
    abort();
  }
}

}  // extern "C"

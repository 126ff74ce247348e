// The scheduler's thread count for tests and benchmarks: set for a scope, and
// put back to one.
#pragma once

#include "support/task.h"
#include "support/threads.h"

// Strokes record the thread count at set-up and later ranges keep it: record
// one thread again so the tests that follow run as they expect.
inline void restore_one_thread() {
  thread_set_count_override(1);
  BLI_task_scheduler_init();
  task_scheduler_release();
  thread_set_count_override(0);
}

// Records `threads` as the scheduler's thread count for its lifetime; 1 again after.
class ScopedThreadCount {
 public:
  explicit ScopedThreadCount(int threads) {
    thread_set_count_override(threads);
    BLI_task_scheduler_init();
  }
  ~ScopedThreadCount() {
    task_scheduler_release();
    restore_one_thread();
  }
  ScopedThreadCount(const ScopedThreadCount&) = delete;
  ScopedThreadCount& operator=(const ScopedThreadCount&) = delete;
};

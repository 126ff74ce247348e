// The scheduler's thread count for tests: set for a scope, put back to one, and
// a check that a pass gives the same result on one thread and on eight.
#pragma once

#include <gtest/gtest.h>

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

// Runs `run` once on one thread and `runs_on_eight` times on eight, and expects
// the same result every time; `run` must start from the same state on every
// call. Returns the one-thread result.
template <typename Run>
auto expect_same_on_1_and_8_threads(Run run, int runs_on_eight = 1) -> decltype(run()) {
  decltype(run()) serial;
  {
    ScopedThreadCount threads(1);
    EXPECT_EQ(task_scheduler_thread_count(), 1);
    serial = run();
  }
  ScopedThreadCount threads(8);
  EXPECT_EQ(task_scheduler_thread_count(), 8);
  for (int i = 0; i < runs_on_eight; i++) EXPECT_EQ(run(), serial) << "run " << i << " on eight threads";
  return serial;
}

// Checks that a pass gives the same result on one thread and on eight.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "tests/brush/brush_test_scene.h"
#include "tests/brush/thread_count.h"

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

// The scene's keys after `pass`, run from the same keys on one thread and on
// eight: they must agree, and the pass must have moved something.
template <typename Pass>
void expect_same_keys_on_1_and_8_threads(BrushTestScene& s, Pass pass, int runs_on_eight = 1) {
  const std::vector<float> before = s.snapshot();
  const std::vector<float> serial = expect_same_on_1_and_8_threads(
      [&] {
        s.restore(before);
        pass();
        return s.snapshot();
      },
      runs_on_eight);
  EXPECT_NE(serial, before) << "the pass moved nothing";
}

// Runs a test body in a fresh process of the test binary, for tests of state that
// lives as long as the process (scheduler set-up, worker ids, stored host hooks):
// whatever ran before in this process, repeated or shuffled, cannot change what
// the body sees. Failures in the body fail the calling test.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>

template <typename Body>
void in_fresh_process(Body body) {
  // Re-executes the binary for this one test instead of forking a process that
  // may have worker threads running.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        body();
        std::exit(::testing::Test::HasFailure() ? 1 : 0);
      },
      ::testing::ExitedWithCode(0), "");
}

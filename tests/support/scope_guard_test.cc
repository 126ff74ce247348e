/*
 * Checks that a scope_exit guard runs its callback exactly once whether its scope ends by an early
 * return, a normal return or an exception, that dismiss() stops it, and that guards in one scope
 * run in reverse order of creation.
 */
#include "support/scope_guard.h"

#include <gtest/gtest.h>

namespace scope_guard_test {

int released_after_early_return(bool early, int* runs) {
  auto guard = scope_exit([runs] { ++*runs; });
  if (early) return 1;
  return 2;
}

TEST(ScopeGuard, RunsOnceOnEveryExitPath) {
  for (bool early : {true, false}) {
    int runs = 0;
    released_after_early_return(early, &runs);
    EXPECT_EQ(runs, 1) << "early return " << early;
  }
  int runs = 0;
  try {
    auto guard = scope_exit([&runs] { ++runs; });
    throw 1;
  } catch (int) {
  }
  EXPECT_EQ(runs, 1) << "unwinding";
}

TEST(ScopeGuard, DismissedGuardDoesNotRun) {
  int runs = 0;
  {
    auto guard = scope_exit([&runs] { ++runs; });
    guard.dismiss();
  }
  EXPECT_EQ(runs, 0);
}

TEST(ScopeGuard, GuardsRunInReverseOrder) {
  int order[2] = {0, 0}, next = 1;
  {
    auto first = scope_exit([&] { order[0] = next++; });
    auto second = scope_exit([&] { order[1] = next++; });
  }
  // The later guard runs first, so it takes 1.
  EXPECT_EQ(order[1], 1);
  EXPECT_EQ(order[0], 2);
}

}  // namespace scope_guard_test

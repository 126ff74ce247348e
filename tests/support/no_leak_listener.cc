// Every test of every suite gives back every block it took from our allocator:
// this listener, linked into each test program, compares the allocator's block
// count before a test (ahead of its fixture) with the count after it (once the
// fixture is gone), so no test re-checks that by hand. Tests that check the
// blocks of one step inside a test still do so themselves.
#include <gtest/gtest.h>

#include "support/mem.h"

namespace no_leak_listener {

class NoLeakListener : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo&) override { blocks_ = mem_blocks_in_use(); }
  // Listeners hear the end of a test in reverse order, so this one, appended
  // after the printer, reports before the printer prints the test's result.
  void OnTestEnd(const ::testing::TestInfo&) override {
    EXPECT_EQ(mem_blocks_in_use(), blocks_) << "allocator blocks leaked";
  }
  uint32_t blocks_ = 0;
};

const bool registered = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new NoLeakListener);
  return true;
}();

}  // namespace no_leak_listener

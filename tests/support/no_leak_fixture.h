// Shared fixtures of the support tests: every test must give back every block it
// took from the allocator, and some point the allocator at a failing stub.
#pragma once

#include <gtest/gtest.h>

#include "support/mem.h"

class NoLeakTest : public ::testing::Test {
 protected:
  void SetUp() override { blocks_at_start_ = mem_blocks_in_use(); }
  void TearDown() override { EXPECT_EQ(mem_blocks_in_use(), blocks_at_start_) << "allocator blocks leaked"; }

 private:
  uint32_t blocks_at_start_ = 0;
};

// While alive, plain and zeroed allocations (and array ones) fail once `allow`
// more of them have succeeded.
class FailingAllocations {
 public:
  explicit FailingAllocations(int allow = 0) : saved_(mem_entries) {
    allow_ = allow;
    saved_malloc_ = saved_.malloc;
    saved_calloc_ = saved_.calloc;
    saved_malloc_array_ = saved_.malloc_array;
    saved_calloc_array_ = saved_.calloc_array;
    mem_entries.malloc = [](uint64_t len, const char* name) -> void* {
      return allow_-- > 0 ? saved_malloc_(len, name) : nullptr;
    };
    mem_entries.calloc = [](uint64_t len, const char* name) -> void* {
      return allow_-- > 0 ? saved_calloc_(len, name) : nullptr;
    };
    mem_entries.malloc_array = [](uint64_t n, uint64_t s, const char* name) -> void* {
      return allow_-- > 0 ? saved_malloc_array_(n, s, name) : nullptr;
    };
    mem_entries.calloc_array = [](uint64_t n, uint64_t s, const char* name) -> void* {
      return allow_-- > 0 ? saved_calloc_array_(n, s, name) : nullptr;
    };
  }
  ~FailingAllocations() { mem_entries = saved_; }
  FailingAllocations(const FailingAllocations&) = delete;
  FailingAllocations& operator=(const FailingAllocations&) = delete;

 private:
  MemEntryTable saved_;
  static inline int allow_ = 0;
  static inline void* (*saved_malloc_)(uint64_t, const char*) = nullptr;
  static inline void* (*saved_calloc_)(uint64_t, const char*) = nullptr;
  static inline void* (*saved_malloc_array_)(uint64_t, uint64_t, const char*) = nullptr;
  static inline void* (*saved_calloc_array_)(uint64_t, uint64_t, const char*) = nullptr;
};

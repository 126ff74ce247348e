/*
 * Tests a tracked allocator whose blocks carry an 8-byte length word just before the returned
 * pointer. That word holds the usable length rounded up to 4, with its low bit set for aligned
 * blocks, and aligned blocks also keep a 16-bit alignment word 16 bytes before the pointer. The
 * MemTest fixture captures every error message into g_messages and checks on tear-down that the
 * block and byte counters are back where they started. The tests cover sizing, array
 * multiplication, alignment through resize and copy, the peak counter, threads, refused and
 * overflowing requests, realloc rules, debug fill and the report functions. Checks that would
 * leave the process-wide fill switched on, or that end the process, run in a child process.
 */
#include "support/mem.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

// Under AddressSanitizer an impossible request must come back as null, as it does
// from the system allocator, instead of stopping the process.
extern "C" __attribute__((visibility("default"), used)) const char* __asan_default_options() {
  return "allocator_may_return_null=1";
}

namespace mem_test {

// 3 x 2^62 still fits in 64 bits, so that request is refused as too large rather than treated as
// an overflow. 5 x 2^62 does overflow.
constexpr uint64_t kTwo62 = uint64_t(1) << 62;
// 2^32 x 2^32 is 2^64, one past the largest 64-bit value.
constexpr uint64_t kTwo32 = uint64_t(1) << 32;

// Filled by the handler installed in SetUp and cleared at the start of each test.
std::vector<std::string> g_messages;
void capture_message(const char* text) { g_messages.emplace_back(text); }
void message_to_stderr(const char* text) { fputs(text, stderr); }

// The length word sits in the 8 bytes just before the block. memcpy avoids an unaligned or
// type-punned read.
uint64_t header_word(const void* p) {
  uint64_t w;
  memcpy(&w, static_cast<const unsigned char*>(p) - 8, 8);
  return w;
}
// Aligned blocks keep their alignment as a 16-bit value 16 bytes before the block.
int16_t alignment_word(const void* p) {
  int16_t a;
  memcpy(&a, static_cast<const unsigned char*>(p) - 16, 2);
  return a;
}

// Builds the exact text the allocator is expected to report. It includes mem_in_use at the moment
// of the call, which equals the allocator's own total because a refused request changes no
// counter.
std::string null_message(const char* kind, uint64_t len, const char* name) {
  char buf[256];
  snprintf(buf, sizeof(buf), "%s returns null: len=%llu in %s, total %u\n", kind,
           (unsigned long long)len, name, uint32_t(mem_in_use()));
  return buf;
}

// Every test leaves the block count where it found it and sees only its own
// messages.
class MemTest : public testing::Test {
 protected:
  void SetUp() override {
    g_messages.clear();
    blocks_at_start_ = mem_blocks_in_use();
    bytes_at_start_ = mem_in_use();
    mem_set_error_handler(capture_message);
  }
  void TearDown() override {
    // The handler is removed before the counter checks, so captured messages do not outlive the
    // test.
    mem_set_error_handler(nullptr);
    EXPECT_EQ(mem_blocks_in_use(), blocks_at_start_);
    EXPECT_EQ(mem_in_use(), bytes_at_start_);
  }
  uint32_t blocks_at_start_ = 0;
  uint64_t bytes_at_start_ = 0;
};

// Runs `body` in a child process, for checks that would leave the process-wide
// debug fill switched on or that end the process.
template <class F> void in_child(F body) {
  // The threadsafe style re-runs the binary for the child, so the child starts from a fresh
  // process.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // _exit ends the child without test tear-down. Exit code 0 means `body` returned true.
  EXPECT_EXIT({ _exit(body() ? 0 : 1); }, testing::ExitedWithCode(0), "");
}

TEST_F(MemTest, PlainBlocksCarryTheRoundedLengthWord) {
  struct Case {
    uint64_t request, usable;
  };
  // Usable lengths round up to a multiple of 4: 1 becomes 4, 5 becomes 8, 1001 becomes 1004, and 0
  // stays 0.
  const Case cases[] = {{0, 0}, {1, 4}, {4, 4}, {5, 8}, {8, 8}, {100, 100}, {1001, 1004}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request);
    for (int zeroed = 0; zeroed < 2; zeroed++) {
      unsigned char* p = static_cast<unsigned char*>(zeroed ? mem_calloc(c.request, "t")
                                                            : mem_malloc(c.request, "t"));
      ASSERT_NE(p, nullptr);
      // Every plain block must start on an 8-byte boundary.
      EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 8, 0u);
      EXPECT_EQ(header_word(p), c.usable);
      EXPECT_EQ(mem_block_len(p), c.usable);
      EXPECT_EQ(mem_blocks_in_use(), blocks_at_start_ + 1);
      EXPECT_EQ(mem_in_use(), bytes_at_start_ + c.usable);
      if (zeroed) {
        for (uint64_t i = 0; i < c.usable; i++) ASSERT_EQ(p[i], 0) << i;
      }
      memset(p, 0x5A, c.usable);  // the whole usable length is ours
      mem_free(p);
    }
  }
  // A null pointer has a usable length of 0.
  EXPECT_EQ(mem_block_len(nullptr), 0u);
  EXPECT_TRUE(g_messages.empty());
}

TEST_F(MemTest, ArraysMultiplyCountBySize) {
  struct Case {
    uint64_t count, size, usable;
  };
  // Worked example: 3 x 5 = 15, which rounds up to 16. Any product of zero, even with a huge
  // factor, still yields a non-null zero-length block.
  const Case cases[] = {{0, 8, 0}, {7, 0, 0}, {3, 5, 16}, {kTwo32 - 1, 0, 0}, {0, kTwo62, 0}};
  for (const Case& c : cases) {
    for (int zeroed = 0; zeroed < 2; zeroed++) {
      void* p = zeroed ? mem_calloc_array(c.count, c.size, "t")
                       : mem_malloc_array(c.count, c.size, "t");
      ASSERT_NE(p, nullptr);
      EXPECT_EQ(mem_block_len(p), c.usable);
      mem_free(p);
    }
  }
}

TEST_F(MemTest, AlignedBlocksKeepAlignmentAndFlag) {
  struct Case {
    uint64_t requested, stored;
  };
  // Requested alignments below 8 are stored as 8. Alignments up to 16384 are kept as given.
  const Case cases[] = {{1, 8}, {8, 8}, {16, 16}, {64, 64}, {4096, 4096}, {16384, 16384}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.requested);
    // The 37-byte request rounds up to 40.
    unsigned char* p = static_cast<unsigned char*>(mem_malloc_aligned(37, c.requested, "t"));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % c.stored, 0u);
    EXPECT_EQ(alignment_word(p), int16_t(c.stored));
    // The low bit of the length word flags an aligned block, giving 40 | 1.
    EXPECT_EQ(header_word(p), 40u | 1u);
    EXPECT_EQ(mem_block_len(p), 40u);
    EXPECT_EQ(mem_in_use(), bytes_at_start_ + 40);
    for (int i = 0; i < 40; i++) p[i] = uint8_t(i);

    // Resizing and copying keep the alignment.
    unsigned char* grown = static_cast<unsigned char*>(mem_realloc(p, 100, "t"));
    ASSERT_NE(grown, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(grown) % c.stored, 0u);
    EXPECT_EQ(alignment_word(grown), int16_t(c.stored));
    EXPECT_EQ(header_word(grown), 100u | 1u);
    for (int i = 0; i < 40; i++) ASSERT_EQ(grown[i], i);

    unsigned char* copy = static_cast<unsigned char*>(mem_duplicate(grown));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(copy) % c.stored, 0u);
    EXPECT_EQ(header_word(copy), 100u | 1u);
    EXPECT_EQ(memcmp(copy, grown, 100), 0);

    // Recalloc must zero the bytes from the old length of 100 up to the new 200, and still keep
    // the alignment.
    unsigned char* zeroed = static_cast<unsigned char*>(mem_recalloc(copy, 200, "t"));
    ASSERT_NE(zeroed, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(zeroed) % c.stored, 0u);
    EXPECT_EQ(header_word(zeroed), 200u | 1u);
    for (int i = 100; i < 200; i++) ASSERT_EQ(zeroed[i], 0) << i;

    // `copy` was replaced by `zeroed`, so only `grown` and `zeroed` are still live.
    mem_free(grown);
    mem_free(zeroed);
  }
  EXPECT_TRUE(g_messages.empty());
}

TEST_F(MemTest, CountersAndPeak) {
  // Resetting sets the peak to the current in-use total.
  mem_reset_peak();
  EXPECT_EQ(mem_peak(), bytes_at_start_);
  void* a = mem_malloc(100, "a");
  void* b = mem_malloc(200, "b");
  mem_free(a);
  EXPECT_EQ(mem_in_use(), bytes_at_start_ + 200);
  EXPECT_EQ(mem_blocks_in_use(), blocks_at_start_ + 1);
  // The peak remembers the 300 bytes held while both blocks were live.
  EXPECT_EQ(mem_peak(), bytes_at_start_ + 300);
  mem_reset_peak();
  // A reset lowers the peak to the current total of 200, never below it.
  EXPECT_EQ(mem_peak(), bytes_at_start_ + 200);
  mem_free(b);
  EXPECT_EQ(mem_peak(), bytes_at_start_ + 200);  // a release never lowers the peak

  // Freeing null reports and changes nothing.
  mem_free(nullptr);
  EXPECT_EQ(mem_blocks_in_use(), blocks_at_start_);
  // Freeing null is reported once through the handler.
  ASSERT_EQ(g_messages.size(), 1u);
  EXPECT_EQ(g_messages[0], "Attempt to free NULL pointer\n");
}

TEST_F(MemTest, CountersStayExactUnderThreads) {
  mem_reset_peak();
  constexpr int kThreads = 8, kRounds = 20000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; t++) {
    threads.emplace_back([t] {
      // Thread t keeps a block of 4(t+1) bytes, ranging from 4 to 32, for its whole run.
      void* keep = mem_malloc(uint64_t(t) * 4 + 4, "keep");
      for (int i = 0; i < kRounds; i++) {
        // Transient sizes run from 0 to 63, each freed at once.
        void* p = (i & 1) ? mem_calloc(uint64_t(i % 64), "c") : mem_malloc(uint64_t(i % 64), "m");
        mem_free(p);
      }
      mem_free(keep);
    });
  }
  for (std::thread& th : threads) th.join();
  // The counters come back exactly (checked on tear-down); the peak saw at least
  // the largest kept block and at most everything live at once.
  EXPECT_GE(mem_peak(), bytes_at_start_ + 32);
  // Upper bound: the kept blocks total 4 x (1+...+8) = 4 x 36 = 144 bytes, plus one transient
  // block per thread of at most 64 bytes after rounding.
  EXPECT_LE(mem_peak(), bytes_at_start_ + 4 * 36 + kThreads * 64);
}

// Requests the system refuses, or whose header would not fit in 64 bits, report
// and return null without touching the counters.
TEST_F(MemTest, RefusedRequestsReportAndReturnNull) {
  struct Case {
    const char* what;
    void* (*call)();
    std::string (*expected)();
  };
  // The messages report the size as requested, with 3 x 2^62 shown as a single product. The
  // alignment cases (3, 0, 24 and 32768, compared with the 16384 accepted earlier) report 12,
  // which is 10 rounded up to a multiple of 4.
  const Case cases[] = {
      {"array 3 x 2^62", [] { return mem_malloc_array(3, kTwo62, "big"); },
       [] { return null_message("Malloc", 3 * kTwo62, "big"); }},
      {"zeroed array 3 x 2^62", [] { return mem_calloc_array(3, kTwo62, "big"); },
       [] { return null_message("Calloc", 3 * kTwo62, "big"); }},
      {"malloc 2^64-4", [] { return mem_malloc(UINT64_MAX - 3, "wrap"); },
       [] { return null_message("Malloc", UINT64_MAX - 3, "wrap"); }},
      {"malloc 2^64-1", [] { return mem_malloc(UINT64_MAX, "wrap"); },
       [] { return null_message("Malloc", UINT64_MAX, "wrap"); }},
      {"calloc 2^64-4", [] { return mem_calloc(UINT64_MAX - 3, "wrap"); },
       [] { return null_message("Calloc", UINT64_MAX - 3, "wrap"); }},
      {"calloc 2^64-1", [] { return mem_calloc(UINT64_MAX, "wrap"); },
       [] { return null_message("Calloc", UINT64_MAX, "wrap"); }},
      {"aligned 2^64-4", [] { return mem_malloc_aligned(UINT64_MAX - 3, 64, "wrap"); },
       [] { return null_message("Malloc", UINT64_MAX - 3, "wrap"); }},
      {"aligned 2^64-1", [] { return mem_malloc_aligned(UINT64_MAX, 64, "wrap"); },
       [] { return null_message("Malloc", UINT64_MAX, "wrap"); }},
      {"aligned 2^64-64", [] { return mem_malloc_aligned(UINT64_MAX - 63, 16384, "wrap"); },
       [] { return null_message("Malloc", UINT64_MAX - 63, "wrap"); }},
      {"aligned 2^62", [] { return mem_malloc_aligned(kTwo62, 64, "huge"); },
       [] { return null_message("Malloc", kTwo62, "huge"); }},
      {"alignment 3", [] { return mem_malloc_aligned(10, 3, "odd"); },
       [] { return null_message("Malloc", 12, "odd"); }},
      {"alignment 0", [] { return mem_malloc_aligned(10, 0, "odd"); },
       [] { return null_message("Malloc", 12, "odd"); }},
      {"alignment 24", [] { return mem_malloc_aligned(10, 24, "odd"); },
       [] { return null_message("Malloc", 12, "odd"); }},
      {"alignment 32768", [] { return mem_malloc_aligned(10, 32768, "odd"); },
       [] { return null_message("Malloc", 12, "odd"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The messages are cleared for each case so exactly one message per refusal can be checked.
    g_messages.clear();
    void* p = c.call();
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(mem_blocks_in_use(), blocks_at_start_);
    EXPECT_EQ(mem_in_use(), bytes_at_start_);
    ASSERT_EQ(g_messages.size(), 1u);
    EXPECT_EQ(g_messages[0], c.expected());
  }
}

TEST_F(MemTest, MessagesAreCutTo511Characters) {
  // A 600-character name makes the message longer than the 511-character cut.
  const std::string name(600, 'n');
  EXPECT_EQ(mem_malloc(kTwo62, name.c_str()), nullptr);
  ASSERT_EQ(g_messages.size(), 1u);
  EXPECT_EQ(g_messages[0].size(), 511u);
  // An rfind at position 0 that returns 0 means the message starts with this text.
  EXPECT_EQ(g_messages[0].rfind("Malloc returns null: len=4611686018427387904 in nnn", 0), 0u);
}

TEST_F(MemTest, ArrayOverflowAborts) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    uint64_t count, size;
    const char* message;
  };
  // The message shows count and size separately, joined by "x". Every one of these products
  // exceeds 64 bits.
  const Case cases[] = {
      {kTwo32, kTwo32, "len=4294967296x4294967296 in ovf, total"},
      {5, kTwo62, "len=5x4611686018427387904 in ovf, total"},
      {kTwo62, 5, "len=4611686018427387904x5 in ovf, total"},
      {UINT64_MAX, 2, "len=18446744073709551615x2 in ovf, total"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    // The handler is switched to stderr inside the dying statement, so the abort text reaches the
    // stream EXPECT_DEATH matches. The fixture's capture handler would otherwise swallow it.
    EXPECT_DEATH(
        {
          mem_set_error_handler(message_to_stderr);
          mem_malloc_array(c.count, c.size, "ovf");
        },
        std::string("Malloc array aborted due to integer overflow: ") + c.message);
    EXPECT_DEATH(
        {
          mem_set_error_handler(message_to_stderr);
          mem_calloc_array(c.count, c.size, "ovf");
        },
        std::string("Calloc array aborted due to integer overflow: ") + c.message);
  }
}

TEST_F(MemTest, ReallocCopiesTheSmallerLength) {
  // Null in: a plain allocation under the caller's name.
  void* fresh = mem_realloc(nullptr, 5, "r");
  ASSERT_NE(fresh, nullptr);
  // A fresh block of 5 rounds up to a usable length of 8.
  EXPECT_EQ(mem_block_len(fresh), 8u);
  void* zeroed = mem_recalloc(nullptr, 6, "r");
  ASSERT_NE(zeroed, nullptr);
  EXPECT_EQ(mem_block_len(zeroed), 8u);
  // Recalloc from null zeroes the whole usable length of 8.
  EXPECT_EQ(memcmp(zeroed, "\0\0\0\0\0\0\0\0", 8), 0);
  mem_free(fresh);
  mem_free(zeroed);
  EXPECT_EQ(mem_duplicate(nullptr), nullptr);

  // Growing with recalloc keeps the old usable length (8, not the 5 requested)
  // and zeroes from there to the new requested length.
  unsigned char* p = static_cast<unsigned char*>(mem_malloc(5, "r"));
  memcpy(p, "ABCDEFGH", 8);
  p = static_cast<unsigned char*>(mem_recalloc(p, 20, "r"));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(memcmp(p, "ABCDEFGH", 8), 0);
  for (int i = 8; i < 20; i++) EXPECT_EQ(p[i], 0) << i;

  // Shrinking keeps the requested prefix.
  p = static_cast<unsigned char*>(mem_realloc(p, 3, "r"));
  ASSERT_NE(p, nullptr);
  // Shrinking to 3 gives a usable length of 4.
  EXPECT_EQ(mem_block_len(p), 4u);
  EXPECT_EQ(memcmp(p, "ABC", 3), 0);

  unsigned char* copy = static_cast<unsigned char*>(mem_duplicate(p));
  ASSERT_NE(copy, nullptr);
  // The duplicate copies the usable length, 4, not a new rounding of anything.
  EXPECT_EQ(header_word(copy), 4u);
  EXPECT_EQ(memcmp(copy, p, 4), 0);
  mem_free(copy);
  mem_free(p);
  EXPECT_TRUE(g_messages.empty());
}

// A failed resize leaves the block alive: the caller keeps its pointer on null.
TEST_F(MemTest, FailedReallocKeepsTheBlock) {
  for (int zeroed = 0; zeroed < 2; zeroed++) {
    for (uint64_t alignment : {uint64_t(0), uint64_t(64)}) {
      g_messages.clear();
      unsigned char* p = static_cast<unsigned char*>(alignment ? mem_malloc_aligned(16, alignment, "k")
                                                               : mem_malloc(16, "k"));
      ASSERT_NE(p, nullptr);
      memcpy(p, "0123456789abcdef", 16);
      // 2^62 bytes is refused, so both the plain and the aligned block must survive unchanged.
      void* r = zeroed ? mem_recalloc(p, kTwo62, "k") : mem_realloc(p, kTwo62, "k");
      EXPECT_EQ(r, nullptr);
      EXPECT_EQ(memcmp(p, "0123456789abcdef", 16), 0);
      EXPECT_EQ(mem_block_len(p), 16u);
      EXPECT_EQ(mem_blocks_in_use(), blocks_at_start_ + 1);
      ASSERT_EQ(g_messages.size(), 1u);
      // The message names the resize call ("realloc" or "recalloc") rather than the caller's name
      // "k".
      EXPECT_EQ(g_messages[0], null_message("Malloc", kTwo62, zeroed ? "recalloc" : "realloc"));
      mem_free(p);
    }
  }
}

TEST_F(MemTest, DebugFillMarksNewAndReleasedBlocks) {
  in_child([] {
    // The fill switch is process-wide, which is why this runs inside in_child.
    mem_set_debug_fill();
    bool ok = true;
    unsigned char* p = static_cast<unsigned char*>(mem_malloc(64, "f"));
    unsigned char* q = static_cast<unsigned char*>(mem_malloc_aligned(64, 32, "f"));
    // New plain and aligned blocks come back filled with 0xFF. calloc still zeroes.
    for (int i = 0; i < 64; i++) ok = ok && p[i] == 0xFF && q[i] == 0xFF;
    unsigned char* z = static_cast<unsigned char*>(mem_calloc(64, "f"));
    for (int i = 0; i < 64; i++) ok = ok && z[i] == 0;
    // Growing leaves the new tail undefined, that is 0xFF here; shrinking copies
    // only the requested bytes.
    memset(p, 0x11, 64);
    p = static_cast<unsigned char*>(mem_realloc(p, 100, "f"));
    for (int i = 0; i < 64; i++) ok = ok && p[i] == 0x11;
    for (int i = 64; i < 100; i++) ok = ok && p[i] == 0xFF;
    p = static_cast<unsigned char*>(mem_realloc(p, 5, "f"));
    // Shrinking to 5 gives an 8-byte block. Only byte 4 of the old data is copied, and bytes 5 to
    // 7 keep the fill.
    ok = ok && p[4] == 0x11 && p[5] == 0xFF && p[6] == 0xFF && p[7] == 0xFF;
    mem_free(p);
    mem_free(q);
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    // The released block is filled before it goes back; the system may reuse
    // its first 16 bytes for its own links, the rest stays as we left it.
    memset(z, 0x22, 64);
    mem_free(z);
    // Reads the released block on purpose, which is why this is skipped under the sanitizers.
    for (int i = 16; i < 64; i++) ok = ok && z[i] == 0xFF;
#else
    mem_free(z);
#endif
    return ok;
  });
}

TEST_F(MemTest, LockFreeSetKeepsNoBlockList) {
  void* p = mem_malloc(10, "s");
  static int visits;
  visits = 0;
  // The callback must never run because no block list is kept.
  mem_each_block([](void*) { visits++; });
  EXPECT_EQ(visits, 0);
  // With no list to check, the consistency check still reports success.
  EXPECT_TRUE(mem_check_consistency());

  testing::internal::CaptureStdout();
  // Stderr is captured only to keep the system statistics out of the test log; it is not examined.
  testing::internal::CaptureStderr();  // the system allocator's own statistics
  mem_print_stats();
  mem_print_blocks();
  mem_print_blocks_python();
  const std::string out = testing::internal::GetCapturedStdout();
  testing::internal::GetCapturedStderr();
  // The report must begin with a newline followed by the total line.
  EXPECT_EQ(out.rfind("\ntotal memory len: ", 0), 0u) << out;
  EXPECT_NE(out.find(" MB\npeak memory len: "), std::string::npos) << out;
  EXPECT_NE(out.find("memory debugging command line argument.\nSystem Statistics:\n"),
            std::string::npos)
      << out;
  mem_free(p);
}

}  // namespace

/*
 * Tests the bounded string helpers by the bytes they write. Guarded surrounds the destination with
 * marker bytes, so each case checks both the result and that nothing landed past the given
 * capacity. Copy, format and UTF-8 copy are table-driven over small capacities, 0 included, and a
 * mapping whose second page is inaccessible shows the UTF-8 copy reads no further than the NUL.
 * Unique naming runs through a callback that looks names up in a set and counts its calls. The
 * DynStr tests build the same text with and without an arena.
 */
#include "support/strings.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <set>
#include <string>

#include "support/dynstr.h"
#include "support/mem.h"

namespace strings_test {

using StringsTest = testing::Test;

// A buffer with guard bytes on both sides, to see what a function writes.
struct Guarded {
  static constexpr size_t kCap = 32;
  char bytes[kCap + 16];
  Guarded() { memset(bytes, '#', sizeof(bytes)); }
  char* buf() { return bytes + 8; }
  // Checks the 8 bytes before buf() and everything from buf() + capacity to the end; with capacity
  // 0, the whole buffer must be untouched.
  bool guards_intact(size_t capacity) const {
    for (size_t i = 0; i < 8; i++) {
      if (bytes[i] != '#') return false;
    }
    for (size_t i = 8 + capacity; i < sizeof(bytes); i++) {
      if (bytes[i] != '#') return false;
    }
    return true;
  }
};

TEST_F(StringsTest, CopyBounded) {
  struct Case {
    const char* src;
    size_t capacity;
    const char* expected;  // null: nothing may be written
  };
  const Case cases[] = {
      {"abcdef", 1, ""}, {"abcdef", 4, "abc"}, {"abcdef", 7, "abcdef"},
      {"abcdef", 32, "abcdef"}, {"", 5, ""}, {"abcdef", 0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.src << " in " << c.capacity);
    Guarded g;
    // The destination pointer comes back even when capacity 0 writes nothing.
    EXPECT_EQ(string_copy_bounded(g.buf(), c.src, c.capacity), g.buf());
    if (c.expected) {
      EXPECT_STREQ(g.buf(), c.expected);
    }
    EXPECT_TRUE(g.guards_intact(c.expected ? c.capacity : 0));
  }
}

TEST_F(StringsTest, FormatCutsAndReportsFullLength) {
  struct Case {
    size_t capacity;
    const char* expected;
  };
  const Case cases[] = {{4, "123"}, {5, "1234"}, {6, "12345"}, {32, "12345"}, {1, ""}, {0, nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.capacity);
    Guarded g;
    // The return is the full formatted length, 5, however much was cut, as with snprintf.
    EXPECT_EQ(string_format(g.buf(), c.capacity, "%d", 12345), 5);
    if (c.expected) {
      EXPECT_STREQ(g.buf(), c.expected);
    }
    EXPECT_TRUE(g.guards_intact(c.expected ? c.capacity : 0));
  }

  // A failing formatter (a wide character the C locale cannot encode) still
  // leaves a terminated buffer.
  Guarded g;
  const wchar_t wide[] = {0x263A, 0};
  // The failure is reported as -1, yet a NUL still lies within the 8 bytes.
  EXPECT_EQ(string_format(g.buf(), 8, "ab%lscd", wide), -1);
  EXPECT_LT(strnlen(g.buf(), 8), 8u);
  EXPECT_TRUE(g.guards_intact(8));
}

TEST_F(StringsTest, CopyUtf8KeepsWholeSequences) {
  struct Case {
    const char* src;
    size_t capacity;
    const char* expected;  // null: nothing may be written
  };
  // A sequence that would not fit together with the NUL is left out whole rather than split.
  const Case cases[] = {
      {"\xC3\xA9" "a", 3, "\xC3\xA9"},
      {"\xC3\xA9" "a", 4, "\xC3\xA9" "a"},
      {"\xC3\xA9" "a", 2, ""},
      {"\xE2\x82\xAC" "x", 4, "\xE2\x82\xAC"},
      {"\xE2\x82\xAC" "x", 3, ""},
      {"\xF0\x9F\x98\x80!", 5, "\xF0\x9F\x98\x80"},
      {"ab\xE2\x82", 32, "ab"},   // cut short by the NUL
      {"a\xC3", 32, "a"},
      {"abc", 1, ""},
      {"abc", 0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.src << " in " << c.capacity);
    Guarded g;
    // The return counts the bytes written before the NUL, and is 0 when capacity is 0.
    const size_t n = string_copy_utf8(g.buf(), c.src, c.capacity);
    if (c.expected) {
      EXPECT_STREQ(g.buf(), c.expected);
      EXPECT_EQ(n, strlen(c.expected));
    }
    else {
      EXPECT_EQ(n, 0u);
    }
    EXPECT_TRUE(g.guards_intact(c.expected ? c.capacity : 0));
  }
}

// A lead byte right before the NUL that ends a readable region: nothing past the
// NUL may be read.
TEST_F(StringsTest, CopyUtf8StopsAtTheNul) {
  const long page = sysconf(_SC_PAGESIZE);
  char* region = static_cast<char*>(
      mmap(nullptr, size_t(page) * 2, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
  ASSERT_NE(region, MAP_FAILED);
  ASSERT_EQ(mprotect(region + page, size_t(page), PROT_NONE), 0);
  char* src = region + page - 4;
  // Copies 'a', 'b', the lead byte and the literal's NUL into the page's last four bytes, so the
  // NUL is the last readable byte before the protected page.
  memcpy(src, "ab\xE2", 4);
  char out[16];
  EXPECT_EQ(string_copy_utf8(out, src, sizeof(out)), 2u);
  EXPECT_STREQ(out, "ab");
  munmap(region, size_t(page) * 2);
}

TEST_F(StringsTest, LengthBounded) {
  EXPECT_EQ(string_length_bounded("abcdef", 3), 3u);
  EXPECT_EQ(string_length_bounded("abc", 10), 3u);
  EXPECT_EQ(string_length_bounded("abc", 0), 0u);
}

TEST_F(StringsTest, SplitNameNumber) {
  struct Case {
    const char* name;
    size_t base_len;
    int64_t number;
  };
  // The base ends before the last delimiter only when digits alone follow it; otherwise the whole
  // name is the base and the number is 0. '.' alone gives base 0. Past INT_MAX, the cases expect 0
  // for 2147483648 but 1 for 4294967297, which is 2^32 + 1.
  const Case cases[] = {
      {"UVMap", 5, 0},        {"UVMap.001", 5, 1},   {"UVMap.", 6, 0},
      {"123", 3, 0},          {"a..5", 2, 5},        {".", 0, 0},
      {".7", 0, 7},           {"a.b7", 4, 0},        {"a.", 2, 0},
      {"a.2147483647", 1, 2147483647},               {"a.2147483648", 1, 0},
      {"a.4294967297", 1, 1},                        {"", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // -99 shows that the number is written in every case, even when the name has none.
    int64_t number = -99;
    EXPECT_EQ(string_split_name_number(c.name, '.', &number), c.base_len);
    EXPECT_EQ(number, c.number);
  }
}

struct TakenNames {
  std::set<std::string> names;
  int calls = 0;
};

bool name_taken(void* data, const char* name) {
  TakenNames* taken = static_cast<TakenNames*>(data);
  taken->calls++;
  return taken->names.count(name) != 0;
}

TEST_F(StringsTest, MakeUnique) {
  struct Case {
    const char* name;
    std::set<std::string> taken;
    size_t capacity;
    const char* expected;
    bool changed;
  };
  // The split number is incremented and written with at least three digits: 'a..5' becomes
  // 'a..006' and 'x.999' becomes 'x.1000'. An empty name takes the default 'Col', and that counts
  // as unchanged when 'Col' is free.
  const Case cases[] = {
      {"UVMap", {"UVMap"}, 64, "UVMap.001", true},
      {"UVMap", {}, 64, "UVMap", false},
      {"UVMap.001", {"UVMap.001"}, 64, "UVMap.002", true},
      {"UVMap.001", {"UVMap.001", "UVMap.002", "UVMap.003"}, 64, "UVMap.004", true},
      {"UVMap.", {"UVMap."}, 64, "UVMap..001", true},
      {"123", {"123"}, 64, "123.001", true},
      {"a..5", {"a..5"}, 64, "a..006", true},
      {".", {"."}, 64, ".001", true},
      {"", {"Col"}, 64, "Col.001", true},
      {"", {}, 64, "Col", false},
      {"x.999", {"x.999"}, 64, "x.1000", true},
      {"a.2147483647", {"a.2147483647"}, 64, "a.2147483648", true},
      {"a.4294967297", {"a.4294967297"}, 64, "a.002", true},
      // Too small for base and suffix: the base is cut on a UTF-8 boundary,
      // leaving one byte spare.
      {"\xC3\xA9\xC3\xA9\xC3\xA9", {"\xC3\xA9\xC3\xA9\xC3\xA9"}, 8, "\xC3\xA9.001", true},
      {"\xC3\xA9\xC3\xA9\xC3\xA9", {"\xC3\xA9\xC3\xA9\xC3\xA9"}, 10, "\xC3\xA9\xC3\xA9.001", true},
      {"abcdefgh", {"abcdefgh"}, 9, "abc.001", true},
      // Too small for any base: the suffix alone.
      {"abc", {"abc"}, 5, ".001", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "'" << c.name << "' in " << c.capacity);
    TakenNames taken{c.taken};
    char name[64];
    string_copy_bounded(name, c.name, sizeof(name));
    // With capacity 8, the base keeps 8 - 6 = 2 bytes (4 for the suffix, 1 for the NUL, one
    // spare); with 9, 'abcdefgh' keeps 3; below 6, only the suffix is left.
    EXPECT_EQ(string_make_unique(name_taken, &taken, "Col", '.', name, c.capacity), c.changed);
    EXPECT_STREQ(name, c.expected);
    EXPECT_LT(strlen(name), c.capacity);
  }
}

TEST_F(StringsTest, MakeUniqueWithOtherDelimiter) {
  TakenNames taken{{"Group", "Group_001"}};
  char name[32] = "Group";
  EXPECT_TRUE(string_make_unique(name_taken, &taken, "Group", '_', name, sizeof(name)));
  EXPECT_STREQ(name, "Group_002");
  // The callback is asked about 'Group', 'Group_001' and 'Group_002', and the search stops at the
  // first free one.
  EXPECT_EQ(taken.calls, 3);
}

TEST_F(StringsTest, DynStrJoinsPieces) {
  for (int use_arena = 0; use_arena < 2; use_arena++) {
    SCOPED_TRACE(use_arena);
    DynStr* ds = use_arena ? BLI_dynstr_new_memarena() : dynstr_new();
    ASSERT_NE(ds, nullptr);
    EXPECT_EQ(mem_block_len(ds), 32u);
    dynstr_append(ds, "one ");
    dynstr_nappend(ds, "twofold", 3);
    // A length beyond the source stops at its NUL, so only '!' is appended.
    dynstr_nappend(ds, "!", 10);
    BLI_dynstr_appendf(ds, " %d-%s", 42, "x");
    const std::string long_piece(300, 'L');  // beyond the stack buffer
    BLI_dynstr_appendf(ds, "[%s]", long_piece.c_str());
    const std::string expected = "one two! 42-x[" + long_piece + "]";
    EXPECT_EQ(dynstr_get_len(ds), int32_t(expected.size()));

    char* joined = dynstr_cstring(ds);
    ASSERT_NE(joined, nullptr);
    EXPECT_EQ(joined, expected);
    // The joined string is allocated with room for its NUL, rounded up to 4: 315 characters need
    // 316 bytes, already a multiple of 4.
    EXPECT_EQ(mem_block_len(joined), (expected.size() + 1 + 3) & ~size_t(3));
    mem_free(joined);

    // Sized to the length plus the NUL; the filler shows any byte left unwritten.
    std::string into(expected.size() + 1, '#');
    dynstr_get_cstring_into(ds, into.data());
    EXPECT_STREQ(into.c_str(), expected.c_str());

    dynstr_clear(ds);
    EXPECT_EQ(dynstr_get_len(ds), 0);
    dynstr_append(ds, "again");
    joined = dynstr_cstring(ds);
    EXPECT_STREQ(joined, "again");
    mem_free(joined);
    dynstr_free(ds);
  }
}

TEST_F(StringsTest, DynStrDropsFailedFormat) {
  DynStr* ds = dynstr_new();
  dynstr_append(ds, "kept");
  const wchar_t wide[] = {0x263A, 0};
  testing::internal::CaptureStderr();
  BLI_dynstr_appendf(ds, "%ls", wide);
  // The failed piece is dropped with this message, and the earlier 4 characters stay.
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "BLI_dynstr_append text too long or format error.\n");
  EXPECT_EQ(dynstr_get_len(ds), 4);
  dynstr_free(ds);
}

TEST_F(StringsTest, FormatNew) {
  char* s = string_format_new("%s=%03d", "key", 7);
  ASSERT_NE(s, nullptr);
  EXPECT_STREQ(s, "key=007");
  mem_free(s);
}

}  // namespace

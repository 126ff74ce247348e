/*
 * Tests the array helpers from math/array_math.h on small buffers. Fills and ranges must write
 * exactly n elements and leave their neighbours alone, and a count of zero or below writes
 * nothing. Integer ranges wrap at the type's limit, and each element-wise operation is checked
 * against a hand-traced value.
 */
#include "math/array_math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>

namespace array_math_test {

// Every slot starts as this guard, so any write outside the n requested elements shows up as a
// changed word.
constexpr int32_t kGuard = 0x5A5A5A5A;

TEST(ArrayMath, FillWritesExactlyNElements) {
  struct Case {
    int32_t n;
    int written;
  };
  // A count of -1 is expected to write nothing, the same as 0.
  for (Case c : {Case{0, 0}, Case{-1, 0}, Case{1, 1}, Case{7, 7}}) {
    int32_t buf[10];
    for (int32_t& x : buf) x = kGuard;
    // Writing starts at buf + 1, so buf[0] catches a write before the start and buf[1 + n] onward
    // catch a write past the end.
    array_fill_int(buf + 1, c.n, -1);
    EXPECT_EQ(buf[0], kGuard);
    for (int i = 0; i < c.written; i++) EXPECT_EQ(buf[1 + i], -1);
    for (int i = 1 + c.written; i < 10; i++) EXPECT_EQ(buf[i], kGuard) << "n " << c.n;
  }
  float f[4] = {9, 9, 9, 9};
  array_negate(f, -1);
  array_scale(f, 0, 2.0f);
  for (float x : f) EXPECT_EQ(x, 9.0f);
  uint8_t bytes[3] = {0, 0, 0};
  // The fill value 0x1FF is expected to land as its low byte 0xFF, and bytes[2] stays 0 because n
  // is 2.
  array_fill_byte(bytes, 2, 0x1FF);
  EXPECT_EQ(bytes[0], 0xFF);
  EXPECT_EQ(bytes[2], 0);
}

TEST(ArrayMath, Ranges) {
  float f[4];
  array_range_float(f, 4, 0.5f, 0.25f);
  const float want[4] = {0.5f, 0.75f, 1.0f, 1.25f};
  for (int i = 0; i < 4; i++) EXPECT_EQ(f[i], want[i]);
  int32_t r[2];
  array_range_int(r, 2, INT32_MAX);  // wraps without signed overflow
  EXPECT_EQ(r[0], INT32_MAX);
  EXPECT_EQ(r[1], INT32_MIN);
  uint32_t u[2];
  // UINT32_MAX + 1 wraps to 0 in unsigned arithmetic.
  array_range_uint(u, 2, UINT32_MAX);
  EXPECT_EQ(u[1], 0u);
}

TEST(ArrayMath, ElementWise) {
  float p[3] = {0.0f, 1.0f, -2.0f};
  array_negate(p, 3);
  // Negating +0.0 must give -0.0, which only signbit can tell apart from +0.0.
  EXPECT_TRUE(std::signbit(p[0]));
  EXPECT_EQ(p[2], 2.0f);

  const float a[3] = {1, 2, 3}, b[3] = {4, 5, 6};
  float d[3];
  // With a factor of 0.5, a[2] and b[2] give 3 + 6 * 0.5 = 6; the msub call gives 3 - 3 = 0, and
  // the mul call gives 2 * 5 = 10.
  array_madd_copy(d, a, b, 3, 0.5f);
  EXPECT_EQ(d[2], 6.0f);
  array_msub_copy(d, a, b, 3, 0.5f);
  EXPECT_EQ(d[2], 0.0f);
  array_mul_copy(d, a, b, 3);
  EXPECT_EQ(d[1], 10.0f);

  float q[3] = {1, 2, 3};
  array_lerp(q, b, 3, 0.0f);
  EXPECT_EQ(q[1], 2.0f);
  array_lerp(q, b, 3, 1.0f);
  EXPECT_EQ(q[1], 5.0f);

  double r[3];
  const double da[3] = {0, 2, 4}, db[3] = {2, 2, 0};
  dvec3_lerp(r, da, db, 0.5);
  EXPECT_EQ(r[0], 1.0);
  EXPECT_EQ(r[2], 2.0);
}

// The backward loop lets a destination start above its source.
TEST(ArrayMath, DestinationAboveSourceActsLikeSeparateArrays) {
  float buf[5] = {1, 2, 3, 4, 0};
  // The expected values are each source value negated one slot later; a front-to-back pass would
  // read buf[1] after overwriting it.
  array_negate_copy(buf + 1, buf, 4);
  const float want[5] = {1, -1, -2, -3, -4};
  for (int i = 0; i < 5; i++) EXPECT_EQ(buf[i], want[i]);
}

}  // namespace

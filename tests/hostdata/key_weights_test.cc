/*
 * Checks the hair key-weight table and the functions that read it, plus the brush falloff helpers.
 * The table's row n, column i holds (i/n)² rounded to four decimals, with zeros past the diagonal.
 * `key_weight` applies the same square to key/(count-1) for any hair length. The lookup answers 0
 * outside the table, except for rows from 32 up, which answer 1. The falloff tests cover the
 * clamped power curve, the nine built-in presets and a custom curve mapping evaluated at
 * distance/radius.
 */
#include "hostdata/key_weights.h"

#include <cmath>

#include <gtest/gtest.h>

#include "tests/fakehost/curve_fixtures.h"

namespace key_weights_test {

TEST(KeyWeightTable, RowsAreRoundedSquaresLeftOfTheDiagonal) {
  const float row4[6] = {0.0f, 0.0625f, 0.25f, 0.5625f, 1.0f, 0.0f};
  for (int i = 0; i < 6; i++) EXPECT_EQ(key_weight_table[4][i], row4[i]) << i;
  EXPECT_EQ(key_weight_table[3][1], 0.1111f);
  // Row 0 is all zeros, which is why hairs with 0 or 1 keys weigh every key 0.
  for (int i = 0; i < 50; i++) EXPECT_EQ(key_weight_table[0][i], 0.0f);
  EXPECT_EQ(key_weight_table[49][49], 1.0f);
  EXPECT_EQ(key_weight_table[48][49], 0.0f);
  // Every entry of the table against the rule computed independently.
  for (int n = 1; n < 50; n++) {
    for (int i = 0; i <= n; i++) {
      // Computed in double, so rounding to four decimals is not disturbed by float error before
      // the final conversion. For example, n=3, i=1 gives 0.111111…, which becomes 0.1111.
      const double exact = static_cast<double>(i) * i / (static_cast<double>(n) * n);
      // Exact equality holds because both sides are the same float nearest the four-decimal value.
      EXPECT_EQ(key_weight_table[n][i], static_cast<float>(std::round(exact * 10000.0) / 10000.0)) << n << "," << i;
    }
  }
}

// For 60 keys, key 30 gives (30/59)² = 0.25854…, which rounds to 0.2585. For 1000 keys, key 500
// gives (500/999)² ≈ 0.2505. A key equal to the count, or a negative key, weighs 0.
TEST(KeyWeight, OneRuleForShortAndLongHairs) {
  struct Case {
    int key_count, key;
    float expected;
  } cases[] = {
      {0, 0, 0.0f},      {1, 0, 0.0f},       {2, 0, 0.0f},       {2, 1, 1.0f},
      {5, 2, 0.25f},     {50, 49, 1.0f},     {50, 0, 0.0f},      {60, 0, 0.0f},
      {60, 59, 1.0f},    {60, 30, 0.2585f},  {60, 60, 0.0f},     {60, -1, 0.0f},
      {1000, 500, 0.2505f},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(key_weight(c.key_count, c.key), c.expected) << c.key_count << " keys, key " << c.key;
  }
  // Up to 50 keys, `key_weight(n, k)` must equal table row n-1, so short hairs read exactly the
  // stored values.
  for (int n = 2; n <= 50; n++) {
    for (int k = 0; k < n; k++) EXPECT_EQ(key_weight(n, k), key_weight_table[n - 1][k]);
  }
}

// Negative rows, and columns outside 0–49 in rows up to 31, answer 0. Rows from 32 up answer 1
// whatever the column, as in (40, 1000) and (32, -5).
TEST(KeyWeightLookup, OutOfTableAnswersZeroAndHighRowsOne) {
  struct Case {
    int row, column;
    float expected;
  } cases[] = {
      {-1, 0, 0.0f}, {0, -1, 0.0f}, {4, 50, 0.0f},  {31, 50, 0.0f},  {31, -7, 0.0f},
      {4, 2, 0.25f}, {31, 31, 1.0f}, {32, -5, 1.0f}, {40, 1000, 1.0f}, {-100, 3, 0.0f},
  };
  for (const Case& c : cases) EXPECT_EQ(key_weight_lookup(c.row, c.column), c.expected) << c.row << "," << c.column;
}

// The base 1 - distance/radius is clamped to [0, 1]. At distance 25 and radius 10 it would be
// -1.5, and raised to the power 0.5 that would be NaN. Clamping gives 0 instead. A negative
// distance clamps to 1, and both radius 0 and a NaN distance answer 0.
TEST(BrushFalloffPow, BaseClampedSoKeysBeyondTheRadiusStayFinite) {
  struct Case {
    float distance, radius, exponent, expected;
  } cases[] = {
      {0.0f, 10.0f, 1.0f, 1.0f},  {5.0f, 10.0f, 1.0f, 0.5f},  {5.0f, 10.0f, 2.0f, 0.25f},
      {10.0f, 10.0f, 1.0f, 0.0f}, {25.0f, 10.0f, 1.0f, 0.0f}, {25.0f, 10.0f, 0.5f, 0.0f},
      {0.0f, 0.0f, 1.0f, 0.0f},   {-5.0f, 10.0f, 1.0f, 1.0f},
  };
  for (const Case& c : cases) {
    const float f = brush_falloff_pow(c.distance, c.radius, c.exponent);
    EXPECT_TRUE(std::isfinite(f));
    EXPECT_FLOAT_EQ(f, c.expected) << c.distance << "/" << c.radius << "^" << c.exponent;
  }
  EXPECT_EQ(brush_falloff_pow(NAN, 10.0f, 1.0f), 0.0f);
}

// With no curve, presets 1–9 give 1 at the centre. At the edge they give 0, except preset 8, which
// stays 1.
TEST(BrushFalloffCurveValue, PresetsAtCentreEdgeAndMiddle) {
  void* no_curve = nullptr;
  for (int32_t preset = 1; preset <= 9; preset++) {
    EXPECT_FLOAT_EQ(brush_falloff_curve_value(&no_curve, &preset, 0.0f, 4.0f), 1.0f) << preset;
    const float edge = brush_falloff_curve_value(&no_curve, &preset, 4.0f, 4.0f);
    EXPECT_FLOAT_EQ(edge, preset == 8 ? 1.0f : 0.0f) << preset;
  }
  // a = 0.5 at half the radius.
  const float middle[10] = {0.0f, 0.5f, std::sqrt(0.75f), std::sqrt(0.5f), 0.25f, 0.5f, 0.0625f, 0.75f, 1.0f, 0.5f};
  for (int32_t preset = 1; preset <= 9; preset++) {
    EXPECT_FLOAT_EQ(brush_falloff_curve_value(&no_curve, &preset, 2.0f, 4.0f), middle[preset]) << preset;
  }
  // Presets outside 0–9 fall back to a constant 1.
  for (int32_t preset : {10, 12, -1}) {
    EXPECT_EQ(brush_falloff_curve_value(&no_curve, &preset, 1.0f, 4.0f), 1.0f) << preset;
  }
}

// Preset 0 with a curve mapping evaluates the curve at distance/radius. With y = 1 - x, 1/4 gives
// 0.75 and 3/4 gives 0.25.
TEST(BrushFalloffCurveValue, CustomCurveEvaluatedAtDistanceOverRadius) {
  FakeHost* host = fakehost_create();
  const float rect[4] = {0.0f, 1.0f, 0.0f, 1.0f};
  void* cumap = fakehost_curve_mapping(host, 0, rect, rect);
  const float slope[2] = {1.0f, -1.0f};
  fakehost_curve_set_linear_table(cumap, 0, 0.0f, 1.0f, 1.0f, 0.0f, slope, slope);  // y = 1 - x
  int32_t preset = 0;
  EXPECT_NEAR(brush_falloff_curve_value(&cumap, &preset, 1.0f, 4.0f), 0.75f, 1e-6f);
  EXPECT_NEAR(brush_falloff_curve_value(&cumap, &preset, 3.0f, 4.0f), 0.25f, 1e-6f);
  fakehost_curve_mapping_release(cumap);
  fakehost_destroy(host);
}

}  // namespace

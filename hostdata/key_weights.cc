/*
 * Computes per-key weights along a hair as the squared position ratio rounded to four decimals,
 * and brush falloff values from a distance and radius. A compile-time function fills a 50 by 50
 * table exported with C linkage. key_weight reads that table for hairs of up to 50 keys and calls
 * the same rounding function for longer ones, so both paths give identical values. The falloff
 * functions do not use the table: one raises a clamped linear falloff to a power, the other picks
 * a curve by preset number.
 */
#include "hostdata/key_weights.h"

#include <cmath>

#include "hostdata/curve_mapping.h"

namespace {

// (i / n)^2 to the nearest 0.0001 in integers, so the table and the rule for
// long hairs agree exactly. Ties round up.
constexpr float squared_ratio_rounded(int64_t i, int64_t n) {
  using wide = __int128;  // i * i * 20000 overflows 64 bits for very long hairs
  const wide nn = static_cast<wide>(n) * n;
  // Rounds i*i/(n*n) to ten-thousandths as (2*i*i*10000 + n*n) / (2*n*n) in integer division,
  // which adds one half before flooring; e.g. i = 1, n = 2 gives (20000 + 4) / 8 = 2500, so 0.25.
  const int64_t ten_thousandths = static_cast<int64_t>((static_cast<wide>(i) * i * 20000 + nn) / (2 * nn));
  // The table and the long-hair path both use this conversion, so the same ratio always yields the
  // same float.
  return static_cast<float>(static_cast<double>(ten_thousandths) / 10000.0);
}

struct KeyWeightRows {
  float rows[50][50];
};

constexpr KeyWeightRows build_key_weight_rows() {
  KeyWeightRows t{};
  // Row 0 stays all zero from value initialisation, and in row n only columns 0..n are set while
  // the rest stay 0.
  for (int n = 1; n < 50; n++) {
    for (int i = 0; i <= n; i++) t.rows[n][i] = squared_ratio_rounded(i, n);
  }
  return t;
}

constexpr KeyWeightRows key_weight_rows = build_key_weight_rows();

}  // namespace

extern "C" {

const float key_weight_table[50][50] = {
#define KEY_WEIGHT_ROW(n)                                                                                   \
  {key_weight_rows.rows[n][0],  key_weight_rows.rows[n][1],  key_weight_rows.rows[n][2],                   \
   key_weight_rows.rows[n][3],  key_weight_rows.rows[n][4],  key_weight_rows.rows[n][5],                   \
   key_weight_rows.rows[n][6],  key_weight_rows.rows[n][7],  key_weight_rows.rows[n][8],                   \
   key_weight_rows.rows[n][9],  key_weight_rows.rows[n][10], key_weight_rows.rows[n][11],                  \
   key_weight_rows.rows[n][12], key_weight_rows.rows[n][13], key_weight_rows.rows[n][14],                  \
   key_weight_rows.rows[n][15], key_weight_rows.rows[n][16], key_weight_rows.rows[n][17],                  \
   key_weight_rows.rows[n][18], key_weight_rows.rows[n][19], key_weight_rows.rows[n][20],                  \
   key_weight_rows.rows[n][21], key_weight_rows.rows[n][22], key_weight_rows.rows[n][23],                  \
   key_weight_rows.rows[n][24], key_weight_rows.rows[n][25], key_weight_rows.rows[n][26],                  \
   key_weight_rows.rows[n][27], key_weight_rows.rows[n][28], key_weight_rows.rows[n][29],                  \
   key_weight_rows.rows[n][30], key_weight_rows.rows[n][31], key_weight_rows.rows[n][32],                  \
   key_weight_rows.rows[n][33], key_weight_rows.rows[n][34], key_weight_rows.rows[n][35],                  \
   key_weight_rows.rows[n][36], key_weight_rows.rows[n][37], key_weight_rows.rows[n][38],                  \
   key_weight_rows.rows[n][39], key_weight_rows.rows[n][40], key_weight_rows.rows[n][41],                  \
   key_weight_rows.rows[n][42], key_weight_rows.rows[n][43], key_weight_rows.rows[n][44],                  \
   key_weight_rows.rows[n][45], key_weight_rows.rows[n][46], key_weight_rows.rows[n][47],                  \
   key_weight_rows.rows[n][48], key_weight_rows.rows[n][49]}
#define KEY_WEIGHT_ROWS10(b)                                                                                \
  KEY_WEIGHT_ROW(b), KEY_WEIGHT_ROW(b + 1), KEY_WEIGHT_ROW(b + 2), KEY_WEIGHT_ROW(b + 3),                  \
      KEY_WEIGHT_ROW(b + 4), KEY_WEIGHT_ROW(b + 5), KEY_WEIGHT_ROW(b + 6), KEY_WEIGHT_ROW(b + 7),          \
      KEY_WEIGHT_ROW(b + 8), KEY_WEIGHT_ROW(b + 9)
    KEY_WEIGHT_ROWS10(0), KEY_WEIGHT_ROWS10(10), KEY_WEIGHT_ROWS10(20), KEY_WEIGHT_ROWS10(30),
    KEY_WEIGHT_ROWS10(40),
#undef KEY_WEIGHT_ROWS10
#undef KEY_WEIGHT_ROW
};

float key_weight(int32_t key_count, int32_t key_index) {
  if (key_count <= 1 || key_index < 0 || key_index >= key_count) return 0.0f;
  // Row key_count - 1 has denominator n = key_count - 1; e.g. 4 keys use row 3, and key 3 gets
  // (3/3)^2 = 1.
  if (key_count <= 50) return key_weight_table[key_count - 1][key_index];
  // Longer hairs compute the same rounded value directly; e.g. 101 keys, key 50 gives (50/100)^2 =
  // 0.25.
  return squared_ratio_rounded(key_index, key_count - 1);
}

float key_weight_lookup(int32_t row, int32_t column) {
  if (row > 31) return 1.0f;
  if (row < 0 || column < 0 || column > 49) return 0.0f;
  return key_weight_table[row][column];
}

float brush_falloff_pow(float distance, float radius, float exponent) {
  float base = 1.0f - distance / radius;
  // Writing the test as !(base > 0) catches negatives, from a distance beyond the radius, and the
  // NaN that 0/0 gives for zero distance with a zero radius.
  if (!(base > 0.0f)) base = 0.0f;  // also NaN
  if (base > 1.0f) base = 1.0f;
  // pow(x, 0) is 1 and pow(x, 1) is x for every x: the strengths an artist
  // sets most (full and half) skip the call with the same result.
  if (exponent == 0.0f) return 1.0f;
  if (exponent == 1.0f) return base;
  return static_cast<float>(std::pow(static_cast<double>(base), static_cast<double>(exponent)));
}

float brush_falloff_curve_value(void* const* curve, const int32_t* preset, float distance, float radius) {
  // No brush record, or a custom preset without its curve: flat, as an unknown
  // preset is.
  if (preset == nullptr) return 1.0f;
  const float t = distance / radius;
  const float a = 1.0f - t;
  // The preset is compared as unsigned, so a negative number falls to the default and returns 1.
  switch (static_cast<uint32_t>(*preset)) {
    case 0:
      // Preset 0 evaluates the host curve at the normalised distance t, while the closed-form
      // presets below use a = 1 - t, which is 1 at the centre.
      if (curve == nullptr || *curve == nullptr) return 1.0f;
      return curve_mapping_evaluate(*curve, 0, t);
    case 1:
      return 3.0f * a * a - 2.0f * a * a * a;
    case 2:
      return sqrtf(2.0f * a - a * a);
    case 3:
      return sqrtf(a);
    case 4:
      return a * a;
    case 5:
      return a;
    case 6:
      return a * a * a * a;
    case 7:
      return (2.0f - a) * a;
    case 9:
      return (6.0f * a * a - 15.0f * a + 10.0f) * a * a * a;
    default:
      return 1.0f;
  }
}

}  // extern "C"

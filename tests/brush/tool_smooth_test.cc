/*
 * Tests for the smooth brush's two passes on small scenes where every key is under the brush. The
 * length pass first measures each hit hair into its last key's length field and sums the totals
 * into `limited_length`. It then scales each hair's keys about its root by one plus or minus
 * `strength`, clears the stored totals and marks changed hairs. The segment pass sums the segments
 * of hit keys into `BrushTaskSums`; the test averages them into `ctx.mean_vector`, and the blend
 * moves each segment toward that mean.
 */
#include <cmath>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "brush/tool_smooth.h"
#include "math/vector.h"
#include "tests/brush/brush_test_scene.h"
#include "tests/brush/same_on_threads.h"

namespace tool_smooth_test {

// The measure pass stores each hair's total length in the length field of its last key, so this
// reads that stored total.
float last_length(const BrushTestScene& s, int i) {
  return host_get(s.key(i, s.opt.keys - 1), EditKey::length);
}

// Three hairs all under a large screen brush, x-ray on.
BrushTestSceneOptions three_hairs() {
  BrushTestSceneOptions o = BrushTestSceneOptions::row(3, 4, 0.1f);
  o.segment = 0.05f;
  return o;
}

void stretch_hair(BrushTestScene& s, int i, float factor) {
  // Sets the y of keys 1 and up to root + segment × factor × k, so every segment becomes segment ×
  // factor; factor 2 gives 3 × 0.1 = 0.30.
  for (int k = 1; k < s.opt.keys; k++) s.co(i, k)[1] = s.root(i)[1] + s.opt.segment * factor * static_cast<float>(k);
}

TEST(BrushSmoothLengths, MeasureStoresTotalsAndSums) {
  BrushTestScene s(three_hairs());
  s.huge_brush_at(s.root(1));
  stretch_hair(s, 2, 2.0f);
  foreach_brush_hit_point(&s.ctx, brush_smooth_measure_length, 0, nullptr);
  EXPECT_EQ(s.ctx.count, 3);
  // The unstretched hair has three segments of 0.05, giving 0.15; the stored sum is 0.15 + 0.15 +
  // 0.30 = 0.6.
  EXPECT_NEAR(last_length(s, 0), 0.15f, 1e-6f);
  EXPECT_NEAR(last_length(s, 2), 0.30f, 1e-6f);
  EXPECT_NEAR(s.ctx.limited_length, 0.6f, 1e-6f);
}

TEST(BrushSmoothLengths, ScaleTowardTheMean) {
  BrushTestScene s(three_hairs());
  s.huge_brush_at(s.root(1));
  stretch_hair(s, 0, 0.5f);  // short: 0.075
  stretch_hair(s, 2, 2.0f);  // long: 0.3; hair 1 stays 0.15
  s.ctx.strength = 0.1f;
  foreach_brush_hit_point(&s.ctx, brush_smooth_measure_length, 0, nullptr);
  s.ctx.limited_length = 0.15f;  // the mean, as the driver leaves it
  const std::vector<float> before = s.snapshot();
  foreach_brush_hit_point(&s.ctx, brush_smooth_scale_to_mean, 0, nullptr);
  // Hair 1's 0.15 equals `limited_length`, so its factor is 1 and it is not marked; the shorter
  // hair grows by 1 + 0.1 and the longer shrinks by 1 − 0.1.
  const float factor[3] = {1.1f, 1.0f, 0.9f};
  for (int i = 0; i < 3; i++) {
    SCOPED_TRACE(i);
    EXPECT_EQ(last_length(s, i), 0.0f);
    EXPECT_EQ(bool(s.point_flag(i) & EditPoint::flag_recalc), i != 1);
    for (int k = 0; k < 4; k++) {
      const float* b = &before[static_cast<size_t>(3 * (4 * i + k))];
      // Each key moves along y away from the root: y' = root + (y − root) × factor, while x is
      // untouched.
      EXPECT_NEAR(s.co(i, k)[1], b[1] + (b[1] - s.root(i)[1]) * (factor[i] - 1.0f), 1e-6f) << k;
      EXPECT_EQ(s.co(i, k)[0], b[0]);
    }
  }
}

TEST(BrushSmoothLengths, AllAtTheMeanOnlyClearsTheStoredTotals) {
  BrushTestScene s(three_hairs());
  s.huge_brush_at(s.root(1));
  s.ctx.strength = 0.1f;
  foreach_brush_hit_point(&s.ctx, brush_smooth_measure_length, 0, nullptr);
  // Divides the 0.45 sum by the 3 hits, so every hair's stored 0.15 matches and nothing is scaled.
  s.ctx.limited_length /= static_cast<float>(s.ctx.count);
  for (int i = 0; i < 3; i++) ASSERT_EQ(last_length(s, i), s.ctx.limited_length);
  const std::vector<float> before = s.snapshot();
  foreach_brush_hit_point(&s.ctx, brush_smooth_scale_to_mean, 0, nullptr);
  EXPECT_EQ(s.snapshot(), before);
  for (int i = 0; i < 3; i++) {
    EXPECT_EQ(last_length(s, i), 0.0f);
    EXPECT_FALSE(s.point_flag(i) & EditPoint::flag_recalc);
  }
}

TEST(BrushSmoothSegments, OnlyRootsUnderTheBrushCountNothing) {
  BrushTestScene s(three_hairs());
  s.mouse_at(s.root(1));
  // Segments are counted only from keys past the root, so a hit on a root alone adds nothing.
  s.ctx.radius_px = 1.0f;  // keys lie 5 px apart: only hair 1's root
  BrushTaskSums sums{};
  s.run_keys(brush_smooth_sum_segments, &sums);
  EXPECT_EQ(sums.count, 0);
  EXPECT_EQ(sums.mean_vector[0], 0.0f);
  EXPECT_EQ(sums.mean_vector[1], 0.0f);
}

TEST(BrushSmoothSegments, SumThenBlendTowardTheMean) {
  BrushTestScene s(three_hairs());
  s.huge_brush_at(s.root(1));
  stretch_hair(s, 2, 3.0f);
  BrushTaskSums sums{};
  s.run_keys(brush_smooth_sum_segments, &sums);
  // Three hairs × three segments = 9; hair 2 is stretched threefold, so its segments add 0.15
  // each.
  EXPECT_EQ(sums.count, 9);
  EXPECT_NEAR(sums.mean_vector[1], 3 * 0.05f + 3 * 0.05f + 3 * 0.15f, 1e-6f);

  // Blend with strength 1 makes every hit segment the mean exactly.
  s.ctx.count = sums.count;
  // The y mean is (0.15 + 0.15 + 0.45) / 9 ≈ 0.0833.
  for (int c = 0; c < 3; c++) s.ctx.mean_vector[c] = sums.mean_vector[c] / static_cast<float>(sums.count);
  s.ctx.strength = 1.0f;
  // At strength 1 the blend replaces each hit segment with the mean.
  s.run_keys(brush_smooth_blend_segment, nullptr);
  for (int i = 0; i < 3; i++) {
    EXPECT_TRUE(s.point_flag(i) & EditPoint::flag_recalc);
    for (int k = 1; k < 4; k++) {
      EXPECT_NEAR(s.co(i, k)[1] - s.co(i, k - 1)[1], s.ctx.mean_vector[1], 1e-6f) << i << "," << k;
    }
  }
}

// The shared sums lose no contribution when the range runs on eight threads.
// Every coordinate is a multiple of 2^-12 below 1, so each segment and every
// partial sum is exact in float whatever the order of the joins: a lost or
// doubled contribution is the only way the totals can differ.
TEST(BrushSmoothSegments, EightThreadsLoseNoContribution) {
  BrushTestSceneOptions o;
  o.hairs = 6000;
  o.columns = 100;
  o.keys = 8;
  o.spacing = 0.015625f;  // 2^-6
  o.segment = 0.001953125f;  // 2^-9
  o.origin[0] = -0.75f;
  o.origin[1] = -0.75f;
  o.width = 400;
  o.height = 400;
  BrushTestScene s(o);
  s.set_xray(true);
  s.ctx.radius_px = 2000.0f;
  s.mouse[0] = 200;
  s.mouse[1] = 200;
  for (int i = 0; i < o.hairs; i++) {
    // The x offsets are 0 to 10 steps of 2^-12, so no x ever falls off that grid.
    for (int k = 1; k < o.keys; k++) s.co(i, k)[0] += 0.000244140625f * static_cast<float>((i * 7 + k * 3) % 11);
  }
  const auto serial = expect_same_on_1_and_8_threads(
      [&] {
        BrushTaskSums sums{};
        s.run_keys(brush_smooth_sum_segments, &sums);
        return std::make_tuple(sums.count, sums.mean_vector[0], sums.mean_vector[1], sums.mean_vector[2]);
      },
      10);
  // Every non-root key is hit: 6000 × 7 = 42000 segments.
  EXPECT_EQ(std::get<0>(serial), o.hairs * (o.keys - 1));
  // The x offsets are never negative and some are positive, so the x sum is positive.
  EXPECT_GT(std::get<1>(serial), 0.0f);
}

}  // namespace

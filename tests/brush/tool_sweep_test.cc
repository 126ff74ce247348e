#include <gtest/gtest.h>

#include <vector>

#include "brush/tool_sweep.h"
#include "hostdata/key_weights.h"
#include "math/vector.h"
#include "tests/brush/brush_test_scene.h"

namespace tool_sweep_test {

// The outer half of the hair moves along the stroke by the key weights; a hair
// too short for an outer half is still marked.
TEST(BrushSweep, OuterHalfByKeyWeight) {
  struct Case {
    int keys;
    std::vector<float> weights;  // per key
  };
  const Case cases[] = {
      {1, {0.0f}},
      {2, {0.0f, 1.0f}},
      {5, {0.0f, 0.0f, 0.25f, 0.5625f, 1.0f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    BrushTestScene s(BrushTestSceneOptions::one_hair(c.keys));
    s.mouse_at(s.root(0));
    s.ctx.strength = 1.0f;  // linear falloff; the root's pixel distance is 0
    s.stroke_dir[0] = 0.01f;
    s.stroke_dir[2] = -0.02f;
    const std::vector<float> before = s.snapshot();
    s.run_points(brush_sweep_hair);
    for (int k = 0; k < c.keys; k++) {
      EXPECT_FLOAT_EQ(s.co(0, k)[0], before[3 * k] + 0.01f * c.weights[k]) << k;
      EXPECT_EQ(s.co(0, k)[1], before[3 * k + 1]) << k;
      EXPECT_FLOAT_EQ(s.co(0, k)[2], before[3 * k + 2] - 0.02f * c.weights[k]) << k;
    }
    EXPECT_TRUE(s.point_flag(0) & EditPoint::flag_recalc);
  }
}

// Hairs of no keys are never hit; the falloff weighs hairs by their distance.
TEST(BrushSweep, KeylessHairAndFalloff) {
  BrushTestScene s(BrushTestSceneOptions::row(2, 4));
  host_set(s.point(0), EditPoint::key_count, 0);
  s.mouse_at(s.root(1));
  s.mouse[0] -= 10;  // 10 px from hair 1's root
  s.ctx.radius_px = 40.0f;
  s.ctx.strength = 2.0f;
  s.stroke_dir[0] = 0.01f;
  const float before = s.co(1, 3)[0];
  s.run_points(brush_sweep_hair);
  EXPECT_FALSE(s.point_flag(0) & EditPoint::flag_recalc);
  const float f = brush_falloff_pow(10.0f, 40.0f, 2.0f);
  EXPECT_FLOAT_EQ(f, 0.5625f);
  EXPECT_FLOAT_EQ(s.co(1, 3)[0], before + 0.01f * f);
}

}  // namespace

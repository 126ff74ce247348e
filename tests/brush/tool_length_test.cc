#include <vector>

#include <gtest/gtest.h>

#include "brush/tool_length.h"
#include "tests/brush/brush_test_scene.h"

namespace tool_length_test {

// One hair of four keys 0.05 apart (stored lengths sum to 0.15).
TEST(BrushLength, ScalesUnlessTheLimitIsReached) {
  struct Case {
    float factor, limit;
    bool scales;
  } cases[] = {
      {1.5f, 0.0f, true},   {0.5f, 0.0f, true},    // no limit
      {1.5f, 0.2f, true},   {1.5f, 0.1f, false},   // growing: stops above the limit
      {0.5f, 0.1f, true},   {0.5f, 0.2f, false},   // shrinking: stops below it
      {1.0f, 0.2f, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.factor << " limit " << c.limit);
    BrushTestScene s(BrushTestSceneOptions::one_hair(4, 0.05f));
    s.ctx.strength = c.factor;
    s.ctx.limited_length = c.limit;
    const std::vector<float> before = s.snapshot();
    brush_length_scale_hair(&s.ctx, nullptr, 0, 0.0f);
    EXPECT_EQ(bool(s.point_flag(0) & EditPoint::flag_recalc), c.scales);
    for (int k = 0; k < 4; k++) {
      const float expected = c.scales ? before[1] + (before[3 * k + 1] - before[1]) * c.factor : before[3 * k + 1];
      EXPECT_NEAR(s.co(0, k)[1], expected, 1e-6f) << k;
    }
  }
}

}  // namespace

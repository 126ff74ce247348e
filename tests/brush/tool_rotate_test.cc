#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "brush/tool_rotate.h"
#include "hostdata/key_weights.h"
#include "hostdata/particle_random.h"
#include "math/vector.h"
#include "tests/brush/brush_clock_fixture.h"
#include "tests/brush/brush_test_scene.h"
#include "tests/brush/stroke_rig.h"

namespace tool_rotate_test {

// A scene whose hair 0 is under a huge brush with exponent 0 (fac = 1), the
// rotation centre 0.05 to the right of its root, the axis the view axis.
struct RotateScene : BrushTestScene {
  explicit RotateScene(int keys) : BrushTestScene(options(keys)) {
    full_weight_brush_at(root(0));
    ctx.strength_adjust = 2.0f;
    vec3_copy(ctx.pos3d_object, root(0));
    ctx.pos3d_object[0] += 0.05f;
    vec3_set(ctx.dir3d_object, 0.0f, 0.0f, 1.0f);
  }
  static BrushTestSceneOptions options(int keys) {
    return BrushTestSceneOptions::one_hair(keys);
  }
};

// Every key turns about the brush axis through the brush point by
// fac x 0.017444 rad, scaled by strength_adjust and its key weight; invert
// turns the other way.
TEST(BrushRotate, TurnsKeysAboutTheBrushAxis) {
  for (int keys : {1, 2, 5}) {
    for (int invert : {0, 1}) {
      SCOPED_TRACE(::testing::Message() << keys << " keys, invert " << invert);
      RotateScene s(keys);
      s.ctx.invert = invert;
      const std::vector<float> before = s.snapshot();
      s.run_points(brush_rotate_hair);
      const float angle = (invert ? -1.0f : 1.0f) * 0.017444f;
      for (int k = 0; k < keys; k++) {
        const float ex = before[3 * k] - s.ctx.pos3d_object[0];
        const float ey = before[3 * k + 1] - s.ctx.pos3d_object[1];
        const float dx = ex * std::cos(angle) - ey * std::sin(angle) - ex;
        const float dy = ex * std::sin(angle) + ey * std::cos(angle) - ey;
        const float g = 2.0f * key_weight(keys, k);
        EXPECT_NEAR(s.co(0, k)[0], before[3 * k] + dx * g, 1e-6f) << k;
        EXPECT_NEAR(s.co(0, k)[1], before[3 * k + 1] + dy * g, 1e-6f) << k;
        EXPECT_EQ(s.co(0, k)[2], before[3 * k + 2]);
      }
      if (keys > 1) {
        EXPECT_NE(s.co(0, keys - 1)[1], before[3 * keys - 2]);
      }
      EXPECT_TRUE(s.point_flag(0) & EditPoint::flag_recalc);
    }
  }
}

// Without random amounts the random table is never read: a poisoned table
// changes nothing. With them, the hair's value of the table scales or turns it.
TEST(BrushRotate, RandomAmounts) {
  frand_tables_init();
  std::vector<float> plain;
  {
    RotateScene s(5);
    FrandTables saved;
    std::memcpy(&saved, &frand_tables, sizeof(saved));
    for (float& v : frand_tables.base) v = std::nanf("");
    s.ctx.seed = 77;
    s.run_points(brush_rotate_hair);
    std::memcpy(&frand_tables, &saved, sizeof(saved));
    plain = s.snapshot();
    for (float v : plain) EXPECT_TRUE(std::isfinite(v));
  }
  struct Case {
    const char* name;
    float direction_random, strength_random;
  };
  const Case cases[] = {{"strength", 0.0f, 0.5f}, {"direction", 1.0f, 0.0f}, {"both", 1.0f, 0.5f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RotateScene s(5);
    host_set(s.psys, Psys::seed, 5);
    s.ctx.seed = 77;
    s.ctx.direction_random = c.direction_random;
    s.ctx.strength_random = c.strength_random;
    const std::vector<float> before = s.snapshot();
    s.run_points(brush_rotate_hair);
    const float rho = frand_lookup(5, 0u + 77u);
    // Tip displacement against the plain run's.
    float plain_move[3], move[3];
    vec3_sub(plain_move, &plain[12], &before[12]);
    vec3_sub(move, s.co(0, 4), &before[12]);
    const float gain = (2.0f + 2.0f * rho * c.strength_random) / 2.0f;
    EXPECT_NEAR(vec3_length(move), vec3_length(plain_move) * gain, 1e-6f);
    const float turn = std::atan2(vec2_cross(plain_move, move), vec2_dot(plain_move, move));
    EXPECT_NEAR(turn, c.direction_random > 0.0f ? (rho - 0.5f) * 1.570796f : 0.0f, 1e-3f);
    // Another stroke seed draws another value of the table.
    int32_t other = 78;
    while (other < 2000 && std::fabs(frand_lookup(5, static_cast<uint32_t>(other)) - rho) < 0.25f) other++;
    ASSERT_LT(other, 2000);
    s.restore(before);
    s.ctx.seed = other;
    s.run_points(brush_rotate_hair);
    float other_move[3];
    vec3_sub(other_move, s.co(0, 4), &before[12]);
    EXPECT_GT(vec3_distance(other_move, move), 1e-4f);
  }
}

// The table key point index + seed wraps in 32 bits: seed 2^31 - 1 at point 5
// reads the entry of key 2^31 + 4 (UBSan: no signed overflow).
TEST(BrushRotate, SeedKeyWraps) {
  frand_tables_init();
  BrushTestSceneOptions o = RotateScene::options(5);
  o.hairs = 6;
  o.columns = 6;
  BrushTestScene s(o);
  s.full_weight_brush_at(s.root(5));
  s.ctx.strength_adjust = 2.0f;
  vec3_copy(s.ctx.pos3d_object, s.root(5));
  s.ctx.pos3d_object[0] += 0.05f;
  host_set(s.psys, Psys::seed, 5);
  const std::vector<float> before = s.snapshot();
  brush_rotate_hair(&s.ctx, nullptr, 5, 0.0f);
  float plain[3];
  vec3_sub(plain, s.co(5, 4), &before[3 * (5 * 5 + 4)]);
  s.restore(before);
  s.ctx.seed = 2147483647;
  s.ctx.strength_random = 0.5f;
  brush_rotate_hair(&s.ctx, nullptr, 5, 0.0f);
  float seeded[3];
  vec3_sub(seeded, s.co(5, 4), &before[3 * (5 * 5 + 4)]);
  const float rho = frand_lookup(5, 0x80000004u);
  EXPECT_NEAR(vec3_length(seeded), vec3_length(plain) * (2.0f + 2.0f * rho * 0.5f) / 2.0f, 1e-6f);
}

// With the clock pinned the stroke seed is the first draw after srand(time).
TEST(BrushRotate, StrokeSeedFromThePinnedClock) {
  ScopedBrushClock clock(1700000123);
  srand(1700000123u);
  const int32_t expected = rand();
  StrokeRig r;
  r.set_slot(50, 0.5f);
  ASSERT_TRUE(r.begin(BrushType::rotate));
  EXPECT_TRUE(r.sample(100.0f, 60.0f));
  EXPECT_EQ(r.data()->context->seed, expected);
}

// The stroke seed is drawn once, at the first step of the first sample, into the
// handle's context; later samples keep it.
TEST(BrushRotate, StrokeSeedDrawnOnce) {
  StrokeRig r;
  r.set_slot(50, 0.5f);
  r.settings.direction_random = 0.5f;
  ASSERT_TRUE(r.begin(BrushType::rotate));
  EXPECT_TRUE(r.sample(100.0f, 60.0f));
  const int32_t seed = r.data()->context->seed;
  EXPECT_GE(seed, 0);
  EXPECT_LE(seed, RAND_MAX);
  const std::vector<float> before = r.keys();
  srand(4321);
  const int32_t other = rand();
  srand(4321);
  EXPECT_TRUE(r.sample(110.0f, 62.0f));
  EXPECT_TRUE(r.sample(120.0f, 64.0f));
  EXPECT_EQ(r.data()->context->seed, seed);
  EXPECT_EQ(rand(), other) << "the stroke drew from the generator after its first sample";
  EXPECT_NE(r.keys(), before);
}

}  // namespace

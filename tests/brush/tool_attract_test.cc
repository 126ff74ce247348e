// The attract brush: the kernel's pull toward its target with a gap, and the
// driver's target choice (nearest and mean modes) with the mends for short and
// keyless hairs and for the mean target's frame.
#include "brush/tool_attract.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "brush/edit_data.h"
#include "math/vector.h"
#include "tests/brush/brush_clock_fixture.h"
#include "tests/brush/brush_test_scene.h"
#include "tests/brush/stroke_rig.h"

namespace tool_attract_test {

// Sets the target to `count` positions (system heap, as the driver stores them).
void set_target(const float (*positions)[3], int count) {
  attract_target_release();
  brush_attract_target.target_index = -1;
  brush_attract_target.failed = 0;
  brush_attract_target.position_count = count;
  brush_attract_target.positions = static_cast<float(*)[3]>(std::malloc(sizeof(float[3]) * count));
  std::memcpy(brush_attract_target.positions, positions, sizeof(float[3]) * count);
}

struct TargetGuard {
  ~TargetGuard() { attract_target_release(); }
};

BrushTestSceneOptions one_hair(int keys) { return BrushTestSceneOptions::one_hair(keys); }

// Key 1 at W = (x, y, 0.3) hair/world space, target T = (x - 1, y, 0): A = T +
// (gap, 0), D = (gap - 1, 0, -0.3) scaled by w * strength_adjust * m * 0.1 with
// m = 0.5 at s = 1 (method 1: w = falloff = 1 at distance 0).
TEST(BrushAttract, PullKeepsTheGap) {
  TargetGuard guard;
  BrushTestScene s(one_hair(2));
  float* co = s.co(0, 1);
  co[2] = 0.3f;
  float* world = host_ptr(s.key(0, 1), EditKey::world_position);
  std::memcpy(world, co, sizeof(float[3]));
  const float W[3] = {co[0], co[1], co[2]};
  const float target[1][3] = {{W[0] - 1.0f, W[1], 0.0f}};
  set_target(target, 1);
  s.ctx.strength = 1.0f;
  s.ctx.strength_adjust = 2.0f;
  const float params[3] = {0.0f, 0.4f, 0.5f};  // gap = 0.2
  brush_attract_hair(&s.ctx, 0, params, 1, 0.0f);
  const float scale = 1.0f * (2.0f * 0.5f) * 0.1f;
  EXPECT_NEAR(co[0], W[0] + (0.2f - 1.0f) * scale, 1e-6f);
  EXPECT_FLOAT_EQ(co[1], W[1]);
  EXPECT_NEAR(co[2], W[2] - 0.3f * scale, 1e-6f);
  EXPECT_TRUE(s.point_flag(0) & EditPoint::flag_recalc);
}

// A key right above its target, a target shorter than the hair, and the lowest
// slot strength (s = 10, m = 0) move keys by finite amounts or not at all.
TEST(BrushAttract, DegenerateCasesStayFinite) {
  TargetGuard guard;
  BrushTestScene s(one_hair(5));
  const float below_key1[3] = {s.co(0, 1)[0], s.co(0, 1)[1], -0.5f};
  const float target[2][3] = {{below_key1[0], below_key1[1], below_key1[2]}, {0.0f, 0.0f, 0.0f}};
  set_target(target, 2);
  const std::vector<float> before = s.snapshot();
  s.ctx.strength = 1.0f;
  const float params[3] = {0.0f, 0.4f, 0.5f};
  brush_attract_hair(&s.ctx, 0, params, 0, 0.0f);
  for (int k = 0; k < 5; k++) {
    for (int c = 0; c < 3; c++) EXPECT_TRUE(std::isfinite(s.co(0, k)[c])) << k;
  }
  EXPECT_EQ(s.co(0, 1)[0], before[3]);  // pulled straight down
  EXPECT_LT(s.co(0, 1)[2], before[5]);
  for (int k = 3; k < 5; k++) EXPECT_EQ(s.co(0, k)[1], before[3 * k + 1]) << k;  // no target position

  s.restore(before);
  s.ctx.strength = 10.0f;
  brush_attract_hair(&s.ctx, 0, params, 0, 0.0f);
  for (int k = 0; k < 5; k++) {
    for (int c = 0; c < 3; c++) EXPECT_TRUE(std::isfinite(s.co(0, k)[c])) << k;
  }
}

// A key on its target, right above it, or off it by an amount whose square
// underflows has no direction in the plane: it is pulled onto the target's
// vertical line (A.xy = T.xy), never to NaN; the key above moves along z only.
TEST(BrushAttract, KeysOnOrAboveTheirTargets) {
  TargetGuard guard;
  BrushTestScene s(one_hair(4));
  float target[3][3];
  for (int k = 1; k < 4; k++) {
    vec3_copy(target[k - 1], s.co(0, k));
    target[k - 1][2] = 0.2f;
  }
  const float offsets[3][3] = {{0, 0, 0}, {0, 0, 1}, {1e-30f, 0, 0}};
  for (int k = 1; k < 4; k++) {
    vec3_add(s.co(0, k), target[k - 1], offsets[k - 1]);
    vec3_copy(host_ptr(s.key(0, k), EditKey::world_position), s.co(0, k));
  }
  set_target(target, 3);
  const std::vector<float> before = s.snapshot();
  const float params[3] = {0.0f, 0.4f, 0.5f};
  for (int method : {0, 1}) {
    SCOPED_TRACE(method);
    s.restore(before);
    brush_attract_hair(&s.ctx, 0, params, method, 0.0f);
    for (int k = 0; k < 4; k++) EXPECT_TRUE(vec3_is_finite(s.co(0, k))) << k;
    EXPECT_EQ(s.co(0, 1)[0], before[3]);  // on the target: stays
    EXPECT_EQ(s.co(0, 1)[2], before[5]);
    EXPECT_EQ(s.co(0, 2)[0], before[6]);  // above it: along z only
    EXPECT_EQ(s.co(0, 2)[1], before[7]);
    EXPECT_LT(s.co(0, 2)[2], before[8]);
    EXPECT_EQ(s.co(0, 3)[1], before[10]);
  }
}

// With a random share the gap is drawn after srand((point index + 1) x time),
// the product wrapping in 32 bits: point 3 with the clock at 2^31 - 1 seeds
// 4 (2^31 - 1) mod 2^32 (UBSan: no signed overflow).
TEST(BrushAttract, RandomGapSeedWraps) {
  TargetGuard guard;
  BrushTestSceneOptions o = one_hair(2);
  o.hairs = 4;
  o.columns = 4;
  BrushTestScene s(o);
  float* co = s.co(3, 1);
  co[2] = 0.3f;
  vec3_copy(host_ptr(s.key(3, 1), EditKey::world_position), co);
  const float W[3] = {co[0], co[1], co[2]};
  const float target[1][3] = {{W[0] - 1.0f, W[1], 0.0f}};
  set_target(target, 1);
  s.ctx.strength = 1.0f;
  s.ctx.strength_adjust = 2.0f;
  const float params[3] = {0.5f, 0.4f, 0.5f};
  srand(0xFFFFFFFCu);
  const int u = rand();
  const int v = rand();
  const float h = 0.25f;
  const float g = (0.4f - 0.4f * 0.5f) * 0.5f * ((0.5f - h) * static_cast<float>(u) * 0x1p-31f + h);
  const float gap = (v & 1) ? 0.2f + g : 0.2f - g;
  {
    ScopedBrushClock clock(2147483647);
    brush_attract_hair(&s.ctx, 3, params, 1, 0.0f);
  }
  EXPECT_NEAR(co[0], W[0] + (gap - 1.0f) * 0.1f, 1e-6f);
  EXPECT_NEAR(co[2], W[2] - 0.3f * 0.1f, 1e-6f);
}

// ---- through apply_brush_edit ------------------------------------------------------

// A stroke of the attract brush on the fake host's scene: the mouse on the root
// of hair 0, the nearest hair and so the target.
struct AttractStroke : StrokeRig {
  explicit AttractStroke(const HairSceneOptions& o) : StrokeRig(o) {
    fakehost_hair_scene_set_key_flags(s, EditKey::flag_use_world);
    // Hairs leaning different ways, so they have somewhere to go.
    for (int i = 0; i < hair_count(); i++) {
      for (int k = 1; k < key_count(i); k++) {
        float* co = host_get(fakehost_hair_edit_key(s, i, k), EditKey::position);
        co[0] += 0.05f * static_cast<float>(k * (i % 3));
        co[1] -= 0.04f * static_cast<float>(k * (i % 2));
      }
    }
    fakehost_hair_scene_update_world(s);
    set_slot(200, 0.5f);
    settings.percent_control = 0.5f;
  }
  int run(float slot_strength, int16_t method) {
    set_slot(200, slot_strength);
    settings.attract_method = method;
    if (!begin(BrushType::attract)) return -1;
    float px[2];
    key_pixel(0, 0, px);
    return sample(px[0], px[1]);
  }
};

// The mouse on hair 0's root makes it the target: it neither moves nor is
// marked, and the hit hairs are pulled toward it and marked. The lowest slot
// strength maps to m = 0, which method 0's weight would divide by: then no key
// moves, the keys stay finite, and the hit hairs are still marked.
TEST(AttractStroke, PullsHitHairsButNotTheTarget) {
  for (float strength : {0.5f, 0.0f}) {
    for (int16_t method : {0, 1}) {
      SCOPED_TRACE(testing::Message() << "slot strength " << strength << ", method " << method);
      AttractStroke r(StrokeRig::defaults());
      const std::vector<float> before = r.keys();
      EXPECT_EQ(r.run(strength, method), 1);
      const std::vector<float> after = r.keys();
      EXPECT_EQ(r.hair(after, 0), r.hair(before, 0));
      int moved = 0, marked = 0;
      for (int i = 1; i < r.hair_count(); i++) {
        marked += r.marked(i) ? 1 : 0;
        if (r.hair(after, i) == r.hair(before, i)) continue;
        moved++;
        EXPECT_TRUE(r.marked(i)) << i;
      }
      if (strength > 0.0f) {
        EXPECT_EQ(brush_attract_target.target_index, 0);
        EXPECT_FALSE(r.marked(0));
        EXPECT_GT(moved, 0);
      } else {
        EXPECT_EQ(after, before);
        EXPECT_TRUE(r.all_finite());
        EXPECT_GT(marked, 0);
      }
    }
  }
}

// A 6-key hair toward a 4-key target (3 positions, for keys 1 to 3): keys 4 and
// 5 get no pull.
TEST(AttractStroke, KeysPastTheTargetStay) {
  HairSceneOptions o = StrokeRig::defaults();
  o.key_count = 6;
  AttractStroke r(o);
  host_set(fakehost_hair_edit_point(r.s, 0), EditPoint::key_count, 4);
  const std::vector<float> before = r.keys();
  EXPECT_EQ(r.run(0.5f, 1), 1);
  ASSERT_EQ(brush_attract_target.position_count, 3);
  const std::vector<float> after = r.keys();
  int moved = 0;
  for (int i = 1; i < r.hair_count(); i++) {
    for (int k = 1; k < 6; k++) {
      const size_t at = 3 * static_cast<size_t>(6 * i + k);
      const bool changed = !std::equal(after.begin() + at, after.begin() + at + 3, before.begin() + at);
      if (k >= 4) {
        EXPECT_FALSE(changed) << i << "," << k;
      } else {
        moved += changed ? 1 : 0;
      }
    }
  }
  EXPECT_GT(moved, 0);
  host_set(fakehost_hair_edit_point(r.s, 0), EditPoint::key_count, 6);
}

// The driver on four hairs (roots 0.2 = 20 px apart, 5 keys along +y).
struct AttractRig {
  BrushTestScene s;
  BrushEditData handle{};
  TargetGuard guard;
  AttractRig() {
    handle.first = 1;
    handle.percent_control = 0.5f;
    s.mouse_at(s.root(0));
    // Tips bent apart so the hairs have somewhere to go.
    for (int i = 0; i < 4; i++) {
      for (int k = 1; k < 5; k++) {
        s.co(i, k)[2] = 0.05f * static_cast<float>(k * (i + 1));
        std::memcpy(host_ptr(s.key(i, k), EditKey::world_position), s.co(i, k), sizeof(float[3]));
      }
    }
  }
  void step(int16_t mode_flag) {
    BrushToolStep step = brush_tool_step_make(&handle, &s.ctx, 0, 0.5f, 0, mode_flag);
    brush_attract_step(&step);
  }
};

TEST(BrushAttract, NearestModeNeverMovesTheTarget) {
  AttractRig r;
  const std::vector<float> before = r.s.snapshot();
  r.step(0);
  EXPECT_EQ(brush_attract_target.target_index, 0);
  EXPECT_EQ(brush_attract_target.position_count, 4);
  EXPECT_FALSE(r.s.point_flag(0) & EditPoint::flag_recalc);
  for (int k = 0; k < 5; k++) EXPECT_EQ(r.s.co(0, k)[2], before[3 * k + 2]);
  for (int i = 1; i < 4; i++) EXPECT_TRUE(r.s.point_flag(i) & EditPoint::flag_recalc) << i;
  EXPECT_NE(r.s.snapshot(), before);
}

// Mean mode averages per key index over the hairs that have that key, from the
// stored world positions as they are (the object's matrix is not applied again).
TEST(BrushAttract, MeanTargetPerKeyIndexInWorldSpace) {
  AttractRig r;
  // Mouse at (60, 45) px: hairs 0 and 1 are 11 px away, hairs 2 and 3 27 px.
  r.s.ctx.radius_px = 22.0f;
  r.s.mouse[0] += 10;
  r.s.mouse[1] -= 5;
  host_set(r.s.point(1), EditPoint::key_count, 3);
  float(*world_matrix)[4] = host_ptr(r.s.object, host::Object::world_matrix);
  world_matrix[3][0] = 10.0f;
  r.step(1);
  ASSERT_EQ(brush_attract_target.failed, 0);
  EXPECT_EQ(brush_attract_target.averaged_count, 2);
  ASSERT_EQ(brush_attract_target.position_count, 4);
  for (int j = 1; j < 5; j++) {
    const float* a = host_ptr(r.s.key(0, j), EditKey::world_position);
    const float* b = host_ptr(r.s.key(1, j), EditKey::world_position);
    for (int c = 0; c < 3; c++) {
      const float expected = j < 3 ? (a[c] + b[c]) / 2.0f : a[c];
      EXPECT_FLOAT_EQ(brush_attract_target.positions[j - 1][c], expected) << j << "," << c;
    }
  }
  EXPECT_TRUE(r.s.point_flag(0) & EditPoint::flag_recalc);
  EXPECT_TRUE(r.s.point_flag(1) & EditPoint::flag_recalc);
  EXPECT_FALSE(r.s.point_flag(2) & EditPoint::flag_recalc);
}

TEST(BrushAttract, MeanModeWithOneHairDoesNothing) {
  AttractRig r;
  r.s.ctx.radius_px = 5.0f;
  const std::vector<float> before = r.s.snapshot();
  r.step(1);
  EXPECT_EQ(brush_attract_target.failed, 1);
  EXPECT_EQ(r.s.snapshot(), before);
}

// With continuous_attract 0 the target is chosen at the first sample only: no
// hair then means no attract for the rest of the stroke; with continuous_attract
// a later sample chooses again.
TEST(BrushAttract, TargetChosenAtFirstSampleUnlessContinuous) {
  for (int16_t continuous : {int16_t(0), int16_t(1)}) {
    SCOPED_TRACE(continuous);
    AttractRig r;
    r.handle.continuous_attract = continuous;
    const int32_t on_hairs[2] = {r.s.mouse[0], r.s.mouse[1]};
    r.s.mouse[0] = 190;
    r.s.mouse[1] = 190;
    const std::vector<float> before = r.s.snapshot();
    r.step(0);
    EXPECT_EQ(brush_attract_target.failed, 1);
    r.handle.first = 0;
    r.s.mouse[0] = on_hairs[0];
    r.s.mouse[1] = on_hairs[1];
    r.step(0);
    EXPECT_EQ(r.s.snapshot() != before, continuous != 0);
  }
}

// Keyless and one-key hairs: point 0 without keys gives p1 = 0 (no read of a
// missing key), a one-key hair is tested by key 0 only, and neither is hit or
// attracted through keys it does not have.
TEST(BrushAttract, KeylessAndOneKeyHairs) {
  for (int16_t mode : {int16_t(0), int16_t(1)}) {
    SCOPED_TRACE(mode);
    AttractRig r;
    host_set(r.s.point(0), EditPoint::key_count, 0);
    host_set(r.s.point(0), EditPoint::keys, nullptr);
    // Hair 2: one key in an array of exactly one key, its root off the brush, so
    // a walker that tried key 1 would read past the array.
    std::vector<unsigned char> one_key(static_cast<size_t>(EditKey::stride));
    r.s.co(2, 0)[0] += 1.0f;
    std::memcpy(one_key.data(), r.s.key(2, 0), one_key.size());
    host_set(r.s.point(2), EditPoint::keys, static_cast<void*>(one_key.data()));
    host_set(r.s.point(2), EditPoint::key_count, 1);
    r.s.ctx.radius_px = 40.0f;
    r.step(mode);
    EXPECT_EQ(brush_attract_target.failed, 0);
    if (mode == 0) {
      EXPECT_EQ(brush_attract_target.target_index, 1);  // 20 px, before hair 3 at 28
    }
    EXPECT_FALSE(r.s.point_flag(0) & EditPoint::flag_recalc);
    EXPECT_FALSE(r.s.point_flag(2) & EditPoint::flag_recalc);
    EXPECT_TRUE(r.s.point_flag(3) & EditPoint::flag_recalc);
  }
}

// The mean's sum array (first block) or count array (second) cannot be had:
// the sample has no target and attracts nothing; the block that was made goes
// back (LeakSanitizer). With both, the same sample pulls the two hairs.
TEST(BrushAttract, MeanArraysOutOfMemoryAttractNothing) {
  for (int allowed : {0, 1, 2}) {
    SCOPED_TRACE(allowed);
    AttractRig r;
    r.s.ctx.radius_px = 22.0f;  // hairs 0 and 1 under the brush
    r.s.mouse[0] += 10;
    r.s.mouse[1] -= 5;
    const std::vector<float> before = r.s.snapshot();
    {
      ScopedCallocLimit limit(&attract_mean_calloc, allowed);
      r.step(1);
    }
    const bool made = allowed == 2;
    EXPECT_EQ(brush_attract_target.failed, made ? 0 : 1);
    EXPECT_EQ(r.s.snapshot() != before, made);
    EXPECT_EQ((r.s.point_flag(0) & EditPoint::flag_recalc) != 0, made);
  }
}

}  // namespace

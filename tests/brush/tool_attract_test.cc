// The attract brush: the kernel's pull toward its target with a gap, and the
// driver's target choice (nearest and mean modes) with the mends for short and
// keyless hairs and for the mean target's frame.
#include "brush/tool_attract.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "brush/edit_data.h"
#include "tests/brush/brush_test_scene.h"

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

BrushTestSceneOptions one_hair(int keys) {
  BrushTestSceneOptions o;
  o.hairs = 1;
  o.columns = 1;
  o.keys = keys;
  return o;
}

// Key 1 at W = (x, y, 0.3) hair/world space, target T = (x - 1, y, 0): A = T +
// (gap, 0), D = (gap - 1, 0, -0.3) scaled by w * strength_adjust * m * 0.1 with
// m = 0.5 at s = 1 (method 1: w = falloff = 1 at distance 0).
TEST(BrushAttract, PullKeepsTheGap) {
  TargetGuard guard;
  BrushTestScene s(one_hair(2));
  float* co = s.co(0, 1);
  co[2] = 0.3f;
  float* world = host_ptr(s.key(0, 1), host::PTCacheEditKey::world_position);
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
  EXPECT_TRUE(s.point_flag(0) & EDIT_POINT_RECALC);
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
        std::memcpy(host_ptr(s.key(i, k), host::PTCacheEditKey::world_position), s.co(i, k), sizeof(float[3]));
      }
    }
  }
  void step(int16_t mode_flag) { brush_attract_step(&handle, &s.ctx, 0, 0.5f, mode_flag); }
};

TEST(BrushAttract, NearestModeNeverMovesTheTarget) {
  AttractRig r;
  const std::vector<float> before = r.s.snapshot();
  r.step(0);
  EXPECT_EQ(brush_attract_target.target_index, 0);
  EXPECT_EQ(brush_attract_target.position_count, 4);
  EXPECT_FALSE(r.s.point_flag(0) & EDIT_POINT_RECALC);
  for (int k = 0; k < 5; k++) EXPECT_EQ(r.s.co(0, k)[2], before[3 * k + 2]);
  for (int i = 1; i < 4; i++) EXPECT_TRUE(r.s.point_flag(i) & EDIT_POINT_RECALC) << i;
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
  host_set(r.s.point(1), host::PTCacheEditPoint::key_count, 3);
  float(*world_matrix)[4] = host_ptr(r.s.object, host::Object::world_matrix);
  world_matrix[3][0] = 10.0f;
  r.step(1);
  ASSERT_EQ(brush_attract_target.failed, 0);
  EXPECT_EQ(brush_attract_target.averaged_count, 2);
  ASSERT_EQ(brush_attract_target.position_count, 4);
  for (int j = 1; j < 5; j++) {
    const float* a = host_ptr(r.s.key(0, j), host::PTCacheEditKey::world_position);
    const float* b = host_ptr(r.s.key(1, j), host::PTCacheEditKey::world_position);
    for (int c = 0; c < 3; c++) {
      const float expected = j < 3 ? (a[c] + b[c]) / 2.0f : a[c];
      EXPECT_FLOAT_EQ(brush_attract_target.positions[j - 1][c], expected) << j << "," << c;
    }
  }
  EXPECT_TRUE(r.s.point_flag(0) & EDIT_POINT_RECALC);
  EXPECT_TRUE(r.s.point_flag(1) & EDIT_POINT_RECALC);
  EXPECT_FALSE(r.s.point_flag(2) & EDIT_POINT_RECALC);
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
    host_set(r.s.point(0), host::PTCacheEditPoint::key_count, 0);
    host_set(r.s.point(0), host::PTCacheEditPoint::keys, nullptr);
    // Hair 2: one key in an array of exactly one key, its root off the brush, so
    // a walker that tried key 1 would read past the array.
    std::vector<unsigned char> one_key(static_cast<size_t>(host::PTCacheEditKey::stride));
    r.s.co(2, 0)[0] += 1.0f;
    std::memcpy(one_key.data(), r.s.key(2, 0), one_key.size());
    host_set(r.s.point(2), host::PTCacheEditPoint::keys, static_cast<void*>(one_key.data()));
    host_set(r.s.point(2), host::PTCacheEditPoint::key_count, 1);
    r.s.ctx.radius_px = 40.0f;
    r.step(mode);
    EXPECT_EQ(brush_attract_target.failed, 0);
    if (mode == 0) {
      EXPECT_EQ(brush_attract_target.target_index, 1);  // 20 px, before hair 3 at 28
    }
    EXPECT_FALSE(r.s.point_flag(0) & EDIT_POINT_RECALC);
    EXPECT_FALSE(r.s.point_flag(2) & EDIT_POINT_RECALC);
    EXPECT_TRUE(r.s.point_flag(3) & EDIT_POINT_RECALC);
  }
}

}  // namespace

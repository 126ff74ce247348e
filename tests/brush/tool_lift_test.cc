#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "brush/tool_lift.h"
#include "hostdata/key_weights.h"
#include "math/vector.h"
#include "tests/brush/brush_test_scene.h"
#include "tests/brush/stroke_rig.h"

namespace tool_lift_test {

// One hair lying along +y on a face whose normal is +z (hair space = world).
BrushTestSceneOptions lying_hair(int keys = 3) { return BrushTestSceneOptions::one_hair(keys, 0.1f); }

// Where a key under the brush goes: pulled toward root + normal * L by the step
// factor, then put back at distance L from the root.
void expected_lift(const float root[3], const float world[3], float length, float step, float out[3]) {
  const float target[3] = {root[0], root[1], root[2] + length};
  float toward[3];
  vec3_sub(toward, target, world);
  vec3_madd(out, world, toward, step);
  vec3_at_distance_from(out, root, length);
}

TEST(BrushLift, MissingEmitterTreeOrDataLeavesTheHair) {
  struct Case {
    bool tree, data;
  } cases[] = {{false, true}, {true, false}, {false, false}};
  for (const Case& c : cases) {
    BrushTestScene s(lying_hair());
    if (!c.tree) host_set(s.edit, EditCache::emitter_kdtree, nullptr);
    if (!c.data) host_set(s.edit, EditCache::emitter_face_data, nullptr);
    const std::vector<float> before = s.snapshot();
    brush_lift_hair(&s.ctx, nullptr, 0, 0.0f);
    EXPECT_EQ(s.snapshot(), before) << c.tree << c.data;
    EXPECT_FALSE(s.point_flag(0) & EditPoint::flag_recalc);
  }
}

TEST(BrushLift, RootWithoutEmitterElementLeavesTheHair) {
  BrushTestScene s(lying_hair());
  KDTree* empty = kdtree_create(0);
  kdtree_balance(empty);
  host_set(s.edit, EditCache::emitter_kdtree, empty);
  const std::vector<float> before = s.snapshot();
  brush_lift_hair(&s.ctx, nullptr, 0, 0.0f);
  EXPECT_EQ(s.snapshot(), before);
  EXPECT_FALSE(s.point_flag(0) & EditPoint::flag_recalc);
  kdtree_destroy(empty);
}

// S = 0.5 gives exponent 1, so the step factor is 0.025 (1 - d/r); invert turns
// it around.
TEST(BrushLift, StepTowardOrAwayFromTheNormalLine) {
  for (int invert : {0, 1}) {
    SCOPED_TRACE(invert);
    BrushTestScene s(lying_hair());
    s.ctx.radius_px = 50.0f;
    s.ctx.strength = 1.0f;
    s.ctx.invert = invert;
    const float distance = 10.0f;
    const float step = (invert ? -1.0f : 1.0f) * 0.025f * (1.0f - distance / 50.0f);
    ASSERT_FLOAT_EQ(std::fabs(step), brush_falloff_pow(distance, 50.0f, 1.0f) * 0.025f);
    const std::vector<float> before = s.snapshot();
    brush_lift_hair(&s.ctx, nullptr, 0, distance);
    EXPECT_TRUE(s.point_flag(0) & EditPoint::flag_recalc);
    const float* root = s.root(0);
    float length = 0.0f, prev[3];
    vec3_copy(prev, root);
    for (int k = 1; k < 3; k++) {
      const float* old = &before[static_cast<size_t>(3 * k)];
      length += vec3_distance(old, prev);
      float expected[3];
      expected_lift(root, old, length, step, expected);
      for (int c = 0; c < 3; c++) EXPECT_NEAR(s.co(0, k)[c], expected[c], 1e-6f) << k << "," << c;
      EXPECT_EQ(s.co(0, k)[2] > 0.0f, invert == 0) << k;
      vec3_copy(prev, expected);
    }
    EXPECT_EQ(s.co(0, 0)[2], 0.0f);
  }
}

// Keys the brush may not move stay put, unless the brush lifts volume: then they
// follow the last moved key's displacement along their own normal.
TEST(BrushLift, UnselectedKeysFollowOnlyWithVolume) {
  for (bool volume : {false, true}) {
    SCOPED_TRACE(volume);
    BrushTestScene s(lying_hair(4));
    s.set_brush_slot(50, 0.5f, volume ? uint32_t(BrushSlot::flag_volume_lift) : 0u);
    s.ctx.any_selected = 1;
    s.set_key_flag(0, 1, EditKey::flag_selected);
    s.set_key_flag(0, 2, 0);
    s.set_key_flag(0, 3, EditKey::flag_hidden | EditKey::flag_selected);
    s.ctx.strength = 1.0f;
    const std::vector<float> before = s.snapshot();
    brush_lift_hair(&s.ctx, nullptr, 0, 0.0f);
    const float shift = vec3_distance(s.co(0, 1), &before[3]);
    ASSERT_GT(shift, 0.0f);
    for (int k = 2; k < 4; k++) {
      EXPECT_EQ(s.co(0, k)[0], before[3 * k]);
      EXPECT_EQ(s.co(0, k)[1], before[3 * k + 1]);
      EXPECT_NEAR(s.co(0, k)[2], volume ? shift : 0.0f, 1e-7f) << k;
    }
  }
}

// A stale edit cache, one edit point more than there are particles (the
// particle array exactly as long as its count), under a lift stroke that covers
// every hair: the point past the count is left as it is (ASan sees any read of
// its particle), the others are lifted.
TEST(LiftStroke, StaleEditCacheLeavesThePointPastTheParticles) {
  StrokeRig r;
  r.bend_hairs();
  r.set_slot(400, 0.5f);
  auto edit_keys = [&r](int i) {
    std::vector<float> out;
    for (int k = 0; k < r.key_count(0); k++) out.insert(out.end(), r.co(i, k), r.co(i, k) + 3);
    return out;
  };
  std::vector<std::vector<float>> before;
  for (int i = 0; i < 8; i++) before.push_back(edit_keys(i));
  float px[2];
  r.root_pixel(7, px, true);
  {
    StaleEditCache stale(r.s, StaleEditCache::kFewerParticles, 7);
    ASSERT_TRUE(r.begin(BrushType::lift));
    EXPECT_EQ(r.sample(px[0], px[1]), 1);
    r.end();
  }
  EXPECT_EQ(edit_keys(7), before[7]);
  EXPECT_FALSE(r.marked(7));
  int lifted = 0;
  for (int i = 0; i < 7; i++) lifted += edit_keys(i) != before[i] ? 1 : 0;
  EXPECT_GT(lifted, 0);
}

}  // namespace

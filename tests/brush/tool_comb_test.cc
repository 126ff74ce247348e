#include <cmath>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "brush/hit_test.h"
#include "brush/tool_comb.h"
#include "hostdata/key_weights.h"
#include "hostdata/particle_geometry.h"
#include "math/matrix.h"
#include "math/vector.h"
#include "tests/brush/brush_test_scene.h"

namespace tool_comb_test {

// Screen brush: every key under the brush moves by f(d, radius_px) with its own
// distance; the root lock keeps key 0 only.
TEST(BrushComb, ScreenBrushWithAndWithoutRootLock) {
  for (bool root_lock : {false, true}) {
    SCOPED_TRACE(root_lock);
    BrushTestScene s(BrushTestSceneOptions::one_hair(5));
    s.mouse_at(s.root(0));
    s.ctx.radius_px = 50.0f;
    s.ctx.strength = 1.0f;  // linear falloff
    s.set_edit_flag(root_lock ? EditSettings::flag_lock_first : 0);
    s.stroke_dir[0] = 0.01f;
    const std::vector<float> before = s.snapshot();
    float distance_of[5];
    for (int k = 0; k < 5; k++) ASSERT_TRUE(brush_hit_test_2d(&s.ctx, s.co(0, k), &distance_of[k], 50.0f));
    ASSERT_GT(distance_of[4], 0.0f);
    s.run_keys(brush_comb_key);
    for (int k = 0; k < 5; k++) {
      const float distance = distance_of[k];
      const float w = (root_lock && k == 0) ? 0.0f : 1.0f - distance / 50.0f;
      EXPECT_FLOAT_EQ(s.co(0, k)[0], before[3 * k] + 0.01f * w) << k;
      EXPECT_EQ(s.co(0, k)[1], before[3 * k + 1]);
    }
    EXPECT_TRUE(s.point_flag(0) & EditPoint::flag_recalc);
  }
}

// 3-D brush with the root lock weights keys along the hair, also past 50 keys.
TEST(BrushComb, RootLockIn3dWeightsKeysAlongLongHairs) {
  BrushTestScene s(BrushTestSceneOptions::one_hair(60, 0.01f));
  s.set_xray(true);
  s.use_3d_brush(true);
  s.set_edit_flag(EditSettings::flag_lock_first);
  vec3_copy(s.pos3d, s.root(0));
  s.ctx.rad_3d = 0.1f;
  s.ctx.strength = 1.0f;
  s.ctx.strength_adjust = 0.5f;
  s.stroke_dir[2] = 0.2f;
  s.run_keys(brush_comb_key);
  EXPECT_EQ(s.co(0, 0)[2], 0.0f);                      // root weight 0
  EXPECT_FLOAT_EQ(s.co(0, 59)[2], 0.2f * 0.5f);        // tip weight 1
  EXPECT_FLOAT_EQ(s.co(0, 30)[2], 0.2f * key_weight(60, 30) * 0.5f);
  EXPECT_EQ(key_weight(60, 30), 0.2585f);
}

// Comb runs without a particle system, but the 3-D test needs the hair's root.
TEST(BrushComb, ThreeDimensionalWithoutParticleSystemMovesNothing) {
  BrushTestScene s;
  s.set_xray(true);
  s.use_3d_brush(true);
  vec3_copy(s.pos3d, s.root(0));
  s.stroke_dir[0] = 0.1f;
  host_set(s.edit, EditCache::particle_system, nullptr);
  const std::vector<float> before = s.snapshot();
  s.run_keys(brush_comb_key);
  EXPECT_EQ(s.snapshot(), before);
  for (int i = 0; i < s.opt.hairs; i++) EXPECT_FALSE(s.point_flag(i) & EditPoint::flag_recalc);
}

// Without the root lock the 3-D brush weighs a world distance against the pixel
// radius: a root beyond it must stay put, not turn NaN.
TEST(BrushComb, ThreeDimensionalFalloffBaseIsClamped) {
  const BrushTestSceneOptions o = BrushTestSceneOptions::row(2);
  BrushTestScene s(o);
  s.set_xray(true);
  s.use_3d_brush(true);
  vec3_copy(s.pos3d, s.root(0));
  s.pos3d[0] += 0.02f;
  s.ctx.rad_3d = 0.5f;
  s.ctx.radius_px = 0.05f;
  s.ctx.strength = 1.0f;  // S = 0.5
  s.stroke_dir[0] = 0.1f;
  const std::vector<float> before = s.snapshot();
  s.run_keys(brush_comb_key);
  // Hair 1's root lies 0.18 away: beyond radius_px, within rad_3d.
  for (int k = 0; k < o.keys; k++) {
    EXPECT_TRUE(vec3_is_finite(s.co(1, k)));
    EXPECT_EQ(s.co(1, k)[0], before[3 * (o.keys + k)]);
  }
  const float d = vec3_distance(s.root(0), s.pos3d);
  EXPECT_FLOAT_EQ(s.co(0, 1)[0], before[3] + 0.1f * (1.0f - d / 0.05f));
}

// Hair space: the world stroke is taken into the hair's space.
TEST(BrushComb, StrokeDirectionTakenIntoHairSpace) {
  BrushTestSceneOptions o = BrushTestSceneOptions::one_hair();
  o.world_space_hair = false;
  BrushTestScene s(o);
  s.full_weight_brush_at(s.co(0, 2));
  s.stroke_dir[0] = 0.03f;
  s.stroke_dir[1] = -0.01f;
  float h[4][4], h_inv[4][4], v[3];
  psys_hair_to_world_matrix(s.object, s.mesh, 1, fakehost_particle(s.psys, 0), h);
  mat4_invert(h_inv, h);
  mat4_transform_dir(v, h_inv, s.stroke_dir);
  ASSERT_GT(vec3_distance(v, s.stroke_dir), 1e-3f) << "the hair frame (y along the face's first edge) must turn the stroke";
  const std::vector<float> before = s.snapshot();
  s.run_keys(brush_comb_key);
  for (int k = 0; k < o.keys; k++) {
    for (int c = 0; c < 3; c++) EXPECT_FLOAT_EQ(s.co(0, k)[c], before[3 * k + c] + v[c]) << k << "," << c;
  }
}

}  // namespace

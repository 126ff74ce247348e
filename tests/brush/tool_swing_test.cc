#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "brush/tool_swing.h"
#include "math/vector.h"
#include "support/mem.h"
#include "tests/brush/brush_test_scene.h"
#include "tests/brush/stroke_rig.h"

namespace tool_swing_test {

// One hair under a huge brush; its keys in hair space (identity matrices) are
// laid out by the case.
struct SwingScene : BrushTestScene {
  explicit SwingScene(int keys) : BrushTestScene(options(keys)) {
    full_weight_brush_at(root(0));
    vec3_set(stroke_dir, 0.02f, 0.0f, 0.0f);
    vec3_copy(pos3d, root(0));
    pos3d[1] -= 0.1f;
  }
  static BrushTestSceneOptions options(int keys) {
    return BrushTestSceneOptions::one_hair(keys);
  }
  void set_keys(const std::vector<std::array<float, 3>>& keys, float length) {
    for (size_t k = 0; k < keys.size(); k++) {
      vec3_copy(co(0, static_cast<int>(k)), keys[k].data());
      host_set(key(0, static_cast<int>(k)), EditKey::length, k + 1 < keys.size() ? length : 0.0f);
    }
  }
};

// Swing turns keys 1.. about the hair-space origin (each keeps its distance from
// it), leaves key 0 alone and does not mark the point. A stroke wide enough for
// an angle past a quarter turn, and keys on the turning axis, stay finite.
TEST(BrushSwing, TurnsAboutTheOriginKeepingKeyZero) {
  struct Case {
    const char* name;
    std::vector<std::array<float, 3>> keys;
    float length;      // length field of every segment
    float stroke_x;
  };
  const Case cases[] = {
      {"standing hair", {{0, 0, 0}, {0.01f, 0.0f, 0.1f}, {0.02f, 0.01f, 0.2f}, {0.02f, 0.02f, 0.3f}}, 0.1f, 0.02f},
      {"wide stroke", {{0, 0, 0}, {0.0f, 0.0f, 0.01f}, {0.0f, 0.0f, 0.02f}}, 0.01f, 50.0f},
      {"keys on the y axis", {{0, 0, 0}, {0.0f, 0.1f, 0.0f}, {0.0f, 0.2f, 0.0f}}, 0.1f, 0.02f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SwingScene s(static_cast<int>(c.keys.size()));
    s.set_keys(c.keys, c.length);
    s.stroke_dir[0] = c.stroke_x;
    const std::vector<float> before = s.snapshot();
    s.run_points(brush_swing_hair);
    for (int a = 0; a < 3; a++) EXPECT_EQ(s.co(0, 0)[a], before[a]);
    bool moved = false;
    for (size_t k = 1; k < c.keys.size(); k++) {
      const float* p = s.co(0, static_cast<int>(k));
      EXPECT_TRUE(vec3_is_finite(p)) << k;
      EXPECT_NEAR(vec3_length(p), vec3_length(&before[3 * k]), 1e-5f) << k;
      moved = moved || vec3_distance(p, &before[3 * k]) > 1e-6f;
    }
    EXPECT_TRUE(moved);
    EXPECT_FALSE(s.point_flag(0) & EditPoint::flag_recalc);
  }
}

// A hair of one key or of zero length has no angle to swing by: unchanged.
TEST(BrushSwing, DegenerateHairsStay) {
  struct Case {
    const char* name;
    std::vector<std::array<float, 3>> keys;
  };
  const Case cases[] = {{"one key", {{0.1f, 0.2f, 0.3f}}},
                        {"zero length", {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SwingScene s(static_cast<int>(c.keys.size()));
    s.set_keys(c.keys, 0.0f);
    const std::vector<float> before = s.snapshot();
    s.run_points(brush_swing_hair);
    EXPECT_EQ(s.snapshot(), before);
  }
}

// A zero swing (3-D brush, stroke along the view direction: no axis across it)
// leaves every key where it is, those below the root plane (hair-space z < 0)
// included.
TEST(BrushSwing, ZeroSwingKeepsKeysBelowTheRootPlane) {
  SwingScene s(4);
  s.use_3d_brush(true);
  s.ctx.rad_3d = 10.0f;
  vec3_set(s.stroke_dir, 0.0f, 0.0f, 0.5f);  // along dir3d
  s.set_keys({{0, 0, 0}, {0.1f, 0.2f, -1.0f}, {0.1f, 0.2f, 1.0f}, {-0.3f, 0.0f, -1.0f}}, 1.0f);
  const std::vector<float> before = s.snapshot();
  brush_swing_hair(&s.ctx, nullptr, 0, 0.0f);
  const std::vector<float> after = s.snapshot();
  for (size_t i = 0; i < after.size(); i++) EXPECT_NEAR(after[i], before[i], 1e-6f) << i;
}

// ---- through the stroke driver: orient, sweep and swing ----------------------------

// The screen brush's stroke direction is the mouse step in world units; the
// first sample (no motion) changes nothing; a move changes the hairs under the
// brush and leaves their roots where they are.
TEST(ShapeToolStroke, ScreenBrushMovesHairsUnderTheBrush) {
  for (BrushType type : {BrushType::orient, BrushType::sweep, BrushType::rotate, BrushType::swing}) {
    SCOPED_TRACE(static_cast<int>(type));
    StrokeRig r;
    r.set_slot(60, 0.5f);
    r.settings.strength_adjust = 5.0f;
    ASSERT_TRUE(r.begin(type));
    float px[2];
    r.key_pixel(0, 0, px);
    const std::vector<float> before = r.keys();
    float roots[8][3];
    for (int i = 0; i < 8; i++) r.key_world(i, 0, roots[i]);
    EXPECT_TRUE(r.sample(px[0], px[1]));
    if (type != BrushType::rotate) {
      EXPECT_EQ(r.keys(), before) << "first sample: no motion";
    }
    EXPECT_TRUE(r.sample(px[0] + 12.0f, px[1]));
    EXPECT_NE(r.keys(), before);
    for (int i = 0; i < 8; i++) {
      float w[3];
      r.key_world(i, 0, w);
      for (int a = 0; a < 3; a++) EXPECT_NEAR(w[a], roots[i][a], 1e-6f) << i;
    }
  }
}

// Swing marks nothing: no point gets EditPoint::flag_recalc, so no length refresh and
// no X-mirror copy; the mirror partner of a swung hair stays as it was.
TEST(ShapeToolStroke, SwingMarksNothingAndLeavesMirrorPartners) {
  HairSceneOptions o = StrokeRig::defaults();
  o.x_mirror = 1;
  StrokeRig r(o);
  r.set_slot(12, 0.5f);
  r.settings.flag = BRUSH_FLAG_X_MIRROR;
  r.settings.strength_adjust = 5.0f;
  ASSERT_TRUE(r.begin(BrushType::swing));
  // Hair 0 is on the left half; its partner, hair 1, far to the right.
  float px[2];
  r.key_pixel(0, 0, px);
  const std::vector<float> before = r.keys();
  EXPECT_TRUE(r.sample(px[0], px[1]));
  EXPECT_TRUE(r.sample(px[0] + 6.0f, px[1] + 2.0f));
  const std::vector<float> after = r.keys();
  const size_t per_hair = 3 * static_cast<size_t>(o.key_count);
  EXPECT_NE(std::vector<float>(after.begin(), after.begin() + per_hair),
            std::vector<float>(before.begin(), before.begin() + per_hair));
  EXPECT_EQ(std::vector<float>(after.begin() + per_hair, after.begin() + 2 * per_hair),
            std::vector<float>(before.begin() + per_hair, before.begin() + 2 * per_hair));
  for (int i = 0; i < r.hair_count(); i++) {
    EXPECT_FALSE(host_get(fakehost_hair_edit_point(r.s, i), EditPoint::flag) & EditPoint::flag_recalc) << i;
  }
}

// Orient with the 3-D brush skips a step whose 3-D movement is zero, even when
// the mouse moved.
TEST(ShapeToolStroke, OrientSkipsZero3dStep) {
  StrokeRig r;
  r.set_slot(60, 0.5f);
  r.settings.flag = BRUSH_FLAG_3D;
  ASSERT_TRUE(r.begin(BrushType::orient));
  float px[2];
  r.key_pixel(0, 0, px);
  float location[3];
  fakehost_hair_scene_unproject(r.s, px, location);
  const std::vector<float> before = r.keys();
  EXPECT_TRUE(r.sample_at(px[0], px[1], location));
  EXPECT_TRUE(r.sample_at(px[0] + 15.0f, px[1], location));  // same 3-D position
  EXPECT_EQ(r.keys(), before);
}

}  // namespace

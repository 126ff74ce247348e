#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "brush/tool_orient.h"
#include "brush/tool_rotate.h"
#include "brush/tool_sweep.h"
#include "brush/tool_swing.h"
#include "hostdata/key_weights.h"
#include "hostdata/particle_random.h"
#include "math/rotation.h"
#include "math/vector.h"
#include "tests/brush/brush_test_scene.h"

namespace tool_orient_test {

// One standing hair under a huge brush (fac = 1), identity hair matrices.
struct OrientScene : BrushTestScene {
  explicit OrientScene(int keys) : BrushTestScene(options(keys)) {
    full_weight_brush_at(root(0));
    ctx.strength_adjust = 1.0f;
    vec3_copy(pos3d, root(0));
    ctx.prev_pos3d = prev_pos;
    vec3_copy(prev_pos, root(0));
  }
  static BrushTestSceneOptions options(int keys) {
    return BrushTestSceneOptions::one_hair(keys, 0.05f);
  }
  float prev_pos[3] = {0, 0, 0};
};

// Equal previous and current brush positions in modes 1 and 2, and hairs of one
// key, move nothing but mark the point.
TEST(BrushOrient, MarksWithoutMoving) {
  struct Case {
    const char* name;
    int mode, keys;
  };
  const Case cases[] = {{"mode 1, same position", 1, 5},
                        {"mode 2, same position", 2, 5},
                        {"mode 0, one key", 0, 1},
                        {"mode 1, one key", 1, 1},
                        {"mode 2, one key", 2, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OrientScene s(c.keys);
    s.ctx.orient_mode = c.mode;
    s.stroke_dir[0] = 0.02f;
    if (c.keys == 1) s.pos3d[0] += 0.1f;
    const std::vector<float> before = s.snapshot();
    s.run_points(brush_orient_hair);
    EXPECT_EQ(s.snapshot(), before);
    EXPECT_TRUE(s.point_flag(0) & EditPoint::flag_recalc);
  }
}

// Every mode turns the hair rigidly about its root (no curving): the root stays
// and each key keeps its distance from it. Mode 0 leans the hair toward a
// stroke on +x; mode 2 turns it away from a brush point on +x (its angle has the
// opposite sign of mode 0's); mode 1 turns it about the motion.
TEST(BrushOrient, TurnsRigidlyAboutTheRoot) {
  for (int mode : {0, 1, 2}) {
    SCOPED_TRACE(mode);
    OrientScene s(5);
    s.ctx.orient_mode = mode;
    s.ctx.strength_adjust = 10.0f;
    s.stroke_dir[0] = 0.05f;
    if (mode == 1) {
      // Motion along +x across the hair, which stands along +y.
      s.prev_pos[1] -= 0.1f;
      vec3_copy(s.pos3d, s.prev_pos);
      s.pos3d[0] += 0.1f;
    } else if (mode == 2) {
      s.pos3d[0] += 0.2f;
      s.pos3d[1] += 0.1f;
    }
    const std::vector<float> before = s.snapshot();
    s.run_points(brush_orient_hair);
    for (int a = 0; a < 3; a++) EXPECT_EQ(s.co(0, 0)[a], before[a]);
    for (int k = 1; k < 5; k++) {
      EXPECT_NEAR(vec3_distance(s.co(0, k), s.co(0, 0)), vec3_distance(&before[3 * k], &before[0]), 1e-6f) << k;
    }
    EXPECT_GT(vec3_distance(s.co(0, 4), &before[12]), 1e-4f);
    if (mode == 0) {
      EXPECT_GT(s.co(0, 4)[0], before[12]);
    } else if (mode == 1) {
      EXPECT_NE(s.co(0, 4)[2], before[14]);
    } else {
      EXPECT_LT(s.co(0, 4)[0], before[12]);
    }
    EXPECT_TRUE(s.point_flag(0) & EditPoint::flag_recalc);
  }
}

// Hairs whose turn has no axis stay as they are (finite, same length) and are
// marked: a hair along z with the brush point on key 1 (mode 2) or a stroke along
// z (mode 0) gives a zero frame row; a stroke that cancels the first segment
// (mode 0) has no direction; a brush motion too short to normalise (mode 1)
// has no axis. The hair: (0,0,0), (0,0,1), (0,0,2), or along +y.
TEST(BrushOrient, NoAxisNoTurn) {
  struct Case {
    const char* name;
    int mode;
    bool along_z;
    float stroke[3];
    float pos_offset[3];  // brush point (pos3d) relative to the root
  };
  const Case cases[] = {
      {"mode 2, brush point on key 1", 2, true, {0, 0, 0}, {0, 0, 1}},
      {"mode 0, stroke along the hair", 0, true, {0, 0, 0.5f}, {0, 0, 0}},
      {"mode 0, stroke cancels the segment", 0, true, {0, 0, -1}, {0, 0, 0}},
      {"mode 0, stroke cancels a segment off z", 0, false, {0, -1, 0}, {0, 0, 0}},
      {"mode 1, motion of 1e-18", 1, false, {0, 0, 0}, {1e-18f, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OrientScene s(3);
    s.ctx.orient_mode = c.mode;
    s.ctx.strength_adjust = 10.0f;
    vec3_zero(s.prev_pos);
    for (int k = 0; k < 3; k++) {
      float* co = s.co(0, k);
      vec3_zero(co);
      co[c.along_z ? 2 : 1] = static_cast<float>(k);
      vec3_copy(host_ptr(s.key(0, k), EditKey::world_position), co);
      host_set(s.key(0, k), EditKey::length, k < 2 ? 1.0f : 0.0f);
    }
    vec3_copy(s.stroke_dir, c.stroke);
    vec3_copy(s.pos3d, c.pos_offset);
    if (c.mode == 2) s.prev_pos[0] = 0.5f;  // the brush moved: not the equal-positions rule
    const std::vector<float> before = s.snapshot();
    s.run_points(brush_orient_hair);
    EXPECT_EQ(s.snapshot(), before);
    EXPECT_TRUE(s.point_flag(0) & EditPoint::flag_recalc);
  }
}

// Modes 0 and 2 build the rotation as mode 1 does: mat3_from_axis_sin_cos about
// the frame's row 0 with sincos of the angle, bit for bit.
TEST(BrushOrient, RotationAboutFrameRowZero) {
  OrientScene s(2);
  s.ctx.strength_adjust = 7.0f;
  s.prev_pos[0] = 0.5f;
  const float w0[3] = {0.1f, 0.2f, 0.0f};
  // A spread of directions: renormalising the axis changes the last bit of
  // some of them.
  for (int i = 0; i < 24; i++) {
    const float u = static_cast<float>(i);
    const float w1[3] = {0.13f + 0.07f * std::sin(u), 0.29f + 0.05f * std::cos(1.7f * u), 0.41f - 0.03f * u};
    vec3_set(s.stroke_dir, 0.3f * std::cos(u), -0.2f + 0.01f * u, 0.1f * std::sin(2.3f * u));
    vec3_set(s.pos3d, 0.37f - 0.02f * u, 0.11f * std::cos(u), 0.29f + 0.01f * u);
    for (int mode : {0, 2}) {
      SCOPED_TRACE(testing::Message() << "case " << i << ", mode " << mode);
      float got[3][3], frame[3][3], expected[3][3];
      float a[3], b[3];
      vec3_sub(a, w1, w0);
      float theta;
      if (mode == 0) {
        theta = orient_rotation_to_stroke(&s.ctx, w0, w1, 0.5f, 0.8f, got);
        vec3_add(b, a, s.stroke_dir);
        const double len = std::sqrt(static_cast<double>(b[0]) * b[0] + static_cast<double>(b[1]) * b[1] +
                                     static_cast<double>(b[2]) * b[2]);
        for (int c = 0; c < 3; c++) b[c] = static_cast<float>(static_cast<double>(b[c]) / len * 0.5f);
        EXPECT_EQ(theta, 7.0f * -0.03f * 0.8f);
      } else {
        theta = orient_rotation_to_brush_point(&s.ctx, w0, w1, 0.8f, got);
        vec3_sub(b, s.pos3d, w0);
        EXPECT_EQ(theta, 0.8f * 7.0f * 0.05f);
      }
      rotation_frame_from_vectors(frame, a, b);
      float sn, cs;
      math_sincos(theta, &sn, &cs);
      mat3_from_axis_sin_cos(expected, frame[0], sn, cs);
      for (int r = 0; r < 3; r++) {
        for (int col = 0; col < 3; col++) EXPECT_EQ(got[r][col], expected[r][col]) << r << "," << col;
      }
    }
  }
}

// Curving scales key k's move by 1 + k x curving x 0.1 x fac.
TEST(BrushOrient, CurvingGrowsMovesAlongTheHair) {
  OrientScene plain(5), curved(5);
  for (OrientScene* s : {&plain, &curved}) {
    s->ctx.strength_adjust = 10.0f;
    s->stroke_dir[0] = 0.05f;
  }
  curved.ctx.curving = 2.0f;
  const std::vector<float> before = plain.snapshot();
  plain.run_points(brush_orient_hair);
  curved.run_points(brush_orient_hair);
  for (int k = 1; k < 5; k++) {
    float a[3], b[3];
    vec3_sub(a, plain.co(0, k), &before[3 * k]);
    vec3_sub(b, curved.co(0, k), &before[3 * k]);
    const float scale = 1.0f + static_cast<float>(k) * 0.2f;
    for (int c = 0; c < 3; c++) EXPECT_NEAR(b[c], a[c] * scale, 1e-7f) << k;
  }
}

// Mode 0 keeps the first segment's length through the turn by the length field
// of key 1, which on a two-key hair is the tip's, 0: the first segment's own
// field stands in, so strokes along +x and along -x lean the tip to opposite
// sides. On longer hairs key 1's field is used as before: changing key 0's
// field leaves every key the same, bit for bit.
TEST(BrushOrient, ModeZeroFollowsTheStrokeOnTwoKeyHairs) {
  for (int keys : {2, 3, 5}) {
    SCOPED_TRACE(keys);
    float tip_dx[2];
    for (int side : {0, 1}) {
      std::vector<float> turned[2];
      for (bool key0_changed : {false, true}) {
        OrientScene s(keys);
        s.ctx.strength_adjust = 10.0f;
        s.stroke_dir[0] = side == 0 ? 0.05f : -0.05f;
        s.stroke_dir[2] = 0.02f;
        if (key0_changed) host_set(s.key(0, 0), EditKey::length, 3.0f);
        const std::vector<float> before = s.snapshot();
        s.run_points(brush_orient_hair);
        turned[key0_changed] = s.snapshot();
        tip_dx[side] = s.co(0, keys - 1)[0] - before[static_cast<size_t>(3 * (keys - 1))];
      }
      if (keys > 2) {
        EXPECT_EQ(turned[1], turned[0]);
      }
    }
    EXPECT_GT(tip_dx[0], 1e-4f);
    EXPECT_LT(tip_dx[1], -1e-4f);
  }
}

}  // namespace

// The weight brush: the three variants chosen from the mode flag against
// weight_mode, the clamps, key 0, and the blend toward the line between the
// weights around the run of keys under the brush.
#include "brush/tool_weight.h"

#include <gtest/gtest.h>

#include <cstring>

#include "brush/edit_data.h"
#include "support/mem.h"
#include "tests/brush/brush_test_scene.h"
#include "tests/brush/stroke_rig.h"

namespace tool_weight_test {

float* weight(BrushTestScene& s, int i, int k) {
  void* pa = host_elem(host_get(s.psys, Psys::particles), Particle::stride, i);
  return host_ptr(host_elem(host_get(pa, Particle::hair_keys), HairKey::stride, k),
                  HairKey::weight);
}

void set_weights(BrushTestScene& s, int i, std::initializer_list<float> w) {
  int k = 0;
  for (float v : w) *weight(s, i, k++) = v;
}

void weight_step(BrushEditData* handle, BrushStrokeContext* ctx, float slot_strength, int16_t mode_flag) {
  BrushToolStep step = brush_tool_step_make(handle, ctx, 0, slot_strength, 0, mode_flag);
  brush_weight_step(&step);
}

// One hair of five keys under a 50-pixel brush on its root.
BrushTestSceneOptions one_hair() { return BrushTestSceneOptions::one_hair(); }

TEST(BrushWeight, VariantsByModeFlag) {
  struct Case {
    int16_t weight_mode, mode_flag;
    float slot_strength, before, after;
  } cases[] = {
      {0, 0, 0.7f, 0.2f, 0.7f},       // flag = weight_mode: set, S unscaled
      {2, 2, 0.3f, 0.9f, 0.3f},
      {0, 1, 0.5f, 0.5f, 0.51f},      // add S * 0.02
      {0, 1, 0.5f, 0.995f, 1.0f},     // ... at most 1
      {1, 0, 0.5f, 0.995f, 1.0f},     // the XOR decides, not the flag alone
      {0, 2, 0.5f, 0.5f, 0.49f},      // subtract
      {0, 2, 0.5f, 0.005f, 0.0f},     // ... at least 0
      {0, 5, 0.5f, 0.4f, 0.4f},       // any other mode changes nothing
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.weight_mode << " " << c.mode_flag << " " << c.before);
    BrushTestScene s(one_hair());
    s.mouse_at(s.root(0));
    BrushEditData handle{};
    handle.weight_mode = c.weight_mode;
    set_weights(s, 0, {0.25f, c.before, c.before, c.before, c.before});
    weight_step(&handle, &s.ctx, c.slot_strength, c.mode_flag);
    EXPECT_EQ(*weight(s, 0, 0), 0.25f);  // key 0 keeps its weight in every mode
    for (int k = 1; k < 5; k++) EXPECT_NEAR(*weight(s, 0, k), c.after, 1e-6f) << k;
    EXPECT_TRUE(s.point_flag(0) & EditPoint::flag_recalc);
  }
}

TEST(BrushWeight, OnlyKeysUnderTheBrushAndKey0NeverMarks) {
  BrushTestScene s(one_hair());
  // Brush on key 4 only (keys are 2 px apart).
  s.mouse_at(s.co(0, 4));
  s.ctx.radius_px = 1.0f;
  set_weights(s, 0, {0.1f, 0.1f, 0.1f, 0.1f, 0.1f});
  BrushEditData handle{};
  weight_step(&handle, &s.ctx, 0.8f, 0);
  for (int k = 0; k < 4; k++) EXPECT_EQ(*weight(s, 0, k), 0.1f) << k;
  EXPECT_EQ(*weight(s, 0, 4), 0.8f);

  // A call on key 0 alone changes and marks nothing.
  s.set_point_flag(0, 0);
  brush_weight_set_key(&s.ctx, nullptr, nullptr, nullptr, 0, 0, s.key(0, 0), 0.0f);
  EXPECT_EQ(*weight(s, 0, 0), 0.1f);
  EXPECT_FALSE(s.point_flag(0) & EditPoint::flag_recalc);
}

// Blend from key 1: the run of keys inside the brush ends at the tip (slope to
// the tip's weight over the run, the tip itself not moved) or before a key
// outside the brush (slope to that key's weight over run + 1).
TEST(BrushWeight, BlendTowardTheLineAroundTheRun) {
  struct Case {
    bool key3_outside;
    float after[5];
  } cases[] = {
      // Run 1..4, slope (1 - 0) / 4, keys 1..3 toward 0.25, 0.5, 0.75.
      {false, {0.0f, 0.89f, 0.11f, 0.51f, 1.0f}},
      // Run 1..2, slope (0.5 - 0) / 3, keys 1..2 toward 0.167, 0.333.
      {true, {0.0f, 0.89f, 0.11f, 0.5f, 1.0f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key3_outside);
    BrushTestScene s(one_hair());
    s.mouse_at(s.root(0));
    if (c.key3_outside) s.co(0, 3)[0] += 0.6f;  // 60 px to the side
    set_weights(s, 0, {0.0f, 0.9f, 0.1f, 0.5f, 1.0f});
    s.ctx.strength = 0.01f;
    brush_weight_blend_key(&s.ctx, nullptr, nullptr, nullptr, 0, 1, s.key(0, 1), 0.0f);
    for (int k = 0; k < 5; k++) EXPECT_NEAR(*weight(s, 0, k), c.after[k], 1e-6f) << k;
    EXPECT_TRUE(s.point_flag(0) & EditPoint::flag_recalc);
  }
}

// ---- through apply_brush_edit ------------------------------------------------------

float* hair_weight(StrokeRig& r, int i, int k) {
  void* keys = host_get(fakehost_hair_particle(r.s, i), Particle::hair_keys);
  return host_ptr(host_elem(keys, HairKey::stride, k), HairKey::weight);
}

// Hair 0 under a small brush (its keys stand on one pixel of the top view); the
// variant comes from the sample's mode flag against weight_mode.
TEST(WeightStroke, VariantsThroughTheStroke) {
  struct Case {
    int16_t weight_mode;
    uint8_t mode_flag;
    float slot_strength, before, after;
  } cases[] = {
      {0, 0, 0.7f, 0.2f, 0.7f},    // set: S unscaled
      {0, 1, 0.5f, 0.5f, 0.51f},   // add S x 0.02
      {0, 2, 0.5f, 0.005f, 0.0f},  // subtract, at least 0
      {1, 2, 0.5f, 0.5f, 0.5f},    // mode 3 = blend: all weights on the line already
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.weight_mode << " " << int(c.mode_flag));
    StrokeRig r;
    r.set_slot(10, c.slot_strength);
    r.settings.weight_mode = c.weight_mode;
    for (int i = 0; i < r.hair_count(); i++) {
      *hair_weight(r, i, 0) = 0.25f;
      for (int k = 1; k < r.key_count(i); k++) *hair_weight(r, i, k) = c.before;
    }
    if (c.mode_flag == 2 && c.weight_mode == 1) {
      for (int k = 0; k < r.key_count(0); k++) *hair_weight(r, 0, k) = 0.5f;
    }
    ASSERT_TRUE(r.begin(BrushType::weight));
    float px[2];
    r.key_pixel(0, 0, px);
    EXPECT_EQ(r.sample(px[0], px[1], c.mode_flag), 1);
    if (!(c.mode_flag == 2 && c.weight_mode == 1)) {
      EXPECT_EQ(*hair_weight(r, 0, 0), 0.25f);  // key 0 keeps its weight
    }
    for (int k = 1; k < r.key_count(0); k++) EXPECT_NEAR(*hair_weight(r, 0, k), c.after, 1e-6f) << k;
    EXPECT_TRUE(host_get(fakehost_hair_edit_point(r.s, 0), EditPoint::flag) & EditPoint::flag_recalc);
    // A hair far from the brush keeps its weights.
    EXPECT_EQ(*hair_weight(r, r.hair_count() - 1, 1), c.before);
  }
}

// An edit point of 4 keys over a particle of 3 hair keys (its array exactly 3
// keys long): blending reads and writes only the particle's keys, so ASan
// stays quiet, and the run ends at the particle's last key.
TEST(WeightStroke, BlendStaysInsideTheParticlesKeys) {
  HairSceneOptions o = StrokeRig::defaults();
  o.key_count = 4;
  StrokeRig r(o);
  r.set_slot(10, 1.0f);
  r.settings.weight_mode = 1;  // against mode flag 2: blend
  void* particle = fakehost_hair_particle(r.s, 0);
  void* full = host_get(particle, Particle::hair_keys);
  void* short_keys = mem_calloc(3 * static_cast<uint64_t>(HairKey::stride), "BakeKey");
  std::memcpy(short_keys, full, 3 * static_cast<size_t>(HairKey::stride));
  host_set(particle, Particle::hair_keys, short_keys);
  host_set(particle, Particle::hair_key_count, 3);
  const float weights[3] = {0.0f, 0.9f, 1.0f};
  for (int k = 0; k < 3; k++) {
    *host_ptr(host_elem(short_keys, HairKey::stride, k), HairKey::weight) = weights[k];
  }
  ASSERT_TRUE(r.begin(BrushType::weight));
  float px[2];
  r.key_pixel(0, 0, px);
  EXPECT_EQ(r.sample(px[0], px[1], 2), 1);
  // Run 1..2 ends at the particle's tip: slope (1 - 0) / 2, key 1 toward 0.5.
  const float expected[3] = {0.0f, 0.88f, 1.0f};
  for (int k = 0; k < 3; k++) {
    EXPECT_NEAR(*host_ptr(host_elem(short_keys, HairKey::stride, k), HairKey::weight), expected[k],
                1e-6f)
        << k;
  }
  free_brush_edit_data(r.handle);
  r.handle = nullptr;
  host_set(particle, Particle::hair_keys, full);
  host_set(particle, Particle::hair_key_count, 4);
  mem_free(short_keys);
}

}  // namespace

#include "brush/tool_tip_drag.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "hostdata/key_weights.h"
#include "hostdata/view_projection.h"
#include "math/geometry.h"
#include "math/vector.h"
#include "tests/brush/brush_test_scene.h"
#include "tests/brush/same_on_threads.h"
#include "tests/brush/stroke_rig.h"

namespace tool_tip_drag_test {

// ---- hair_keys_respace_to_tip ---------------------------------------------------

struct RespaceCase {
  const char* name;
  std::vector<std::array<float, 3>> keys;
  std::array<float, 3> tip;
  std::vector<std::array<float, 3>> expected;
};

// Lays `keys` into hair 0 of a one-hair scene with garbage length fields.
void load_hair(BrushTestScene& s, const std::vector<std::array<float, 3>>& keys) {
  for (size_t k = 0; k < keys.size(); k++) {
    vec3_copy(s.co(0, static_cast<int>(k)), keys[k].data());
    host_set(s.key(0, static_cast<int>(k)), EditKey::length, 123.0f);
  }
}

TEST(TipDragRespace, PlacesKeysAlongTheOldPolyline) {
  const std::vector<RespaceCase> cases = {
      {"one key: only the key moves", {{0, 0, 0}}, {1, 2, 3}, {{1, 2, 3}}},
      {"two keys: the tip moves", {{0, 0, 0}, {0, 1, 0}}, {0, 3, 0}, {{0, 0, 0}, {0, 3, 0}}},
      {"tip in place: q = 1",
       {{0, 0, 0}, {0, 1, 0}, {0, 2, 0}, {0, 3, 0}, {0, 4, 0}},
       {0, 4, 0},
       {{0, 0, 0}, {0, 1, 0}, {0, 2, 0}, {0, 3, 0}, {0, 4, 0}}},
      // Lnew = 3 + 5, q = 2: targets 2, 4 and 6, the last beyond the old tip.
      {"stretched",
       {{0, 0, 0}, {0, 1, 0}, {0, 2, 0}, {0, 3, 0}, {0, 4, 0}},
       {0, 8, 0},
       {{0, 0, 0}, {0, 2, 0}, {0, 4, 0}, {0, 4, 0}, {0, 8, 0}}},
      // q = (1 + 2) / 2: key 1 goes 1.5 along the bent polyline.
      {"bent", {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}, {1, 2, 0}, {{0, 0, 0}, {1, 0.5f, 0}, {1, 2, 0}}},
      {"zero-length segment skipped",
       {{0, 0, 0}, {0, 0, 0}, {1, 0, 0}, {2, 0, 0}},
       {2, 0, 0},
       {{0, 0, 0}, {0, 0, 0}, {1, 0, 0}, {2, 0, 0}}},
      {"zero-length hair keeps its inner keys",
       {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}},
       {0, 0, 1},
       {{0, 0, 0}, {0, 0, 0}, {0, 0, 1}}},
  };
  for (const RespaceCase& c : cases) {
    SCOPED_TRACE(c.name);
    const BrushTestSceneOptions o = BrushTestSceneOptions::one_hair(static_cast<int>(c.keys.size()));
    BrushTestScene s(o);
    load_hair(s, c.keys);
    hair_keys_respace_to_tip(s.point(0), o.keys, c.tip.data());
    for (int k = 0; k < o.keys; k++) {
      for (int a = 0; a < 3; a++) EXPECT_NEAR(s.co(0, k)[a], c.expected[k][a], 1e-6f) << "key " << k;
    }
    if (o.keys == 1) {
      EXPECT_EQ(host_get(s.key(0, 0), EditKey::length), 123.0f);
      continue;
    }
    for (int k = 0; k + 1 < o.keys; k++) {
      EXPECT_FLOAT_EQ(host_get(s.key(0, k), EditKey::length), vec3_distance(s.co(0, k + 1), s.co(0, k)))
          << "length " << k;
    }
    EXPECT_EQ(host_get(s.key(0, o.keys - 1), EditKey::length), 123.0f);
  }
}

// A hair longer than the on-stack copy: the same rule, nothing read past the keys.
TEST(TipDragRespace, LongHair) {
  const BrushTestSceneOptions o = BrushTestSceneOptions::one_hair(90);
  BrushTestScene s(o);
  std::vector<std::array<float, 3>> keys;
  for (int k = 0; k < o.keys; k++) keys.push_back({0.0f, static_cast<float>(k), 0.0f});
  load_hair(s, keys);
  const float tip[3] = {0.0f, 178.0f, 0.0f};  // Lnew = 88 + 90, q = 2
  hair_keys_respace_to_tip(s.point(0), o.keys, tip);
  for (int k = 1; k < o.keys - 1; k++) EXPECT_FLOAT_EQ(s.co(0, k)[1], std::fmin(2.0f * k, 89.0f)) << k;
  EXPECT_EQ(s.co(0, o.keys - 1)[1], 178.0f);
}

// ---- anchor search rule -----------------------------------------------------------

TEST(TipDragAnchor, JoinRule) {
  TipDragRangeData data{};
  data.pick_radius_sq = 100.0f;
  const TipDragAnchorRecord none = tip_drag_anchor_none;
  const TipDragAnchorRecord out40 = {{1, 0, 0}, 400.0f, 9.0f};
  const TipDragAnchorRecord out50 = {{2, 0, 0}, 500.0f, 1.0f};
  const TipDragAnchorRecord out40b = {{3, 0, 0}, 400.0f, 1.0f};
  const TipDragAnchorRecord in_far = {{4, 0, 0}, 90.0f, 5.0f};
  const TipDragAnchorRecord in_near = {{5, 0, 0}, 99.0f, 4.0f};
  const TipDragAnchorRecord in_near_b = {{6, 0, 0}, 10.0f, 4.0f};
  struct Case {
    const char* name;
    TipDragAnchorRecord into, from;
    float expected_x;
  };
  const Case cases[] = {
      {"anything beats nothing", none, out50, 2},
      {"nothing never takes", out50, none, 2},
      {"outside: nearer on screen", out50, out40, 1},
      {"outside: tie keeps the record", out40, out40b, 1},
      {"inside beats outside", out40, in_far, 4},
      {"outside never beats inside", in_far, out40, 4},
      {"inside: nearer to the ray start", in_far, in_near, 5},
      {"inside: tie keeps the record", in_near, in_near_b, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TipDragAnchorRecord into = c.into, from = c.from;
    tip_drag_anchor_join(&data, &into, &from);
    EXPECT_EQ(into.point[0], c.expected_x);
  }
}

// ---- through the stroke driver ------------------------------------------------------

// First samples, shapes other than 0 and 1, and a brush away from every tip
// change nothing.
TEST(TipDragStroke, NothingMoves) {
  struct Case {
    const char* name;
    int16_t shape;
    bool move;
    bool far_away;
  };
  const Case cases[] = {
      {"world, first sample", 0, false, false},  {"screen, first sample", 1, false, false},
      {"shape 2, moved", 2, true, false},         {"shape -1, moved", -1, true, false},
      {"screen, no tip under the brush", 1, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StrokeRig r;
    r.settings.falloff_shape = c.shape;
    r.set_slot(20, 1.0f);
    ASSERT_TRUE(r.begin(BrushType::tip_drag));
    float px[2];
    r.key_pixel(0, r.key_count(0) - 1, px);
    if (c.far_away) px[1] = 150.0f;  // beyond the grid's last row by more than the brush
    const std::vector<float> before = r.keys();
    EXPECT_TRUE(r.sample(px[0], px[1]));
    if (c.move) {
      EXPECT_TRUE(r.sample(px[0] + 8.0f, px[1]));
    }
    EXPECT_EQ(r.keys(), before);
  }
}

// The screen variant drags the tip by the mouse step at its own depth, weighted
// by the falloff (preset 8: constant) and the slot strength.
TEST(TipDragStroke, ScreenVariantDragsTipAndKeepsRoot) {
  for (int keys : {1, 2, 5}) {
    SCOPED_TRACE(keys);
    HairSceneOptions o = StrokeRig::defaults();
    o.key_count = keys;
    StrokeRig r(o);
    host_set(r.s->paint_brush, host::HostPaintBrush::falloff_preset, 8);
    r.settings.falloff_shape = 1;
    r.set_slot(50, 0.5f);
    ASSERT_TRUE(r.begin(BrushType::tip_drag));
    const int tip = keys - 1;
    float px[2], tip0[3], root0[3];
    r.key_pixel(0, tip, px);
    r.key_world(0, tip, tip0);
    r.key_world(0, 0, root0);
    EXPECT_TRUE(r.sample(std::floor(px[0]) + 0.5f, std::floor(px[1]) + 0.5f));
    EXPECT_TRUE(r.sample(std::floor(px[0]) + 8.5f, std::floor(px[1]) + 0.5f));
    float tip1[3], root1[3];
    r.key_world(0, tip, tip1);
    r.key_world(0, 0, root1);
    const float pixel_world = 1.0f / static_cast<float>(o.pixels_per_unit);
    EXPECT_NEAR(tip1[0] - tip0[0], 8.0f * pixel_world * 0.5f, 1e-5f);
    EXPECT_NEAR(tip1[1], tip0[1], 1e-5f);
    EXPECT_NEAR(tip1[2], tip0[2], 1e-5f);
    if (keys > 1) {
      for (int a = 0; a < 3; a++) EXPECT_NEAR(root1[a], root0[a], 1e-6f);
    }
  }
}

// World variant: the anchor is the ray point nearest to the tip under the mouse,
// else the default (ray end, or the brush position for hair kept in world space).
TEST(TipDragStroke, WorldAnchor) {
  struct Case {
    const char* name;
    bool on_tip;
    bool global_hair;
  };
  const Case cases[] = {{"tip under the mouse", true, false},
                        {"no tip near: ray end", false, false},
                        {"no tip near, world-space hair: brush position", false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StrokeRig r;
    r.settings.falloff_shape = 0;
    r.set_slot(50, 0.5f);
    if (c.global_hair) {
      host_set(r.s->psys, Psys::flag, host_get(r.s->psys, Psys::flag) | Psys::flag_global_hair);
    }
    ASSERT_TRUE(r.begin(BrushType::tip_drag));
    float px[2], tip[3];
    r.key_pixel(0, r.key_count(0) - 1, px);
    r.key_world(0, r.key_count(0) - 1, tip);
    float mouse[2] = {std::floor(px[0]), std::floor(px[1])};
    if (!c.on_tip) {
      // Every tip in the region competes for the anchor; with all hairs hidden
      // none does.
      for (int i = 0; i < r.hair_count(); i++) {
        host_set(fakehost_hair_edit_point(r.s, i), EditPoint::flag, EditPoint::flag_hidden);
      }
    }
    EXPECT_TRUE(r.sample(mouse[0], mouse[1]));
    const float* anchor = r.data()->context->anchor;
    float a[3], b[3], p[3];
    view3d_region_to_segment(r.s->region, r.s->view3d, r.settings.clip_range, mouse, a, b, false);
    fakehost_hair_scene_unproject(r.s, mouse, p);
    if (c.on_tip) {
      float expected[3];
      segment_closest_point(expected, tip, a, b);
      for (int i = 0; i < 3; i++) EXPECT_NEAR(anchor[i], expected[i], 1e-5f);
      EXPECT_NEAR(anchor[2], tip[2], 1e-4f);
    } else {
      const float* expected = c.global_hair ? p : b;
      for (int i = 0; i < 3; i++) EXPECT_NEAR(anchor[i], expected[i], 1e-5f);
    }
    // Radius: brush size in pixels at the anchor's depth (orthographic: 1/ppu).
    EXPECT_NEAR(r.data()->context->anchor_radius, 50.0f / 40.0f, 1e-4f);
  }
}

TEST(TipDragStroke, WorldVariantDragsInTheAnchorPlane) {
  StrokeRig r;
  host_set(r.s->paint_brush, host::HostPaintBrush::falloff_preset, 8);
  r.settings.falloff_shape = 0;
  r.set_slot(50, 0.5f);
  ASSERT_TRUE(r.begin(BrushType::tip_drag));
  float px[2], tip0[3];
  r.key_pixel(0, r.key_count(0) - 1, px);
  r.key_world(0, r.key_count(0) - 1, tip0);
  const float x = std::floor(px[0]), y = std::floor(px[1]);
  EXPECT_TRUE(r.sample(x, y));
  EXPECT_EQ(r.data()->context->strength, 0.5f);  // kept for the stroke
  EXPECT_TRUE(r.sample(x + 8.0f, y));
  float tip1[3];
  r.key_world(0, r.key_count(0) - 1, tip1);
  EXPECT_NEAR(tip1[0] - tip0[0], 8.0f / 40.0f * 0.5f, 1e-5f);
  EXPECT_NEAR(tip1[1], tip0[1], 1e-5f);
}

// A keyless point in tip select mode with nothing selected has no tip to test:
// it is passed over by the anchor search and both drag variants.
TEST(TipDragStroke, KeylessPointInTipModeIsUntouched) {
  for (int16_t shape : {0, 1}) {
    SCOPED_TRACE(shape);
    StrokeRig r;
    r.settings.falloff_shape = shape;
    r.set_slot(60, 1.0f);
    host_set(r.s->particle_edit, EditSettings::select_mode,
             EditSettings::select_tip);
    float px[2];
    r.key_pixel(0, r.key_count(0) - 1, px);
    void* point = fakehost_hair_edit_point(r.s, 0);
    void* keys = host_get(point, EditPoint::keys);
    host_set(point, EditPoint::key_count, 0);
    host_set(point, EditPoint::keys, nullptr);
    ASSERT_TRUE(r.begin(BrushType::tip_drag));
    EXPECT_TRUE(r.sample(std::floor(px[0]), std::floor(px[1])));
    EXPECT_TRUE(r.sample(std::floor(px[0]) + 6.0f, std::floor(px[1]) + 2.0f));
    EXPECT_EQ(host_get(point, EditPoint::flag), 0);
    EXPECT_EQ(host_get(point, EditPoint::key_count), 0);
    free_brush_edit_data(r.handle);
    r.handle = nullptr;
    host_set(point, EditPoint::keys, keys);
    host_set(point, EditPoint::key_count, r.key_count(0));
  }
}

// The anchor search walks the clipped view ray: with a clip box around the
// emitter plane (the tips stand at z = 1, outside it) no tip anchors and the
// anchor is the clipped ray's end. A clip volume the ray misses leaves the
// unclipped ray, and the tip under the mouse anchors as without clipping.
TEST(TipDragStroke, AnchorOnTheClippedRay) {
  struct Case {
    const char* name;
    float planes[6][4];
    bool ray_clipped;
  };
  const Case cases[] = {
      {"clip box |z| < 0.1", {{0, 0, -1, 0.1f}, {0, 0, 1, 0.1f}, {0, 0, 0, 1}, {0, 0, 0, 1}, {0, 0, 0, 1}, {0, 0, 0, 1}},
       true},
      {"clip volume off the ray", {{1, 0, 0, -100}, {0, 0, 0, 1}, {0, 0, 0, 1}, {0, 0, 0, 1}, {0, 0, 0, 1}, {0, 0, 0, 1}},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StrokeRig r;
    r.settings.falloff_shape = 0;
    r.set_slot(50, 0.5f);
    void* rv = host_get(r.s->region, host::HostViewRegion::region_view);
    host_set(rv, host::HostRegionView::flag,
             static_cast<uint8_t>(host_get(rv, host::HostRegionView::flag) | host::HostRegionView::flag_clipping));
    std::memcpy(host_ptr(rv, host::HostRegionView::clip_planes), c.planes, sizeof(c.planes));
    ASSERT_TRUE(r.begin(BrushType::tip_drag));
    float px[2], tip[3];
    r.key_pixel(0, r.key_count(0) - 1, px);
    r.key_world(0, r.key_count(0) - 1, tip);
    const float mouse[2] = {std::floor(px[0]), std::floor(px[1])};
    EXPECT_TRUE(r.sample(mouse[0], mouse[1]));
    const float* anchor = r.data()->context->anchor;
    float a[3], b[3];
    ASSERT_TRUE(view3d_region_to_segment(r.s->region, r.s->view3d, r.settings.clip_range, mouse, a, b, false));
    if (c.ray_clipped) {
      ASSERT_TRUE(view3d_region_to_segment(r.s->region, r.s->view3d, r.settings.clip_range, mouse, a, b, true));
      for (int i = 0; i < 3; i++) EXPECT_NEAR(anchor[i], b[i], 1e-5f) << i;
      EXPECT_NEAR(anchor[2], -0.1f, 1e-5f);
    } else {
      ASSERT_FALSE(view3d_region_to_segment(r.s->region, r.s->view3d, r.settings.clip_range, mouse, a, b, true));
      float expected[3];
      segment_closest_point(expected, tip, a, b);
      for (int i = 0; i < 3; i++) EXPECT_NEAR(anchor[i], expected[i], 1e-5f) << i;
    }
  }
}

// No brush record (the add-on passes 0), or a custom falloff (preset 0) without
// its curve: the falloff is flat, as for an unknown preset, and the tip moves by
// the full slot strength.
TEST(TipDragStroke, MissingFalloffCurveIsFlat) {
  struct Case {
    const char* name;
    bool brush_record;
  };
  const Case cases[] = {{"no brush record", false}, {"preset 0, no curve", true}};
  for (const Case& c : cases) {
    for (int16_t shape : {0, 1}) {
      SCOPED_TRACE(testing::Message() << c.name << ", shape " << shape);
      StrokeRig r;
      host_set(r.s->paint_brush, host::HostPaintBrush::falloff_preset, 0);
      host_set(r.s->paint_brush, host::HostPaintBrush::falloff_curve, nullptr);
      if (!c.brush_record) r.settings.brush_data = nullptr;
      r.settings.falloff_shape = shape;
      r.set_slot(50, 0.5f);
      ASSERT_TRUE(r.begin(BrushType::tip_drag));
      float px[2], tip0[3], tip1[3];
      r.key_pixel(0, r.key_count(0) - 1, px);
      r.key_world(0, r.key_count(0) - 1, tip0);
      // Off the tip by 3 px: a falloff other than flat would weaken the move.
      const float x = std::floor(px[0]) + 3.5f, y = std::floor(px[1]) + 0.5f;
      EXPECT_TRUE(r.sample(x, y));
      EXPECT_TRUE(r.sample(x + 8.0f, y));
      r.key_world(0, r.key_count(0) - 1, tip1);
      EXPECT_NEAR(tip1[0] - tip0[0], 8.0f / 40.0f * 0.5f, 1e-5f);
      EXPECT_NEAR(tip1[1], tip0[1], 1e-5f);
    }
  }
  // The lookup itself.
  const int32_t custom = 0;
  void* no_curve = nullptr;
  EXPECT_EQ(brush_falloff_curve_value(nullptr, nullptr, 1.0f, 4.0f), 1.0f);
  EXPECT_EQ(brush_falloff_curve_value(&no_curve, &custom, 1.0f, 4.0f), 1.0f);
  EXPECT_EQ(brush_falloff_curve_value(nullptr, &custom, 1.0f, 4.0f), 1.0f);
}

// Each range writes only its own hair and the anchor search joins in order:
// the same stroke gives the same keys on 1 and on 8 threads.
TEST(TipDragStroke, SameKeysOnOneAndEightThreads) {
  for (int16_t shape : {0, 1}) {
    SCOPED_TRACE(shape);
    expect_same_on_1_and_8_threads([&] {
      StrokeRig r(StrokeRig::big_scene());
      r.settings.falloff_shape = shape;
      r.set_slot(120, 0.7f);
      EXPECT_TRUE(r.begin(BrushType::tip_drag));
      const std::vector<float> before = r.keys();
      EXPECT_TRUE(r.sample(150.0f, 100.0f));
      for (int i = 1; i <= 6; i++) EXPECT_TRUE(r.sample(150.0f + 9.0f * i, 100.0f + 4.0f * i));
      EXPECT_NE(r.keys(), before);
      return r.keys();
    });
  }
}

}  // namespace

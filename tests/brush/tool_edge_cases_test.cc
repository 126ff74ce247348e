// The brush tools' edge cases driven as the add-on drives them: a stroke through
// init_brush_edit_data / apply_brush_edit / free_brush_edit_data on the fake
// host's hair scene, one table per tool. The kernel-level tests of each tool
// pin the formulas; these check that the same cases hold once the stroke
// driver has chosen the hairs, the step count, the stroke direction and the
// strength.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "brush/edit_data.h"
#include "brush/post_step.h"
#include "brush/tool_attract.h"
#include "brush/tool_roughen.h"
#include "brush/velloria.h"
#include "hostdata/particle_random.h"
#include "math/vector.h"
#include "tests/brush/brush_clock_fixture.h"
#include "tests/brush/brush_test_scene.h"
#include "tests/brush/stroke_rig.h"
#include "tests/fakehost/color_fixtures.h"

namespace tool_edge_cases_test {

using Stroke = StrokeRig;

// ---- tip drag ---------------------------------------------------------------------

// A second sample on the same pixel is no step at all (the sample reports 0 and
// changes nothing). A hair whose keys all sit on its root has no old length to
// re-space by: its inner keys stay on the root, the tip follows the drag, and
// the segment lengths are those of the new keys.
TEST(EdgeCasesTipDrag, Table) {
  struct Case {
    const char* name;
    int16_t shape;
    float segment;   // 0: every key on the root
    float drag_px;   // second sample, to the right
    int result;      // of the second sample
  };
  const Case cases[] = {
      {"world, mouse still", 0, 0.25f, 0.0f, 0},
      {"screen, mouse still", 1, 0.25f, 0.0f, 0},
      {"world, every key on the root", 0, 0.0f, 8.0f, 1},
      {"screen, every key on the root", 1, 0.0f, 8.0f, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Stroke r(Stroke::with_keys(3, c.segment));
    host_set(r.s->paint_brush, host::HostPaintBrush::falloff_preset, 8);  // constant
    // Lengths kept by the step, so those read below are the re-spacing's own.
    host_set(r.s->particle_edit, EditSettings::flag, EditSettings::flag_keep_lengths);
    r.settings.falloff_shape = c.shape;
    r.set_slot(50, 0.5f);
    ASSERT_TRUE(r.begin(BrushType::tip_drag));
    float px[2], root0[3], tip0[3];
    r.key_pixel(0, 2, px);
    r.key_world(0, 0, root0);
    r.key_world(0, 2, tip0);
    const float x = std::floor(px[0]), y = std::floor(px[1]);
    const std::vector<float> before = r.keys();
    EXPECT_EQ(r.sample(x, y), 1);
    EXPECT_EQ(r.keys(), before) << "first sample";
    EXPECT_EQ(r.sample(x + c.drag_px, y), c.result);
    if (c.drag_px == 0.0f) {
      EXPECT_EQ(r.keys(), before);
      EXPECT_FALSE(r.any_marked());
      continue;
    }
    ASSERT_TRUE(r.all_finite());
    float key1[3], tip1[3];
    r.key_world(0, 1, key1);
    r.key_world(0, 2, tip1);
    const float moved = 8.0f / 40.0f * 0.5f;  // pixels to world, times the slot strength
    EXPECT_NEAR(tip1[0], tip0[0] + moved, 1e-5f);
    EXPECT_NEAR(tip1[1], tip0[1], 1e-5f);
    EXPECT_NEAR(tip1[2], tip0[2], 1e-5f);
    for (int a = 0; a < 3; a++) EXPECT_NEAR(key1[a], root0[a], 1e-5f) << a;
    EXPECT_EQ(r.length(0, 0), 0.0f);
    EXPECT_NEAR(r.length(0, 1), moved, 1e-5f);
    EXPECT_TRUE(r.marked(0));
  }
}

// ---- orient -----------------------------------------------------------------------

// Hair 0 keeps every key (bit for bit) and is still marked: equal brush
// positions in modes 1 and 2, hairs of one key in every mode, and the hairs of
// no turning axis (hair 0 standing exactly along z with key 1's length 1: the
// 3-D brush point on key 1 in mode 2, a 3-D stroke along the hair or cancelling
// its first segment in mode 0).
TEST(EdgeCasesOrient, Table) {
  enum Location { kSame, kMoved, kOnKey1, kAlongHair, kCancels };
  struct Case {
    const char* name;
    int16_t mode;
    int keys;
    bool brush_3d;
    Location location;
    bool others_turn;  // proof that the step ran on the other hit hairs
  };
  const Case cases[] = {
      {"mode 1, same 3-D position", 1, 5, false, kSame, false},
      {"mode 2, same 3-D position", 2, 5, false, kSame, false},
      {"mode 0, one-key hairs", 0, 1, false, kMoved, false},
      {"mode 1, one-key hairs", 1, 1, false, kMoved, false},
      {"mode 2, one-key hairs", 2, 1, false, kMoved, false},
      {"mode 2, 3-D brush point on key 1", 2, 3, true, kOnKey1, true},
      {"mode 0, 3-D stroke (0, 0, 0.5) along the hair", 0, 3, true, kAlongHair, false},
      {"mode 0, 3-D stroke (0, 0, -1) cancels the segment", 0, 3, true, kCancels, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Stroke r(Stroke::with_keys(c.keys, 1.0f));
    r.set_slot(60, 0.5f);
    r.settings.orient_mode = c.mode;
    r.settings.strength_adjust = 10.0f;
    r.settings.rad_3d = 3.0f;
    if (c.brush_3d) r.settings.flag = BRUSH_FLAG_3D;
    // Hair 0 exactly along world z in its stored world copies.
    float root[3];
    vec3_copy(root, r.world_copy(0, 0));
    root[2] = 0.0f;
    for (int k = 0; k < c.keys; k++) {
      vec3_set(r.world_copy(0, k), root[0], root[1], static_cast<float>(k));
      if (k + 1 < c.keys) host_set(fakehost_hair_edit_key(r.s, 0, k), EditKey::length, 1.0f);
    }
    float loc0[3], loc1[3];
    vec3_copy(loc0, root);
    vec3_copy(loc1, root);
    switch (c.location) {
      case kSame: break;
      case kMoved: loc1[0] += 0.3f; break;
      case kOnKey1: loc0[0] += 0.5f; loc0[2] = 1.0f; vec3_copy(loc1, r.world_copy(0, 1)); break;
      case kAlongHair: loc1[2] = 0.5f; break;
      case kCancels: loc0[2] = 1.0f; break;
    }
    float px[2];
    ASSERT_TRUE(r.begin_at_root(BrushType::orient, 0, px, true));
    const std::vector<float> before = r.keys();
    r.sample_at(px[0], px[1], loc0);
    EXPECT_EQ(r.sample_at(px[0] + 4.0f, px[1], loc1), 1);
    const std::vector<float> after = r.keys();
    ASSERT_TRUE(r.all_finite());
    EXPECT_EQ(r.hair(after, 0), r.hair(before, 0));
    EXPECT_TRUE(r.marked(0));
    if (c.others_turn) {
      EXPECT_NE(after, before);
    } else {
      EXPECT_EQ(after, before);
    }
  }
}

// ---- sweep ------------------------------------------------------------------------

// One step along +x with the mouse on hair 0's root: keys from n/2 on move by
// the stroke times the key weight (5 keys: 0, 0, 0.25, 0.5625, 1), the inner
// half not at all; a one-key hair has no outer half and is still marked.
TEST(EdgeCasesSweep, Table) {
  struct Case {
    int keys;
    std::vector<float> weights;
  };
  const Case cases[] = {{1, {0.0f}}, {2, {0.0f, 1.0f}}, {5, {0.0f, 0.0f, 0.25f, 0.5625f, 1.0f}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    Stroke r(Stroke::with_keys(c.keys, 0.25f));
    r.set_slot(60, 0.5f);
    float px[2];
    ASSERT_TRUE(r.begin_at_root(BrushType::sweep, 0, px, true));
    std::vector<std::array<float, 3>> w0(static_cast<size_t>(c.keys));
    for (int k = 0; k < c.keys; k++) r.key_world(0, k, w0[static_cast<size_t>(k)].data());
    const std::vector<float> before = r.keys();
    EXPECT_EQ(r.sample(px[0] - 8.0f, px[1]), 1);
    EXPECT_EQ(r.keys(), before) << "first sample: no motion";
    EXPECT_EQ(r.sample(px[0], px[1]), 1);  // 8 px, one step
    EXPECT_TRUE(r.marked(0));
    float tip_move[3];
    r.key_world(0, c.keys - 1, tip_move);
    vec3_sub(tip_move, tip_move, w0.back().data());
    if (c.keys > 1) {
      // At most the whole stroke (8 px = 0.2), along +x.
      EXPECT_GT(tip_move[0], 0.1f);
      EXPECT_LE(tip_move[0], 0.2f + 1e-6f);
      EXPECT_NEAR(tip_move[1], 0.0f, 1e-6f);
      EXPECT_NEAR(tip_move[2], 0.0f, 1e-6f);
    }
    for (int k = 0; k < c.keys; k++) {
      float now[3];
      r.key_world(0, k, now);
      if (c.weights[static_cast<size_t>(k)] == 0.0f) {
        for (int a = 0; a < 3; a++) EXPECT_EQ(r.co(0, k)[a], before[static_cast<size_t>(3 * k + a)]) << k;
        continue;
      }
      for (int a = 0; a < 3; a++) {
        EXPECT_NEAR(now[a] - w0[static_cast<size_t>(k)][static_cast<size_t>(a)],
                    tip_move[a] * c.weights[static_cast<size_t>(k)], 1e-5f)
            << k << "," << a;
      }
    }
  }
}

// ---- rotate -----------------------------------------------------------------------

// The random table poisoned with NaN after the stroke has built it: without
// random amounts rotate never reads it (finite keys that moved); with either
// amount it does, which shows that the poison would be seen.
TEST(EdgeCasesRotate, RandomTableReadOnlyForRandomAmounts) {
  struct Case {
    const char* name;
    float direction_random, strength_random;
    bool finite;
  };
  const Case cases[] = {{"no random amounts", 0.0f, 0.0f, true},
                        {"direction random", 0.5f, 0.0f, false},
                        {"strength random", 0.0f, 0.5f, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Stroke r;
    r.set_slot(60, 0.5f);
    r.settings.direction_random = c.direction_random;
    r.settings.strength_random = c.strength_random;
    r.settings.strength_adjust = 5.0f;
    ASSERT_TRUE(r.begin(BrushType::rotate));  // builds the table
    FrandTables saved;
    std::memcpy(&saved, &frand_tables, sizeof(saved));
    for (float& v : frand_tables.base) v = std::nanf("");
    float px[2];
    r.root_pixel(0, px, true);
    const std::vector<float> before = r.keys();
    EXPECT_EQ(r.sample(px[0], px[1]), 1);
    EXPECT_EQ(r.sample(px[0] + 6.0f, px[1]), 1);
    const bool finite = r.all_finite();
    std::memcpy(&frand_tables, &saved, sizeof(saved));
    EXPECT_EQ(finite, c.finite);
    EXPECT_TRUE(r.marked(0));
    if (c.finite) {
      EXPECT_NE(r.hair(r.keys(), 0), r.hair(before, 0));
    }
  }
}

// ---- swing ------------------------------------------------------------------------

// Swing never marks a point and never moves a root; the keys keep their
// distance from the hair-space origin (the root), also when the stroke is far
// faster than the hair is long (the angle saturates) and for a key with
// x = z = 0. A hair of one key or of zero length has no angle: unchanged. A
// zero swing (3-D brush, stroke along the view) leaves keys below the root
// plane where they are.
TEST(EdgeCasesSwing, Table) {
  enum Shape { kStanding, kBelowPlane, kOnYAxis };
  struct Case {
    const char* name;
    int keys;
    float segment;
    Shape shape;
    bool brush_3d;
    float drag_px;
    bool moves;  // hair 0 turns
  };
  const Case cases[] = {
      {"stroke far faster than the hair is long", 4, 0.001f, kStanding, false, 60.0f, true},
      {"a key with x = z = 0", 4, 0.25f, kOnYAxis, false, 12.0f, true},
      {"one-key hairs", 1, 0.25f, kStanding, false, 12.0f, false},
      {"zero-length hairs", 4, 0.0f, kStanding, false, 12.0f, false},
      {"zero swing, keys below the root plane", 4, 0.25f, kBelowPlane, true, 4.0f, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Stroke r(Stroke::with_keys(c.keys, c.segment));
    r.set_slot(60, 0.5f);
    r.settings.rad_3d = 3.0f;
    if (c.brush_3d) r.settings.flag = BRUSH_FLAG_3D;
    if (c.shape == kOnYAxis) vec3_set(r.co(0, 1), 0.0f, 0.25f, 0.0f);
    if (c.shape == kBelowPlane) {
      vec3_set(r.co(0, 1), 0.1f, 0.2f, -1.0f);
      vec3_set(r.co(0, 2), 0.1f, 0.2f, 1.0f);
      vec3_set(r.co(0, 3), -0.3f, 0.0f, -1.0f);
    }
    fakehost_hair_scene_update_world(r.s);
    ASSERT_TRUE(r.begin(BrushType::swing));
    float px[2], loc0[3], loc1[3];
    r.root_pixel(0, px, true);
    vec3_copy(loc0, r.world_copy(0, 0));
    vec3_copy(loc1, loc0);
    if (c.brush_3d) loc1[2] += 0.5f;  // along dir3d: no axis across it
    const std::vector<float> before = r.keys();
    r.sample_at(px[0], px[1], loc0);
    EXPECT_EQ(r.sample_at(px[0] + c.drag_px, px[1], loc1), 1);
    const std::vector<float> after = r.keys();
    ASSERT_TRUE(r.all_finite());
    EXPECT_FALSE(r.any_marked());
    if (c.shape == kBelowPlane) {
      for (size_t i = 0; i < after.size(); i++) EXPECT_NEAR(after[i], before[i], 1e-6f) << i;
      continue;
    }
    if (!c.moves) {
      EXPECT_EQ(after, before);
      continue;
    }
    EXPECT_NE(r.hair(after, 0), r.hair(before, 0));
    const size_t n = static_cast<size_t>(c.keys);
    for (int i = 0; i < r.hair_count(); i++) {
      const size_t at = 3 * n * static_cast<size_t>(i);
      for (int a = 0; a < 3; a++) EXPECT_EQ(after[at + a], before[at + a]) << "root of hair " << i;
      for (size_t k = 1; k < n; k++) {
        const float was = vec3_length(&before[at + 3 * k]);
        EXPECT_NEAR(vec3_length(&after[at + 3 * k]), was, 1e-5f * std::fmax(was, 1e-3f)) << i << "," << k;
      }
    }
  }
}

// ---- falloff base -------------------------------------------------------------------

// A 3-D brush of radius 0 centred exactly on hair 0's root: the falloff base
// 1 - d/r is 0/0 there and counts as 0. Every tool that weighs by it leaves
// finite keys; the hair under the brush is still hit (and marked, but by swing).
// Attract alone picks no target at radius 0 and leaves every key.
TEST(EdgeCasesFalloffBase, ZeroRadiusOnTheRoot) {
  struct Case {
    const char* name;
    BrushType type;
    int16_t orient_mode;
    int32_t noise_flag;
  };
  const Case cases[] = {
      {"orient 0", BrushType::orient, 0, 0},  {"orient 1", BrushType::orient, 1, 0},
      {"orient 2", BrushType::orient, 2, 0},  {"sweep", BrushType::sweep, 0, 0},
      {"rotate", BrushType::rotate, 0, 0},    {"swing", BrushType::swing, 0, 0},
      {"roughen noise", BrushType::roughen, 0, 0x08}, {"roughen legacy", BrushType::roughen, 0, 0x00},
      {"attract", BrushType::attract, 0, 0},
  };
  frand_tables_init();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedThreadCount threads(1);
    ScopedBrushClock clock(1700000777);
    brush_roughen_reference_length_clear();
    Stroke r;
    r.set_slot(60, 0.5f);
    r.settings.flag = BRUSH_FLAG_3D;
    r.settings.rad_3d = 0.0f;
    r.settings.orient_mode = c.orient_mode;
    r.set_roughen(1.0f, 1.0f, 1.0f, c.noise_flag);
    r.set_randomness(0.5f, 0.5f, 1.0f);
    r.settings.continuous_attract = 1;
    if (c.type == BrushType::attract) {
      // Hair 1 shares hair 0's root, with keys off to the side.
      vec3_copy(r.world_copy(1, 0), r.world_copy(0, 0));
      for (int k = 1; k < r.key_count(1); k++) {
        vec3_copy(r.world_copy(1, k), r.world_copy(0, k));
        r.world_copy(1, k)[0] += 0.1f * static_cast<float>(k);
      }
    }
    ASSERT_TRUE(r.begin(c.type));
    float px[2], on_root[3], off_root[3];
    r.root_pixel(0, px, true);
    vec3_copy(on_root, r.world_copy(0, 0));
    vec3_copy(off_root, on_root);
    off_root[0] -= 0.1f;
    const std::vector<float> before = r.keys();
    r.sample_at(px[0] - 4.0f, px[1], off_root);
    EXPECT_EQ(r.sample_at(px[0], px[1], on_root), 1);
    EXPECT_TRUE(r.all_finite());
    if (c.type == BrushType::attract) {
      // The target must lie nearer than the radius, and nothing is nearer than
      // 0: no target, no pull, even for the two hairs on the brush centre.
      EXPECT_EQ(r.keys(), before);
    } else if (c.type != BrushType::swing) {
      EXPECT_TRUE(r.marked(0));
    }
  }
  brush_roughen_reference_length_clear();
}

// ---- roughen ----------------------------------------------------------------------

struct RoughenCase {
  const char* name;
  int keys;
  int32_t noise_flag;
  float head, middle, endpoint;
  std::function<void(Stroke&)> before_first;   // after the stroke began
  std::function<void(Stroke&)> between;        // between the two samples
  // start: keys before the stroke; mid: keys right before the second sample.
  std::function<void(Stroke&, const std::vector<float>& start, const std::vector<float>& mid)> check;
};

// Two samples of a roughen stroke on one thread with the clock pinned (the
// legacy and time-seeded draws then come out the same every run), the mouse
// on hair 0's root at the second. With `zero_radius_3d` the brush is the 3-D
// one of radius 0, off every root at the first sample and exactly on hair 0's
// at the second.
void run_roughen(const RoughenCase& c, float slot_strength = 0.5f, int32_t rough_seed = 7,
                 bool zero_radius_3d = false, int64_t now = 1700000321) {
  ScopedThreadCount threads(1);
  ScopedBrushClock clock(now);
  brush_roughen_reference_length_clear();
  Stroke r(Stroke::with_keys(c.keys, 0.25f));
  r.set_slot(60, slot_strength);
  r.set_roughen(c.head, c.middle, c.endpoint, c.noise_flag);
  r.settings.rough_seed = rough_seed;
  if (zero_radius_3d) {
    r.settings.flag = BRUSH_FLAG_3D;
    r.settings.rad_3d = 0.0f;
  }
  ASSERT_TRUE(r.begin(BrushType::roughen));
  if (c.before_first) c.before_first(r);
  float px[2], on_root[3], off_root[3];
  r.root_pixel(0, px, true);
  vec3_copy(on_root, r.world_copy(0, 0));
  vec3_copy(off_root, on_root);
  if (zero_radius_3d) off_root[0] -= 0.1f;
  const std::vector<float> start = r.keys();
  EXPECT_EQ(r.sample_at(px[0] - 3.0f, px[1], off_root), 1);
  if (c.between) c.between(r);
  const std::vector<float> mid = r.keys();
  EXPECT_EQ(r.sample_at(px[0], px[1], on_root), 1);
  ASSERT_TRUE(r.all_finite());
  c.check(r, start, mid);
  brush_roughen_reference_length_clear();
}

void expect_near(const std::vector<float>& a, const std::vector<float>& b, float tolerance) {
  ASSERT_EQ(a.size(), b.size());
  for (size_t i = 0; i < a.size(); i++) EXPECT_NEAR(a[i], b[i], tolerance) << i;
}

// Shifts every key of hair 0 but the root by (0.3, 0, 0.2) in hair space.
void shift_hair0(Stroke& r) {
  for (int k = 1; k < r.key_count(0); k++) {
    r.co(0, k)[0] += 0.3f;
    r.co(0, k)[2] += 0.2f;
  }
}

TEST(EdgeCasesRoughen, Table) {
  frand_tables_init();
  const RoughenCase cases[] = {
      {"noise, no strengths, from the snapshot: back to the stroke start", 5, 0x18, 0, 0, 0, nullptr, shift_hair0,
       [](Stroke& r, const std::vector<float>& start, const std::vector<float>&) {
         expect_near(r.hair(r.keys(), 0), r.hair(start, 0), 1e-5f);
         EXPECT_TRUE(r.marked(0));
       }},
      {"noise from the snapshot, x kept", 5, 0x19, 0, 0, 0, nullptr, shift_hair0,
       [](Stroke& r, const std::vector<float>& start, const std::vector<float>& mid) {
         const std::vector<float> now = r.hair(r.keys(), 0), was = r.hair(start, 0), moved = r.hair(mid, 0);
         for (size_t i = 0; i < now.size(); i++) EXPECT_NEAR(now[i], i % 3 == 0 ? moved[i] : was[i], 1e-5f) << i;
       }},
      {"noise from the snapshot, z kept", 5, 0x1C, 0, 0, 0, nullptr, shift_hair0,
       [](Stroke& r, const std::vector<float>& start, const std::vector<float>& mid) {
         const std::vector<float> now = r.hair(r.keys(), 0), was = r.hair(start, 0), moved = r.hair(mid, 0);
         for (size_t i = 0; i < now.size(); i++) EXPECT_NEAR(now[i], i % 3 == 2 ? moved[i] : was[i], 1e-5f) << i;
       }},
      {"noise: the root samples the noise at its flat middle", 5, 0x08, 1, 1, 1, nullptr, nullptr,
       [](Stroke& r, const std::vector<float>& start, const std::vector<float>&) {
         const std::vector<float> now = r.hair(r.keys(), 0), was = r.hair(start, 0);
         for (int a = 0; a < 3; a++) EXPECT_NEAR(now[static_cast<size_t>(a)], was[static_cast<size_t>(a)], 1e-6f);
         for (size_t k = 1; k < 5; k++) EXPECT_GT(vec3_distance(&now[3 * k], &was[3 * k]), 1e-5f) << k;
       }},
      {"noise, one-key hairs", 1, 0x08, 1, 1, 1, nullptr, nullptr,
       [](Stroke& r, const std::vector<float>&, const std::vector<float>&) { EXPECT_TRUE(r.marked(0)); }},
      {"legacy head only, one-key hairs: the tip stays", 1, 0x00, 1, 0, 0, nullptr, nullptr,
       [](Stroke& r, const std::vector<float>& start, const std::vector<float>&) {
         EXPECT_EQ(r.keys(), start);
         EXPECT_TRUE(r.marked(0));
       }},
      {"legacy head only, NaN last segment on hair 0: its tip stays", 5, 0x00, 1, 0, 0,
       [](Stroke& r) {
         // The reference length then comes from the next sound hair; lengths are
         // kept, so the NaN is still there at the second sample.
         host_set(fakehost_hair_edit_key(r.s, 0, 3), EditKey::length, std::nanf(""));
         host_set(r.s->particle_edit, EditSettings::flag, EditSettings::flag_keep_lengths);
       },
       nullptr,
       [](Stroke& r, const std::vector<float>& start, const std::vector<float>&) {
         EXPECT_EQ(r.hair(r.keys(), 0), r.hair(start, 0));
         EXPECT_TRUE(r.marked(0));
         bool other_moved = false;
         for (int i = 1; i < r.hair_count(); i++) other_moved = other_moved || r.hair(r.keys(), i) != r.hair(start, i);
         EXPECT_TRUE(other_moved);
       }},
      {"noise from the snapshot, hair 0 hidden when it was taken: starts where it is", 5, 0x18, 0, 0, 0,
       [](Stroke& r) { host_set(r.point(0), EditPoint::flag, static_cast<int16_t>(EditPoint::flag_hidden)); },
       [](Stroke& r) {
         host_set(r.point(0), EditPoint::flag, static_cast<int16_t>(0));
         shift_hair0(r);
         for (int k = 1; k < r.key_count(1); k++) r.co(1, k)[0] += 0.3f;
       },
       [](Stroke& r, const std::vector<float>& start, const std::vector<float>& mid) {
         ASSERT_NE(brush_roughen_snapshot, nullptr);
         EXPECT_EQ(brush_roughen_snapshot->points[0].positions, nullptr);
         EXPECT_TRUE(r.marked(0));
         expect_near(r.hair(r.keys(), 0), r.hair(mid, 0), 1e-5f);
         if (r.marked(1)) expect_near(r.hair(r.keys(), 1), r.hair(start, 1), 1e-5f);
       }},
      // The snapshot's point list exactly one point long: ASan sees a read of
      // hair 1's entry.
      {"noise from the snapshot, hair 1 past its point count: starts where it is", 5, 0x18, 0, 0, 0,
       [](Stroke& r) { host_set(r.s->edit, EditCache::point_count, 1); },
       [](Stroke& r) {
         host_set(r.s->edit, EditCache::point_count, r.hair_count());
         for (int k = 1; k < r.key_count(1); k++) r.co(1, k)[0] += 0.3f;
         shift_hair0(r);
       },
       [](Stroke& r, const std::vector<float>& start, const std::vector<float>& mid) {
         ASSERT_NE(brush_roughen_snapshot, nullptr);
         EXPECT_EQ(brush_roughen_snapshot->point_count, 1);
         ASSERT_TRUE(r.marked(1));
         expect_near(r.hair(r.keys(), 1), r.hair(mid, 1), 1e-5f);
         expect_near(r.hair(r.keys(), 0), r.hair(start, 0), 1e-5f);
       }},
      // Hair 0's snapshot positions exactly three keys long: ASan sees a read
      // of a fourth.
      {"noise from the snapshot, keys added to hair 0 since: they start where they are", 5, 0x18, 0, 0, 0,
       [](Stroke& r) { host_set(r.point(0), EditPoint::key_count, 3); },
       [](Stroke& r) {
         host_set(r.point(0), EditPoint::key_count, 5);
         shift_hair0(r);
       },
       [](Stroke& r, const std::vector<float>& start, const std::vector<float>& mid) {
         ASSERT_NE(brush_roughen_snapshot, nullptr);
         EXPECT_EQ(brush_roughen_snapshot->points[0].key_count, 3);
         const std::vector<float> now = r.hair(r.keys(), 0), was = r.hair(start, 0), moved = r.hair(mid, 0);
         for (size_t i = 0; i < now.size(); i++) EXPECT_NEAR(now[i], i < 9 ? was[i] : moved[i], 1e-5f) << i;
       }},
  };
  for (const RoughenCase& c : cases) {
    SCOPED_TRACE(c.name);
    run_roughen(c);
    roughen_snapshot_release();
  }
}

// Noise seeded from the time (bit 5): the table seed is rand() mod 10000 after
// srand(time - digits of (fac - 0.123)); the stroke then equals the same
// stroke with that table seed given as rough_seed. Slot strength 1 makes the
// exponent 0 and fac 1 for every hit hair: digits of 0.877, 8770000. The 3-D
// brush of radius 0 on the root has the falloff base 0/0, counted as 0, so
// fac 0: digits of -0.123, the '-' skipped and the value negated, -1230000.
TEST(EdgeCasesRoughen, TimeSeedEqualsItsTableSeed) {
  struct Case {
    const char* name;
    float slot_strength;
    bool zero_radius_3d;
    int32_t digits;
    int64_t now = 1700000321;
  };
  const Case cases[] = {{"fac 1", 1.0f, false, 8770000},
                        {"fac 0: 3-D brush of radius 0 on the root", 0.5f, true, -1230000},
                        // time - digits leaves the int range: it wraps in 32 bits (UBSan).
                        {"fac 0 with the clock near 2^31", 0.5f, true, -1230000, 2147483000}};
  frand_tables_init();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    srand(static_cast<uint32_t>(c.now) - static_cast<uint32_t>(c.digits));
    const int32_t q = rand() % 10000;
    std::vector<float> results[2];
    for (int t = 0; t < 2; t++) {
      const RoughenCase stroke = {
          "endpoint noise", 5, t == 0 ? 0x28 : 0x08, 0, 0, 0.5f, nullptr, nullptr,
          [&results, t](Stroke& r, const std::vector<float>& start, const std::vector<float>&) {
            results[t] = r.keys();
            EXPECT_NE(r.hair(results[t], 0), r.hair(start, 0));
          }};
      run_roughen(stroke, c.slot_strength, t == 0 ? 7 : q, c.zero_radius_3d, c.now);
    }
    EXPECT_EQ(results[0], results[1]);
  }
}

// ---- attract ----------------------------------------------------------------------

// Mean mode (attract_mode 1 against mode flag 0) with one hair under the brush
// has no mean to pull toward: nothing moves, nothing is marked.
TEST(EdgeCasesAttract, MeanModeWithOneHairDoesNothing) {
  Stroke r;
  r.settings.attract_mode = 1;
  r.settings.percent_control = 0.5f;
  r.set_slot(3, 0.5f);
  float px[2];
  ASSERT_TRUE(r.begin_at_root(BrushType::attract, 0, px, true));
  const std::vector<float> before = r.keys();
  EXPECT_EQ(r.sample(px[0], px[1]), 1);
  EXPECT_EQ(brush_attract_target.failed, 1);
  EXPECT_EQ(r.keys(), before);
  EXPECT_FALSE(r.any_marked());
}

// Keys of hair 1 on their target (hair 0's key), right above it, and off it by
// 1e-30 (a square that underflows): no direction in the plane, so the pull
// only lowers the key above toward the target's height; nothing goes NaN.
TEST(EdgeCasesAttract, KeysOnOrAboveTheirTargets) {
  for (int16_t method : {0, 1}) {
    SCOPED_TRACE(method);
    Stroke r;
    r.settings.attract_method = method;
    r.settings.percent_control = 0.5f;
    r.set_slot(30, 0.5f);
    // Hair 0, the target, with a key on x = 0 for the 1e-30 offset to show.
    vec3_set(r.world_copy(0, 3), 0.0f, r.world_copy(0, 3)[1], r.world_copy(0, 3)[2]);
    // Hair 1 rooted 0.1 from hair 0's root (4 px), keys 1..3 relative to the target's.
    vec3_copy(r.world_copy(1, 0), r.world_copy(0, 0));
    r.world_copy(1, 0)[0] += 0.1f;
    const float offsets[3][3] = {{0, 0, 0}, {0, 0, 1}, {1e-30f, 0, 0}};
    for (int k = 1; k <= 3; k++) vec3_add(r.world_copy(1, k), r.world_copy(0, k), offsets[k - 1]);
    float px[2];
    ASSERT_TRUE(r.begin_at_root(BrushType::attract, 0, px, true));
    float w[4][3];
    for (int k = 0; k < 4; k++) r.key_world(1, k, w[k]);
    const std::vector<float> before = r.keys();
    EXPECT_EQ(r.sample(px[0], px[1]), 1);
    ASSERT_EQ(brush_attract_target.target_index, 0);
    ASSERT_TRUE(r.all_finite());
    EXPECT_TRUE(r.marked(1));
    const std::vector<float> now = r.hair(r.keys(), 1), was = r.hair(before, 1);
    for (int a = 0; a < 3; a++) {
      EXPECT_EQ(now[static_cast<size_t>(3 + a)], was[static_cast<size_t>(3 + a)]) << "key 1 on its target";
    }
    float key2[3], key3[3];
    r.key_world(1, 2, key2);
    r.key_world(1, 3, key3);
    EXPECT_NEAR(key2[0], w[2][0], 1e-6f);
    EXPECT_NEAR(key2[1], w[2][1], 1e-6f);
    EXPECT_LT(key2[2], w[2][2] - 1e-4f);
    EXPECT_NEAR(key3[1], w[3][1], 1e-6f);  // off the target along x only, at its height
    EXPECT_NEAR(key3[2], w[3][2], 1e-6f);
  }
}

// ---- weight -----------------------------------------------------------------------

float* hair_weight(Stroke& r, int i, int k) {
  void* keys = host_get(fakehost_hair_particle(r.s, i), Particle::hair_keys);
  return host_ptr(host_elem(keys, HairKey::stride, k), HairKey::weight);
}

// Rows the stroke test of the weight tool does not have: the add clamp at 1,
// the XOR deciding the variant, set through weight mode 2, a mode that is no
// variant, and the blend; key 0 keeps its weight in every one. Set and add on
// a stale edit cache touch only weights there are: hair 0's particle holding 3
// of its edit point's 5 keys (its key block exactly that long), or no
// particle left for any edit point (a particle array of length 0); ASan sees
// any weight read or written past them.
TEST(EdgeCasesWeight, Table) {
  enum Short { kWhole, kParticleKeys, kNoParticles };
  struct Case {
    const char* name;
    int16_t weight_mode;
    uint8_t mode_flag;
    float slot_strength;
    float before[5], after[5];
    Short shortened = kWhole;
  };
  const Case cases[] = {
      {"add, at most 1", 0, 1, 0.5f, {0.25f, 0.995f, 0.5f, 1.0f, 0.2f}, {0.25f, 1.0f, 0.51f, 1.0f, 0.21f}},
      {"weight mode 1, flag 0: add", 1, 0, 0.5f,
       {0.25f, 0.995f, 0.5f, 1.0f, 0.2f}, {0.25f, 1.0f, 0.51f, 1.0f, 0.21f}},
      {"weight mode 2, flag 2: set, unscaled", 2, 2, 0.3f,
       {0.25f, 0.9f, 0.5f, 0.0f, 1.0f}, {0.25f, 0.3f, 0.3f, 0.3f, 0.3f}},
      {"weight mode 0, flag 5: no variant", 0, 5, 0.5f,
       {0.25f, 0.9f, 0.5f, 0.0f, 1.0f}, {0.25f, 0.9f, 0.5f, 0.0f, 1.0f}},
      // Blended key by key from key 1, each from the weights its predecessors
      // left, by 0.01 toward the line through its run: key 1 (run 1..4, slope
      // 0.75 / 4) toward 0.4375 from 0.9, key 2 toward 0.625 and then (run
      // 2..4 from 0.89) 0.927, key 3 toward 0.8125, 0.963, then 0.56 (run 3..4
      // from 0.12); the tip stays.
      {"blend", 1, 2, 0.5f, {0.25f, 0.9f, 0.1f, 0.5f, 1.0f}, {0.25f, 0.89f, 0.12f, 0.53f, 1.0f}},
      {"set, the particle holds 3 of the 5 keys", 0, 0, 0.3f,
       {0.25f, 0.9f, 0.5f, 0.0f, 1.0f}, {0.25f, 0.3f, 0.3f}, kParticleKeys},
      {"add, the particle holds 3 of the 5 keys", 0, 1, 0.5f,
       {0.25f, 0.995f, 0.5f, 0.0f, 1.0f}, {0.25f, 1.0f, 0.51f}, kParticleKeys},
      {"set, no particle for the edit point", 0, 0, 0.3f,
       {0.25f, 0.9f, 0.5f, 0.0f, 1.0f}, {0.25f, 0.9f, 0.5f, 0.0f, 1.0f}, kNoParticles},
      {"add, no particle for the edit point", 0, 1, 0.5f,
       {0.25f, 0.9f, 0.5f, 0.0f, 1.0f}, {0.25f, 0.9f, 0.5f, 0.0f, 1.0f}, kNoParticles},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Stroke r;
    r.set_slot(10, c.slot_strength);
    r.settings.weight_mode = c.weight_mode;
    for (int i = 0; i < r.hair_count(); i++) {
      for (int k = 0; k < 5; k++) *hair_weight(r, i, k) = c.before[k];
    }
    const int keys = c.shortened == kParticleKeys ? 3 : 5;
    if (c.shortened == kParticleKeys) r.set_keys(0, 3, 5);
    void* weights0 = host_get(fakehost_hair_particle(r.s, 0), Particle::hair_keys);
    auto weight0 = [weights0](int k) { return host_get(host_elem(weights0, HairKey::stride, k), HairKey::weight); };
    float px[2];
    r.root_pixel(0, px, true);
    {
      std::unique_ptr<StaleEditCache> stale;
      if (c.shortened == kNoParticles) stale = std::make_unique<StaleEditCache>(r.s, StaleEditCache::kFewerParticles, 0);
      ASSERT_TRUE(r.begin(BrushType::weight));
      EXPECT_EQ(r.sample(px[0], px[1], c.mode_flag), 1);
      r.end();
    }
    for (int k = 0; k < keys; k++) EXPECT_NEAR(weight0(k), c.after[k], 1e-6f) << k;
    EXPECT_EQ(weight0(0), c.before[0]);
    EXPECT_EQ(*hair_weight(r, r.hair_count() - 1, 1), c.before[1]) << "a hair away from the brush";
  }
}

// ---- colour -----------------------------------------------------------------------

// Without "hair_color__" a colour sample changes nothing (no key, no mirror
// mark) and reports true. With a property shorter than the hairs, only the rows it has
// are written (its data block is exactly its length: ASan sees any row past
// it). With X-mirror editing and a mirror table, the partner of a coloured
// hair takes the colour and no point keeps the mirror mark.
TEST(EdgeCasesColor, Table) {
  enum Property { kNone, kShort, kFull };
  struct Case {
    const char* name;
    Property property;
    bool x_mirror;
    int16_t size;
  };
  const Case cases[] = {{"no property", kNone, true, 10},
                        {"property two hairs short", kShort, false, 400},
                        {"X-mirror: the partner takes the colour", kFull, true, 10}};
  const double color[3] = {0.25, 0.5, 0.75};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HairSceneOptions o = StrokeRig::defaults();
    o.x_mirror = c.x_mirror ? 1 : 0;
    Stroke r(o);
    const int hairs = r.hair_count();
    const int rows = c.property == kShort ? hairs - 2 : hairs;
    void* property = nullptr;
    if (c.property != kNone) {
      const std::vector<double> zero(static_cast<size_t>(3 * rows), 0.0);
      property = fakehost_hair_color_property(r.host, r.s->settings, zero.data(), 3 * rows);
    }
    if (c.x_mirror) {
      r.settings.flag = BRUSH_FLAG_X_MIRROR;
      edit_mirror_cache_build(r.s->object, r.s->mesh, r.s->psys, r.s->edit);
      ASSERT_NE(host_get(r.s->edit, EditCache::mirror_index), nullptr);
    }
    std::memcpy(r.settings.brush_color, color, sizeof(color));
    r.set_slot(c.size, 0.5f);
    ASSERT_TRUE(r.begin(BrushType::color));
    float px[2];
    r.key_pixel(0, 0, px);
    const std::vector<float> before = r.keys();
    EXPECT_EQ(r.sample(std::floor(px[0]), std::floor(px[1])), 1);
    EXPECT_EQ(r.keys(), before);
    for (int i = 0; i < hairs; i++) EXPECT_FALSE(r.flag(i) & EditPoint::flag_mirror) << i;
    if (property != nullptr) {
      const double* data = static_cast<const double*>(host_get(property, IDProperty::data));
      int coloured = 0;
      for (int i = 0; i < rows; i++) {
        const bool is = data[3 * i] == color[0] && data[3 * i + 1] == color[1] && data[3 * i + 2] == color[2];
        const bool zero = data[3 * i] == 0.0 && data[3 * i + 1] == 0.0 && data[3 * i + 2] == 0.0;
        EXPECT_TRUE(is || zero) << i;
        coloured += is ? 1 : 0;
      }
      if (c.x_mirror) {
        EXPECT_EQ(coloured, 2);  // hair 0 and its partner, hair 1
        EXPECT_EQ(data[3], color[0]);
      } else {
        EXPECT_EQ(coloured, rows);
      }
    }
    free_brush_edit_data(r.handle);
    r.handle = nullptr;
    if (property != nullptr) fakehost_id_property_release_data(property);
  }
}

}  // namespace

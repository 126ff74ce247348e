// The hair-shape hook through modifiy_hair_shape on the shared fake-renderer
// scene: radius profiles, random factors, change detection and the mends for
// out-of-range first keys, shape-curve indices, socket-mask width, 64-bit
// totals, negative curve counts and a failed scene lock.
#include <cmath>
#include <cstdint>
#include <vector>

#include "hostdata/host_layout.h"
#include "hostdata/particle_random.h"
#include "renderhook/corvane.h"
#include "renderhook/hair_shape.h"
#include "tests/renderhook/render_test_scene.h"

namespace hair_shape_test {

using render_test_scene::get;
using render_test_scene::set;

constexpr float kUntouched = -1.0f;  // the scene's radius before the hook runs

class HairShape : public RenderHookTest {
 protected:
  void TearDown() override {
    free_hair_shape_hook(hook);
    for (void* cumap : curves) fakehost_curve_mapping_release(cumap);
    RenderHookTest::TearDown();
  }

  // A scene whose settings ask for the random factor with range start 1: every
  // F is 1, so the radii are the plain profile.
  FakeHairScene* profile_scene(int curves = 4, int steps = 2) {
    FakeHairScene* s = scene(curves, steps);
    cycles_int(s->cycles, "use_shape_random", 1);
    cycles_float(s->cycles, "radius_range_start", 1.0f);
    return s;
  }

  bool run(FakeHairScene* s, int32_t flag = 0) { return modifiy_hair_shape(s->session, hook, flag); }

  // A hook that has seen no scene yet, for each case of a table.
  void renew_hook() {
    free_hair_shape_hook(hook);
    hook = create_hair_shape_hook();
  }

  // The renderer has uploaded the hair: its modified sockets are clear again.
  void uploaded(FakeHairScene* s) { set<uint64_t>(s->hair, "RenderNode.modified_mask", 0); }

  float radius(FakeHairScene* s, int curve, int key) { return s->radius[curve * s->keys_per_curve + key]; }
  void fill(FakeHairScene* s, float v) {
    for (int64_t k = 0; k < s->key_count; ++k) s->radius[k] = v;
  }
  float u(FakeHairScene* s, int key) { return static_cast<float>(key) / static_cast<float>(s->keys_per_curve - 1); }

  // A shape-curve data-block holding one curve node whose first curve's
  // table runs linearly from y0 at x = 0 to y1 at x = 1.
  void* shape_curve(FakeHairScene* s, float y0, float y1) {
    const float rect[4] = {0.0f, 1.0f, 0.0f, 1.0f};
    void* cumap = fakehost_curve_mapping(host, 0, rect, rect);
    curves.push_back(cumap);
    const float slope[2] = {0.0f, 0.0f};
    fakehost_curve_set_linear_table(cumap, 0, 0.0f, 1.0f, y0, y1, slope, slope);
    void* block = fakehost_shape_curve_block(host);
    fakehost_shape_curve_add_node(host, block, "hair_shape_curve", 410, cumap);
    fakehost_idprop_add_id(host, s->cycles, "shape_curve", block);
    return cumap;
  }

  void* hook = create_hair_shape_hook();
  std::vector<void*> curves;
};

TEST_F(HairShape, LinearProfileIsWrittenAndTheSceneTagged) {
  FakeHairScene* s = profile_scene();
  ASSERT_TRUE(run(s));
  for (int c = 0; c < s->curve_count; ++c)
    for (int k = 0; k < s->keys_per_curve; ++k) EXPECT_FLOAT_EQ(radius(s, c, k), 1.0f - u(s, k)) << c << "," << k;

  // curve_radius is bit 4 of the fake hair type.
  EXPECT_EQ(get<uint64_t>(s->hair, "RenderNode.modified_mask"), uint64_t{1} << 4);
  void* t1 = get<void*>(s->render_scene, "RenderScene.tag_target_1");
  void* t2 = get<void*>(s->render_scene, "RenderScene.tag_target_2");
  void* t3 = get<void*>(s->render_scene, "RenderScene.tag_target_3");
  void* node = get<void*>(s->render_scene, "RenderScene.tag_node");
  EXPECT_EQ(get<int32_t>(t1, "RenderTagTarget1.flag_word"), fakerender_constant("RenderTagTarget1.hair_bits"));
  EXPECT_EQ(get<int32_t>(t2, "RenderTagTarget2.flag_word"), fakerender_constant("RenderTagTarget2.hair_bits"));
  EXPECT_EQ(get<int32_t>(t3, "RenderTagTarget3.flag_word"), fakerender_constant("RenderTagTarget3.hair_bits"));
  EXPECT_EQ(get<uint64_t>(node, "RenderNode.modified_mask"), 1u);
}

TEST_F(HairShape, UnchangedSettingsWriteNothingTheSecondTime) {
  FakeHairScene* s = profile_scene();
  ASSERT_TRUE(run(s));
  fill(s, kUntouched);
  uploaded(s);
  EXPECT_FALSE(run(s, 0));
  EXPECT_FALSE(run(s, -1));
  // Changing the seed while the random factor is off changes nothing either.
  FakeHairScene* t = scene();
  cycles_int(t->cycles, "use_shape_curve", 1);
  shape_curve(t, 1.0f, 1.0f);
  void* seed = cycles_int(t->cycles, "random_seed", 3);
  void* hook2 = create_hair_shape_hook();
  ASSERT_TRUE(modifiy_hair_shape(t->session, hook2, 0));
  fill(t, kUntouched);
  uploaded(t);
  host_set(seed, host::HostIDProperty::int_value, 4);
  EXPECT_FALSE(modifiy_hair_shape(t->session, hook2, 0));
  free_hair_shape_hook(hook2);
  for (int64_t k = 0; k < s->key_count; ++k) EXPECT_EQ(s->radius[k], kUntouched);
  for (int64_t k = 0; k < t->key_count; ++k) EXPECT_EQ(t->radius[k], kUntouched);
}

TEST_F(HairShape, ChangedSettingsAndANewSynchroniserRewrite) {
  FakeHairScene* s = profile_scene();
  void* start = fakehost_idprop_add_float(host, s->cycles, "random_threshold", 0.0f);
  ASSERT_TRUE(run(s));
  fill(s, kUntouched);
  uploaded(s);
  host_set(start, host::HostIDProperty::float_value, 0.25f);
  EXPECT_TRUE(run(s));
  EXPECT_FLOAT_EQ(radius(s, 0, 0), 1.0f);

  // A hook that last saw another synchroniser treats every settings as new.
  FakeHairScene* other = profile_scene();
  ASSERT_TRUE(run(other));
  fill(s, kUntouched);
  uploaded(s);
  EXPECT_TRUE(run(s));
  EXPECT_FLOAT_EQ(radius(s, 0, 0), 1.0f);
}

TEST_F(HairShape, FlagsTurnedOffUpdateTheEntryWithoutMarking) {
  FakeHairScene* s = scene();
  cycles_float(s->cycles, "radius_range_start", 1.0f);
  void* use_random = fakehost_idprop_add_int(host, s->cycles, "use_shape_random", 1);
  ASSERT_TRUE(run(s));
  fill(s, kUntouched);
  uploaded(s);
  host_set(use_random, host::HostIDProperty::int_value, 0);
  EXPECT_FALSE(run(s));  // flags 0: the change alone marks nothing
  for (int64_t k = 0; k < s->key_count; ++k) EXPECT_EQ(s->radius[k], kUntouched);
  // The entry took flags 0, so turning the factor back on is a change.
  host_set(use_random, host::HostIDProperty::int_value, 1);
  EXPECT_TRUE(run(s));
  EXPECT_FLOAT_EQ(radius(s, 0, 0), 1.0f);
}

TEST_F(HairShape, FlagsZeroSkipsTheRecord) {
  FakeHairScene* s = scene();
  EXPECT_FALSE(run(s));
  for (int64_t k = 0; k < s->key_count; ++k) EXPECT_EQ(s->radius[k], kUntouched);
}

TEST_F(HairShape, RootTipShapeForm) {
  struct Case {
    const char* name;
    float shape;
    bool close_tip;
  };
  const Case cases[] = {{"linear", 0.0f, false}, {"thick", 0.5f, false}, {"thin", -0.75f, false},
                        {"close_tip", 0.0f, true}};
  namespace S = host::HostParticleSettings;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    renew_hook();
    FakeHairScene* s = profile_scene(2, 3);
    host_set(s->settings, S::strand_shape, c.shape);
    host_set(s->settings, S::root_radius, 0.8f);
    host_set(s->settings, S::tip_radius, 0.2f);
    host_set(s->settings, S::radius_scale, 3.0f);
    if (c.close_tip) host_set(s->settings, S::shape_flag, static_cast<uint16_t>(S::shape_close_tip));
    ASSERT_TRUE(run(s));
    const float root = 1.5f * 0.8f, tip = 1.5f * 0.2f;
    const float p = c.shape < 0.0f ? 1.0f + c.shape : 1.0f / (1.0f - c.shape);
    for (int curve = 0; curve < 2; ++curve) {
      for (int k = 0; k < s->keys_per_curve; ++k) {
        const bool last = k == s->keys_per_curve - 1;
        const float expect = c.close_tip && last ? kUntouched
                             : c.shape == 0.0f   ? (1.0f - u(s, k)) * (root - tip) + tip
                                                 : std::pow(1.0f - u(s, k), p) * (root - tip) + tip;
        EXPECT_NEAR(radius(s, curve, k), expect, 1e-6f) << "key " << k;
      }
    }
  }
}

TEST_F(HairShape, CoincidentKeysKeepTheirRadiiButCountAsProcessed) {
  FakeHairScene* s = profile_scene(2);
  for (int k = 0; k < s->keys_per_curve; ++k) s->keys[4 * k + 2] = 0.0f;  // curve 0 collapses
  EXPECT_TRUE(run(s));
  for (int k = 0; k < s->keys_per_curve; ++k) EXPECT_EQ(radius(s, 0, k), kUntouched);
  EXPECT_FLOAT_EQ(radius(s, 1, 0), 1.0f);
}

TEST_F(HairShape, ShapeCurveScalesByHalfTheRadiusScale) {
  FakeHairScene* s = scene(2, 2);
  cycles_int(s->cycles, "use_shape_curve", 1);
  shape_curve(s, 1.0f, 0.5f);
  ASSERT_TRUE(run(s));
  for (int k = 0; k < s->keys_per_curve; ++k) EXPECT_NEAR(radius(s, 1, k), 1.0f - 0.5f * u(s, k), 1e-6f) << k;
}

TEST_F(HairShape, ShapeCurveWithoutATableIsBuiltFromItsPoints) {
  FakeHairScene* s = scene(1, 2);
  cycles_int(s->cycles, "use_shape_curve", 1);
  const float rect[4] = {0.0f, 1.0f, 0.0f, 1.0f};
  void* cumap = fakehost_curve_mapping(host, 0, rect, rect);
  curves.push_back(cumap);
  const float xy[4] = {0.0f, 0.5f, 1.0f, 0.5f};
  fakehost_curve_set_points(cumap, 0, xy, nullptr, 2);
  void* block = fakehost_shape_curve_block(host);
  fakehost_shape_curve_add_node(host, block, "hair_shape_curve", 410, cumap);
  fakehost_idprop_add_id(host, s->cycles, "shape_curve", block);
  ASSERT_TRUE(run(s));
  for (int k = 0; k < s->keys_per_curve; ++k) EXPECT_NEAR(radius(s, 0, k), 0.5f, 1e-6f);
}

// Current curve 2 without points or table, and index 7: no shape curve. With
// flags 1 the record is skipped; with flags 3 it takes the root/tip form.
TEST_F(HairShape, UnusableCurveCountsAsNone) {
  struct Case {
    const char* name;
    int32_t index;
    bool random;
  };
  const Case cases[] = {{"empty_curve", 2, false},
                        {"empty_curve_random", 2, true},
                        {"past_the_end", 7, false},
                        {"past_the_end_random", 7, true},
                        {"negative_random", -1, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    renew_hook();
    FakeHairScene* s = scene(2, 2);
    cycles_int(s->cycles, "use_shape_curve", 1);
    if (c.random) {
      cycles_int(s->cycles, "use_shape_random", 1);
      cycles_float(s->cycles, "radius_range_start", 1.0f);
    }
    void* cumap = shape_curve(s, 0.3f, 0.3f);
    host_set(cumap, host::curve_mapping::current_curve, c.index);
    EXPECT_EQ(run(s), c.random);
    for (int k = 0; k < s->keys_per_curve; ++k)
      EXPECT_FLOAT_EQ(radius(s, 1, k), c.random ? 1.0f - u(s, k) : kUntouched) << k;
  }
}

// ---------------------------------------------------------------------------
// Random factor
// ---------------------------------------------------------------------------

float table_e(int32_t seed, int i) {
  const uint32_t mul = static_cast<uint32_t>(frand_tables.seed_multiplier[1]);
  const uint32_t off = static_cast<uint32_t>(frand_tables.seed_offset[1]);
  return frand_tables.base[((static_cast<uint32_t>(seed) + static_cast<uint32_t>(i)) * mul + off) & 1023u];
}

float band_sum(int32_t seed_slot, int i) {
  const uint32_t mul = static_cast<uint32_t>(frand_tables.seed_multiplier[1]);
  const uint32_t off = static_cast<uint32_t>(frand_tables.seed_offset[seed_slot]);
  float b[3];
  for (int k = 0; k < 3; ++k) b[k] = frand_tables.base[(off + (static_cast<uint32_t>(i) + 27u + k) * mul) & 1023u];
  return ((b[0] - 1.5f) + b[1]) + b[2];
}

TEST_F(HairShape, RootRadiusIsTheRandomFactor) {
  struct Case {
    const char* name;
    int32_t seed;
    float threshold;
    float range_start;
  };
  const Case cases[] = {
      {"threshold_zero", 11, 0.0f, 0.0f},
      {"band", 11, 0.5f, 0.0f},
      {"first_half_divided", 11, -0.5f, 0.0f},
      {"range_start_floor", 5, 0.0f, 0.6f},
      // A negative seed reads offset slot seed & 1023 (1017 for -7).
      {"negative_seed", -7, 0.5f, 0.0f},
      // Products beyond the int range wrap in 32 bits.
      {"seed_near_int_max", INT32_MAX - 3, 0.25f, 0.0f},
      // -t x count beyond any integer range: every curve divided.
      {"huge_negative_threshold", 11, -1e30f, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    renew_hook();
    constexpr int curves = 10;
    FakeHairScene* s = scene(curves, 1);
    cycles_int(s->cycles, "use_shape_random", 1);
    cycles_int(s->cycles, "random_seed", c.seed);
    cycles_float(s->cycles, "radius_range_start", c.range_start);
    cycles_float(s->cycles, "random_threshold", c.threshold);
    ASSERT_TRUE(run(s));
    frand_tables_init();
    int divided = 0;
    for (int i = 0; i < curves; ++i) {
      float f;
      if (c.threshold > 0.0f && std::fabs(band_sum(static_cast<uint32_t>(c.seed) & 1023u, i)) < 1.5f * c.threshold) {
        f = 1.0f;
      } else {
        float e = table_e(c.seed, i);
        // Negative threshold: the first -t x curves curves (all of them at most) use E / 3.
        if (c.threshold < 0.0f && i < std::min<double>(-c.threshold * curves, curves) - 1e-9) {
          e /= 3.0f;
          ++divided;
        }
        f = c.range_start > e ? c.range_start : (e > 1.0f ? 1.0f : e);
      }
      EXPECT_FLOAT_EQ(radius(s, i, 0), f) << "curve " << i;
    }
    if (c.threshold == -0.5f) {
      EXPECT_EQ(divided, 5);
    }
    if (c.threshold < -1.0f) {
      EXPECT_EQ(divided, curves);
    }
  }
}

// Seeds -7 and 1017 share the per-curve value E, so the band test alone tells
// which offset slot seed -7 took: with slot 1017 both seeds give the same radii.
TEST_F(HairShape, NegativeSeedUsesSlot1017) {
  frand_tables_init();
  auto band = [](int slot, int i) { return std::fabs(band_sum(slot, i)) < 0.75f; };
  int tells_7 = 0, tells_0 = 0;
  for (int i = 0; i < 10; ++i) {
    tells_7 += band(1017, i) != band(7, i);
    tells_0 += band(1017, i) != band(0, i);
  }
  ASSERT_GT(tells_7, 0) << "threshold 0.5 must tell slot 1017 from slot 7 on some curve";
  ASSERT_GT(tells_0, 0) << "and from slot 0";

  auto root_radii = [&](int32_t seed) {
    FakeHairScene* s = scene(10, 1);
    cycles_int(s->cycles, "use_shape_random", 1);
    cycles_int(s->cycles, "random_seed", seed);
    cycles_float(s->cycles, "random_threshold", 0.5f);
    void* h = create_hair_shape_hook();
    EXPECT_TRUE(modifiy_hair_shape(s->session, h, 0));
    free_hair_shape_hook(h);
    std::vector<float> r;
    for (int i = 0; i < 10; ++i) r.push_back(radius(s, i, 0));
    return r;
  };
  EXPECT_EQ(root_radii(-7), root_radii(1017));
}

// ---------------------------------------------------------------------------
// Bounds, sockets and totals
// ---------------------------------------------------------------------------

TEST_F(HairShape, CurvesWithFirstKeysOutOfRangeKeepTheirRadii) {
  FakeHairScene* s = profile_scene(3, 1);  // 3 curves of 3 keys, exact-length arrays
  s->first_keys[1] = 7;                   // 7 + 3 > 9 keys
  s->first_keys[2] = -1;
  EXPECT_TRUE(run(s));
  for (int k = 0; k < 3; ++k) EXPECT_FLOAT_EQ(radius(s, 0, k), 1.0f - u(s, k));
  for (int k = 3; k < 9; ++k) EXPECT_EQ(s->radius[k], kUntouched) << k;
}

TEST_F(HairShape, HairResizedAfterTheGatherIsReadUnderTheLock) {
  FakeHairScene* s = profile_scene(3, 1);
  ASSERT_TRUE(hair_shape_gather(static_cast<HairShapeHook*>(hook), s->scene_sync, false));
  // The renderer shrinks the first-key array between gather and apply.
  set<int64_t>(s->hair, "RenderHair.curve_first_key_length", 1);
  EXPECT_TRUE(hair_shape_apply(static_cast<HairShapeHook*>(hook), s->render_scene));
  EXPECT_FLOAT_EQ(radius(s, 0, 1), 0.5f);
  for (int k = 3; k < 9; ++k) EXPECT_EQ(s->radius[k], kUntouched) << k;
}

// Sockets at bits 40 and 31: the mask is 64 bits wide and not sign-extended.
TEST_F(HairShape, ResyncRewritesModifiedHairWithoutTagging) {
  struct Case {
    const char* name;
    int hair_bit;
    bool counts_as_modified;
  };
  const Case cases[] = {{"bit_40", 40, true}, {"bit_31", 31, true}, {"bit_45_not_in_mask", 45, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    renew_hook();
    FakeHairScene* s = profile_scene(2);
    const char* names[] = {"curve_keys", "curve_first_key", "curve_radius"};
    const int bits[] = {40, 31, 4};
    set<void*>(s->hair, "RenderNode.node_type", fakerender_node_type(fr, 3, names, bits, nullptr));
    ASSERT_TRUE(run(s, 1));
    fill(s, kUntouched);
    set<uint64_t>(s->hair, "RenderNode.modified_mask", uint64_t{1} << c.hair_bit);
    // flag 1 and 7 both mean resync; neither tags a hair the renderer modified.
    EXPECT_FALSE(run(s, 7));
    EXPECT_EQ(s->radius[1] != kUntouched, c.counts_as_modified);
    EXPECT_EQ(get<uint64_t>(s->hair, "RenderNode.modified_mask"), uint64_t{1} << c.hair_bit);
  }
}

TEST_F(HairShape, MissingMaskSocketsAddNoBit) {
  FakeHairScene* s = scene(1);
  const char* names[] = {"curve_radius", "curve_shader"};
  const int bits[] = {4, 40};
  set<void*>(s->hair, "RenderNode.node_type", fakerender_node_type(fr, 2, names, bits, nullptr));
  EXPECT_EQ(hair_shape_socket_mask(static_cast<HairShapeHook*>(hook), s->hair), uint64_t{1} << 4);
}

TEST_F(HairShape, ObjectsThatShowNoHairAreSkipped) {
  FakeHairScene* s = profile_scene(2);
  // A node type without "geometry", an object in particle edit mode, a key
  // without the particle-hair byte, and the same object mapped twice.
  const char* names[] = {"tfm"};
  const int bits[] = {0};
  void* bare = fakerender_object(fr, fakerender_node_type(fr, 1, names, bits, nullptr), s->hair);
  fakerender_map_insert(fr, s->scene_sync, fakehost_hair_object(host), 1, 0, bare);
  fakerender_map_insert(fr, s->scene_sync, fakehost_hair_object(host), 0, 0, s->render_object);
  host_set(s->object, host::Object::interaction_mode, static_cast<int32_t>(host::Object::mode_particle_edit));
  EXPECT_FALSE(run(s));
  host_set(s->object, host::Object::interaction_mode, 0);
  fakerender_map_insert(fr, s->scene_sync, s->object, 1, 1, s->render_object);
  EXPECT_TRUE(run(s));
  EXPECT_EQ(fakerender_map_size(s->scene_sync), 4);
}

TEST_F(HairShape, SharedSettingsTakeTheFirstVerdict) {
  FakeHairScene* s = profile_scene(2);
  void* threshold = cycles_float(s->cycles, "random_threshold", 0.0f);
  fakerender_hair_scene_add_system(fr, host, s, s->settings, 3);
  ASSERT_TRUE(run(s));
  fill(s, kUntouched);
  uploaded(s);
  host_set(threshold, host::HostIDProperty::float_value, 0.5f);
  ASSERT_TRUE(run(s));
  for (int c = 0; c < 5; ++c) EXPECT_NE(radius(s, c, 0), kUntouched) << c;
}

// Totals that wrap in 32 bits to exactly the hair's counts: the hair is not
// taken (its arrays are far shorter than the totals say).
TEST_F(HairShape, TotalsThatWrapIntoAMatchDropTheHair) {
  struct Case {
    int32_t curves;
    int16_t steps;
    int64_t hair_curves;
    int64_t hair_keys;
  };
  const Case cases[] = {
      {1 << 30, 2, 1 << 30, 1 << 30},  // 2^30 curves x 5 keys: 5 x 2^30 wraps to 2^30
      {2, 31, 2, 2},                   // 2 curves x (2^31 + 1) keys wraps to 2
  };
  for (const Case& c : cases) {
    FakeHairScene* s = profile_scene(2);
    host_set(s->psys, host::ParticleSystem::particle_count, c.curves);
    host_set(s->settings, host::HostParticleSettings::render_steps, c.steps);
    set<int64_t>(s->hair, "RenderHair.curve_first_key_length", c.hair_curves);
    set<int64_t>(s->hair, "RenderHair.curve_keys_length", c.hair_keys);
    EXPECT_FALSE(run(s)) << c.curves << " curves, steps " << c.steps;
    for (int64_t k = 0; k < s->key_count; ++k) EXPECT_EQ(s->radius[k], kUntouched) << k;
  }
}

// Preview with a display percentage of -50: the first system counts
// trunc(4 x -50 / 100) = -2 curves, the second 6, so the totals (4 curves, 12
// keys) match what the hair claims. The first system is no system at all: the
// hair then does not match and keeps every radius.
TEST_F(HairShape, NegativeCurveCountSkipsTheSystem) {
  FakeHairScene* s = profile_scene(4, 1);
  fakerender_hair_scene_add_system(fr, host, s, s->settings, 6);  // parents only
  set<uint8_t>(s->scene_sync, "SceneSync.preview", 1);
  host_set(s->settings, host::HostParticleSettings::child_type, 1);
  host_set(s->settings, host::HostParticleSettings::child_display_percent, -50);
  host_set(s->psys, host::ParticleSystem::child_count, 4);
  set<int64_t>(s->hair, "RenderHair.curve_first_key_length", 4);
  set<int64_t>(s->hair, "RenderHair.curve_keys_length", 12);
  EXPECT_FALSE(run(s));
  for (int64_t k = 0; k < s->key_count; ++k) EXPECT_EQ(s->radius[k], kUntouched) << k;
}

// The apply throws (the scene lock fails: the caller already holds the
// error-checking mutex). The next call still finds the settings new and
// writes the radii.
TEST_F(HairShape, AFailedSceneLockLosesNoUpdate) {
  FakeHairScene* s = profile_scene();
  void* mutex = render_test_scene::at(s->render_scene, "RenderScene.scene_mutex");
  fakerender_mutex_set_error_checking(mutex, 1);
  fakerender_mutex_lock(mutex);
  EXPECT_FALSE(run(s));
  fakerender_mutex_unlock(mutex);
  fakerender_mutex_set_error_checking(mutex, 0);
  for (int64_t k = 0; k < s->key_count; ++k) EXPECT_EQ(s->radius[k], kUntouched) << k;
  EXPECT_TRUE(run(s));
  for (int c = 0; c < s->curve_count; ++c)
    for (int k = 0; k < s->keys_per_curve; ++k) EXPECT_FLOAT_EQ(radius(s, c, k), 1.0f - u(s, k)) << c << "," << k;
  EXPECT_EQ(get<uint64_t>(s->hair, "RenderNode.modified_mask"), uint64_t{1} << 4);
}

TEST_F(HairShape, PreviewCountsDisplayedChildren) {
  // Preview: children x display percentage / 100 curves, display steps.
  FakeHairScene* s = profile_scene(5, 1);
  set<uint8_t>(s->scene_sync, "SceneSync.preview", 1);
  host_set(s->psys, host::ParticleSystem::particle_count, 3);
  host_set(s->psys, host::ParticleSystem::child_count, 10);
  host_set(s->settings, host::HostParticleSettings::child_type, 1);
  host_set(s->settings, host::HostParticleSettings::child_display_percent, 50);
  host_set(s->settings, host::HostParticleSettings::render_steps, 4);
  EXPECT_TRUE(run(s));
  EXPECT_FLOAT_EQ(radius(s, 4, 1), 0.5f);
  // The modifier must be enabled for the viewport in preview.
  renew_hook();
  fill(s, kUntouched);
  host_set(s->modifier, host::HostModifier::mode, static_cast<int32_t>(host::HostModifier::mode_render));
  EXPECT_FALSE(run(s));
}

// ---------------------------------------------------------------------------
// Pending shader updates
// ---------------------------------------------------------------------------

TEST_F(HairShape, AnyPendingByteOfAUsedShaderMeansNotAllUpdated) {
  struct Case {
    const char* name;
    uint8_t pending[3];
    bool all_updated;
  };
  const Case cases[] = {{"none_pending", {0, 0, 0}, true},
                        {"first_byte", {1, 0, 0}, false},
                        {"second_byte", {0, 1, 0}, false},
                        {"third_byte", {0, 0, 1}, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeHairScene* s = scene(1);
    void* shaders[2] = {fakerender_shader(fr, 0, 0, 0),
                        fakerender_shader(fr, c.pending[0], c.pending[1], c.pending[2])};
    fakerender_geometry_shaders(fr, s->hair, shaders, 2);
    EXPECT_EQ(is_all_hair_updated(s->session), c.all_updated);
    // Not a particle-hair entry, or in edit mode: not looked at.
    host_set(s->object, host::Object::interaction_mode, static_cast<int32_t>(host::Object::mode_edit));
    EXPECT_TRUE(is_all_hair_updated(s->session));
  }
}

TEST_F(HairShape, EmptySceneIsAllUpdated) {
  void* session = fakerender_session(fr, 0);
  EXPECT_TRUE(is_all_hair_updated(session));
  EXPECT_FALSE(modifiy_hair_shape(session, hook, 1));
}

}  // namespace hair_shape_test

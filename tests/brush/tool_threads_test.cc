// The tools on 8 threads, through apply_brush_edit on a scene of 3000 hairs.
// Tools whose result does not depend on the schedule give the keys, weights and
// colours of one thread, with the clock pinned for the time-seeded draws that
// happen on the calling thread (rotate's stroke seed, attract's gap, every
// legacy roughen draw). The tools whose workers share the C library's
// generator (noise roughen seeded from the time) or read the live clock keep
// their invariants.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "brush/tool_comb.h"
#include "brush/tool_length.h"
#include "brush/tool_lift.h"
#include "brush/tool_orient.h"
#include "brush/tool_rotate.h"
#include "brush/tool_roughen.h"
#include "brush/tool_sweep.h"
#include "brush/tool_swing.h"
#include "hostdata/particle_random.h"
#include "math/vector.h"
#include "support/task.h"
#include "tests/brush/brush_clock_fixture.h"
#include "tests/brush/brush_test_scene.h"
#include "tests/brush/same_on_threads.h"
#include "tests/brush/stroke_rig.h"
#include "tests/fakehost/color_fixtures.h"

namespace tool_threads_test {

struct StrokeConfig {
  const char* name;
  BrushType type;
  int16_t orient_mode = 0;
  int32_t flag = 0;              // BRUSH_FLAG_3D for the 3-D brush
  int32_t noise_flag = 0;
  float head = 0.0f, middle = 0.0f, endpoint = 0.0f;
  int16_t weight_mode = 0;
  uint8_t mode_flag = 0;
  int16_t attract_mode = 0;
  float random_control = 0.0f;
};

constexpr int16_t kBrushSize = 60;
constexpr float kSamples[][2] = {{150, 100}, {159, 104}, {168, 108}, {177, 112}, {186, 116}, {195, 120}};

struct StrokeResult {
  std::vector<float> start;       // keys before the stroke
  std::vector<float> length_sums; // per hair, of the edit keys' length fields, before the stroke
  std::vector<bool> under_brush;  // root well inside the brush at the first sample
  std::vector<float> keys;
  std::vector<float> weights;
  std::vector<double> colors;
  std::vector<int16_t> flags;
};

StrokeResult run_stroke(const StrokeConfig& c, int threads) {
  ScopedThreadCount scoped(threads);
  EXPECT_EQ(task_scheduler_thread_count(), threads);
  brush_roughen_reference_length_clear();
  StrokeRig r(StrokeRig::big_scene());
  // Hairs leaning by index, so that attract and swing have shapes to work on.
  for (int i = 0; i < r.hair_count(); i++) {
    for (int k = 1; k < r.key_count(i); k++) {
      float* co = host_get(fakehost_hair_edit_key(r.s, i, k), EditKey::position);
      co[0] += 0.03f * static_cast<float>(k * (i % 5));
      co[1] -= 0.02f * static_cast<float>(k * (i % 3));
    }
  }
  fakehost_hair_scene_update_world(r.s);
  const int hairs = r.hair_count();
  // Uneven weights, for the add and blend variants to move.
  for (int i = 0; i < hairs; i++) {
    void* keys = host_get(fakehost_hair_particle(r.s, i), Particle::hair_keys);
    for (int k = 0; k < r.key_count(i); k++) {
      *host_ptr(host_elem(keys, HairKey::stride, k), HairKey::weight) =
          0.1f * static_cast<float>(1 + (i + 3 * k) % 8);
    }
  }
  void* property = nullptr;
  if (c.type == BrushType::color) {
    std::vector<double> start(static_cast<size_t>(3 * hairs), 0.0);
    property = fakehost_hair_color_property(r.host, r.s->settings, start.data(), 3 * hairs);
    r.settings.brush_color[0] = 0.25;
    r.settings.brush_color[1] = 0.5;
    r.settings.brush_color[2] = 0.75;
  }
  StrokeResult out;
  out.start = r.keys();
  for (int i = 0; i < hairs; i++) {
    float sum = 0.0f;
    for (int k = 0; k < r.key_count(i); k++) {
      sum += host_get(fakehost_hair_edit_key(r.s, i, k), EditKey::length);
    }
    out.length_sums.push_back(sum);
    float px[2];
    r.key_pixel(i, 0, px);
    out.under_brush.push_back(std::hypot(px[0] - kSamples[0][0], px[1] - kSamples[0][1]) < 0.7f * kBrushSize);
  }
  r.set_slot(kBrushSize, 0.6f);
  r.settings.strength_adjust = 3.0f;
  r.settings.orient_mode = c.orient_mode;
  r.settings.flag = c.flag;
  r.set_roughen(c.head, c.middle, c.endpoint, c.noise_flag);
  r.settings.rough_seed = 17;
  r.settings.weight_mode = c.weight_mode;
  r.settings.attract_mode = c.attract_mode;
  r.settings.random_control = c.random_control;
  r.settings.percent_control = 0.3f;
  r.settings.continuous_attract = 1;
  r.set_randomness(0.4f, 0.3f, 0.5f);
  r.settings.rad_3d = 1.5f;
  EXPECT_TRUE(r.begin(c.type));
  for (const auto& m : kSamples) r.sample(m[0], m[1], c.mode_flag);
  out.keys = r.keys();
  for (int i = 0; i < hairs; i++) {
    void* keys = host_get(fakehost_hair_particle(r.s, i), Particle::hair_keys);
    for (int k = 0; k < r.key_count(i); k++) {
      out.weights.push_back(*host_ptr(host_elem(keys, HairKey::stride, k), HairKey::weight));
    }
    out.flags.push_back(host_get(fakehost_hair_edit_point(r.s, i), EditPoint::flag));
  }
  if (property != nullptr) {
    const double* data = static_cast<const double*>(host_get(property, IDProperty::data));
    out.colors.assign(data, data + 3 * hairs);
  }
  free_brush_edit_data(r.handle);
  r.handle = nullptr;
  if (property != nullptr) fakehost_id_property_release_data(property);
  return out;
}

TEST(ToolThreads, ScheduleFreeToolsMatchOneThread) {
  const StrokeConfig configs[] = {
      {"orient 0", BrushType::orient, 0},
      {"orient 1", BrushType::orient, 1},
      {"orient 2", BrushType::orient, 2},
      {"orient 1, 3-D brush", BrushType::orient, 1, BRUSH_FLAG_3D},
      {"sweep", BrushType::sweep},
      {"swing", BrushType::swing},
      {"swing, 3-D brush", BrushType::swing, 0, BRUSH_FLAG_3D},
      {"rotate", BrushType::rotate},
      {"roughen noise", BrushType::roughen, 0, 0, 0x08, 1.0f, 1.0f, 1.0f},
      {"roughen noise from the snapshot, x kept", BrushType::roughen, 0, 0, 0x19, 1.0f, 0.5f, 0.5f},
      {"roughen legacy, head and middle", BrushType::roughen, 0, 0, 0x00, 0.5f, 0.25f},
      {"roughen legacy, head only", BrushType::roughen, 0, 0, 0x00, 0.5f},
      {"weight set", BrushType::weight, 0, 0, 0, 0, 0, 0, 0, 0},
      {"weight add", BrushType::weight, 0, 0, 0, 0, 0, 0, 0, 1},
      {"weight blend", BrushType::weight, 0, 0, 0, 0, 0, 0, 1, 2},
      {"colour", BrushType::color},
      {"attract nearest, random gap", BrushType::attract, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0.5f},
      {"attract mean", BrushType::attract, 0, 0, 0, 0, 0, 0, 0, 0, 1},
  };
  const StrokeResult untouched = run_stroke({"no tool", static_cast<BrushType>(99)}, 1);
  for (const StrokeConfig& c : configs) {
    SCOPED_TRACE(c.name);
    ScopedBrushClock clock(1700000555);
    const StrokeResult one = run_stroke(c, 1);
    const StrokeResult eight = run_stroke(c, 8);
    if (c.type == BrushType::color) {
      int coloured = 0;
      for (size_t i = 0; i < one.colors.size(); i += 3) coloured += one.colors[i] == 0.25 ? 1 : 0;
      EXPECT_GT(coloured, 10);
    } else {
      EXPECT_TRUE(one.keys != untouched.keys || one.weights != untouched.weights) << "the stroke changed nothing";
    }
    EXPECT_EQ(eight.keys, one.keys);
    EXPECT_EQ(eight.weights, one.weights);
    EXPECT_EQ(eight.colors, one.colors);
    EXPECT_EQ(eight.flags, one.flags);
  }
}

// On 8 threads with the live clock: every hair under the brush is marked and
// its keys stay finite; the roughen variants keep what their formulas keep.
TEST(ToolThreads, SharedGeneratorToolsKeepInvariants) {
  struct Case {
    StrokeConfig config;
    bool root_stays;      // key 0 exactly where it was
    bool x_kept;          // noise bit 0: x never changes
    bool tip_only;        // legacy head only: keys 0..n-2 stay, the tip keeps its z
    float bound;          // legacy middle: per-axis move per sample below bound x reference length
  };
  const Case cases[] = {
      {{"rotate, seed from the clock", BrushType::rotate}, true, false, false, 0.0f},
      {{"noise roughen seeded from the time, x kept", BrushType::roughen, 0, 0, 0x29, 1.0f, 1.0f, 1.0f}, false,
       true, false, 0.0f},
      {{"noise roughen seeded from the time", BrushType::roughen, 0, 0, 0x28, 1.0f, 1.0f, 1.0f}, true, false,
       false, 0.0f},
      {{"legacy roughen, head and middle", BrushType::roughen, 0, 0, 0x00, 0.5f, 0.25f}, true, false, false, 0.75f},
      {{"legacy roughen, head only", BrushType::roughen, 0, 0, 0x00, 0.5f}, true, false, true, 0.0f},
  };
  constexpr int kKeys = 5;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.config.name);
    const StrokeResult r = run_stroke(c.config, 8);
    float reference = 0.0f;
    for (float sum : r.length_sums) reference = std::fmax(reference, sum);
    int hit = 0;
    bool moved = false;
    for (size_t i = 0; i < r.flags.size(); i++) {
      if (r.under_brush[i]) {
        hit++;
        EXPECT_TRUE(r.flags[i] & EditPoint::flag_recalc) << i;
      }
      for (int k = 0; k < kKeys; k++) {
        const size_t at = 3 * (i * kKeys + static_cast<size_t>(k));
        for (int a = 0; a < 3; a++) {
          const float before = r.start[at + a], after = r.keys[at + a];
          ASSERT_TRUE(std::isfinite(after)) << i << "," << k;
          moved = moved || after != before;
          if (c.root_stays && k == 0) {
            EXPECT_EQ(after, before) << i;
          }
          if (c.x_kept && a == 0) {
            EXPECT_EQ(after, before) << i << "," << k;
          }
          if (c.tip_only && (k < kKeys - 1 || a == 2)) {
            EXPECT_EQ(after, before) << i << "," << k << "," << a;
          }
          if (c.bound > 0.0f) {
            const float samples = static_cast<float>(sizeof(kSamples) / sizeof(kSamples[0]));
            EXPECT_LT(std::fabs(after - before), samples * c.bound * reference) << i << "," << k << "," << a;
          }
        }
      }
    }
    EXPECT_GT(hit, 10);
    EXPECT_TRUE(moved);
  }
}

// ---- kernels through the range drivers ----------------------------------------------

// Each hair is written by one task only, so the range pass of comb (per key) and
// of the point tools gives the same keys however it is scheduled.
TEST(ToolThreads, RangePassSameKeysOnOneAndEightThreads) {
  struct Case {
    const char* name;
    BrushKeyKernel key_kernel;
    BrushPointKernel point_kernel;
  };
  const Case cases[] = {{"comb", brush_comb_key, nullptr},
                        {"orient", nullptr, brush_orient_hair},
                        {"sweep", nullptr, brush_sweep_hair},
                        {"rotate", nullptr, brush_rotate_hair},
                        {"swing", nullptr, brush_swing_hair}};
  frand_tables_init();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BrushTestScene s(BrushTestSceneOptions::dense_grid());
    s.ctx.radius_px = 120.0f;
    s.ctx.strength = 1.0f;
    s.ctx.strength_adjust = 3.0f;
    s.ctx.direction_random = 0.5f;
    s.ctx.strength_random = 0.5f;
    s.ctx.seed = 1234;
    s.ctx.curving = 1.0f;
    s.mouse[0] = 150;
    s.mouse[1] = 170;
    vec3_set(s.stroke_dir, 0.01f, 0.004f, 0.005f);
    vec3_set(s.pos3d, -0.2f, -0.1f, 0.0f);
    vec3_copy(s.ctx.pos3d_object, s.pos3d);
    expect_same_keys_on_1_and_8_threads(
        s,
        [&] {
          if (c.key_kernel != nullptr) s.run_keys(c.key_kernel);
          if (c.point_kernel != nullptr) s.run_points(c.point_kernel);
        },
        3);
  }
}

// Length and lift are per-point kernels the driver runs on the calling thread
// through the serial walker: the thread count changes nothing.
TEST(ToolThreads, SerialWalkerSameKeysWhateverTheThreadCount) {
  struct Case {
    const char* name;
    BrushPointKernel kernel;
    float strength;
  };
  const Case cases[] = {{"length", brush_length_scale_hair, 1.02f}, {"lift", brush_lift_hair, 0.5f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BrushTestScene s(BrushTestSceneOptions::grid());
    s.ctx.radius_px = 60.0f;
    s.ctx.strength = c.strength;
    s.mouse[0] = 70;
    s.mouse[1] = 60;
    expect_same_keys_on_1_and_8_threads(s, [&] { foreach_brush_hit_point(&s.ctx, c.kernel, 0, nullptr); });
  }
}

}  // namespace

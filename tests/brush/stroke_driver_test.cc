// The stroke driver through the exported interface, as the add-on drives it:
// init_brush_edit_data, apply_brush_edit with BrushApplyArgs laid out byte for
// byte, free_brush_edit_data, on the fake host's hair scene.
#include "brush/stroke_driver.h"
#include "brush/tool_step.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "brush/clone_source.h"
#include "brush/edit_access.h"
#include "brush/hit_test.h"
#include "brush/post_step.h"
#include "brush/stroke_context.h"
#include "brush/velloria.h"
#include "hostdata/host_layout.h"
#include "hostdata/particle_geometry.h"
#include "hostdata/view_projection.h"
#include "math/matrix.h"
#include "support/mem.h"
#include "support/task.h"
#include "support/threads.h"
#include "tests/brush/same_on_threads.h"
#include "tests/brush/stale_normals.h"
#include "tests/brush/stroke_rig.h"
#include "tests/fakehost/hair_scene.h"
#include "tests/support/fresh_process.h"

namespace stroke_driver_test {

TEST(StrokeDriver, StepCount) {
  struct Case {
    float dx, dy, size;
    int32_t n;
  } cases[] = {
      {23, 5, 50, 3},         // one step per fifth of the size, plus one
      {0, 0, 50, 1},          // first sample
      {-9.9f, 0, 50, 1},      // the longer axis, by magnitude
      {0, -10, 50, 2},
      {5, 0, 0, 0},           // size 0: no step instead of an undefined conversion
      {5, 0, -50, 0},         // negative size: no step
      {0, 0, -50, 0},
      {1e30f, 0, 1, 0},       // does not fit in 31 bits
      {NAN, 0, 50, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(brush_step_count(c.dx, c.dy, c.size), c.n) << c.dx << " " << c.dy << " " << c.size;
  }
  EXPECT_FLOAT_EQ(brush_strength_exponent(1.0f), 0.0f);
  EXPECT_FLOAT_EQ(brush_strength_exponent(0.5f), 1.0f);
  EXPECT_FLOAT_EQ(brush_strength_exponent(0.0f), 10.0f);
}

// A processed sample marks the host state; the first one runs one step.
TEST(StrokeDriver, ProcessedSampleMarksHostState) {
  StrokeRig r;
  host_set(r.s->edit, EditCache::changed, 0);
  ASSERT_TRUE(r.begin(static_cast<BrushType>(20)));  // no tool: still processed
  EXPECT_EQ(r.dirty(), 0);
  EXPECT_EQ(r.sample(100.0f, 60.0f), 1);
  EXPECT_EQ(host_get(r.s->edit, EditCache::changed), 1);
  EXPECT_TRUE(host_get(r.s->psys, Psys::flag) & Psys::flag_edited);
  EXPECT_TRUE(host_get(r.s->evaluated_psys, Psys::flag) & Psys::flag_hair_updated);
  EXPECT_EQ(r.dirty(), 1);
  EXPECT_EQ(r.data()->first, 0);
  EXPECT_FLOAT_EQ(r.data()->last_mouse[0], 100.0f);
}

// Size 0 or negative gives no step: false, no hair changes, but the sample is
// processed (dirty, last mouse, first cleared).
TEST(StrokeDriver, NoStepForSizeZeroOrNegative) {
  for (int16_t size : {int16_t(0), int16_t(-50)}) {
    for (bool first : {true, false}) {
      StrokeRig r;
      float px[2];
      ASSERT_TRUE(r.begin_at_root(BrushType::comb, 0, px));
      if (!first) {
        ASSERT_EQ(r.sample(px[0], px[1]), 1);
        host_set(r.s->draw_cache, host::BatchCache::dirty, static_cast<uint8_t>(0));
      }
      r.set_slot(size, 0.5f);
      const std::vector<float> before = r.keys();
      const float x = first ? px[0] : px[0] + 5.0f;
      EXPECT_EQ(r.sample(x, px[1]), 0) << size << first;
      EXPECT_EQ(r.keys(), before);
      EXPECT_EQ(r.dirty(), 1);
      EXPECT_FLOAT_EQ(r.data()->last_mouse[0], std::trunc(x));
      EXPECT_EQ(r.data()->first, 0);
    }
  }
}

// Mouse coordinates that cannot become whole pixels reject the sample, also a
// first one; nothing is touched.
TEST(StrokeDriver, RejectsUnusableMouse) {
  const float bad[][2] = {{NAN, 10.0f}, {10.0f, INFINITY}, {1073741824.0f, 10.0f}, {10.0f, -1073741824.0f}};
  for (const auto& m : bad) {
    StrokeRig r;
    ASSERT_TRUE(r.begin(BrushType::comb));
    EXPECT_EQ(r.sample(m[0], m[1]), 0);
    EXPECT_EQ(r.data()->first, 1);
    EXPECT_EQ(r.dirty(), 0);
    ASSERT_EQ(r.sample(50.0f, 50.0f), 1);
    EXPECT_EQ(r.sample(m[0], m[1]), 0);
    EXPECT_FLOAT_EQ(r.data()->last_mouse[0], 50.0f);
    EXPECT_FLOAT_EQ(r.data()->last_mouse[1], 50.0f);
  }
}

// A 3-D brush point or direction that is not finite rejects the sample like an
// unusable mouse, first or later: false, no key moved, the last mouse and point
// kept, so the next good sample moves hairs as if the bad one never came.
TEST(StrokeDriver, RejectsNonFiniteBrushPointOrDirection) {
  const float nan = NAN, inf = INFINITY;
  for (BrushType type : {BrushType::comb, BrushType::rotate, BrushType::sweep, BrushType::swing}) {
    for (bool bad_direction : {false, true}) {
      for (float bad : {nan, inf, -inf}) {
        SCOPED_TRACE(testing::Message() << int(type) << " direction " << bad_direction << " value " << bad);
        StrokeRig r;
        r.set_slot(40, 0.7f);
        r.settings.flag = BRUSH_FLAG_3D;  // the 3-D hit test reads the distance
        float px[2];
        ASSERT_TRUE(r.begin_at_root(type, 2, px));
        float vec[3] = {0.0f, 0.0f, 1.0f};
        vec[1] = bad;
        const float* location = bad_direction ? nullptr : vec;
        const float* direction = bad_direction ? vec : nullptr;
        const std::vector<float> start = r.keys();
        EXPECT_EQ(r.sample_with(px[0], px[1], location, direction), 0);
        EXPECT_EQ(r.data()->first, 1);
        EXPECT_EQ(r.dirty(), 0);
        ASSERT_EQ(r.sample(px[0] - 6.0f, px[1]), 1);
        const std::vector<float> before = r.keys();
        const float last_pos[3] = {r.data()->last_pos3d[0], r.data()->last_pos3d[1], r.data()->last_pos3d[2]};
        EXPECT_EQ(r.sample_with(px[0] + 6.0f, px[1], location, direction), 0);
        EXPECT_EQ(r.keys(), before);
        EXPECT_FLOAT_EQ(r.data()->last_mouse[0], std::trunc(px[0] - 6.0f));
        for (int a = 0; a < 3; a++) EXPECT_EQ(r.data()->last_pos3d[a], last_pos[a]);
        r.sample(px[0] + 6.0f, px[1]);
        for (float v : r.keys()) ASSERT_TRUE(std::isfinite(v));
      }
    }
  }
}

// Every reader of the evaluated emitter mesh takes it from the edit cache's own
// modifier, a record apart from the one in the object's modifier list: taking
// the listed modifier's mesh away changes nothing, taking the edit cache's
// changes the stroke (so each row does read it). A row reads back the hair
// keys, or the edit keys' stored world positions where those are what the
// reader writes. In the 3.1+ layouts the normals hook is a reader too: with
// normals that face away until the host recomputes them, only a hook on the
// edit cache's mesh lets the 3-D brush's roots face it.
TEST(StrokeDriver, ReadersTakeTheEditCachesModifier) {
  struct Row {
    const char* reader;
    BrushType type;
    int32_t flag;
    bool x_mirror;
    bool world_positions = false;
    bool stale_normals = false;  // 3.1+ only, in a fresh process (the function is kept)
  } rows[] = {
      {"key walkers' hair matrices (comb)", BrushType::comb, 0, false},
      {"3-D hit test's root normal (comb)", BrushType::comb, BRUSH_FLAG_3D, false},
      {"lift's hair matrices", BrushType::lift, 0, false},
      {"point tools' hair matrices (rotate)", BrushType::rotate, 0, false},
      {"post-step mirror of changed hairs (comb)", BrushType::comb, 0, true},
      {"post-step world positions of new hairs (add)", BrushType::add, 0, false, true},
      {"driver's normals hook (3-D comb)", BrushType::comb, BRUSH_FLAG_3D, false, false, true},
  };
  enum class Without { nothing, listed_mesh, edit_cache_mesh };
  auto stroke = [](const Row& row, Without without) {
    HairSceneOptions o = StrokeRig::defaults();
    o.x_mirror = row.x_mirror;
    StrokeRig r(o);
    r.set_slot(60, 0.8f);
    // One new hair per step: no spread, which the add tasks draw from
    // generators of their own.
    host_set(r.slot(), BrushSlot::count, static_cast<int16_t>(1));
    r.settings.flag = row.flag;
    r.settings.rad_3d = 0.6f;
    r.bend_hairs();
    if (row.x_mirror) edit_mirror_cache_build(r.s->object, r.s->evaluated_mesh, r.s->psys, r.s->edit);
    if (row.stale_normals) {
      for (void* mesh : {r.s->mesh, r.s->evaluated_mesh}) stale_normals::make_stale(mesh);
    }
    if (without == Without::listed_mesh) {
      host_set(r.s->modifier, host::HostParticleSystemModifier::mesh, nullptr);
    } else if (without == Without::edit_cache_mesh) {
      host_set(r.s->evaluated_modifier, host::HostParticleSystemModifier::mesh, nullptr);
    }
    std::vector<float> out;
    if (!r.begin(row.type)) return out;
    float px[2];
    r.root_pixel(2, px);
    r.sample(px[0] - 8.0f, px[1] - 3.0f);
    r.sample(px[0] + 8.0f, px[1] + 3.0f);
    out = r.keys();
    if (row.x_mirror) {
      // Only the twins: what the post-step pass wrote.
      std::vector<float> twins;
      for (size_t i = 1; 15 * i + 15 <= out.size(); i += 2) {
        twins.insert(twins.end(), out.begin() + 15 * i, out.begin() + 15 * i + 15);
      }
      out = twins;
    }
    if (row.world_positions) {
      out.clear();
      for (int i = 0; i < r.hair_count(); i++) {
        for (int k = 0; k < host_get(r.point(i), EditPoint::key_count); k++) {
          out.insert(out.end(), r.world_copy(i, k), r.world_copy(i, k) + 3);
        }
      }
    }
    return out;
  };
  auto check = [&stroke](const Row& row) {
    SCOPED_TRACE(row.reader);
    const std::vector<float> base = stroke(row, Without::nothing);
    ASSERT_FALSE(base.empty());
    EXPECT_EQ(stroke(row, Without::listed_mesh), base);
    EXPECT_NE(stroke(row, Without::edit_cache_mesh), base);
  };
  for (const Row& row : rows) {
    if (!row.stale_normals) {
      check(row);
    } else if constexpr (host::Mesh::has_vertex_normals) {
      in_fresh_process([&] {
        FakeHost* host = fakehost_create();
        stale_normals::hand_over(host);
        fakehost_destroy(host);
        check(row);
      });
    }
  }
}

// The steps of a multi-step sample are equal cuts of the move: step i of n puts
// the mouse at the last mouse plus i/n of the move, truncated to whole pixels.
// With a brush of 5 px the length tool scales each hair once per step whose
// mouse lies within 5 px of its root, so every hair's scaling tells how many of
// the step mice came near it.
TEST(StrokeDriver, StepMousePositionsAreEqualCutsOfTheMove) {
  StrokeRig r;
  r.set_slot(5, 0.5f);  // one step per pixel; each step scales by 1.01
  host_set(r.s->view3d, host::Host3DView::shading_flag,
           static_cast<int16_t>(host::Host3DView::shading_flag_xray));  // no depth test
  host_set(r.s->view3d, host::Host3DView::xray_alpha, 0.5f);
  ASSERT_TRUE(r.begin(BrushType::length));
  const int hairs = host_get(r.s->psys, Psys::particle_count);
  std::vector<std::array<int, 2>> roots(static_cast<size_t>(hairs));
  std::vector<float> before(static_cast<size_t>(hairs));
  auto length = [&](int i) {
    float a[3], b[3];
    fakehost_hair_key_world(r.s, i, 0, a);
    fakehost_hair_key_world(r.s, i, 4, b);
    return std::sqrt((b[0] - a[0]) * (b[0] - a[0]) + (b[1] - a[1]) * (b[1] - a[1]) + (b[2] - a[2]) * (b[2] - a[2]));
  };
  for (int i = 0; i < hairs; i++) {
    float w[3];
    fakehost_hair_key_world(r.s, i, 0, w);
    ASSERT_EQ(view3d_project_to_region_int(r.s->region, w, roots[i].data(), VIEW3D_PROJ_TEST_WINDOW), VIEW3D_PROJ_OK);
    before[i] = length(i);
  }
  // From 8 px left of hair 2's root and 2 below to 30 px right and 9 above: 39 steps.
  const int first[2] = {roots[2][0] - 8, roots[2][1] - 2};
  const int last[2] = {roots[2][0] + 30, roots[2][1] + 9};
  ASSERT_EQ(r.sample(float(first[0]) + 0.5f, float(first[1]) + 0.5f), 1);
  ASSERT_EQ(r.sample(float(last[0]) + 0.5f, float(last[1]) + 0.5f), 1);
  const int n = brush_step_count(float(last[0] - first[0]), float(last[1] - first[1]), 5.0f);
  ASSERT_EQ(n, 39);
  std::vector<std::array<int, 2>> mice = {{first[0], first[1]}};  // the first sample's one step
  const float step[2] = {float(last[0] - first[0]) / float(n), float(last[1] - first[1]) / float(n)};
  for (int i = 1; i <= n; i++) {
    mice.push_back({int(step[0] * float(i) + float(first[0])), int(step[1] * float(i) + float(first[1]))});
  }
  EXPECT_EQ(mice.back(), (std::array<int, 2>{last[0], last[1]}));
  int hit_hairs = 0;
  for (int i = 0; i < hairs; i++) {
    int expected = 0;
    for (const auto& m : mice) {
      const int dx = m[0] - roots[i][0], dy = m[1] - roots[i][1];
      expected += dx * dx + dy * dy <= 25;
    }
    const float steps = std::log(length(i) / before[i]) / std::log(1.01f);
    EXPECT_NEAR(steps, float(expected), 0.05f) << "hair " << i;
    hit_hairs += expected > 0;
  }
  EXPECT_GE(hit_hairs, 1);
}

// The mode byte is widened by zero-extension: 0x80 is 128, so with a smooth
// mode of 128 it picks mode B (as mode byte 0 does with smooth mode 0), and
// with a smooth mode of -128 mode A (as mode byte 1 does with smooth mode 0).
TEST(StrokeDriver, ModeByteIsZeroExtended) {
  auto smooth = [](int16_t smooth_mode, uint8_t mode) {
    StrokeRig r;
    r.set_slot(400, 0.5f);
    r.bend_hairs();
    // Unequal lengths, so that mode A has work to do.
    float* co = host_ptr(host_get(fakehost_hair_particle(r.s, 3), Particle::hair_keys),
                         HairKey::position);
    co[9 * 4 + 2] += 0.4f;
    r.settings.smooth_mode = smooth_mode;
    EXPECT_TRUE(r.begin(BrushType::smooth));
    r.sample(100.0f, 60.0f, mode);
    r.sample(104.0f, 62.0f, mode);
    return r.keys();
  };
  thread_set_count_override(1);  // mode B sums over threads: one thread, one order
  const std::vector<float> mode_b = smooth(0, 0), mode_a = smooth(0, 1);
  EXPECT_NE(mode_a, mode_b);
  EXPECT_EQ(smooth(128, 0x80), mode_b);
  EXPECT_EQ(smooth(-128, 0x80), mode_a);
  thread_set_count_override(0);
}

// Smooth mode A over hairs of length zero has no mean to scale toward: the keys
// stay, finite, and the sample still counts.
TEST(StrokeDriver, SmoothModeAWithZeroTotalLength) {
  StrokeRig r;
  r.set_slot(400, 0.5f);
  const int hairs = host_get(r.s->psys, Psys::particle_count);
  for (int i = 0; i < hairs; i++) {
    float* co = host_ptr(host_get(fakehost_hair_particle(r.s, i), Particle::hair_keys),
                         HairKey::position);
    for (int k = 1; k < 5; k++) std::memcpy(co + 9 * k, co, sizeof(float[3]));
  }
  fakehost_hair_scene_update_world(r.s);
  const std::vector<float> before = r.keys();
  ASSERT_TRUE(r.begin(BrushType::smooth));
  EXPECT_EQ(r.sample(100.0f, 60.0f, 1), 1);
  EXPECT_EQ(r.sample(110.0f, 60.0f, 1), 1);
  EXPECT_EQ(r.keys(), before);
  for (int i = 0; i < hairs; i++) {
    EXPECT_EQ(host_get(fakehost_hair_edit_key(r.s, i, 4), EditKey::length), 0.0f);
  }
}

// A brush type without a tool still runs the post-step work: stored lengths of
// changed hairs are refreshed (unless kept) and changed hairs are mirrored.
TEST(StrokeDriver, BrushTypeWithoutToolStillUpdatesLengthsAndMirrors) {
  for (bool keep : {false, true}) {
    StrokeRig r;
    host_set(r.s->particle_edit, EditSettings::flag, static_cast<int16_t>(keep ? EditSettings::flag_keep_lengths : 0));
    void* key = fakehost_hair_edit_key(r.s, 3, 1);
    host_set(key, EditKey::length, 9.0f);
    host_set(fakehost_hair_edit_point(r.s, 3), EditPoint::flag, EditPoint::flag_recalc);
    ASSERT_TRUE(r.begin(static_cast<BrushType>(20)));
    ASSERT_EQ(r.sample(100.0f, 60.0f), 1);
    EXPECT_FLOAT_EQ(host_get(key, EditKey::length), keep ? 9.0f : 0.25f) << keep;
  }
  HairSceneOptions o = StrokeRig::defaults();
  o.x_mirror = 1;
  StrokeRig r(o);
  edit_mirror_cache_build(r.s->object, r.s->evaluated_mesh, r.s->psys, r.s->edit);
  ASSERT_EQ(host_get(r.s->edit, EditCache::mirror_index)[0], 1);
  float* co = host_ptr(host_get(fakehost_hair_particle(r.s, 0), Particle::hair_keys), HairKey::position);
  co[9 * 4 + 0] += 0.2f;  // hair 0's tip moved, in hair space
  co[9 * 4 + 1] -= 0.1f;
  host_set(fakehost_hair_edit_point(r.s, 0), EditPoint::flag, EditPoint::flag_recalc);
  ASSERT_TRUE(r.begin(static_cast<BrushType>(20)));
  ASSERT_EQ(r.sample(100.0f, 60.0f), 1);
  for (int k = 0; k < 5; k++) {
    float a[3], b[3];
    fakehost_hair_key_world(r.s, 0, k, a);
    fakehost_hair_key_world(r.s, 1, k, b);
    EXPECT_NEAR(b[0], -a[0], 1e-5f) << k;
    EXPECT_NEAR(b[1], a[1], 1e-5f) << k;
    EXPECT_NEAR(b[2], a[2], 1e-5f) << k;
  }
}

// Without an evaluated emitter mesh (the edit cache's modifier has none) every
// tool that reads it runs without it: the sample is processed and no key turns
// non-finite.
TEST(StrokeDriver, SampleWithoutEvaluatedEmitterMesh) {
  for (BrushType type : {BrushType::comb, BrushType::smooth, BrushType::length, BrushType::lift, BrushType::color}) {
    SCOPED_TRACE(int(type));
    StrokeRig r;
    r.set_slot(60, 0.6f);
    host_set(r.s->evaluated_modifier, host::HostParticleSystemModifier::mesh, nullptr);
    ASSERT_TRUE(r.begin(type));
    host_set(r.s->draw_cache, host::BatchCache::dirty, static_cast<uint8_t>(0));
    float px[2];
    r.root_pixel(2, px);
    r.sample(px[0] - 5.0f, px[1]);
    const int result = r.sample(px[0] + 5.0f, px[1]);
    if (type != BrushType::color) {
      EXPECT_EQ(result, 1);
    }
    EXPECT_EQ(r.dirty(), 1);
    for (float v : r.keys()) ASSERT_TRUE(std::isfinite(v));
  }
}

// NULL, what a failed init returns, gives each handle-taking export its failure
// value; a clone store with a non-finite point or direction keeps the store.
TEST(StrokeDriver, NullHandleAndNonFiniteCloneStore) {
  BrushApplyArgs apply{};
  apply.mouse[0] = 10.0f;
  apply.direction[2] = 1.0f;
  EXPECT_EQ(apply_brush_edit(&apply), 0);
  EXPECT_EQ(apply_brush_edit(nullptr), 0);
  free_brush_edit_data(nullptr);
  CloneSourceArgs store{};
  store.direction[2] = 1.0f;
  EXPECT_EQ(set_clone_source_wrap(&store), 0);
  EXPECT_EQ(set_clone_source_wrap(nullptr), 0);

  StrokeRig r;
  r.settings.flag = BRUSH_FLAG_3D;
  r.settings.rad_3d = 0.3f;
  float px[2];
  ASSERT_TRUE(r.begin_at_root(BrushType::clone, 2, px));
  store.handle = r.handle;
  store.mouse[0] = px[0];
  store.mouse[1] = px[1];
  fakehost_hair_key_world(r.s, 2, 0, store.location);
  const int stored = set_clone_source_wrap(&store);
  ASSERT_GT(stored, 0);
  const int hairs = host_get(r.s->psys, Psys::particle_count);
  ASSERT_LT(stored, hairs);
  for (int bad_axis = 0; bad_axis < 6; bad_axis++) {
    CloneSourceArgs bad = store;
    float* v = bad_axis < 3 ? bad.location : bad.direction;
    v[bad_axis % 3] = bad_axis % 2 ? INFINITY : NAN;
    EXPECT_EQ(set_clone_source_wrap(&bad), 0) << bad_axis;
    EXPECT_EQ(clone_source.count, stored) << bad_axis;
  }
  reset_clone_source_wrap(0);
}

// The movement gate: the same pixel is rejected; the add brush needs more than
// its step, and small moves add up because the last mouse stays.
TEST(StrokeDriver, MovementGate) {
  StrokeRig r;
  ASSERT_TRUE(r.begin(BrushType::comb));
  ASSERT_EQ(r.sample(50.0f, 50.0f), 1);
  host_set(r.s->draw_cache, host::BatchCache::dirty, static_cast<uint8_t>(0));
  EXPECT_EQ(r.sample(50.7f, 50.2f), 0);  // same whole pixel
  EXPECT_EQ(r.dirty(), 0);
  r.end();

  ASSERT_TRUE(r.begin(BrushType::add));
  ASSERT_EQ(r.sample(50.0f, 50.0f), 1);
  EXPECT_EQ(r.sample(56.0f, 50.0f), 0);
  EXPECT_FLOAT_EQ(r.data()->last_mouse[0], 50.0f);
  EXPECT_EQ(r.sample(62.0f, 50.0f), 1);
  EXPECT_FLOAT_EQ(r.data()->last_mouse[0], 62.0f);
}

// Length runs once per step: a 23 px move with a 50 px brush is three steps.
TEST(StrokeDriver, LengthRunsOncePerStep) {
  StrokeRig q;
  q.set_slot(50, 0.5f);
  float px[2];
  ASSERT_TRUE(q.begin_at_root(BrushType::length, 1, px));
  const std::vector<float> before = q.hair(1);
  ASSERT_EQ(q.sample(px[0] - 11.0f, px[1]), 1);  // first: 1 step
  ASSERT_EQ(q.sample(px[0] + 12.0f, px[1] + 5.0f), 1);  // 23 px: 3 steps
  const std::vector<float> after = q.hair(1);
  // Four scalings by 1.01 of the segment from the root to the last key.
  const float factor = std::pow(1.0f + 0.5f / 50.0f, 4.0f);
  const size_t last = after.size() - 3;
  for (int a = 0; a < 3; a++) {
    EXPECT_NEAR(after[last + a] - after[a], (before[last + a] - before[a]) * factor, 2e-5f);
  }
}

// Comb moves the hairs under the brush along the stroke and leaves the others.
TEST(StrokeDriver, CombMovesHairsUnderTheBrush) {
  StrokeRig r;
  r.set_slot(20, 0.5f);
  float px[2];
  ASSERT_TRUE(r.begin_at_root(BrushType::comb, 2, px));
  const std::vector<float> before2 = r.hair(2), before5 = r.hair(5);
  ASSERT_EQ(r.sample(px[0] - 4.0f, px[1]), 1);
  ASSERT_EQ(r.sample(px[0] + 4.0f, px[1]), 1);
  const std::vector<float> after2 = r.hair(2);
  EXPECT_NE(after2, before2);
  EXPECT_EQ(r.hair(5), before5);
  EXPECT_TRUE(host_get(fakehost_hair_edit_point(r.s, 2), EditPoint::flag) & EditPoint::flag_recalc);
  EXPECT_FALSE(host_get(fakehost_hair_edit_point(r.s, 5), EditPoint::flag) & EditPoint::flag_recalc);
}

// The running host's hair keys carry EditKey::flag_use_world, and its update
// between samples rewrites their stored world positions from the hair keys the
// brush moved and clears the points' recalc marks. In that setting, and with
// keys tested at their hair keys (the flag clear), every one-step sample of
// comb, smooth, length and lift marks exactly the hairs with a visible key that
// passes the screen test where the key is when the sample begins.
TEST(StrokeDriver, OneStepSamplesHitTheHairsUnderTheBrushAfterTheCallersUpdate) {
  for (BrushType type : {BrushType::comb, BrushType::smooth, BrushType::length, BrushType::lift}) {
    for (bool world_keys : {true, false}) {
      SCOPED_TRACE(std::to_string(static_cast<int>(type)) + (world_keys ? " world keys" : " hair keys"));
      StrokeRig r(StrokeRig::big_scene());
      r.bend_hairs();
      r.set_slot(50, 1.0f);
      if (!world_keys) fakehost_hair_scene_set_key_flags(r.s, 0);
      ASSERT_TRUE(r.begin(type));
      int hit_samples = 0;
      // 8 px a sample: one step each with a 50 px brush. The hair keys of the
      // second setting gather around the pixel of the world origin, (180, 30).
      for (int i = 0; i < 14; i++) {
        const float mouse[2] = {130.0f + 8.0f * static_cast<float>(i), 40.0f};
        BrushStrokeContext ctx = *r.data()->context;
        int32_t step_mouse[2] = {static_cast<int32_t>(mouse[0]), static_cast<int32_t>(mouse[1])};
        ctx.mouse = step_mouse;
        std::vector<int> expected, marked;
        for (int h = 0; h < r.hair_count(); h++) {
          for (int k = 0; k < r.key_count(h); k++) {
            const void* key = fakehost_hair_edit_key(r.s, h, k);
            if (!edit_key_hidden(key) && brush_hit_test_2d(&ctx, brush_edit_key_position(key), nullptr, 50.0f)) {
              expected.push_back(h);
              break;
            }
          }
        }
        ASSERT_EQ(r.sample(mouse[0], mouse[1]), 1);
        for (int h = 0; h < r.hair_count(); h++) {
          if (r.marked(h)) marked.push_back(h);
        }
        EXPECT_EQ(marked, expected) << "sample " << i;
        hit_samples += expected.empty() ? 0 : 1;
        // The caller's update.
        if (world_keys) fakehost_hair_scene_update_world(r.s);
        for (int h = 0; h < r.hair_count(); h++) {
          host_set(r.point(h), EditPoint::flag, static_cast<int16_t>(r.flag(h) & ~EditPoint::flag_recalc));
        }
      }
      EXPECT_GT(hit_samples, 5);
    }
  }
}

// Keep-lengths: comb leaves the stored segment lengths; length refreshes them.
TEST(StrokeDriver, KeepLengthsFlag) {
  for (BrushType type : {BrushType::comb, BrushType::length}) {
    for (bool keep : {false, true}) {
      StrokeRig r;
      r.set_slot(30, 0.9f);
      // The root lock keeps key 0 while comb moves the rest: the first segment
      // changes (a top view puts every key of a hair at one pixel).
      host_set(r.s->particle_edit, EditSettings::flag,
               static_cast<int16_t>(EditSettings::flag_lock_first | (keep ? EditSettings::flag_keep_lengths : 0)));
      float px[2];
      ASSERT_TRUE(r.begin_at_root(type, 2, px));
      r.sample(px[0] - 6.0f, px[1]);
      r.sample(px[0] + 6.0f, px[1] + 3.0f);
      void* key0 = fakehost_hair_edit_key(r.s, 2, 0);
      const float stored = host_get(key0, EditKey::length);
      const std::vector<float> h = r.hair(2);
      const float actual = std::sqrt((h[3] - h[0]) * (h[3] - h[0]) + (h[4] - h[1]) * (h[4] - h[1]) +
                                     (h[5] - h[2]) * (h[5] - h[2]));
      ASSERT_GT(std::fabs(actual - 0.25f), 1e-4f) << "the step must change the segment";
      if (keep && type == BrushType::comb) {
        EXPECT_FLOAT_EQ(stored, 0.25f);
      } else {
        EXPECT_FLOAT_EQ(stored, actual) << int(type) << keep;
      }
    }
  }
}

// Selection: in point mode with one hair selected only that hair is combed; in
// path mode the selection is ignored.
TEST(StrokeDriver, SelectionScan) {
  for (int32_t mode : {int32_t(EditSettings::select_point), int32_t(EditSettings::select_path)}) {
    StrokeRig r;
    r.set_slot(400, 0.5f);
    host_set(r.s->particle_edit, EditSettings::select_mode, mode);
    for (int k = 0; k < 5; k++) {
      host_set(fakehost_hair_edit_key(r.s, 4, k), EditKey::flag,
               static_cast<int16_t>(EditKey::flag_selected | EditKey::flag_use_world));
    }
    const std::vector<float> before4 = r.hair(4), before6 = r.hair(6);
    ASSERT_TRUE(r.begin(BrushType::comb));
    r.sample(100.0f, 60.0f);
    r.sample(110.0f, 60.0f);
    EXPECT_EQ(r.data()->context->any_selected, mode == EditSettings::select_point ? 1 : 0);
    EXPECT_NE(r.hair(4), before4);
    if (mode == EditSettings::select_point) {
      EXPECT_EQ(r.hair(6), before6);
    } else {
      EXPECT_NE(r.hair(6), before6);
    }
  }
}

// Hair kept in world space lifts the root lock for the call and puts it back,
// also when the sample is rejected; the inverse world matrix is recomputed.
TEST(StrokeDriver, RootLockRestoredAndInverseRecomputed) {
  StrokeRig r;
  host_set(r.s->psys, Psys::flag, Psys::flag_global_hair);
  host_set(r.s->particle_edit, EditSettings::flag, static_cast<int16_t>(EditSettings::flag_lock_first | EditSettings::flag_keep_lengths));
  float* inverse = &host_ptr(r.s->object, host::Object::world_matrix_inverse)[0][0];
  for (int i = 0; i < 16; i++) inverse[i] = 7.0f;
  ASSERT_TRUE(r.begin(BrushType::comb));
  EXPECT_EQ(r.sample(50.0f, 50.0f), 1);
  EXPECT_EQ(host_get(r.s->particle_edit, EditSettings::flag), EditSettings::flag_lock_first | EditSettings::flag_keep_lengths);
  EXPECT_EQ(r.sample(50.0f, 50.0f), 0);
  EXPECT_EQ(host_get(r.s->particle_edit, EditSettings::flag), EditSettings::flag_lock_first | EditSettings::flag_keep_lengths);
  float identity[4][4];
  mat4_identity(identity);
  EXPECT_EQ(0, std::memcmp(inverse, identity, sizeof(identity)));
}

// A missing evaluated particle system is tolerated; the dirty byte is still set.
TEST(StrokeDriver, NullEvaluatedSystem) {
  StrokeRig r;
  host_set(r.s->edit, EditCache::evaluated_particle_system, nullptr);
  ASSERT_TRUE(r.begin(BrushType::comb));
  EXPECT_EQ(r.sample(50.0f, 50.0f), 1);
  EXPECT_EQ(r.dirty(), 1);
}

// Comb, length and lift give the same keys on 1 and on 8 threads.
TEST(StrokeDriver, SameKeysSerialAndThreaded) {
  const HairSceneOptions o = StrokeRig::many_hairs(3000, 10, 20, 10, 20);
  for (BrushType type : {BrushType::comb, BrushType::length, BrushType::lift}) {
    SCOPED_TRACE(static_cast<int>(type));
    expect_same_on_1_and_8_threads([&] {
      StrokeRig r(o);
      r.set_slot(120, 0.7f);
      r.bend_hairs();
      const std::vector<float> initial = r.keys();
      EXPECT_TRUE(r.begin(type));
      r.sample(200.0f, 120.0f);
      r.sample(230.0f, 110.0f);
      r.sample(260.0f, 130.0f);
      EXPECT_NE(r.keys(), initial);
      return r.keys();
    });
  }
}

// Smooth mode B sums every hit key once on 8 threads: the mean segment the blend
// pulls toward, read back from key 1 of several hairs, matches the mean of all
// segments and the serial run.
TEST(StrokeDriver, SmoothLosesNoContribution) {
  const HairSceneOptions o = StrokeRig::many_hairs(2000, 6, 20, 10, 20);
  const float s = 0.5f;
  float serial_mean[3] = {0, 0, 0};
  for (int run = 0; run < 4; run++) {
    const int threads = run == 0 ? 1 : 8;
    thread_set_count_override(threads);
    StrokeRig r(o);
    double expected[3] = {0, 0, 0};
    const int n = o.hair_count;
    r.bend_hairs();
    for (int i = 0; i < n; i++) {
      for (int k = 1; k < o.key_count; k++) {
        float a[3], b[3];
        fakehost_hair_key_world(r.s, i, k - 1, a);
        fakehost_hair_key_world(r.s, i, k, b);
        for (int c = 0; c < 3; c++) expected[c] += double(b[c] - a[c]);
      }
    }
    for (double& e : expected) e /= double(n * (o.key_count - 1));
    r.set_slot(30000, s);  // every key is under the brush
    ASSERT_TRUE(r.begin(BrushType::smooth));
    const std::vector<float> before = r.keys();
    ASSERT_EQ(r.sample(200.0f, 120.0f, 0), 1);  // mode flag 0 = smooth_mode 0: mode B
    const std::vector<float> after = r.keys();
    // Key 1: p1' = p1 + (m - (p1 - p0)) s, with p0 unchanged; identity hair
    // frames give the world mean directly up to the hair matrix's rotation.
    for (int i : {0, 7, 999, 1999}) {
      float to_world[4][4];
      float m_hair[3], m_world[3];
      const size_t at = size_t(i) * o.key_count * 3;
      for (int c = 0; c < 3; c++) {
        m_hair[c] = (after[at + 3 + c] - before[at + 3 + c]) / s + (before[at + 3 + c] - before[at + c]);
      }
      psys_hair_to_world_matrix(r.s->object, r.s->mesh, ParticleSettings::emit_from_faces,
                                fakehost_hair_particle(r.s, i), to_world);
      mat4_transform_dir(m_world, to_world, m_hair);
      for (int c = 0; c < 3; c++) {
        EXPECT_NEAR(m_world[c], expected[c], 1e-5 * std::max(1.0, std::fabs(expected[c])) + 2e-5) << run << " " << i;
        if (i != 0) continue;
        if (run == 0) {
          serial_mean[c] = m_world[c];
        } else {
          EXPECT_NEAR(m_world[c], serial_mean[c], 1e-5f * std::max(1.0f, std::fabs(serial_mean[c])));
        }
      }
    }
  }
  thread_set_count_override(0);
}

// A stale edit cache: one side cut to 7 records (the record after the cut
// poisoned), so hair 7 has an edit point but no particle, or a particle but no
// edit point. Every reader of a point's particle leaves hair 7 out instead of
// reading past the shorter array (ASan reports any such read): the set-up's
// selection box skips point 7 even with its keys selected, so the depth
// factor is the one of hair 0's selected tip alone; the 3-D brush's hit tests
// fail for it, so it stays as it was; the X-mirror pass after a step neither
// mirrors it nor mirrors onto it, though the mirror table, built when both
// arrays held 8 records, pairs it with hair 6. The 2-D comb needs no particle:
// it moves point 7 in the identity frame. The perspective view makes the
// depth factor depend on the point it is taken at; x-ray spares the depth
// image.
TEST(StrokeDriver, StaleEditCacheLeavesTheHairPastTheShorterArray) {
  constexpr StaleEditCache::Side kFewerParticles = StaleEditCache::kFewerParticles;
  struct Row {
    const char* reader;
    BrushType type;
    int32_t flag;
    StaleEditCache::Side side;
    bool select;  // hair 0's tip and every key of hair 7
    bool x_mirror;
    bool hair7_stays;
  } rows[] = {
      {"set-up's selection box (comb)", BrushType::comb, 0, kFewerParticles, true, false, false},
      {"key walker's 3-D hit test (comb)", BrushType::comb, BRUSH_FLAG_3D, kFewerParticles, false, false, true},
      {"point walker's 3-D hit test (length)", BrushType::length, BRUSH_FLAG_3D, kFewerParticles, false, false,
       true},
      {"attract's 3-D hit test", BrushType::attract, BRUSH_FLAG_3D, kFewerParticles, false, false, true},
      {"post-step X-mirror, fewer particles (comb)", BrushType::comb, 0, kFewerParticles, false, true, false},
      {"post-step X-mirror, fewer edit points (comb)", BrushType::comb, 0, StaleEditCache::kFewerPoints, false,
       true, true},
  };
  constexpr int kPast = 7;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.reader);
    HairSceneOptions o = StrokeRig::defaults();
    o.x_mirror = row.x_mirror;
    StrokeRig r(o);
    r.bend_hairs();
    r.set_perspective_view(0.0f);
    host_set(r.s->view3d, host::Host3DView::shading_flag, static_cast<int16_t>(host::Host3DView::shading_flag_xray));
    host_set(r.s->view3d, host::Host3DView::xray_alpha, 0.5f);
    r.set_slot(400, 0.5f);
    r.settings.flag = row.flag;
    r.settings.rad_3d = 10.0f;
    r.settings.percent_control = 0.5f;
    if (row.select) {
      host_set(fakehost_hair_edit_key(r.s, 0, 4), EditKey::flag,
               static_cast<int16_t>(EditKey::flag_use_world | EditKey::flag_selected));
      for (int k = 0; k < r.key_count(kPast); k++) {
        host_set(fakehost_hair_edit_key(r.s, kPast, k), EditKey::flag,
                 static_cast<int16_t>(EditKey::flag_use_world | EditKey::flag_selected));
      }
    }
    float tip0[3];
    r.key_world(0, 4, tip0);
    auto edit_keys = [&r](int i) {
      std::vector<float> out;
      for (int k = 0; k < host_get(r.point(i), EditPoint::key_count); k++) {
        out.insert(out.end(), r.co(i, k), r.co(i, k) + 3);
      }
      return out;
    };
    std::vector<std::vector<float>> before;
    for (int i = 0; i <= kPast; i++) before.push_back(edit_keys(i));
    float px[2], root[3];
    r.root_pixel(0, px, true);
    r.key_world(0, 0, root);
    if (row.x_mirror) edit_mirror_cache_build(r.s->object, r.s->evaluated_mesh, r.s->psys, r.s->edit);
    {
      StaleEditCache stale(r.s, row.side, kPast);
      ASSERT_TRUE(r.begin(row.type));
      if (row.select) {
        const void* rv = host_get(r.s->region, host::HostViewRegion::region_view);
        EXPECT_FLOAT_EQ(r.data()->depth_factor, view3d_depth_factor(rv, tip0, nullptr));
      }
      const float moved[3] = {root[0] + 0.2f, root[1] + 0.1f, root[2]};
      r.sample_at(px[0], px[1], root);
      EXPECT_EQ(r.sample_at(px[0] + 8.0f, px[1] + 4.0f, moved), 1);
      r.end();
    }
    if (row.hair7_stays) {
      EXPECT_EQ(edit_keys(kPast), before[kPast]);
      EXPECT_FALSE(r.marked(kPast));
    }
    int changed = 0;
    for (int i = 0; i < kPast; i++) changed += edit_keys(i) != before[i] ? 1 : 0;
    EXPECT_GT(changed, 0);
  }
}

// A stroke of any tool that edits existing hairs leaves the allocator's block
// count where it started: the depth copy is the one block it holds while it
// runs (the anchor search's per-task records included). Adding and cloning
// hairs grow the host's arrays on purpose: those blocks are the new hairs' own.
TEST(StrokeDriver, StrokeLeavesNoBlocks) {
  struct Case {
    BrushType type;
    bool samples_report_work;  // both samples return true
  };
  const Case cases[] = {
      {BrushType::comb, false},     {BrushType::smooth, false},  {BrushType::length, false},
      {BrushType::lift, false},     {BrushType::attract, false}, {BrushType::roughen, false},
      {BrushType::weight, false},   {BrushType::color, false},   {BrushType::tip_drag, true},
      {BrushType::orient, true},    {BrushType::sweep, true},    {BrushType::rotate, true},
      {BrushType::swing, true},     {static_cast<BrushType>(40), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.type));
    StrokeRig r;
    r.set_slot(60, 0.5f);
    const uint32_t blocks = mem_blocks_in_use();
    ASSERT_TRUE(r.begin(c.type));
    EXPECT_EQ(mem_blocks_in_use(), blocks + 1);  // the depth copy
    const int first = r.sample(60.0f, 60.0f);
    const int second = r.sample(90.0f, 70.0f, 1);
    if (c.samples_report_work) {
      EXPECT_TRUE(first);
      EXPECT_TRUE(second);
    }
    r.end();
    EXPECT_EQ(mem_blocks_in_use(), blocks);
  }
}

}  // namespace

// The per-stroke screen index against the plain scan: the same stroke on two
// identical scenes, one with the index (and the parallel length and lift walks,
// and the narrowed length recomputation), one with every step testing every
// hair serially as before, must leave bit-identical keys, flags and lengths after
// every sample.
#include "brush/stroke_index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <random>
#include <string>
#include <vector>

#include "brush/velloria.h"
#include "brush/post_step.h"
#include "brush/stroke_context.h"
#include "brush/stroke_index_grid.h"
#include "hostdata/host_layout.h"
#include "math/matrix.h"
#include "support/threads.h"
#include "tests/brush/stroke_rig.h"
#include "tests/brush/thread_count.h"
#include "tests/fakehost/hair_scene.h"
#include "tests/fakehost/particle_fixtures.h"
#include "tests/fakehost/view_fixtures.h"

namespace stroke_index_test {


struct Case {
  int type;
  bool brush_3d;
  bool mirror;
  int select_mode;  // EditSettings::select_point or EditSettings::select_tip
  bool select_some;
  int16_t smooth_mode;
  bool keep_lengths;
  float limited_length;
  int threads;
  bool clone_source = false;  // a clone source is stored before the first sample
  bool all_world = false;     // every key tested at its stored world position, as the running host's
  // The depth image: a band of the region nearer than any hair, so keys there
  // are hidden; or x-ray, with the image not read.
  enum Depth { surface, band, xray } depth = surface;
  // Some hairs carry the recalc bit and stale stored lengths before the stroke.
  bool marked_before = false;
  // The view tilted about x, so that a key's height moves its pixel too.
  bool tilted = false;
};

std::string describe(const Case& c) {
  return "type " + std::to_string(c.type) + (c.brush_3d ? " 3d" : " 2d") + (c.mirror ? " mirror" : "") +
         (c.select_mode == EditSettings::select_tip ? " tip" : " point") + (c.select_some ? " selected" : "") +
         " smooth_mode " + std::to_string(c.smooth_mode) + (c.keep_lengths ? " keep" : "") + " limit " +
         std::to_string(c.limited_length) + " threads " + std::to_string(c.threads) +
         (c.clone_source ? " clone source" : "") + (c.all_world ? " all world" : "") +
         (c.depth == Case::band ? " depth band" : (c.depth == Case::xray ? " x-ray" : "")) +
         (c.marked_before ? " marked before" : "") + (c.tilted ? " tilted" : "");
}

uint32_t bits(float f) {
  uint32_t u;
  std::memcpy(&u, &f, sizeof(u));
  return u;
}

// Everything a step may write: counts, point and key flags, lengths, world
// positions, and every hair key's position, as raw bits.
std::vector<uint32_t> snapshot(HairScene* s) {
  std::vector<uint32_t> out;
  const int32_t particles = host_get(s->psys, Psys::particle_count);
  const int32_t points = host_get(s->edit, EditCache::point_count);
  out.push_back(uint32_t(particles));
  out.push_back(uint32_t(points));
  for (int32_t i = 0; i < points; i++) {
    void* point = fakehost_hair_edit_point(s, i);
    const int32_t keys = host_get(point, EditPoint::key_count);
    out.push_back(uint32_t(uint16_t(host_get(point, EditPoint::flag))));
    out.push_back(uint32_t(keys));
    for (int32_t k = 0; k < keys; k++) {
      void* key = fakehost_hair_edit_key(s, i, k);
      out.push_back(uint32_t(uint16_t(host_get(key, EditKey::flag))));
      out.push_back(bits(host_get(key, EditKey::length)));
      const float* world = host_ptr(key, EditKey::world_position);
      const float* co = host_get(key, EditKey::position);
      for (int a = 0; a < 3; a++) out.push_back(bits(world[a]));
      for (int a = 0; a < 3; a++) out.push_back(bits(co[a]));
    }
  }
  for (int32_t i = 0; i < particles; i++) {
    void* pa = fakehost_hair_particle(s, i);
    const int32_t keys = host_get(pa, Particle::hair_key_count);
    const float* co = host_ptr(host_get(pa, Particle::hair_keys), HairKey::position);
    for (int32_t k = 0; k < keys; k++) {
      for (int a = 0; a < 3; a++) out.push_back(bits(co[9 * k + a]));
    }
  }
  return out;
}

// The test scene: hairs of a few keys, bent so that keys land on different pixels.
constexpr int kHairs = 96;
constexpr int kKeys = 6;

struct Scene : StrokeRig {
  bool clone_source;

  explicit Scene(const Case& c) : StrokeRig(options(c)), clone_source(c.clone_source) {
    bend_hairs(0.04f);
    for (int i = 0; i < kHairs; i++) {
      void* point = fakehost_hair_edit_point(s, i);
      if (i % 11 == 4) host_set(point, EditPoint::flag, EditPoint::flag_hidden);
      for (int k = 0; k < kKeys; k++) {
        void* key = fakehost_hair_edit_key(s, i, k);
        int16_t flag = host_get(key, EditKey::flag);
        // A third of the hairs are tested at their hair-space keys, which the
        // brushes move: those are combed out of the brush and back in.
        if (!c.all_world && i % 3 == 1) flag = static_cast<int16_t>(flag & ~EditKey::flag_use_world);
        if ((i + k) % 9 == 0) flag |= EditKey::flag_hidden;
        if (c.select_some && (i + 2 * k) % 4 != 0) flag |= EditKey::flag_selected;
        host_set(key, EditKey::flag, flag);
      }
    }
    if (c.tilted) {
      void* rv = host_get(s->region, host::HostViewRegion::region_view);
      float window[4][4], view[4][4], tilt[4][4];
      std::memcpy(window, host_ptr(rv, host::HostRegionView::window_matrix), sizeof(window));
      std::memcpy(view, host_ptr(rv, host::HostRegionView::view_matrix), sizeof(view));
      mat4_identity(tilt);
      tilt[1][1] = tilt[2][2] = std::cos(0.4f);
      tilt[1][2] = std::sin(0.4f);
      tilt[2][1] = -tilt[1][2];
      mat4_multiply(view, view, tilt);
      fakehost_view_set_matrices(s->region, window, view, 0);
    }
    if (c.marked_before) {
      for (int i = 2; i < kHairs; i += 4) {
        void* point = fakehost_hair_edit_point(s, i);
        host_set(point, EditPoint::flag, static_cast<int16_t>(host_get(point, EditPoint::flag) | EditPoint::flag_recalc));
        for (int k = 0; k < kKeys; k++) host_set(fakehost_hair_edit_key(s, i, k), EditKey::length, 7.0f);
      }
    }
    // A keyless hair.
    host_set(fakehost_hair_edit_point(s, 5), EditPoint::key_count, 0);
    if (c.mirror) edit_mirror_cache_build(s->object, s->mesh, s->psys, s->edit);
    host_set(s->particle_edit, EditSettings::select_mode, static_cast<int32_t>(c.select_mode));
    host_set(s->particle_edit, EditSettings::flag, static_cast<int16_t>(c.keep_lengths ? EditSettings::flag_keep_lengths : 0));
    void* slot = host_elem(host_ptr(s->particle_edit, EditSettings::brushes), BrushSlot::stride, 0);
    host_set(slot, BrushSlot::size, static_cast<int16_t>(45));
    host_set(slot, BrushSlot::strength, 0.7f);
    settings.brush_data = s->paint_brush;
    settings.brush_type = static_cast<int16_t>(c.type);
    settings.flag = c.brush_3d ? BRUSH_FLAG_3D : 0;
    settings.rad_3d = 0.9f;
    settings.strength_adjust = 1.0f;
    settings.smooth_mode = c.smooth_mode;
    settings.limited_length = c.limited_length;
    settings.rough_seed = 7;
    settings.head_strength = settings.middle_strength = settings.endpoint_strength = 0.5f;
    if (c.depth == Case::band) {
      // Columns 80 to 139: the stroke combs keys into the band and out again.
      for (int y = 0; y < s->height; y++) {
        for (int x = 80; x < 140 && x < s->width; x++) s->depth[x + s->width * y] = 0.0f;
      }
    } else if (c.depth == Case::xray) {
      host_set(s->view3d, host::Host3DView::shading_flag, static_cast<int16_t>(host::Host3DView::shading_flag_xray));
      host_set(s->view3d, host::Host3DView::xray_alpha, 0.5f);
    }
  }
  static HairSceneOptions options(const Case& c) {
    HairSceneOptions o = with_hairs(kHairs, c.mirror);
    o.key_count = kKeys;
    return o;
  }

  // Between samples: pans the view by (dx, dy) region widths/heights.
  void pan_view(float dx, float dy) {
    void* rv = host_get(s->region, host::HostViewRegion::region_view);
    float window[4][4], view[4][4];
    std::memcpy(window, host_ptr(rv, host::HostRegionView::window_matrix), sizeof(window));
    std::memcpy(view, host_ptr(rv, host::HostRegionView::view_matrix), sizeof(view));
    window[3][0] += 2.0f * dx;
    window[3][1] += 2.0f * dy;
    fakehost_view_set_matrices(s->region, window, view, 0);
  }
  // Between samples: the host evaluates the emitter anew. The edit cache's
  // modifier gets a mesh record of its own, the grid turned by `angle` radians
  // in its plane, so every hair's frame turns with it; the listed modifier
  // keeps its mesh.
  void turn_emitter(float angle) {
    void* old = s->evaluated_mesh;
    const int n = host_get(old, host::Mesh::vert_count), faces = host_get(old, host::Mesh::face_count);
    std::vector<float> positions(3 * size_t(n)), normals(3 * size_t(n), 0.0f);
    std::vector<uint32_t> corners(4 * size_t(faces));
    std::vector<uint8_t> flags(static_cast<size_t>(faces));
    const float c = std::cos(angle), sn = std::sin(angle);
    for (int v = 0; v < n; v++) {
      const float* p = host_ptr(host_elem(host_get(old, host::Mesh::verts), host::MVert::stride, v), host::MVert::position);
      positions[3 * v] = c * p[0] - sn * p[1];
      positions[3 * v + 1] = sn * p[0] + c * p[1];
      positions[3 * v + 2] = p[2];
      normals[3 * v + 2] = 1.0f;
    }
    for (int f = 0; f < faces; f++) {
      void* face = host_elem(host_get(old, host::Mesh::faces), host::MFace::stride, f);
      std::memcpy(&corners[4 * size_t(f)], host_ptr(face, host::MFace::verts), sizeof(uint32_t[4]));
      flags[size_t(f)] = host_get(face, host::MFace::flag);
    }
    void* mesh = fakehost_emitter_mesh(host, n, reinterpret_cast<const float(*)[3]>(positions.data()),
                                       reinterpret_cast<const float(*)[3]>(normals.data()), faces,
                                       reinterpret_cast<const uint32_t(*)[4]>(corners.data()), flags.data());
    host_set(mesh, host::Mesh::mirror_flag, host_get(old, host::Mesh::mirror_flag));
    host_set(mesh, host::Mesh::deformed_only, host_get(old, host::Mesh::deformed_only));
    host_set(s->evaluated_modifier, host::HostParticleSystemModifier::mesh, mesh);
    s->evaluated_mesh = mesh;
  }
  // Between samples: hides or shows every fifth hair.
  void toggle_hidden() {
    for (int i = 0; i < kHairs; i += 5) {
      void* point = fakehost_hair_edit_point(s, i);
      host_set(point, EditPoint::flag, static_cast<int16_t>(host_get(point, EditPoint::flag) ^ EditPoint::flag_hidden));
    }
  }

  // The stroke: right across the region, then back, in samples of 25 to 40
  // pixels; the state after every sample. `between(i)` runs after sample i.
  std::vector<std::vector<uint32_t>> stroke(void (*between)(Scene*, int) = nullptr) {
    static const float path[][2] = {{30, 70}, {60, 75}, {100, 80}, {140, 72}, {180, 80}, {210, 86},
                                    {175, 80}, {140, 76}, {100, 70}, {60, 68}, {35, 70}};
    std::vector<std::vector<uint32_t>> states;
    if (!begin(static_cast<BrushType>(settings.brush_type))) return states;
    if (clone_source) {
      // The hairs around the leftmost root: the stroke's first sample, where the
      // paste lands, lies left of the emitter, and these reach onto it.
      int leftmost = 0;
      for (int i = 1; i < kHairs; i++) {
        if (host_ptr(fakehost_hair_edit_key(s, i, 0), EditKey::world_position)[0] <
            host_ptr(fakehost_hair_edit_key(s, leftmost, 0), EditKey::world_position)[0]) {
          leftmost = i;
        }
      }
      const float* root = host_ptr(fakehost_hair_edit_key(s, leftmost, 0), EditKey::world_position);
      CloneSourceArgs args{};
      args.handle = handle;
      fakehost_hair_scene_project(s, root, args.mouse);
      std::memcpy(args.location, root, sizeof(args.location));
      args.direction[2] = 1.0f;
      if (set_clone_source_wrap(&args) <= 0) {
        end();
        return states;
      }
    }
    for (const auto& p : path) {
      sample(p[0], p[1]);
      states.push_back(snapshot(s));
      if (between != nullptr) between(this, int(states.size()) - 1);
    }
    end();
    return states;
  }
};

// Index of the first sample whose states differ, or -1.
int first_difference(const std::vector<std::vector<uint32_t>>& a, const std::vector<std::vector<uint32_t>>& b) {
  for (size_t i = 0; i < a.size() && i < b.size(); i++) {
    if (a[i] != b[i]) return int(i);
  }
  return a.size() == b.size() ? -1 : int(std::min(a.size(), b.size()));
}

// Runs the case with and without the index; the states of the indexed run.
// Rotate, roughen and attract seed from the clock in seconds: a pair of strokes
// that straddles a second is run again.
std::vector<std::vector<uint32_t>> expect_same(const Case& c, void (*between)(Scene*, int) = nullptr) {
  thread_set_count_override(c.threads);
  std::vector<std::vector<uint32_t>> indexed, plain;
  for (int attempt = 0; attempt < 3; attempt++) {
    const time_t start = time(nullptr);
    Scene a(c), b(c);
    stroke_index_set_enabled(true);
    indexed = a.stroke(between);
    stroke_index_set_enabled(false);
    plain = b.stroke(between);
    stroke_index_set_enabled(true);
    if (time(nullptr) == start) break;
  }
  thread_set_count_override(0);
  if (c.clone_source) reset_clone_source_wrap(0);
  EXPECT_EQ(indexed.size(), 11u) << describe(c);
  EXPECT_EQ(first_difference(indexed, plain), -1) << describe(c);
  return indexed;
}

// Every brush type, screen and 3-D brush, with and without X-mirror, point and
// tip select mode with and without a selection, on one thread (smooth's relax
// mode sums across hairs in the order the tasks join, which threads make
// vary).
TEST(StrokeIndex, SameAsPlainScanForEveryBrush) {
  for (int type = 0; type < BRUSH_TYPE_COUNT; type++) {
    for (bool brush_3d : {false, true}) {
      for (bool mirror : {false, true}) {
        for (int select_mode : {int(EditSettings::select_point), int(EditSettings::select_tip)}) {
          for (bool select_some : {false, true}) {
            expect_same(Case{type, brush_3d, mirror, select_mode, select_some, 0, false, 0.0f, 1});
          }
        }
      }
    }
  }
}

// The tools the index serves, in their variants: smooth's length mode, kept
// lengths, a length limit, and on four threads where no hair's result depends
// on another's.
TEST(StrokeIndex, SameAsPlainScanForServedToolVariants) {
  const Case cases[] = {
      {int(BrushType::smooth), false, false, EditSettings::select_point, false, 1, false, 0.0f, 1},
      {int(BrushType::smooth), false, true, EditSettings::select_tip, true, 1, false, 0.0f, 1},
      {int(BrushType::smooth), false, true, EditSettings::select_point, true, 1, false, 0.0f, 4},
      {int(BrushType::comb), false, true, EditSettings::select_point, false, 0, true, 0.0f, 1},
      {int(BrushType::length), false, false, EditSettings::select_point, false, 0, false, 1.3f, 1},
      {int(BrushType::length), false, true, EditSettings::select_point, true, 0, true, 0.0f, 1},
      {int(BrushType::comb), false, true, EditSettings::select_point, true, 0, false, 0.0f, 4},
      {int(BrushType::comb), false, false, EditSettings::select_tip, false, 0, false, 0.0f, 4},
      {int(BrushType::length), false, true, EditSettings::select_point, false, 0, false, 0.0f, 4},
      {int(BrushType::lift), false, true, EditSettings::select_point, true, 0, false, 0.0f, 4},
      {int(BrushType::lift), false, false, EditSettings::select_tip, false, 0, false, 0.0f, 4},
  };
  for (const Case& c : cases) expect_same(c);
}

// A clone stroke (a 3-D brush: it places hairs along the brush direction)
// pastes stored hairs at its first sample, twins too with X-mirror: the index
// is dropped with the grown arrays, and both runs add the same hairs.
TEST(StrokeIndex, SameAsPlainScanForCloneWithStoredSource) {
  uint32_t particles[2] = {0, 0};
  for (bool mirror : {false, true}) {
    Case c{int(BrushType::clone), true, mirror, EditSettings::select_point, false, 0, false, 0.0f, 1};
    c.clone_source = true;
    const std::vector<std::vector<uint32_t>> states = expect_same(c);
    ASSERT_FALSE(states.empty());
    particles[mirror] = states.back()[0];
  }
  EXPECT_GT(particles[0], uint32_t(kHairs));
  EXPECT_GT(particles[1], particles[0]);  // the twins
}

// The host hides and shows hairs between samples, or the view moves (which a
// stroke never does, but the boxes would all be wrong), or it evaluates the
// emitter anew into the edit cache's modifier (the hair matrices the index
// keeps are then stale): the index follows.
TEST(StrokeIndex, SameAsPlainScanWhenHidingOrViewChangesMidStroke) {
  const Case comb{int(BrushType::comb), false, true, EditSettings::select_point, false, 0, false, 0.0f, 1};
  const Case length{int(BrushType::length), false, false, EditSettings::select_tip, true, 0, false, 0.0f, 4};
  for (const Case& c : {comb, length}) {
    expect_same(c, [](Scene* scene, int) { scene->toggle_hidden(); });
    expect_same(c, [](Scene* scene, int sample) {
      if (sample == 3) scene->pan_view(0.15f, -0.1f);
    });
    expect_same(c, [](Scene* scene, int sample) {
      if (sample == 3) scene->turn_emitter(0.4f);
    });
  }
}

// Between samples: the caller's update, which rewrites every key's stored world
// position from its hair key.
void refresh_world(Scene* scene, int) { fakehost_hair_scene_update_world(scene->s); }

// The caller's update, with x and y of every stored world position left as
// they were: a key the brush moved then differs in z alone.
void refresh_world_z(Scene* scene, int) {
  std::vector<float> before;
  auto each_key = [&](auto&& f) {
    for (int i = 0; i < kHairs; i++) {
      const int keys = host_get(fakehost_hair_edit_point(scene->s, i), EditPoint::key_count);
      for (int k = 0; k < keys; k++) f(host_ptr(fakehost_hair_edit_key(scene->s, i, k), EditKey::world_position));
    }
  };
  each_key([&](const float* world) { before.insert(before.end(), world, world + 2); });
  fakehost_hair_scene_update_world(scene->s);
  size_t at = 0;
  each_key([&](float* world) {
    world[0] = before[at++];
    world[1] = before[at++];
  });
}

// The running host's hair keys are all tested at their stored world positions,
// which the brush leaves alone and the caller's update between samples rewrites
// from the hair keys the brush moved. With that refresh the plain scan finds a
// moved hair where the refresh put it, so the index must too; without it, where
// it was.
TEST(StrokeIndex, SameAsPlainScanWhenTheCallerRefreshesWorldPositions) {
  const Case served[] = {
      {int(BrushType::comb), false, false, EditSettings::select_point, false, 0, false, 0.0f, 1},
      {int(BrushType::comb), false, true, EditSettings::select_point, true, 0, false, 0.0f, 4},
      {int(BrushType::smooth), false, false, EditSettings::select_point, false, 0, false, 0.0f, 1},
      {int(BrushType::smooth), false, true, EditSettings::select_tip, false, 1, false, 0.0f, 1},
      {int(BrushType::length), false, false, EditSettings::select_point, false, 0, false, 0.0f, 1},
      {int(BrushType::lift), false, true, EditSettings::select_point, false, 0, false, 0.0f, 1},
  };
  // World keys with and without the refresh, and the mixed keys with it; world
  // keys refreshed under a tilted view, where a key that only rises or sinks
  // lands on another pixel, also when only z was refreshed.
  for (Case c : served) {
    c.all_world = true;
    expect_same(c);
    expect_same(c, refresh_world);
    c.tilted = true;
    expect_same(c, refresh_world);
    expect_same(c, refresh_world_z);
    c.tilted = false;
    c.all_world = false;
    expect_same(c, refresh_world);
  }
}

// Keys behind the depth image are never hit, and a key's depth test follows it
// as it moves in and out of a nearer band; with x-ray the image is not read.
TEST(StrokeIndex, SameAsPlainScanWithHiddenBandOrXray) {
  const Case served[] = {
      {int(BrushType::comb), false, false, EditSettings::select_point, false, 0, false, 0.0f, 1},
      {int(BrushType::comb), false, true, EditSettings::select_tip, false, 0, false, 0.0f, 4},
      {int(BrushType::smooth), false, false, EditSettings::select_point, false, 0, false, 0.0f, 1},
      {int(BrushType::smooth), false, false, EditSettings::select_point, false, 1, false, 0.0f, 1},
      {int(BrushType::length), false, false, EditSettings::select_tip, false, 0, false, 0.0f, 1},
      {int(BrushType::lift), false, false, EditSettings::select_point, false, 0, false, 0.0f, 1},
  };
  // The band with the mixed keys (a third move through it) and with world keys
  // refreshed; x-ray with the mixed keys refreshed.
  for (Case c : served) {
    c.depth = Case::band;
    c.all_world = false;
    expect_same(c);
    c.all_world = true;
    expect_same(c, refresh_world);
    c.depth = Case::xray;
    c.all_world = false;
    expect_same(c, refresh_world);
  }
}

// Hairs changed before the stroke (the recalc bit set, their stored lengths
// stale): the first step's post-step work recomputes them all unless lengths
// are kept, the index among them while it reads their keys for their boxes.
TEST(StrokeIndex, SameAsPlainScanWithHairsMarkedBeforeTheStroke) {
  const Case served[] = {
      {int(BrushType::comb), false, false, EditSettings::select_point, false, 0, false, 0.0f, 1},
      {int(BrushType::comb), false, true, EditSettings::select_point, false, 0, true, 0.0f, 4},
      {int(BrushType::smooth), false, false, EditSettings::select_tip, false, 1, false, 0.0f, 1},
      {int(BrushType::length), false, false, EditSettings::select_point, true, 0, true, 0.0f, 1},
      {int(BrushType::lift), false, false, EditSettings::select_point, false, 0, false, 0.0f, 1},
  };
  for (Case c : served) {
    c.marked_before = true;
    expect_same(c);
  }
}

// The stroke really takes hairs out of the brush and back: some hair moves in
// the first samples, stands still in a middle one and moves again on the way
// back; and the hairs tested at their hair-space keys are among them.
TEST(StrokeIndex, StrokeCombsHairsOutOfAndBackIntoTheBrush) {
  const Case c{int(BrushType::comb), false, false, EditSettings::select_point, false, 0, false, 0.0f, 1};
  Scene a(c);
  std::vector<std::vector<float>> hairs_per_sample;
  const std::vector<std::vector<uint32_t>> states = a.stroke();
  ASSERT_EQ(states.size(), 11u);
  // Hair-space key positions sit at the tail of every state, kKeys x 3 per hair.
  const size_t tail = size_t(kHairs) * kKeys * 3;
  auto hair = [&](size_t sample, int i) {
    const std::vector<uint32_t>& st = states[sample];
    const size_t at = st.size() - tail + size_t(i) * kKeys * 3;
    return std::vector<uint32_t>(st.begin() + long(at), st.begin() + long(at + kKeys * 3));
  };
  int out_and_back = 0;
  for (int i = 1; i < kHairs; i += 3) {
    bool early = false, still = false, late = false;
    for (size_t t = 1; t < states.size(); t++) {
      const bool moved = hair(t, i) != hair(t - 1, i);
      if (moved && !still) early = true;
      if (!moved && early) still = true;
      if (moved && still) late = true;
    }
    out_and_back += late ? 1 : 0;
  }
  EXPECT_GT(out_and_back, 0);
}

// The grid query, and the scan of every box, against a test of every box: the
// same points, ascending, for boxes inside, across and outside the region, wide
// and empty ones, a mouse in and out of the region, radii from none to all, on
// a small region, one wider than the grid's cell limit, and one of no pixels;
// again after boxes move.
struct Grid {
  StrokeIndex* index = stroke_index_create();
  explicit Grid(int points, int width, int height) {
    index->point_count = points;
    index->boxes = static_cast<int32_t(*)[4]>(std::malloc(sizeof(int32_t[4]) * size_t(points)));
    index->spans = static_cast<int32_t(*)[4]>(std::malloc(sizeof(int32_t[4]) * size_t(points)));
    index->hits = static_cast<int32_t*>(std::malloc(sizeof(int32_t) * size_t(points)));
    index->hit_bits = static_cast<uint64_t*>(std::calloc(size_t(points + 63) / 64, sizeof(uint64_t)));
    const int32_t size[2] = {width, height};
    stroke_grid_size(index, size);
  }
  ~Grid() { stroke_index_destroy(index); }
};

// Whether the box's nearest pixel lies within the radius plus a pixel.
bool box_in_reach(const int32_t box[4], const int32_t mouse[2], float radius) {
  if (box[0] > box[2]) return false;
  const double r = double(radius) + 1.0;
  if (std::isnan(r)) return true;
  if (r < 0.0) return false;
  double d2 = 0.0;
  for (int a = 0; a < 2; a++) {
    const double d = double(mouse[a]) - std::clamp(double(mouse[a]), double(box[a]), double(box[a + 2]));
    d2 += d * d;
  }
  return d2 <= r * r;
}

void random_box(std::mt19937& rng, int width, int height, int32_t box[4]) {
  std::uniform_int_distribution<int> kind(0, 9);
  const int k = kind(rng);
  if (k == 0) {  // no key in the region
    box[0] = box[1] = INT32_MAX;
    box[2] = box[3] = INT32_MIN;
    return;
  }
  const int extent = k == 1 ? 400 : (k < 4 ? 40 : 2);
  for (int a = 0; a < 2; a++) {
    const int size = a == 0 ? width : height;
    std::uniform_int_distribution<int> at(-30, size + 30);
    std::uniform_int_distribution<int> span(0, extent);
    box[a] = at(rng);
    box[a + 2] = box[a] + span(rng);
  }
}

TEST(StrokeIndexGrid, QueryFindsExactlyTheBoxesInReach) {
  struct Region {
    int width, height;
  };
  const Region regions[] = {{240, 160}, {5000, 300}, {0, 0}};
  const float radii[] = {-2.0f, -0.5f, 0.0f, 0.4f, 7.5f, 45.0f, 80.0f, 3000.0f, INFINITY, NAN};
  std::mt19937 rng(7);
  // On four threads the fill sorts the points in slices and the query splits
  // its cells over tasks: enough points for several slices, fewer mouse spots.
  for (int threads : {1, 4}) {
    const int points = threads == 1 ? 700 : 9000;
    const int mice = threads == 1 ? 40 : 8;
    for (const Region& region : regions) {
      ScopedThreadCount scoped(threads);
      Grid grid(points, region.width, region.height);
      StrokeIndex* index = grid.index;
      for (int i = 0; i < points; i++) {
        random_box(rng, region.width, region.height, index->boxes[i]);
        stroke_grid_span(index, index->boxes[i], index->spans[i]);
      }
      stroke_grid_fill(index);
      for (int round = 0; round < 2; round++) {
        std::uniform_int_distribution<int> mx(-100, region.width + 100), my(-100, region.height + 100);
        for (int m = 0; m < mice; m++) {
          const int32_t mouse[2] = {mx(rng), my(rng)};
          for (float radius : radii) {
            std::vector<int32_t> expected;
            for (int i = 0; i < points; i++) {
              if (box_in_reach(index->boxes[i], mouse, radius)) expected.push_back(i);
            }
            // Through the cells, and by testing every box.
            for (bool scan : {false, true}) {
              if (scan) {
                stroke_grid_scan(index, mouse, radius);
              } else {
                stroke_grid_collect(index, mouse, radius);
              }
              const std::vector<int32_t> found(index->hits, index->hits + index->hit_count);
              ASSERT_EQ(found, expected) << threads << " threads, region " << region.width << " x " << region.height
                                         << " mouse " << mouse[0] << ", " << mouse[1] << " radius " << radius
                                         << " round " << round << (scan ? " scan" : " cells");
            }
          }
        }
        // Half of the boxes move, grow or empty; the grid follows.
        for (int i = 0; i < points; i += 2) {
          random_box(rng, region.width, region.height, index->boxes[i]);
          stroke_grid_update(index, i);
        }
      }
    }
  }
}

}  // namespace stroke_index_test

// The host's standard test stroke on the fake host, driven through the exported
// interface: a flat 2 x 2 emitter centred on the origin (an 8 x 8 grid of quads),
// hairs of 10 keys and length 0.5 standing straight up, an orthographic top view
// of 1057 x 874 pixels where world (x, y) lands on pixel
// (528.5 + 293.67 x, 437 + 293.67 y), a depth image of the emitter plane, and ten
// samples evenly spaced from (352.3, 437) to (704.7, 437). The hair field covers
// rows 143 to 731, so other rows make other lines of the same length.
//
// The fake hair scene builds its emitter from unit quads; the object's world
// matrix scales it by a quarter and moves it down by one, which puts the grid on
// the 2 x 2 square with no change to the particles themselves.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstring>
#include <vector>

#include "brush/velloria.h"
#include "brush/stroke_context.h"
#include "hostdata/host_layout.h"
#include "math/matrix.h"
#include "support/mem.h"
#include "tests/brush/stroke_rig.h"
#include "tests/fakehost/hair_scene.h"
#include "tests/fakehost/view_fixtures.h"

struct HostStrokeScene : StrokeRig {
  static constexpr int kWidth = 1057;
  static constexpr int kHeight = 874;
  static constexpr float kPixelsPerUnit = 293.67f;
  static constexpr int kSamples = 10;
  static constexpr float kStartX = 352.3f;
  static constexpr float kEndX = 704.7f;
  static constexpr float kRow = 437.0f;

  // Bytes of every block the brushes write without reallocating, to put the
  // scene back between strokes.
  std::vector<std::vector<unsigned char>> saved;

  explicit HostStrokeScene(int hairs, int keys = 10) : StrokeRig(options(hairs, keys)) {
    float world[4][4], inverse[4][4];
    mat4_identity(world);
    for (int a = 0; a < 3; a++) world[a][a] = 0.25f;
    world[3][1] = -1.0f;
    mat4_invert(inverse, world);
    std::memcpy(host_ptr(s->object, host::Object::world_matrix), world, sizeof(world));
    std::memcpy(host_ptr(s->object, host::Object::world_matrix_inverse), inverse, sizeof(inverse));
    fakehost_hair_scene_update_world(s);

    // Orthographic top view: camera on +z, near 1 and far 100 as the scene's own.
    s->region = fakehost_view_region(host, FAKEHOST_VIEW_ORTHO_IDENTITY, kWidth, kHeight);
    float window[4][4], view[4][4];
    mat4_identity(window);
    mat4_identity(view);
    view[3][2] = -50.0f;
    window[0][0] = 2.0f * kPixelsPerUnit / static_cast<float>(kWidth);
    window[1][1] = 2.0f * kPixelsPerUnit / static_cast<float>(kHeight);
    window[2][2] = -2.0f / 99.0f;
    window[3][2] = -101.0f / 99.0f;
    fakehost_view_set_matrices(s->region, window, view, 0);
    s->width = kWidth;
    s->height = kHeight;
    s->depth_buffer = fakehost_hair_scene_depth_buffer(s, int64_t(kWidth) * kHeight);

    settings.rad_3d = 0.1f;
    set_slot(80, 1.0f);
    save();
  }
  static HairSceneOptions options(int hairs, int keys) {
    HairSceneOptions o = many_hairs(hairs, keys, 8, 8, defaults().pixels_per_unit);
    o.segment_length = 4.0f * 0.5f / static_cast<float>(keys - 1);  // object units: a quarter in world
    return o;
  }

  // The blocks in a fixed order: particles, edit points, then per hair its hair
  // keys and its edit keys.
  template <typename F>
  void for_each_block(F f) {
    f(host_get(s->psys, Psys::particles));
    f(host_get(s->edit, EditCache::points));
    const int n = host_get(s->psys, Psys::particle_count);
    for (int i = 0; i < n; i++) {
      f(host_get(fakehost_hair_particle(s, i), Particle::hair_keys));
      f(host_get(fakehost_hair_edit_point(s, i), EditPoint::keys));
    }
  }
  void save() {
    saved.clear();
    for_each_block([&](void* block) {
      const auto* bytes = static_cast<const unsigned char*>(block);
      saved.emplace_back(bytes, bytes + mem_block_len(block));
    });
  }
  void restore() {
    size_t b = 0;
    for_each_block([&](void* block) { std::memcpy(block, saved[b].data(), saved[b].size()); ++b; });
  }
  // Hairs whose hair keys differ from the saved scene.
  int moved_hairs() {
    const int n = host_get(s->psys, Psys::particle_count);
    int moved = 0;
    for (int i = 0; i < n; i++) {
      void* keys = host_get(fakehost_hair_particle(s, i), Particle::hair_keys);
      const auto& before = saved[2 + 2 * static_cast<size_t>(i)];
      if (std::memcmp(keys, before.data(), before.size()) != 0) moved++;
    }
    return moved;
  }

  // Milliseconds of one stroke: from the start of init to the end of free
  // (without the caller's work between samples), and each sample call.
  struct Times {
    double whole = 0.0;
    double samples[kSamples] = {};
  };

  // A whole stroke of `type` (smooth in its relax mode) along pixel row `row`
  // (the host's line by default); false when the stroke could not begin.
  // `on_sample` runs after every sample; *times (when given) gets the times.
  template <typename F>
  bool stroke(BrushType type, F on_sample, Times* times = nullptr, float row = kRow) {
    using clock = std::chrono::steady_clock;
    auto ms = [](clock::time_point a, clock::time_point b) {
      return std::chrono::duration<double, std::milli>(b - a).count();
    };
    Times t;
    auto t0 = clock::now();
    if (!begin(type)) return false;
    for (int i = 0; i < kSamples; i++) {
      BrushApplyArgs args{};
      args.handle = handle;
      args.mouse[0] = kStartX + (kEndX - kStartX) * static_cast<float>(i) / static_cast<float>(kSamples - 1);
      args.mouse[1] = row;
      args.location[0] = (args.mouse[0] - 0.5f * kWidth) / kPixelsPerUnit;
      args.location[1] = (args.mouse[1] - 0.5f * kHeight) / kPixelsPerUnit;
      args.direction[2] = 1.0f;
      const auto s0 = clock::now();
      apply_brush_edit(&args);
      const auto s1 = clock::now();
      t.samples[i] = ms(s0, s1);
      on_sample(i);
      const auto s2 = clock::now();
      t0 += s2 - s1;  // the caller's work is not the stroke's
    }
    end();
    t.whole = ms(t0, clock::now());
    if (times != nullptr) *times = t;
    return true;
  }
};

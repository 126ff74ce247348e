// The clone tests' scene and checks: eight bent hairs born upright on the fake
// host's grid under the 3-D clone brush, helpers that store, paste and preview
// through the exports, and the comparison of a pasted hair with its source.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "brush/clone_source.h"
#include "brush/velloria.h"
#include "hostdata/host_layout.h"
#include "support/mem.h"
#include "tests/brush/stroke_rig.h"
#include "tests/fakehost/hair_scene.h"

namespace clone_rig {

using Keys = std::vector<float>;  // world positions, 3 floats per key

// A hair scene of 8 hairs (5 keys, bent) rooted at the face centres
// (i - 1.5, j + 0.5), i = 0..3, j = 0..1; every particle and every new one
// born with velocity +z, so the hair frames are upright.
struct CloneRig : StrokeRig {
  explicit CloneRig(bool x_mirror = false) : StrokeRig(with_hairs(8, x_mirror)) {
    clear_clone_source(0);
    host_set(s->settings, ParticleSettings::normal_factor, 1.0f);
    for (int i = 0; i < 8; i++) {
      void* pa = fakehost_hair_particle(s, i);
      float* velocity = host_ptr(host_ptr(pa, Particle::state), host::HostParticleKey::velocity);
      velocity[0] = 0.0f, velocity[1] = 0.0f, velocity[2] = 1.0f;
      float* co = host_ptr(host_get(pa, Particle::hair_keys), HairKey::position);
      for (int k = 1; k < 5; k++) {
        co[9 * k + 0] += 0.05f * float(k * (i % 3 + 1));
        co[9 * k + 1] -= 0.03f * float(k * k);
      }
    }
    fakehost_hair_scene_update_world(s);
    settings.brush_type = static_cast<int16_t>(BrushType::clone);
    settings.flag = BRUSH_FLAG_3D;
    settings.rad_3d = 1.1f;
  }
  ~CloneRig() { clear_clone_source(0); }
  void begin() { ASSERT_TRUE(StrokeRig::begin(static_cast<BrushType>(settings.brush_type))); }
  // Stores exactly at hair i's root (its stored world position).
  int store_at_root(int i) {
    return store_at_world(host_ptr(fakehost_hair_edit_key(s, i, 0), EditKey::world_position));
  }
  int store_at(float x, float y) {
    const float world[3] = {x, y, 0.0f};
    return store_at_world(world);
  }
  // A whole clone stroke (one click) at (x, y); apply_brush_edit's result.
  int paste_at(float x, float y) {
    const float world[3] = {x, y, 0.0f};
    return paste_at_world(world);
  }
  // Hair i's keys in world space (the base's hair() gives hair space).
  Keys hair(int i) {
    Keys out;
    const int n = host_get(fakehost_hair_particle(s, i), Particle::hair_key_count);
    for (int k = 0; k < n; k++) {
      float w[3];
      fakehost_hair_key_world(s, i, k, w);
      out.insert(out.end(), w, w + 3);
    }
    return out;
  }
  // A one-click paste at a world point (direction +z).
  int paste_at_world(const float world[3]) {
    begin();
    const int result = sample_world(world);
    end();
    return result;
  }
  const float* hair_space(int i, int k) {
    return host_ptr(host_elem(host_get(fakehost_hair_particle(s, i), Particle::hair_keys), HairKey::stride, k), HairKey::position);
  }
};

// `pasted` equals `source` moved by (dx, dy) and turned by `quarter_turns`
// x 90 degrees about its root.
inline void expect_hair(const Keys& pasted, const Keys& source, float dx, float dy, int quarter_turns, const char* what) {
  ASSERT_EQ(pasted.size(), source.size()) << what;
  for (size_t k = 0; k < source.size(); k += 3) {
    float rx = source[k] - source[0], ry = source[k + 1] - source[1];
    for (int q = 0; q < quarter_turns; q++) {
      const float t = rx;
      rx = -ry, ry = t;
    }
    EXPECT_NEAR(pasted[k], source[0] + dx + rx, 2e-4f) << what << " key " << k / 3;
    EXPECT_NEAR(pasted[k + 1], source[1] + dy + ry, 2e-4f) << what << " key " << k / 3;
    EXPECT_NEAR(pasted[k + 2], source[k + 2], 2e-4f) << what << " key " << k / 3;
  }
}

inline bool all_finite(const std::vector<float>& v) {
  for (float x : v) {
    if (!std::isfinite(x)) return false;
  }
  return true;
}

}  // namespace clone_rig

// The add brush through the exported stroke interface on the fake host's hair
// scene, and its ray test on the emitter grid.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "brush/tool_add.h"
#include "brush/velloria.h"
#include "brush/stroke_context.h"
#include "hostdata/host_layout.h"
#include "support/mem.h"
#include "support/task.h"
#include "support/threads.h"
#include "tests/brush/same_on_threads.h"
#include "tests/brush/stroke_rig.h"
#include "tests/fakehost/hair_scene.h"
#include "tests/fakehost/mesh_fixtures.h"

namespace tool_add_test {


// One add stroke on a hair scene (4 x 2 grid of unit quads, 40 px per unit,
// keys of new hairs: 5). New hairs are born with velocity +z (normal factor 1),
// so a straight new hair of 5 keys climbs 1 unit per key.
struct AddRig : StrokeRig {
  explicit AddRig(int hairs = 8, bool x_mirror = false) : AddRig(with_hairs(hairs, x_mirror)) {}
  explicit AddRig(const HairSceneOptions& o) : StrokeRig(o) {
    host_set(s->settings, ParticleSettings::normal_factor, 1.0f);
    settings.brush_type = static_cast<int16_t>(BrushType::add);
    settings.rad_3d = 0.3f;
    set_count(1);
  }
  void set_count(int16_t n) { host_set(slot(), BrushSlot::count, n); }
  void begin() { ASSERT_TRUE(StrokeRig::begin(static_cast<BrushType>(settings.brush_type))); }
  // One sample at world point (x, y, 0); the result of apply_brush_edit.
  int sample_at(float x, float y) {
    const float world[3] = {x, y, 0.0f};
    float px[2];
    fakehost_hair_scene_project(s, world, px);
    return sample(px[0], px[1]);
  }
  float key_weight(int i, int k) {
    return host_get(host_elem(host_get(fakehost_hair_particle(s, i), Particle::hair_keys), HairKey::stride, k),
                    HairKey::weight);
  }
  float key_time(int i, int k) {
    return host_get(host_elem(host_get(fakehost_hair_particle(s, i), Particle::hair_keys), HairKey::stride, k),
                    HairKey::time);
  }
  void set_key_count(int16_t k) { host_set(s->particle_edit, EditSettings::new_hair_key_count, k); }
  void set_interpolate(bool on) {
    host_set(s->particle_edit, EditSettings::flag, static_cast<int16_t>(on ? EditSettings::flag_interpolate_added : 0));
  }
  // One whole stroke of one sample at (x, y).
  int stroke_at(float x, float y) {
    begin();
    const int result = sample_at(x, y);
    end();
    return result;
  }
  // Drops hair i's keys, hair and edit keys both, as a hair cut to nothing.
  void drop_keys(int i) {
    void* pa = fakehost_hair_particle(s, i);
    void* point = fakehost_hair_edit_point(s, i);
    mem_free(host_get(pa, Particle::hair_keys));
    mem_free(host_get(point, EditPoint::keys));
    host_set(pa, Particle::hair_keys, nullptr);
    host_set(pa, Particle::hair_key_count, 0);
    host_set(point, EditPoint::keys, nullptr);
    host_set(point, EditPoint::key_count, 0);
  }
  bool finite_keys(int i) {
    const int n = host_get(fakehost_hair_particle(s, i), Particle::hair_key_count);
    for (int k = 0; k < n; k++) {
      float w[3];
      key_world(i, k, w);
      if (!std::isfinite(w[0]) || !std::isfinite(w[1]) || !std::isfinite(w[2])) return false;
    }
    return n > 0;
  }
};

// Count 1 casts one ray through the brush centre; the new hair is straight
// along the birth velocity, its keys linked and weighted root to tip.
TEST(AddHairs, OneRayThroughTheCentre) {
  for (int32_t flag : {0, BRUSH_FLAG_3D}) {
    AddRig r;
    r.settings.flag = flag;
    r.begin();
    EXPECT_EQ(r.sample_at(0.3f, 1.4f), 1);
    ASSERT_EQ(r.hair_count(), 9) << flag;
    ASSERT_EQ(host_get(r.s->edit, EditCache::point_count), 9);
    void* pa = fakehost_hair_particle(r.s, 8);
    void* point = fakehost_hair_edit_point(r.s, 8);
    EXPECT_EQ(host_get(pa, Particle::emitter_index), 6) << "face under (0.3, 1.4)";
    EXPECT_EQ(host_get(pa, Particle::final_index), 6);
    EXPECT_EQ(host_get(pa, Particle::hair_key_count), 5);
    EXPECT_FLOAT_EQ(host_get(pa, Particle::lifetime), 100.0f);
    EXPECT_FLOAT_EQ(host_get(pa, Particle::size), 1.0f);
    EXPECT_EQ(host_get(point, EditPoint::key_count), 5);
    EXPECT_TRUE(host_get(point, EditPoint::flag) & EditPoint::flag_recalc);
    EXPECT_FALSE(host_get(point, EditPoint::flag) & EditPoint::flag_mirror);
    const float weights[5] = {1.0f, 0.75f, 0.5f, 0.25f, 0.0f};
    for (int k = 0; k < 5; k++) {
      void* key = fakehost_hair_edit_key(r.s, 8, k);
      void* hair_key = host_elem(host_get(pa, Particle::hair_keys), HairKey::stride, k);
      EXPECT_EQ(host_get(key, EditKey::position), host_ptr(hair_key, HairKey::position));
      EXPECT_EQ(host_get(key, EditKey::time), host_ptr(hair_key, HairKey::time));
      EXPECT_EQ(host_get(key, EditKey::flag), EditKey::flag_use_world);
      EXPECT_FLOAT_EQ(host_get(hair_key, HairKey::time), 25.0f * float(k));
      EXPECT_FLOAT_EQ(r.key_weight(8, k), weights[k]);
      float w[3];
      r.key_world(8, k, w);
      EXPECT_NEAR(w[0], 0.3f, 0.03f) << flag << " key " << k;
      EXPECT_NEAR(w[1], 1.4f, 0.03f) << flag << " key " << k;
      EXPECT_NEAR(w[2], float(k), 1e-4f) << flag << " key " << k;
      // The stored world position is refreshed after the step.
      EXPECT_NEAR(host_ptr(key, EditKey::world_position)[2], float(k), 1e-4f);
    }
    // The first hairs are untouched.
    float w[3];
    r.key_world(0, 0, w);
    EXPECT_EQ(host_get(fakehost_hair_particle(r.s, 0), Particle::hair_key_count), 5);
  }
}

// Several rays land within the brush circle (2-D, 50 px) or sphere, in
// parallel as well as serially; every new hair is rooted on the emitter.
TEST(AddHairs, RandomRaysStayUnderTheBrush) {
  for (int threads : {1, 8}) {
    for (int32_t flag : {0, BRUSH_FLAG_3D}) {
      thread_set_count_override(threads);
      AddRig r;
      r.settings.flag = flag;
      r.set_count(20);
      r.begin();
      EXPECT_EQ(r.sample_at(0.1f, 1.0f), 1);
      const int added = r.hair_count() - 8;
      EXPECT_GT(added, 10) << threads << " " << flag;
      EXPECT_LE(added, 20);
      for (int i = 8; i < r.hair_count(); i++) {
        float root[3];
        r.key_world(i, 0, root);
        // 50 px = 1.25 units; the 3-D brush reads the offset at the brush depth.
        EXPECT_LE(std::hypot(root[0] - 0.1f, root[1] - 1.0f), 1.25f + 0.03f) << i;
        EXPECT_NEAR(root[2], 0.0f, 1e-4f);
        EXPECT_GE(host_get(fakehost_hair_particle(r.s, i), Particle::emitter_index), 0);
      }
      r.end();
      restore_one_thread();
    }
  }
}

// Rays that miss the emitter add nothing and leave no block behind; the
// mirror index array goes whenever hairs are added, and only then.
TEST(AddHairs, MissAddsNothingAndHitsDropTheMirrorArray) {
  AddRig r;
  r.begin();
  void* mirror = mem_calloc(sizeof(int32_t) * 8, "PE mirror cache");
  host_set(r.s->edit, EditCache::mirror_index, static_cast<int32_t*>(mirror));
  void* particles = host_get(r.s->psys, Psys::particles);
  const uint32_t blocks = mem_blocks_in_use();
  EXPECT_EQ(r.sample_at(-2.7f, 2.7f), 1);  // the margin beyond the grid
  EXPECT_EQ(r.hair_count(), 8);
  EXPECT_EQ(host_get(r.s->psys, Psys::particles), particles);
  EXPECT_EQ(host_get(r.s->edit, EditCache::mirror_index), mirror);
  EXPECT_EQ(mem_blocks_in_use(), blocks);

  r.end();

  // A new stroke: its first sample makes exactly one step.
  r.begin();
  const uint32_t stroke_blocks = mem_blocks_in_use();
  EXPECT_EQ(r.sample_at(1.5f, 0.5f), 1);
  EXPECT_EQ(r.hair_count(), 9);
  EXPECT_EQ(host_get(r.s->edit, EditCache::mirror_index), nullptr);
  // Grown arrays replace the old ones; the new hair owns two key arrays.
  EXPECT_EQ(mem_blocks_in_use(), stroke_blocks - 1 + 2);
}

TEST(AddHairs, NoHairsWhereTheToolCannotAdd) {
  struct Case {
    const char* name;
    void (*setup)(AddRig&);
  } cases[] = {
      {"hair in world space", [](AddRig& r) { host_set(r.s->psys, Psys::flag, Psys::flag_global_hair); }},
      {"emission from vertices",
       [](AddRig& r) {
         host_set(r.s->settings, ParticleSettings::emit_from,
                  static_cast<int16_t>(ParticleSettings::emit_from_vertices));
       }},
      {"brush count 0", [](AddRig& r) { r.set_count(0); }},
  };
  for (const Case& c : cases) {
    AddRig r;
    c.setup(r);
    r.begin();
    EXPECT_EQ(r.sample_at(0.3f, 1.4f), 1) << c.name;
    EXPECT_EQ(r.hair_count(), 8) << c.name;
  }
}

// Interpolation follows the nearest hairs (which stand straight up with
// segments of 0.25); without any hair it falls back to a straight hair. Each
// key takes the weight of the nearest hair's key of its index, and keys past
// that hair's last take its last key's weight (its key block is exactly as
// long as its keys: ASan sees a read past it).
TEST(AddHairs, Interpolation) {
  struct Case {
    const char* name;
    int hairs, keys;  // the existing hairs and their keys
    float heights[5];  // of the new hair's keys
    float weights[5];
  };
  const Case cases[] = {
      {"five-key hairs", 8, 5, {0.0f, 0.25f, 0.5f, 0.75f, 1.0f}, {1.0f, 0.9f, 0.8f, 0.7f, 0.6f}},
      {"no hair: straight", 0, 5, {0.0f, 1.0f, 2.0f, 3.0f, 4.0f}, {1.0f, 0.75f, 0.5f, 0.25f, 0.0f}},
      // The path through three keys bends between them, symmetric about the middle one.
      {"three-key hairs", 8, 3, {0.0f, 0.1028125f, 0.25f, 0.3971875f, 0.5f}, {1.0f, 0.9f, 0.8f, 0.8f, 0.8f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HairSceneOptions o = StrokeRig::with_hairs(c.hairs);
    o.key_count = c.keys;
    AddRig r(o);
    for (int i = 0; i < c.hairs; i++) {
      void* keys = host_get(fakehost_hair_particle(r.s, i), Particle::hair_keys);
      for (int k = 0; k < c.keys; k++) {
        host_set(host_elem(keys, HairKey::stride, k), HairKey::weight, 1.0f - 0.1f * float(k));
      }
    }
    r.set_key_count(5);
    r.set_interpolate(true);
    r.begin();
    r.sample_at(0.55f, 0.45f);
    ASSERT_EQ(r.hair_count(), c.hairs + 1);
    for (int k = 0; k < 5; k++) {
      float w[3];
      r.key_world(c.hairs, k, w);
      EXPECT_NEAR(w[0], 0.55f, 0.03f) << "key " << k;
      EXPECT_NEAR(w[1], 0.45f, 0.03f) << "key " << k;
      EXPECT_NEAR(w[2], c.heights[k], 1e-3f) << "key " << k;
      EXPECT_FLOAT_EQ(r.key_weight(c.hairs, k), c.weights[k]) << "key " << k;
      // Straight hairs keep the time itself (0 to 100), interpolated ones its
      // fraction of the hair's life (0 to 1): the path reader takes both alike.
      EXPECT_FLOAT_EQ(r.key_time(c.hairs, k), c.hairs > 0 ? 0.25f * float(k) : 25.0f * float(k)) << k;
    }
  }
}

// On an X-mirrored mesh every new hair whose face has a mirror face gets a twin.
TEST(AddHairs, MirroredMeshTwinsNewHairs) {
  AddRig r(8, true);
  r.begin();
  r.sample_at(-1.3f, 0.6f);
  ASSERT_EQ(r.hair_count(), 10);
  for (int k = 0; k < 5; k++) {
    float a[3], b[3];
    r.key_world(8, k, a);
    r.key_world(9, k, b);
    EXPECT_NEAR(b[0], -a[0], 1e-4f) << k;
    EXPECT_NEAR(b[1], a[1], 1e-4f) << k;
    EXPECT_NEAR(b[2], a[2], 1e-4f) << k;
  }
  for (int i = 0; i < 10; i++) {
    EXPECT_FALSE(host_get(fakehost_hair_edit_point(r.s, i), EditPoint::flag) & EditPoint::flag_mirror) << i;
  }
}

// The ray test on the emitter grid (quad i + 4j spans (i - 2, j) to (i - 1, j + 1)).
TEST(AddHairs, MeshRayNearestFace) {
  AddRig r;
  struct Case {
    float x, y, start_factor;
    bool hit;
    int32_t face;
  } cases[] = {
      {-1.75f, 0.25f, 2.0f, true, 0},   // first triangle of quad 0
      {-1.25f, 0.75f, 2.0f, true, 0},   // second triangle
      {1.5f, 1.5f, 2.0f, true, 7},
      {0.3f, 1.4f, 2.0f, true, 6},
      {2.5f, 0.5f, 2.0f, false, -1},    // beyond the grid
      {0.3f, 1.4f, 0.4f, false, -1},    // the plane lies beyond the given factor
  };
  for (const Case& c : cases) {
    const float start[3] = {c.x, c.y, 1.0f}, end[3] = {c.x, c.y, -1.0f};
    float factor = c.start_factor, w[4] = {0, 0, 0, 0};
    int32_t face = -1;
    const bool hit = mesh_ray_nearest_face(r.s->mesh, start, end, &factor, &face, w);
    EXPECT_EQ(hit, c.hit) << c.x << "," << c.y;
    if (!hit) continue;
    EXPECT_EQ(face, c.face);
    EXPECT_NEAR(factor, 0.5f, 1e-6f);
    // The weights place the hit point on the quad (corners (u,v) = 00, 10, 11, 01).
    const float u = c.x - std::floor(c.x), v = c.y - std::floor(c.y);
    EXPECT_NEAR(w[0] + w[1] + w[2] + w[3], 1.0f, 1e-5f);
    EXPECT_NEAR(w[1] + w[2], u, 1e-5f);
    EXPECT_NEAR(w[2] + w[3], v, 1e-5f);
  }
}

// Slot counts and key counts of new hairs below 1 add nothing and allocate
// nothing; one-key hairs are a finite root of weight 1 at time 0.
TEST(AddHairs, CountsAndKeyCounts) {
  struct Case {
    int16_t count, keys;
    int added;
  } cases[] = {{0, 5, 0}, {-1, 5, 0}, {1, 0, 0}, {1, -3, 0}, {0, 1, 0}, {-1, 1, 0}, {1, 1, 1}, {3, 1, 3}};
  for (const Case& c : cases) {
    for (bool interpolate : {false, true}) {
      AddRig r;
      r.set_count(c.count);
      r.set_key_count(c.keys);
      r.set_interpolate(interpolate);
      host_set(r.slot(), BrushSlot::size, static_cast<int16_t>(10));  // a quarter unit: every ray meets the grid
      r.begin();
      const uint32_t blocks = mem_blocks_in_use();
      EXPECT_EQ(r.sample_at(0.3f, 1.4f), 1);
      EXPECT_EQ(r.hair_count(), 8 + c.added) << c.count << " " << c.keys;
      if (c.added == 0) {
        EXPECT_EQ(mem_blocks_in_use(), blocks) << c.count << " " << c.keys;
        continue;
      }
      for (int i = 8; i < r.hair_count(); i++) {
        EXPECT_EQ(host_get(fakehost_hair_particle(r.s, i), Particle::hair_key_count), 1);
        EXPECT_EQ(host_get(fakehost_hair_edit_point(r.s, i), EditPoint::key_count), 1);
        EXPECT_TRUE(r.finite_keys(i)) << i;
        EXPECT_EQ(r.key_weight(i, 0), 1.0f);
        EXPECT_EQ(r.key_time(i, 0), 0.0f);
        float root[3];
        r.key_world(i, 0, root);
        EXPECT_NEAR(root[2], 0.0f, 1e-4f);
      }
    }
  }
}

// No mesh to cast on: no final mesh, or the second mesh chosen by the mesh
// selector and missing. Nothing is added on another mesh, nothing allocated.
TEST(AddHairs, NoRayMeshAddsNothing) {
  struct Case {
    const char* name;
    void (*setup)(AddRig&);
  } cases[] = {
      {"no final mesh",
       [](AddRig& r) { host_set(r.s->evaluated_modifier, host::HostParticleSystemModifier::mesh, nullptr); }},
      {"second mesh chosen but missing",
       [](AddRig& r) { host_set(r.s->evaluated_mesh, host::Mesh::deformed_only, static_cast<uint8_t>(0)); }},
  };
  for (const Case& c : cases) {
    AddRig r;
    r.set_count(4);
    r.begin();
    c.setup(r);
    const uint32_t blocks = mem_blocks_in_use();
    r.sample_at(0.1f, 1.0f);
    EXPECT_EQ(r.hair_count(), 8) << c.name;
    EXPECT_EQ(mem_blocks_in_use(), blocks) << c.name;
    r.end();
    host_set(r.s->evaluated_modifier, host::HostParticleSystemModifier::mesh, r.s->evaluated_mesh);
  }
}

// The seed sum runs in the seed's unsigned type (UBSan checks the sum).
TEST(AddHairs, LargestSeed) {
  AddRig r;
  host_set(r.s->psys, Psys::seed, INT32_MAX);
  r.set_count(6);
  r.begin();
  r.sample_at(0.1f, 1.0f);
  EXPECT_GT(r.hair_count(), 8);
  for (int i = 8; i < r.hair_count(); i++) EXPECT_TRUE(r.finite_keys(i)) << i;
}

// Interpolation follows keyed hairs only: a keyless hair nearest the new root
// is passed over (ASan checks nothing reads its keys); with no keyed hair left
// new hairs are straight.
TEST(AddHairs, InterpolationPassesOverKeylessHairs) {
  for (bool all : {false, true}) {
    AddRig r;
    r.set_interpolate(true);
    // The hair nearest the new root first, then all of them.
    float best = 1e30f;
    int nearest = 0;
    for (int i = 0; i < 8; i++) {
      float root[3];
      r.key_world(i, 0, root);
      const float d = std::hypot(root[0] - 0.55f, root[1] - 0.45f);
      if (d < best) best = d, nearest = i;
    }
    for (int i = 0; i < 8; i++) {
      if (all || i == nearest) r.drop_keys(i);
    }
    EXPECT_EQ(r.stroke_at(0.55f, 0.45f), 1);
    ASSERT_EQ(r.hair_count(), 9);
    for (int k = 0; k < 5; k++) {
      float w[3];
      r.key_world(8, k, w);
      EXPECT_NEAR(w[2], all ? float(k) : 0.25f * float(k), 1e-3f) << all << " key " << k;
      EXPECT_FLOAT_EQ(r.key_weight(8, k), all ? 1.0f - 0.25f * float(k) : 1.0f);
    }
  }
}

// Two hairs rooted exactly where the new one is: both at distance 0, equal
// weights, finite keys (no 0/0 exponent).
TEST(AddHairs, NeighboursAtDistanceZero) {
  AddRig r(0);
  r.set_key_count(5);
  r.stroke_at(0.55f, 0.45f);
  r.stroke_at(0.55f, 0.45f);
  ASSERT_EQ(r.hair_count(), 2);
  r.set_interpolate(true);
  r.stroke_at(0.55f, 0.45f);
  ASSERT_EQ(r.hair_count(), 3);
  EXPECT_TRUE(r.finite_keys(2));
  // The mean of two straight hairs on the same root.
  for (int k = 0; k < 5; k++) {
    float w[3], a[3];
    r.key_world(2, k, w);
    r.key_world(0, 0, a);
    EXPECT_NEAR(w[0], a[0], 1e-4f) << k;
    EXPECT_NEAR(w[2], float(k), 1e-3f) << k;
  }
}

// An add stroke of N hairs: the old hairs as they were, N new ones, every
// grown array an allocator block of its new length, and every block back when
// the stroke has ended and the fake host is gone.
TEST(AddHairs, GrownArraysAndBlockBalance) {
  const uint32_t blocks_before = mem_blocks_in_use();
  {
    AddRig r;
    r.set_count(12);
    std::vector<std::vector<unsigned char>> old_particles;
    std::vector<std::vector<float>> old_keys;
    for (int i = 0; i < 8; i++) {
      auto* pa = static_cast<unsigned char*>(fakehost_hair_particle(r.s, i));
      old_particles.emplace_back(pa, pa + Particle::stride);
      auto* keys = static_cast<float*>(host_get(fakehost_hair_particle(r.s, i), Particle::hair_keys));
      old_keys.emplace_back(keys, keys + 5 * HairKey::stride / sizeof(float));
    }
    r.begin();
    r.sample_at(0.1f, 1.0f);
    const int n = r.hair_count();
    ASSERT_GT(n, 8);
    EXPECT_EQ(host_get(r.s->edit, EditCache::point_count), n);
    EXPECT_EQ(mem_block_len(host_get(r.s->psys, Psys::particles)), uint64_t(n) * Particle::stride);
    EXPECT_EQ(mem_block_len(host_get(r.s->edit, EditCache::points)), uint64_t(n) * EditPoint::stride);
    for (int i = 0; i < 8; i++) {
      EXPECT_EQ(std::memcmp(fakehost_hair_particle(r.s, i), old_particles[i].data(), Particle::stride), 0) << i;
      auto* keys = static_cast<float*>(host_get(fakehost_hair_particle(r.s, i), Particle::hair_keys));
      EXPECT_EQ(std::memcmp(keys, old_keys[i].data(), 5 * HairKey::stride), 0) << i;
    }
    for (int i = 8; i < n; i++) {
      EXPECT_EQ(mem_block_len(host_get(fakehost_hair_particle(r.s, i), Particle::hair_keys)), 5u * HairKey::stride)
          << i;
      EXPECT_EQ(mem_block_len(host_get(fakehost_hair_edit_point(r.s, i), EditPoint::keys)), 5u * EditKey::stride) << i;
      EXPECT_TRUE(r.finite_keys(i)) << i;
    }
    r.end();
  }
  EXPECT_EQ(mem_blocks_in_use(), blocks_before);
}

// A ray mesh that has polygons but no tessellated faces yet is tessellated once,
// on the calling thread, before the rays are cast on workers; one whose
// polygons yield no faces stays without faces (the workers only read it:
// ThreadSanitizer checks) and nothing is added. Threaded strokes add as many
// hairs and hold as many blocks as a one-thread stroke.
TEST(AddHairs, RayMeshesOnWorkers) {
  struct Case {
    const char* name;
    void* (*mesh)(FakeHost* host);
    int16_t brush_size;  // 0: the slot's own
    int hairs, faces;    // after the stroke
  };
  const Case cases[] = {
      {"polygons, not tessellated", [](FakeHost* host) { return fakehost_mesh_grid(host, 4, 2); },
       20, 16, 8},  // half a unit: every ray meets the grid
      {"polygons without faces",
       [](FakeHost* host) {
         const float co[3][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
         const int sizes[1] = {2};
         const uint32_t loops[2] = {0, 1};
         return fakehost_mesh_polygons(host, &co[0][0], 3, sizes, 1, loops, nullptr);
       },
       0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expect_same_on_1_and_8_threads([&] {
      AddRig r(0);
      void* mesh = c.mesh(r.host);
      host_set(mesh, host::Mesh::deformed_only, static_cast<uint8_t>(1));
      EXPECT_EQ(host_get(mesh, host::Mesh::face_count), 0);
      host_set(r.s->evaluated_modifier, host::HostParticleSystemModifier::mesh, mesh);
      r.set_count(16);
      if (c.brush_size > 0) host_set(r.slot(), BrushSlot::size, c.brush_size);
      r.begin();
      r.sample_at(0.1f, 1.0f);
      EXPECT_EQ(r.hair_count(), c.hairs);
      EXPECT_EQ(host_get(mesh, host::Mesh::face_count), c.faces);
      const uint32_t blocks = mem_blocks_in_use();
      r.end();
      host_set(r.s->evaluated_modifier, host::HostParticleSystemModifier::mesh, r.s->evaluated_mesh);
      fakehost_mesh_free_layers(mesh);
      return blocks;
    });
  }
}

// Where the arrays cannot grow soundly nothing is added (the cases of
// kGrowthRefusalCases, three new hairs).
TEST(AddHairs, NothingAddedWhereTheArraysCannotGrow) {
  for (const GrowthRefusalCase& c : kGrowthRefusalCases) {
    SCOPED_TRACE(testing::Message() << c.stale << " " << (c.refused ? c.refused : "") << " " << c.allow);
    AddRig r;
    r.set_count(3);
    host_set(r.slot(), BrushSlot::size, static_cast<int16_t>(10));  // every ray meets the grid
    const std::unique_ptr<StaleEditCache> stale = c.make_stale(r.s);
    r.begin();
    c.check(r.s, [&] { EXPECT_EQ(r.sample_at(0.3f, 1.4f), 1); });
    r.end();
  }
}

}  // namespace

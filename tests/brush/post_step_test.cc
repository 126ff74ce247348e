// Post-step work: segment lengths, the mirror index array, mirroring changed and
// new hairs on the X-mirrored grid, world positions.
#include "brush/post_step.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "brush/edit_data.h"
#include "brush/key_lengths.h"
#include "brush/velloria.h"
#include "hostdata/host_layout.h"
#include "hostdata/particle_geometry.h"
#include "math/matrix.h"
#include "support/mem.h"
#include "tests/brush/stroke_rig.h"
#include "tests/fakehost/hair_scene.h"

namespace post_step_test {

constexpr int emit_faces = ParticleSettings::emit_from_faces;

struct MirrorRig : StrokeRig {
  explicit MirrorRig(bool x_mirror = true, int hairs = 8) : StrokeRig(with_hairs(hairs, x_mirror)) {}
  int32_t* mirror() { return host_get(s->edit, EditCache::mirror_index); }
  void build() { edit_mirror_cache_build(s->object, s->mesh, s->psys, s->edit); }
  int16_t point_flag(int i) { return host_get(fakehost_hair_edit_point(s, i), EditPoint::flag); }
  void set_point_flag(int i, int16_t f) { host_set(fakehost_hair_edit_point(s, i), EditPoint::flag, f); }
  // Moves hair i's root to `orco` (original coordinates) through its key 0.
  void set_root(int i, float x, float y, float z) {
    float to_orco[4][4], from_orco[4][4];
    void* pa = fakehost_hair_particle(s, i);
    psys_hair_to_orco_matrix(s->object, s->mesh, emit_faces, pa, to_orco);
    mat4_invert(from_orco, to_orco);
    const float p[3] = {x, y, z};
    mat4_transform_point(host_ptr(host_get(pa, Particle::hair_keys), HairKey::position), from_orco, p);
  }
  void make_keyless(int i) {
    void* pa = fakehost_hair_particle(s, i);
    host_set(pa, Particle::hair_key_count, 0);
    host_set(fakehost_hair_edit_point(s, i), EditPoint::key_count, 0);
  }
  void expect_mirrored(int source, int target, const char* what) {
    const int keys = host_get(fakehost_hair_particle(s, source), Particle::hair_key_count);
    ASSERT_EQ(host_get(fakehost_hair_particle(s, target), Particle::hair_key_count), keys) << what;
    for (int k = 0; k < keys; k++) {
      float a[3], b[3];
      fakehost_hair_key_world(s, source, k, a);
      fakehost_hair_key_world(s, target, k, b);
      EXPECT_NEAR(b[0], -a[0], 1e-5f) << what << " key " << k;
      EXPECT_NEAR(b[1], a[1], 1e-5f) << what << " key " << k;
      EXPECT_NEAR(b[2], a[2], 1e-5f) << what << " key " << k;
    }
  }
};

TEST(PostStep, RecomputeLengthsOnlyForChangedHairs) {
  MirrorRig r(false);
  float* co = host_ptr(host_get(fakehost_hair_particle(r.s, 1), Particle::hair_keys), HairKey::position);
  co[9 * 2 + 0] += 0.3f;  // key 2 of hairs 1 and 2
  float* co2 = host_ptr(host_get(fakehost_hair_particle(r.s, 2), Particle::hair_keys), HairKey::position);
  co2[9 * 2 + 0] += 0.3f;
  r.set_point_flag(1, EditPoint::flag_recalc);
  edit_keys_recompute_lengths(r.s->edit);
  const float expected = std::sqrt(0.3f * 0.3f + 0.25f * 0.25f);
  EXPECT_FLOAT_EQ(host_get(fakehost_hair_edit_key(r.s, 1, 1), EditKey::length), expected);
  EXPECT_FLOAT_EQ(host_get(fakehost_hair_edit_key(r.s, 1, 2), EditKey::length), expected);
  EXPECT_FLOAT_EQ(host_get(fakehost_hair_edit_key(r.s, 1, 0), EditKey::length), 0.25f);
  EXPECT_FLOAT_EQ(host_get(fakehost_hair_edit_key(r.s, 1, 4), EditKey::length), 0.0f);   // last key untouched
  EXPECT_FLOAT_EQ(host_get(fakehost_hair_edit_key(r.s, 2, 1), EditKey::length), 0.25f);  // not marked
}

// The mirror index array: mutual nearest mirrored roots within 0.0002.
TEST(PostStep, MirrorIndexArray) {
  struct Case {
    const char* name;
    void (*setup)(MirrorRig&);
    std::vector<int32_t> expected;
  } cases[] = {
      {"pairs", [](MirrorRig&) {}, {1, 0, 3, 2, 5, 4, 7, 6}},
      {"keyless particle", [](MirrorRig& r) { r.make_keyless(3); }, {1, 0, -1, -1, 5, 4, 7, 6}},
      {"root on the mirror plane", [](MirrorRig& r) { r.set_root(4, 0.0f, 0.5f, 0.0f); }, {1, 0, 3, 2, -1, -1, 7, 6}},
      {"not mutual",
       [](MirrorRig& r) {
         r.set_root(2, -1.0f, 0.25f, 0.0f);     // P: nearest mirrored root is Q
         r.set_root(3, 1.0001f, 0.25f, 0.0f);   // Q: nearest mirrored root is R
         r.set_root(4, -1.00015f, 0.25f, 0.0f); // R
       },
       {1, 0, -1, 4, 3, -1, 7, 6}},
      // A link to particle 0 is kept even when particle 0 names another.
      {"link to particle 0 kept",
       [](MirrorRig& r) {
         r.set_root(2, -1.0f, 0.25f, 0.0f);     // P: nearest mirrored root is particle 0
         r.set_root(0, 1.0001f, 0.25f, 0.0f);   // particle 0: nearest mirrored root is R
         r.set_root(4, -1.00015f, 0.25f, 0.0f); // R
       },
       {4, -1, 0, -1, 0, -1, 7, 6}},
  };
  for (const Case& c : cases) {
    MirrorRig r;
    c.setup(r);
    r.build();
    ASSERT_NE(r.mirror(), nullptr);
    EXPECT_EQ(std::vector<int32_t>(r.mirror(), r.mirror() + 8), c.expected) << c.name;
    const int32_t* first = r.mirror();
    r.build();  // kept while it exists
    EXPECT_EQ(r.mirror(), first);
  }
}

// A stroke on one side of the X-mirrored grid: the edited hair's twin gets the
// mirrored edit once a mirror array exists, and nothing without one.
TEST(PostStep, ChangedHairMirroredThroughStroke) {
  for (bool with_array : {true, false}) {
    MirrorRig r;
    if (with_array) r.build();
    const std::vector<float> twin_before = [&] {
      std::vector<float> v(15);
      for (int k = 0; k < 5; k++) fakehost_hair_key_world(r.s, 1, k, &v[3 * k]);
      return v;
    }();
    host_set(r.s->particle_edit, EditSettings::flag, static_cast<int16_t>(EditSettings::flag_lock_first));
    r.set_slot(15, 0.5f);
    ASSERT_TRUE(r.begin(BrushType::comb));
    EXPECT_TRUE(r.data()->context->flag & BRUSH_FLAG_X_MIRROR);
    float root[3], px[2];
    r.key_world(0, 0, root);
    r.root_pixel(0, px);
    for (float dx : {-5.0f, 5.0f}) ASSERT_EQ(r.sample(px[0] + dx, px[1]), 1);
    r.end();
    float tip[3];
    fakehost_hair_key_world(r.s, 0, 4, tip);
    ASSERT_GT(std::fabs(tip[0] - root[0]), 1e-3f) << "the comb must bend hair 0";
    if (with_array) {
      r.expect_mirrored(0, 1, "twin");
      EXPECT_FALSE(r.point_flag(1) & EditPoint::flag_recalc);  // not mirrored back
    } else {
      for (int k = 0; k < 5; k++) {
        float w[3];
        fakehost_hair_key_world(r.s, 1, k, w);
        EXPECT_EQ(0, std::memcmp(w, &twin_before[3 * k], sizeof(w)));
      }
    }
  }
}

// New hairs marked MIRROR whose face has a mirror face get twins appended; a
// face index outside the tables counts as no mirror face.
TEST(PostStep, NewHairsGetTwins) {
  MirrorRig r(true, 4);  // hairs 0..3: two pairs
  const float w[4] = {0.1f, 0.2f, 0.3f, 0.4f};
  std::memcpy(host_ptr(fakehost_hair_particle(r.s, 0), Particle::face_weights), w, sizeof(w));
  // Keys of hair 0 stand up from its new root, as a new hair would.
  float to_object[4][4], to_hair[4][4];
  psys_hair_to_object_matrix(r.s->object, r.s->mesh, emit_faces, fakehost_hair_particle(r.s, 0), to_object);
  mat4_invert(to_hair, to_object);
  float* co = host_ptr(host_get(fakehost_hair_particle(r.s, 0), Particle::hair_keys), HairKey::position);
  for (int k = 0; k < 5; k++) {
    const float p[3] = {to_object[3][0] + 0.05f * k, to_object[3][1], 0.25f * k};
    mat4_transform_point(co + 9 * k, to_hair, p);
  }
  r.set_point_flag(0, EditPoint::flag_mirror | EditPoint::flag_recalc);
  r.set_point_flag(2, EditPoint::flag_mirror);
  host_set(fakehost_hair_particle(r.s, 2), Particle::emitter_index, -1);
  r.set_point_flag(3, EditPoint::flag_mirror | EditPoint::flag_hidden);
  const int added = mirror_new_hairs(r.s->object, r.s->mesh, r.s->psys, r.s->edit);
  EXPECT_EQ(added, 1);
  EXPECT_EQ(host_get(r.s->psys, Psys::particle_count), 5);
  EXPECT_EQ(host_get(r.s->edit, EditCache::point_count), 5);
  EXPECT_EQ(r.mirror(), nullptr);
  for (int i = 0; i < 5; i++) EXPECT_FALSE(r.point_flag(i) & EditPoint::flag_mirror) << i;
  EXPECT_TRUE(r.point_flag(4) & EditPoint::flag_recalc);
  void* twin = fakehost_hair_particle(r.s, 4);
  EXPECT_EQ(host_get(twin, Particle::final_index), -2);
  EXPECT_EQ(host_get(twin, Particle::emitter_index), 3);  // face 0 mirrors to face 3 on a 4 x 2 grid
  // The twin's root sits at the mirrored root: its face weights were mirrored.
  float twin_to_object[4][4];
  psys_hair_to_object_matrix(r.s->object, r.s->mesh, emit_faces, twin, twin_to_object);
  EXPECT_NEAR(twin_to_object[3][0], -to_object[3][0], 1e-5f);
  EXPECT_NEAR(twin_to_object[3][1], to_object[3][1], 1e-5f);
  r.expect_mirrored(0, 4, "new twin");
  // Its edit keys point into its own hair keys.
  void* twin_keys = host_get(twin, Particle::hair_keys);
  EXPECT_NE(twin_keys, host_get(fakehost_hair_particle(r.s, 0), Particle::hair_keys));
  EXPECT_EQ(host_get(fakehost_hair_edit_key(r.s, 4, 3), EditKey::position),
            host_ptr(host_elem(twin_keys, HairKey::stride, 3), HairKey::position));
}

// A twin with another key count gets fresh copies of the source's keys.
TEST(PostStep, MirrorOntoHairOfOtherKeyCount) {
  MirrorRig r;
  r.build();
  void* pa = fakehost_hair_particle(r.s, 1);
  void* point = fakehost_hair_edit_point(r.s, 1);
  mem_free(host_get(pa, Particle::hair_keys));
  mem_free(host_get(point, EditPoint::keys));
  host_set(pa, Particle::hair_keys, mem_calloc(2 * HairKey::stride, "BakeKey"));
  host_set(point, EditPoint::keys, mem_calloc(2 * EditKey::stride, "PTCacheEditKey"));
  host_set(pa, Particle::hair_key_count, 2);
  host_set(point, EditPoint::key_count, 2);
  host_set(fakehost_hair_edit_key(r.s, 0, 2), EditKey::flag, static_cast<int16_t>(EditKey::flag_selected | EditKey::flag_tag));
  host_set(fakehost_hair_edit_key(r.s, 0, 2), EditKey::length, 0.7f);
  r.set_point_flag(0, EditPoint::flag_recalc);
  mirror_particle_hair(r.s->object, r.s->mesh, r.s->psys, 0, -1);
  EXPECT_EQ(host_get(pa, Particle::hair_key_count), 5);
  EXPECT_EQ(host_get(point, EditPoint::key_count), 5);
  r.expect_mirrored(0, 1, "resized");
  void* key2 = fakehost_hair_edit_key(r.s, 1, 2);
  EXPECT_EQ(host_get(key2, EditKey::position),
            host_ptr(host_elem(host_get(pa, Particle::hair_keys), HairKey::stride, 2), HairKey::position));
  EXPECT_EQ(host_get(key2, EditKey::flag) & (EditKey::flag_selected | EditKey::flag_tag), EditKey::flag_tag);
  EXPECT_FLOAT_EQ(host_get(key2, EditKey::length), 0.7f);
  EXPECT_TRUE(r.point_flag(1) & EditPoint::flag_recalc);
}

TEST(PostStep, WorldPositions) {
  MirrorRig r(false);
  const float* co = host_ptr(host_get(fakehost_hair_particle(r.s, 2), Particle::hair_keys), HairKey::position);
  float* stored = host_ptr(fakehost_hair_edit_key(r.s, 2, 3), EditKey::world_position);
  stored[0] = 99.0f;
  edit_keys_update_world_positions(r.s->object, r.s->edit);
  float expected[3];
  fakehost_hair_key_world(r.s, 2, 3, expected);
  EXPECT_EQ(0, std::memcmp(stored, expected, sizeof(expected)));
  host_set(r.s->psys, Psys::flag, Psys::flag_global_hair);
  edit_keys_update_world_positions(r.s->object, r.s->edit);
  EXPECT_EQ(0, std::memcmp(stored, co + 9 * 3, sizeof(float[3])));
  // A stale edit cache, one point more than there are particles: the point
  // past the count has no hair to take positions from and keeps its own.
  host_set(r.s->psys, Psys::flag, 0);
  stored[0] = 99.0f;
  float* past = host_ptr(fakehost_hair_edit_key(r.s, 7, 3), EditKey::world_position);
  past[0] = 99.0f;
  {
    StaleEditCache stale(r.s, StaleEditCache::kFewerParticles, 7);
    edit_keys_update_world_positions(r.s->object, r.s->edit);
  }
  EXPECT_EQ(0, std::memcmp(stored, expected, sizeof(expected)));
  EXPECT_EQ(past[0], 99.0f);
}

}  // namespace

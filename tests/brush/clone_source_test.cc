// The clone source: storing hairs under the 3-D brush, pasting them with the
// clone brush, the preview export and its flattening, reset, on the fake
// host's hair scene.
#include "brush/clone_source.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "brush/velloria.h"
#include "hostdata/host_layout.h"
#include "math/matrix.h"
#include "support/mem.h"
#include "support/task.h"
#include "support/threads.h"
#include "tests/brush/same_on_threads.h"
#include "tests/brush/stroke_rig.h"
#include "tests/fakehost/hair_scene.h"
#include "tests/fakehost/mesh_fixtures.h"

namespace clone_source_test {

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
  // A one-click paste or a preview at a world point (direction +z), the
  // preview's strands flattened into one point array.
  int paste_at_world(const float world[3]) {
    begin();
    const int result = sample_world(world);
    end();
    return result;
  }
  std::vector<float> preview_at(const float world[3], float radius, int16_t mode = 0, float angle = 0.0f) {
    CloneDrawArgs args{};
    args.scene = s->scene;
    args.object = s->object;
    args.psys = s->psys;
    std::memcpy(args.location, world, sizeof(float[3]));
    args.direction[2] = 1.0f;
    args.rad_3d = radius;
    args.coordinate_mode = mode;
    args.rotation_angle = angle;
    get_clone_source_for_draw_wrap(&args);
    std::vector<float> out(args.points, args.points + (args.points != nullptr ? args.point_float_count : 0));
    free_c_memory(args.points);
    free_c_memory(args.edges);
    return out;
  }
  int store_at_world(const float world[3], const float* direction = nullptr) {
    CloneSourceArgs args = args_at<CloneSourceArgs>(world, direction);
    return set_clone_source_wrap(&args);
  }
  // Replaces hair i's keys by `keys` hair keys (the first ones kept) and its
  // edit point's by `points` edit keys on them; 0 hair keys leaves no array.
  void set_keys(int i, int keys, int points) {
    void* pa = fakehost_hair_particle(s, i);
    void* point = fakehost_hair_edit_point(s, i);
    void* old_hair = host_get(pa, Particle::hair_keys);
    void* old_edit = host_get(point, EditPoint::keys);
    void* hair = keys > 0 ? mem_calloc(uint64_t(keys) * HairKey::stride, "BakeKey") : nullptr;
    void* edit = points > 0 ? mem_calloc(uint64_t(points) * EditKey::stride, "PTCacheEditKey") : nullptr;
    if (keys > 0) std::memcpy(hair, old_hair, size_t(keys) * HairKey::stride);
    for (int k = 0; k < points; k++) {
      void* key = host_elem(edit, EditKey::stride, k);
      std::memcpy(key, host_elem(old_edit, EditKey::stride, k), EditKey::stride);
      const int h = k < keys ? k : keys - 1;
      void* hair_key = h >= 0 ? host_elem(hair, HairKey::stride, h) : nullptr;
      host_set(key, EditKey::position,
               hair_key != nullptr ? static_cast<float*>(host_ptr(hair_key, HairKey::position)) : nullptr);
      host_set(key, EditKey::time,
               hair_key != nullptr ? static_cast<float*>(host_ptr(hair_key, HairKey::time)) : nullptr);
    }
    mem_free(old_hair);
    mem_free(old_edit);
    host_set(pa, Particle::hair_keys, hair);
    host_set(pa, Particle::hair_key_count, keys);
    host_set(point, EditPoint::keys, edit);
    host_set(point, EditPoint::key_count, points);
  }
  const float* hair_space(int i, int k) {
    return host_ptr(host_elem(host_get(fakehost_hair_particle(s, i), Particle::hair_keys), HairKey::stride, k), HairKey::position);
  }
};

// `pasted` equals `source` moved by (dx, dy) and turned by `quarter_turns`
// x 90 degrees about its root.
void expect_hair(const Keys& pasted, const Keys& source, float dx, float dy, int quarter_turns, const char* what) {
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

// Storing at hair 2's root with radius 1.1 takes hairs 1, 2, 3 and 6 (the
// roots within one unit). Pasting at the same place in mode 0 rebuilds them as
// they are; turned by 90 degrees, hair 1's root falls off the grid and is
// skipped, the others keep their order and turn with the brush.
TEST(CloneSource, StoreAndPaste) {
  for (int threads : {1, 8}) {
    thread_set_count_override(threads);
    for (float angle : {0.0f, 90.0f}) {
      CloneRig r;
      const Keys source[4] = {r.hair(1), r.hair(2), r.hair(3), r.hair(6)};
      r.begin();
      EXPECT_EQ(r.store_at(0.5f, 0.5f), 4);
      EXPECT_EQ(clone_source.count, 4);
      r.end();
      r.settings.clone_rotation_angle = angle;
      EXPECT_EQ(r.paste_at(0.5f, 0.5f), 1);
      if (angle == 0.0f) {
        ASSERT_EQ(r.hair_count(), 12);
        for (int j = 0; j < 4; j++) expect_hair(r.hair(8 + j), source[j], 0.0f, 0.0f, 0, "same place");
      } else {
        ASSERT_EQ(r.hair_count(), 11) << threads;
        expect_hair(r.hair(8), source[1], 0.0f, 0.0f, 1, "hair 2 at the centre");
        expect_hair(r.hair(9), source[2], -1.0f, 1.0f, 1, "hair 3 onto (0.5, 1.5)");
        expect_hair(r.hair(10), source[3], -1.0f, -1.0f, 1, "hair 6 onto (-0.5, 0.5)");
      }
      // New hairs are straight in time and weight; the store stays.
      void* key = host_elem(host_get(fakehost_hair_particle(r.s, 8), Particle::hair_keys), HairKey::stride, 1);
      EXPECT_FLOAT_EQ(host_get(key, HairKey::time), 25.0f);
      EXPECT_FLOAT_EQ(host_get(key, HairKey::weight), 0.75f);
      EXPECT_EQ(clone_source.count, 4);
      EXPECT_EQ(clone_source.placement_frame, nullptr);
    }
    restore_one_thread();
  }
}

// Mode 1 copies the stored hair-space keys exactly; the paste happens once per
// stroke, at its first sample.
TEST(CloneSource, HairSpaceModeAndOncePerStroke) {
  CloneRig r;
  r.begin();
  ASSERT_EQ(r.store_at(0.5f, 0.5f), 4);
  r.end();
  r.settings.clone_coordinate = 1;
  r.settings.clone_rotation_angle = 90.0f;
  r.begin();
  for (float x : {0.5f, 0.9f, 1.3f}) {
    const float world[3] = {x, 0.5f, 0.0f};
    EXPECT_EQ(r.sample_world(world), 1);
  }
  r.end();
  ASSERT_EQ(r.hair_count(), 11);
  const int sources[3] = {2, 3, 6};
  for (int j = 0; j < 3; j++) {
    for (int k = 0; k < 5; k++) {
      EXPECT_EQ(std::memcmp(r.hair_space(8 + j, k), r.hair_space(sources[j], k), sizeof(float[3])), 0) << j << k;
    }
  }
}

TEST(CloneSource, StoreEdgeCases) {
  CloneRig r;
  r.begin();
  auto* edit_data = static_cast<BrushEditData*>(r.handle);
  edit_data->clone_rotation_angle = 30.0f;
  ASSERT_EQ(r.store_at(0.5f, 0.5f), 4);
  // The handle's context keeps the call's scalars but none of its pointers.
  BrushStrokeContext* ctx = edit_data->context;
  EXPECT_EQ(ctx->mouse, nullptr);
  EXPECT_EQ(ctx->pos3d, nullptr);
  EXPECT_EQ(ctx->dir3d, nullptr);
  EXPECT_FLOAT_EQ(ctx->rad_3d, 1.1f);
  EXPECT_FLOAT_EQ(ctx->radius_px, 50.0f);
  EXPECT_FLOAT_EQ(edit_data->clone_rotation_angle, 0.0f);

  // Settings that do not emit from faces: the previous store stays.
  host_set(r.s->settings, ParticleSettings::emit_from, static_cast<int16_t>(ParticleSettings::emit_from_vertices));
  EXPECT_EQ(r.store_at(-2.5f, 2.5f), 4);
  EXPECT_EQ(clone_source.count, 4);
  host_set(r.s->settings, ParticleSettings::emit_from, static_cast<int16_t>(ParticleSettings::emit_from_faces));

  // A reset with a non-zero flag keeps the store.
  reset_clone_source_wrap(1);
  reset_clone_source_wrap(-1);
  EXPECT_EQ(clone_source.count, 4);

  // Over no hair: the store empties and a later paste adds nothing.
  EXPECT_EQ(r.store_at(-2.5f, 2.5f), 0);
  EXPECT_EQ(clone_source.hairs, nullptr);
  EXPECT_EQ(clone_source.store_frame, nullptr);
  r.end();
  EXPECT_EQ(r.paste_at(0.5f, 0.5f), 1);
  EXPECT_EQ(r.hair_count(), 8);

  r.begin();
  edit_data = static_cast<BrushEditData*>(r.handle);
  ASSERT_EQ(r.store_at(0.5f, 0.5f), 4);
  reset_clone_source_wrap(0x10000);  // only the low 16 bits are read
  EXPECT_EQ(clone_source.count, 0);
  EXPECT_EQ(clone_source.hairs, nullptr);
  EXPECT_EQ(clone_source.radius, 0.0f);

  // A handle whose hair type is not 0 stores nothing.
  edit_data->hair_type = 1;
  EXPECT_EQ(r.store_at(0.5f, 0.5f), 0);
  edit_data->hair_type = 0;
}

// Root offsets follow the brush radius; offsets stored at radius 0 carry no
// scale and are pasted as they are.
TEST(CloneSource, Rescale) {
  CloneRig r;
  r.settings.rad_3d = 0.5f;
  r.begin();
  ASSERT_EQ(r.store_at(0.6f, 0.5f), 1);  // hair 2, 0.1 from the brush
  const float before = clone_source.hairs[0].keys[0].root_offset[0];
  EXPECT_NEAR(before, -0.1f, 1e-5f);
  clone_source_rescale(0.5f + 5e-6f);
  EXPECT_EQ(clone_source.hairs[0].keys[0].root_offset[0], before);
  EXPECT_EQ(clone_source.radius, 0.5f);
  clone_source_rescale(1.0f);
  EXPECT_FLOAT_EQ(clone_source.hairs[0].keys[0].root_offset[0], 2.0f * before);
  EXPECT_EQ(clone_source.radius, 1.0f);
  r.end();

  r.settings.rad_3d = 0.0f;
  r.begin();
  ASSERT_EQ(r.store_at_root(2), 1);
  EXPECT_EQ(clone_source.radius, 0.0f);
  r.end();
  r.settings.rad_3d = 1.0f;
  EXPECT_EQ(r.paste_at(0.5f, 0.5f), 1);
  ASSERT_EQ(r.hair_count(), 9);
  EXPECT_EQ(clone_source.radius, 1.0f);
  for (float v : r.hair(8)) EXPECT_TRUE(std::isfinite(v));
  expect_hair(r.hair(8), r.hair(2), 0.0f, 0.0f, 0, "pasted from radius 0");
}

// The preview export: the hairs a paste would make, without making them, as
// one point array and one edge array released with free_c_memory.
TEST(CloneSource, PreviewExport) {
  CloneRig r;
  r.begin();
  ASSERT_EQ(r.store_at(0.5f, 0.5f), 4);
  r.end();
  CloneDrawArgs args{};
  args.scene = r.s->scene;
  args.object = r.s->object;
  args.psys = r.s->psys;
  args.location[0] = 1.5f;
  args.location[1] = 0.5f;
  args.direction[2] = 1.0f;
  args.rad_3d = 1.1f;
  args.rotation_angle = 0.0f;
  int32_t sentinel_edges[1];
  float sentinel_points[1];
  args.points = sentinel_points;
  args.edges = sentinel_edges;
  args.point_float_count = -7;
  args.edge_int_count = -9;

  args.skip = 1;
  get_clone_source_for_draw_wrap(&args);
  EXPECT_EQ(args.points, sentinel_points);
  EXPECT_EQ(args.point_float_count, -7);

  const uint32_t blocks = mem_blocks_in_use();
  args.skip = 0;
  get_clone_source_for_draw_wrap(&args);
  EXPECT_EQ(mem_blocks_in_use(), blocks);
  EXPECT_EQ(r.hair_count(), 8);
  // Shifted one unit in x, hair 3's root ((1.5, 0.5) -> (2.5, 0.5)) leaves the grid.
  ASSERT_EQ(args.point_float_count, 3 * 15);
  ASSERT_EQ(args.edge_int_count, 2 * 12);
  const int sources[3] = {1, 2, 6};
  for (int j = 0; j < 3; j++) {
    const Keys strand(args.points + 15 * j, args.points + 15 * (j + 1));
    expect_hair(strand, r.hair(sources[j]), 1.0f, 0.0f, 0, "preview strand");
    for (int e = 0; e < 4; e++) {
      EXPECT_EQ(args.edges[8 * j + 2 * e], 5 * j + e);
      EXPECT_EQ(args.edges[8 * j + 2 * e + 1], 5 * j + e + 1);
    }
  }
  free_c_memory(args.points);
  free_c_memory(args.edges);
  EXPECT_EQ(clone_source.placement_frame, nullptr);
}

CloneDrawResult make_result(std::initializer_list<int> key_counts) {
  CloneDrawResult result{};
  result.strands = static_cast<CloneDrawStrand*>(std::calloc(key_counts.size(), sizeof(CloneDrawStrand)));
  float value = 0.0f;
  for (int k : key_counts) {
    CloneDrawStrand& s = result.strands[result.strand_count++];
    s.key_count = k;
    s.points = static_cast<float*>(std::malloc(sizeof(float[3]) * static_cast<size_t>(k > 0 ? k : 1)));
    for (int i = 0; i < 3 * k; i++) s.points[i] = value++;
    result.point_count += k;
  }
  return result;
}

// Flattening sizes both arrays from the strands: an empty strand adds no edge
// (and nothing is written past either array, which ASan checks).
TEST(CloneSource, PreviewFlattening) {
  struct Case {
    std::initializer_list<int> keys;
    bool written;
    std::vector<int32_t> edges;
  } cases[] = {
      {{4, 1, 3}, true, {0, 1, 1, 2, 2, 3, 5, 6, 6, 7}},
      {{4, 0, 3}, true, {0, 1, 1, 2, 2, 3, 4, 5, 5, 6}},
      {{1}, false, {}},
      {{}, false, {}},
  };
  for (const Case& c : cases) {
    CloneDrawResult result = make_result(c.keys);
    const int total = result.point_count;
    float* points = nullptr;
    int32_t* edges = nullptr;
    int32_t floats = -1, ints = -1;
    EXPECT_EQ(clone_draw_result_flatten(&result, &points, &floats, &edges, &ints), c.written);
    EXPECT_EQ(result.strands, nullptr);
    if (!c.written) {
      EXPECT_EQ(points, nullptr);
      EXPECT_EQ(floats, -1);
      continue;
    }
    EXPECT_EQ(floats, 3 * total);
    EXPECT_EQ(ints, static_cast<int32_t>(c.edges.size()));
    EXPECT_EQ(std::vector<int32_t>(edges, edges + ints), c.edges);
    for (int i = 0; i < floats; i++) EXPECT_EQ(points[i], float(i));
    std::free(points);
    std::free(edges);
  }
}

TEST(CloneSource, FrameAlignment) {
  const float origin[3] = {0.0f, 0.0f, 0.0f};
  const float s2 = std::sqrt(0.5f);
  struct Case {
    float source[3], target[3];
    float x_to[3];  // where the alignment carries (1, 0, 0)
  } cases[] = {
      {{s2, 0.0f, s2}, {0.0f, s2, s2}, {0.0f, 1.0f, 0.0f}},    // a quarter turn
      {{s2, 0.0f, s2}, {s2, 0.0f, s2}, {1.0f, 0.0f, 0.0f}},    // equal: identity
      {{s2, 0.0f, s2}, {-s2, 0.0f, s2}, {-1.0f, 0.0f, 0.0f}},  // opposite: a half turn about z
      {{0.0f, 0.0f, 1.0f}, {s2, 0.0f, s2}, {1.0f, 0.0f, 0.0f}},  // upright: nothing to align
      // Unit axes 10 degrees off x whose level parts are opposite: their
      // cosine rounds below -1, and it is still the half turn.
      {{0.880838811f, 0.155315652f, 0.44721359f}, {-0.880838811f, -0.155315652f, 0.44721359f}, {-1.0f, 0.0f, 0.0f}},
      {{0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, -1.0f}, {1.0f, 0.0f, 0.0f}},  // upright onto flipped: still nothing
      // A flipped source looks along -y: a quarter turn onto +x.
      {{s2, 0.0f, -s2}, {s2, 0.0f, s2}, {0.0f, 1.0f, 0.0f}},
  };
  for (const Case& c : cases) {
    CoordinateBasis* a = coordinate_basis_create(c.source, origin);
    CoordinateBasis* b = coordinate_basis_create(c.target, origin);
    float m[3][3];
    clone_frame_alignment(m, a, b);
    for (int i = 0; i < 3; i++) EXPECT_NEAR(m[0][i], c.x_to[i], 1e-5f) << c.target[0] << "," << c.target[1];
    EXPECT_NEAR(m[2][2], 1.0f, 1e-5f);
    coordinate_basis_free(a);
    coordinate_basis_free(b);
  }
  // A frame carries +z onto its axis; its inverse is the transpose.
  const float axis[3] = {0.0f, s2, s2};
  CoordinateBasis* f = coordinate_basis_create(axis, origin);
  for (int i = 0; i < 3; i++) EXPECT_NEAR(f->rotation[2][i], axis[i], 1e-6f);
  for (int c = 0; c < 3; c++)
    for (int r = 0; r < 3; r++) EXPECT_EQ(f->inverse[c][r], f->rotation[r][c]);
  coordinate_basis_free(f);
}

bool all_finite(const std::vector<float>& v) {
  for (float x : v) {
    if (!std::isfinite(x)) return false;
  }
  return true;
}

// The store takes as many keys as both the edit point and its particle hold
// (ASan checks nothing is read past the shorter), and passes over hairs with
// no key to store; what it stores pastes and previews in full.
TEST(CloneSource, StoredKeysAreBoundedByTheHair) {
  CloneRig r;
  r.set_keys(2, 3, 4);  // a 4-key edit point over a 3-key particle
  r.set_keys(3, 0, 5);  // a keyed edit point over a particle without keys
  r.begin();
  ASSERT_EQ(r.store_at(0.5f, 0.5f), 3);
  r.end();
  EXPECT_EQ(clone_source.hairs[0].key_count, 5);  // hair 1
  EXPECT_EQ(clone_source.hairs[1].key_count, 3);  // hair 2
  EXPECT_EQ(clone_source.hairs[2].key_count, 5);  // hair 6
  const float there[3] = {0.5f, 0.5f, 0.0f};
  const std::vector<float> preview = r.preview_at(there, 1.1f);
  EXPECT_EQ(preview.size(), 3u * 13u);
  EXPECT_TRUE(all_finite(preview));
  // The stroke's post-step walks edit keys over hair keys: give it
  // consistent hairs before pasting.
  r.set_keys(2, 3, 3);
  r.set_keys(3, 0, 0);
  EXPECT_EQ(r.paste_at(0.5f, 0.5f), 1);
  ASSERT_EQ(r.hair_count(), 11);
  EXPECT_EQ(host_get(fakehost_hair_particle(r.s, 9), Particle::hair_key_count), 3);
  EXPECT_TRUE(all_finite(r.hair(9)));
}

// A stored hair of one key pastes and previews as its finite root.
TEST(CloneSource, OneKeyHairs) {
  CloneRig r;
  r.set_keys(2, 1, 1);
  r.settings.rad_3d = 0.2f;
  r.begin();
  ASSERT_EQ(r.store_at_root(2), 1);
  r.end();
  r.settings.rad_3d = 0.2f;
  const float there[3] = {-0.5f, 1.5f, 0.0f};
  // One strand of one key is no drawable preview; its strand is still built.
  CloneDrawResult result{};
  clone_source_preview(r.s->scene, r.s->object, r.s->psys, there, std::array<float, 3>{0, 0, 1}.data(), 0, 0.2f,
                       0.0f, &result);
  ASSERT_EQ(result.strand_count, 1);
  ASSERT_EQ(result.strands[0].key_count, 1);
  for (int a = 0; a < 3; a++) EXPECT_NEAR(result.strands[0].points[a], there[a], 1e-4f);
  clone_draw_result_release(&result);
  EXPECT_EQ(r.paste_at(-0.5f, 1.5f), 1);
  ASSERT_EQ(r.hair_count(), 9);
  const Keys pasted = r.hair(8);
  ASSERT_EQ(pasted.size(), 3u);
  for (int a = 0; a < 3; a++) EXPECT_NEAR(pasted[a], there[a], 1e-4f);
  void* key = host_get(fakehost_hair_particle(r.s, 8), Particle::hair_keys);
  EXPECT_EQ(host_get(key, HairKey::time), 0.0f);
  EXPECT_EQ(host_get(key, HairKey::weight), 1.0f);
}

// A stale edit-point count above the particle count: only points with a
// particle are tested (ASan checks the shrunk particle array).
TEST(CloneSource, StaleEditPointCount) {
  CloneRig r;
  void* particles = host_get(r.s->psys, Psys::particles);
  void* fewer = mem_calloc(7 * Particle::stride, "ParticleData");
  std::memcpy(fewer, particles, 7 * Particle::stride);
  mem_free(host_get(fakehost_hair_particle(r.s, 7), Particle::hair_keys));
  mem_free(particles);
  host_set(r.s->psys, Psys::particles, fewer);
  host_set(r.s->psys, Psys::particle_count, 7);
  float root7[3];
  std::memcpy(root7, host_ptr(fakehost_hair_edit_key(r.s, 7, 0), EditKey::world_position),
              sizeof(root7));
  r.settings.rad_3d = 0.2f;
  r.begin();
  EXPECT_EQ(r.store_at_world(root7), 0);
  r.end();
}

// The handle's context points at the call's values only while it runs: its
// pointers are as they were afterwards, and a stroke sample after the
// argument record is gone reads none of it (ASan).
TEST(CloneSource, ContextPointersAreRestored) {
  CloneRig r;
  r.begin();
  auto* edit_data = static_cast<BrushEditData*>(r.handle);
  BrushStrokeContext* ctx = edit_data->context;
  int32_t mouse[2] = {1, 2};
  float pos[3] = {0, 0, 0}, dir[3] = {0, 0, 1};
  ctx->mouse = mouse;
  ctx->pos3d = pos;
  ctx->dir3d = dir;
  auto* args = new CloneSourceArgs{};
  args->handle = r.handle;
  const float world[3] = {0.5f, 0.5f, 0.0f};
  fakehost_hair_scene_project(r.s, world, args->mouse);
  std::memcpy(args->location, world, sizeof(world));
  args->direction[2] = 1.0f;
  EXPECT_EQ(set_clone_source_wrap(args), 4);
  delete args;
  EXPECT_EQ(ctx->mouse, mouse);
  EXPECT_EQ(ctx->pos3d, pos);
  EXPECT_EQ(ctx->dir3d, dir);
  BrushApplyArgs apply{};
  apply.handle = r.handle;
  fakehost_hair_scene_project(r.s, world, apply.mouse);
  std::memcpy(apply.location, world, sizeof(world));
  apply.direction[2] = 1.0f;
  EXPECT_EQ(apply_brush_edit(&apply), 1);
  EXPECT_EQ(r.hair_count(), 12);
  r.end();
}

// A preview or rescale radius that is 0, negative or not finite leaves the
// stored offsets and radius as they are: later previews still show the store.
TEST(CloneSource, BadRadiusKeepsTheStore) {
  CloneRig r;
  r.begin();
  ASSERT_EQ(r.store_at(0.5f, 0.5f), 4);
  r.end();
  const float there[3] = {0.5f, 0.5f, 0.0f};
  const std::vector<float> before = r.preview_at(there, 1.1f);
  ASSERT_EQ(before.size(), 4u * 15u);
  const float offset = clone_source.hairs[0].keys[0].root_offset[0];
  for (float radius : {0.0f, -1.0f, std::nanf(""), INFINITY, -INFINITY}) {
    r.preview_at(there, radius);
    clone_source_rescale(radius);
    EXPECT_EQ(clone_source.radius, 1.1f) << radius;
    EXPECT_EQ(clone_source.hairs[0].keys[0].root_offset[0], offset) << radius;
    EXPECT_EQ(r.preview_at(there, 1.1f), before) << radius;
  }
}

// The offered release leaves a count without an array: every later walk
// treats it as empty (ASan).
TEST(CloneSource, FreeLeavesAnEmptyStore) {
  CloneRig r;
  r.begin();
  ASSERT_EQ(r.store_at(0.5f, 0.5f), 4);
  clone_source_free();
  EXPECT_EQ(clone_source.hairs, nullptr);
  EXPECT_EQ(clone_source.count, 4);
  const float there[3] = {0.5f, 0.5f, 0.0f};
  EXPECT_TRUE(r.preview_at(there, 2.0f).empty());
  EXPECT_EQ(clone_source.radius, 2.0f);
  clone_source_free();
  EXPECT_EQ(r.store_at(0.5f, 0.5f), 4);
  clone_source_free();
  r.end();
  EXPECT_EQ(r.paste_at(0.5f, 0.5f), 1);
  EXPECT_EQ(r.hair_count(), 8);
  reset_clone_source_wrap(0);
  EXPECT_EQ(clone_source.count, 0);
}

// Without a mesh to cast on (the second mesh chosen but missing) the paste
// adds nothing and the preview shows nothing.
TEST(CloneSource, NoRayMesh) {
  CloneRig r;
  r.begin();
  ASSERT_EQ(r.store_at(0.5f, 0.5f), 4);
  r.end();
  // The preview reads the listed modifier's mesh, the paste the edit cache's.
  host_set(r.s->mesh, host::Mesh::deformed_only, static_cast<uint8_t>(0));
  host_set(r.s->evaluated_mesh, host::Mesh::deformed_only, static_cast<uint8_t>(0));
  const float there[3] = {0.5f, 0.5f, 0.0f};
  const uint32_t blocks = mem_blocks_in_use();
  EXPECT_TRUE(r.preview_at(there, 1.1f).empty());
  EXPECT_EQ(r.paste_at(0.5f, 0.5f), 1);
  EXPECT_EQ(r.hair_count(), 8);
  EXPECT_EQ(mem_blocks_in_use(), blocks);
  EXPECT_EQ(clone_source.placement_frame, nullptr);
}

// With a random velocity factor each preview strand is the hair the paste
// makes from the same stored hair (its random keys follow the index the new
// particle will have).
TEST(CloneSource, PreviewMatchesThePaste) {
  for (int16_t mode : {0, 1}) {
    CloneRig r;
    host_set(r.s->settings, ParticleSettings::random_factor, 0.7f);
    r.begin();
    ASSERT_EQ(r.store_at(0.5f, 0.5f), 4);
    r.end();
    const float there[3] = {0.6f, 0.7f, 0.0f};
    const std::vector<float> preview = r.preview_at(there, 1.1f, mode);
    r.settings.clone_coordinate = mode;
    r.paste_at_world(there);
    const int pasted = r.hair_count() - 8;
    ASSERT_GT(pasted, 0);
    ASSERT_EQ(preview.size(), size_t(pasted) * 15u) << mode;
    for (int j = 0; j < pasted; j++) {
      const Keys hair = r.hair(8 + j);
      for (int v = 0; v < 15; v++) EXPECT_NEAR(preview[15 * j + v], hair[v], 1e-5f) << mode << " " << j << " " << v;
    }
  }
}

// Alignment of a source frame onto a target frame, over upright, flipped,
// tilted and level axes: always finite, the identity for equal frames.
TEST(CloneSource, FrameAlignmentTable) {
  const float s2 = std::sqrt(0.5f);
  const float axes[][3] = {{0, 0, 1}, {0, 0, -1}, {s2, 0, s2}, {-1, 0, 0}, {0, 1, 0}, {-s2, 0, -s2}};
  const float origin[3] = {0, 0, 0};
  for (const auto& sa : axes) {
    for (const auto& ta : axes) {
      CoordinateBasis* a = coordinate_basis_create(sa, origin);
      CoordinateBasis* b = coordinate_basis_create(ta, origin);
      float m[3][3];
      clone_frame_alignment(m, a, b);
      for (int c = 0; c < 3; c++)
        for (int e = 0; e < 3; e++) EXPECT_TRUE(std::isfinite(m[c][e])) << sa[0] << sa[2] << " " << ta[0] << ta[2];
      if (&sa == &ta) {
        for (int c = 0; c < 3; c++)
          for (int e = 0; e < 3; e++) EXPECT_EQ(m[c][e], c == e ? 1.0f : 0.0f);
      }
      coordinate_basis_free(a);
      coordinate_basis_free(b);
    }
  }
  // A flipped target takes the fixed quarter turn about z.
  const float down[3] = {0, 0, -1}, tilted[3] = {s2, 0, s2};
  CoordinateBasis* a = coordinate_basis_create(tilted, origin);
  CoordinateBasis* b = coordinate_basis_create(down, origin);
  float m[3][3];
  clone_frame_alignment(m, a, b);
  EXPECT_EQ(m[0][1], -1.0f);
  EXPECT_EQ(m[1][0], 1.0f);
  EXPECT_NEAR(m[0][0], 0.0f, 1e-7f);
  EXPECT_EQ(m[2][2], 1.0f);
  coordinate_basis_free(a);
  coordinate_basis_free(b);
  // Mode 2 pastes from a tilted store onto the flat grid stay finite.
  CloneRig r;
  r.settings.clone_coordinate = 2;
  r.begin();
  const float at[3] = {0.5f, 0.5f, 0.0f};
  const float leaning[3] = {0.3f, 0.0f, 1.0f};
  ASSERT_GT(r.store_at_world(at, leaning), 0);
  r.end();
  EXPECT_EQ(r.paste_at(0.5f, 0.5f), 1);
  for (int i = 8; i < r.hair_count(); i++) EXPECT_TRUE(all_finite(r.hair(i))) << i;
}

// A stored hair's own frame follows its birth velocity, whose x the store puts
// on the side the root's normal leans to. On an object turned 30 degrees about
// y (every normal leans toward +x), hairs born leaning toward +x or toward -x
// by the same amount paste alike; born upright they paste otherwise.
TEST(CloneSource, BirthVelocityXTakesTheNormalsSide) {
  const float c = std::cos(0.5235988f), sn = std::sin(0.5235988f);
  // Column-major: object z goes to (sn, 0, c).
  const float turn[4][4] = {{c, 0, -sn, 0}, {0, 1, 0, 0}, {sn, 0, c, 0}, {0, 0, 0, 1}};
  const float back[4][4] = {{c, 0, sn, 0}, {0, 1, 0, 0}, {-sn, 0, c, 0}, {0, 0, 0, 1}};
  const float normal[3] = {sn, 0.0f, c};
  auto paste = [&](float velocity_x) {
    CloneRig r;
    std::memcpy(host_ptr(r.s->object, host::Object::world_matrix), turn, sizeof(turn));
    std::memcpy(host_ptr(r.s->object, host::Object::world_matrix_inverse), back, sizeof(back));
    fakehost_hair_scene_update_world(r.s);
    // X-ray: the depth image holds the level plane's depth only.
    host_set(r.s->view3d, host::Host3DView::shading_flag, static_cast<int16_t>(host::Host3DView::shading_flag_xray));
    host_set(r.s->view3d, host::Host3DView::xray_alpha, 0.5f);
    for (int i = 0; i < 8; i++) {
      host_ptr(host_ptr(fakehost_hair_particle(r.s, i), Particle::state), host::HostParticleKey::velocity)[0] =
          velocity_x;
    }
    Keys out;
    float source[3], target[3];
    r.key_world(2, 0, source);
    r.key_world(5, 0, target);
    r.begin();
    EXPECT_EQ(r.store_at_world(source, normal), 4) << velocity_x;
    r.end();
    r.begin();
    BrushApplyArgs args = r.args_at<BrushApplyArgs>(target, normal);
    EXPECT_EQ(apply_brush_edit(&args), 1);
    r.end();
    for (int i = 8; i < r.hair_count(); i++) {
      const Keys h = r.hair(i);
      out.insert(out.end(), h.begin(), h.end());
    }
    return out;
  };
  const Keys toward_normal = paste(0.4f);
  ASSERT_FALSE(toward_normal.empty());
  EXPECT_EQ(paste(-0.4f), toward_normal);
  EXPECT_NE(paste(0.0f), toward_normal);
}

// A round trip: stored at one place, pasted at another with a larger brush;
// the roots keep their layout scaled by the radii's ratio, every hair its
// shape.
TEST(CloneSource, RoundTripUnderScale) {
  CloneRig r;
  const Keys source[4] = {r.hair(1), r.hair(2), r.hair(3), r.hair(6)};
  r.begin();
  ASSERT_EQ(r.store_at(0.5f, 0.5f), 4);
  r.end();
  r.settings.rad_3d = 1.1f * 1.4f;
  EXPECT_EQ(r.paste_at(-0.25f, 0.5f), 1);
  ASSERT_EQ(r.hair_count(), 12);
  for (int j = 0; j < 4; j++) {
    // Root offset from the brush, scaled by 1.4, then the same shape.
    const float dx = -0.25f + 1.4f * (source[j][0] - 0.5f) - source[j][0];
    const float dy = 0.5f + 1.4f * (source[j][1] - 0.5f) - source[j][1];
    expect_hair(r.hair(8 + j), source[j], dx, dy, 0, "scaled round trip");
  }
}

// On an X-mirrored mesh every pasted hair gets its twin.
TEST(CloneSource, MirroredMeshTwinsPastedHairs) {
  CloneRig r(true);
  r.settings.rad_3d = 0.8f;
  r.begin();
  const int stored = r.store_at(-1.0f, 1.0f);
  ASSERT_GT(stored, 0);
  r.end();
  EXPECT_EQ(r.paste_at(-1.0f, 1.0f), 1);
  ASSERT_EQ(r.hair_count(), 8 + 2 * stored);
  for (int j = 0; j < stored; j++) {
    const Keys a = r.hair(8 + j);
    bool twinned = false;
    for (int t = 8; t < r.hair_count() && !twinned; t++) {
      const Keys b = r.hair(t);
      if (b.size() != a.size()) continue;
      bool same = true;
      for (size_t v = 0; v < a.size() && same; v += 3) {
        same = std::fabs(b[v] + a[v]) < 1e-4f && std::fabs(b[v + 1] - a[v + 1]) < 1e-4f &&
               std::fabs(b[v + 2] - a[v + 2]) < 1e-4f;
      }
      twinned = same;
    }
    EXPECT_TRUE(twinned) << j;
  }
}

// Paste and preview on a ray mesh with polygons but no tessellated faces yet,
// in parallel: tessellated once on the calling thread, as many hairs and
// blocks as one thread makes.
TEST(CloneSource, UntessellatedRayMeshOnWorkers) {
  // The preview's float count and the blocks held after the paste.
  const auto serial = expect_same_on_1_and_8_threads([] {
    CloneRig r;
    r.begin();
    EXPECT_EQ(r.store_at(0.5f, 0.5f), 4);
    r.end();
    void* grid = fakehost_mesh_grid(r.host, 4, 2);
    host_set(grid, host::Mesh::deformed_only, static_cast<uint8_t>(1));
    // The preview takes the object's listed modifier, the paste the edit cache's.
    host_set(r.s->modifier, host::HostParticleSystemModifier::mesh, grid);
    host_set(r.s->evaluated_modifier, host::HostParticleSystemModifier::mesh, grid);
    const float there[3] = {0.5f, 0.5f, 0.0f};
    const size_t preview_floats = r.preview_at(there, 1.1f).size();
    EXPECT_EQ(host_get(grid, host::Mesh::face_count), 8);
    fakehost_mesh_free_layers(grid);
    grid = fakehost_mesh_grid(r.host, 4, 2);
    host_set(grid, host::Mesh::deformed_only, static_cast<uint8_t>(1));
    host_set(r.s->modifier, host::HostParticleSystemModifier::mesh, r.s->mesh);
    host_set(r.s->evaluated_modifier, host::HostParticleSystemModifier::mesh, grid);
    EXPECT_EQ(r.paste_at(0.5f, 0.5f), 1);
    EXPECT_EQ(r.hair_count(), 12);
    const uint32_t blocks = mem_blocks_in_use();
    host_set(r.s->evaluated_modifier, host::HostParticleSystemModifier::mesh, r.s->evaluated_mesh);
    fakehost_mesh_free_layers(grid);
    return std::make_pair(preview_floats, blocks);
  });
  EXPECT_EQ(serial.first, 4u * 15u);
}

// On a curved emitter, a paste away from the source gives the same world
// roots whether the object is turned 30 degrees about x or its mesh's
// vertices are: the rays run along the view direction in object space.
TEST(CloneSource, RaysFollowTheObjectsRotation) {
  const float c = std::cos(0.5235988f), sn = std::sin(0.5235988f);
  // Column-major: x stays, y and z turn.
  const float turn[4][4] = {{1, 0, 0, 0}, {0, c, sn, 0}, {0, -sn, c, 0}, {0, 0, 0, 1}};
  const float back[4][4] = {{1, 0, 0, 0}, {0, c, -sn, 0}, {0, sn, c, 0}, {0, 0, 0, 1}};
  Keys sources[2], roots[2];
  for (int turned_object = 0; turned_object < 2; turned_object++) {
    CloneRig r;
    // X-ray: the depth image holds the flat plane's depth only.
    host_set(r.s->view3d, host::Host3DView::shading_flag, static_cast<int16_t>(host::Host3DView::shading_flag_xray));
    host_set(r.s->view3d, host::Host3DView::xray_alpha, 0.5f);
    // Both the listed mesh and the edit cache's evaluated copy take the shape.
    for (void* mesh : {r.s->mesh, r.s->evaluated_mesh}) {
      void* verts = host_get(mesh, host::Mesh::verts);
      for (int v = 0; v < host_get(mesh, host::Mesh::vert_count); v++) {
        float* co = host_ptr(host_elem(verts, host::MVert::stride, v), host::MVert::position);
        co[2] = 0.15f * co[0] * co[0];
        if (!turned_object) mat4_transform_point_in_place(turn, co);
      }
      // Flat faces: their normals follow the vertices.
      void* faces = host_get(mesh, host::Mesh::faces);
      for (int f = 0; f < host_get(mesh, host::Mesh::face_count); f++) {
        host_set(host_elem(faces, host::MFace::stride, f), host::MFace::flag, static_cast<uint8_t>(0));
      }
    }
    if (turned_object) {
      std::memcpy(host_ptr(r.s->object, host::Object::world_matrix), turn, sizeof(turn));
      std::memcpy(host_ptr(r.s->object, host::Object::world_matrix_inverse), back, sizeof(back));
    }
    fakehost_hair_scene_update_world(r.s);
    for (int i = 0; i < 8; i++) {
      const Keys h = r.hair(i);
      sources[turned_object].insert(sources[turned_object].end(), h.begin(), h.begin() + 3);
    }
    // Stored at the highest root (the 3-D brush takes roots below it), pasted
    // at another.
    int high = 0;
    for (int i = 1; i < 8; i++) {
      if (sources[turned_object][3 * i + 2] > sources[turned_object][3 * high + 2]) high = i;
    }
    r.begin();
    ASSERT_GT(r.store_at_world(&sources[turned_object][3 * high]), 0);
    r.end();
    r.paste_at_world(&sources[turned_object][3 * ((high + 5) % 8)]);
    for (int i = 8; i < r.hair_count(); i++) {
      const Keys h = r.hair(i);
      roots[turned_object].insert(roots[turned_object].end(), h.begin(), h.begin() + 3);
    }
  }
  ASSERT_EQ(sources[0].size(), sources[1].size());
  for (size_t v = 0; v < sources[0].size(); v++) EXPECT_NEAR(sources[0][v], sources[1][v], 1e-4f) << v;
  ASSERT_GT(roots[0].size(), 0u);
  ASSERT_EQ(roots[0].size(), roots[1].size());
  for (size_t v = 0; v < roots[0].size(); v++) EXPECT_NEAR(roots[0][v], roots[1][v], 1e-4f) << v;
}

// The paste runs in a stroke and takes its emitter mesh from the edit cache's
// evaluated modifier; the preview, given only the object and the system, takes
// the one of the modifier in the object's list. Each row removes the mesh of the
// path the reader must not take (nothing changes) and the one it must take (the
// result changes).
TEST(CloneSource, ReadersTakeTheirModifiersMesh) {
  enum class Without { nothing, listed_mesh, edit_cache_mesh };
  struct Row {
    const char* reader;
    bool preview;
    Without must_take, must_not_take;
  } rows[] = {
      {"paste", false, Without::edit_cache_mesh, Without::listed_mesh},
      {"preview", true, Without::listed_mesh, Without::edit_cache_mesh},
  };
  auto run = [](bool preview, Without without) {
    CloneRig r;
    r.begin();
    EXPECT_EQ(r.store_at(0.5f, 0.5f), 4);
    r.end();
    if (without == Without::listed_mesh) {
      host_set(r.s->modifier, host::HostParticleSystemModifier::mesh, nullptr);
    } else if (without == Without::edit_cache_mesh) {
      host_set(r.s->evaluated_modifier, host::HostParticleSystemModifier::mesh, nullptr);
    }
    const float there[3] = {0.6f, 0.7f, 0.0f};
    if (preview) return r.preview_at(there, 1.1f);
    r.paste_at_world(there);
    std::vector<float> out;
    for (int i = 8; i < r.hair_count(); i++) {
      const Keys h = r.hair(i);
      out.insert(out.end(), h.begin(), h.end());
    }
    return out;
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.reader);
    const std::vector<float> base = run(row.preview, Without::nothing);
    ASSERT_FALSE(base.empty());
    EXPECT_EQ(run(row.preview, row.must_not_take), base);
    EXPECT_NE(run(row.preview, row.must_take), base);
  }
}

// The paste's refresh of world positions reads only keys the hair has: a
// 4-key edit point over a 3-key particle gets its first three keys refreshed
// and keeps its fourth (ASan checks the 3-key array).
TEST(CloneSource, PasteRefreshesOnlyKeysTheHairHas) {
  CloneRig r;
  r.begin();
  ASSERT_EQ(r.store_at(0.5f, 0.5f), 4);
  r.end();
  r.set_keys(5, 3, 4);
  const float mark[3] = {9.0f, -9.0f, 9.0f};
  for (int k = 0; k < 4; k++) {
    std::memcpy(host_ptr(fakehost_hair_edit_key(r.s, 5, k), EditKey::world_position), mark,
                sizeof(mark));
  }
  EXPECT_EQ(r.paste_at(0.5f, 0.5f), 1);
  ASSERT_EQ(r.hair_count(), 12);
  for (int k = 0; k < 4; k++) {
    const float* world = host_ptr(fakehost_hair_edit_key(r.s, 5, k), EditKey::world_position);
    float expected[3];
    if (k < 3) {
      fakehost_hair_key_world(r.s, 5, k, expected);
    } else {
      std::memcpy(expected, mark, sizeof(mark));
    }
    for (int a = 0; a < 3; a++) EXPECT_NEAR(world[a], expected[a], 1e-5f) << "key " << k;
  }
}

// A store that runs out of memory part-way (its frame, its hair array, or one
// hair's keys) is left empty and reports no hairs: nothing half-written, and
// the blocks it took are given back (LeakSanitizer checks the last part).
int g_callocs_left = 0;
void* calloc_until_exhausted(size_t count, size_t size) {
  if (g_callocs_left-- <= 0) return nullptr;
  return std::calloc(count, size);
}

TEST(CloneSource, StoreOutOfMemoryKeepsNothing) {
  // Calls in order: the frame, the hair array, then one key block per hair.
  for (int succeeding : {0, 1, 2, 4}) {
    CloneRig r;
    r.begin();
    g_callocs_left = succeeding;
    clone_store_calloc = calloc_until_exhausted;
    const int stored = r.store_at(0.5f, 0.5f);
    clone_store_calloc = std::calloc;
    r.end();
    EXPECT_EQ(stored, 0) << succeeding;
    EXPECT_EQ(clone_source.count, 0) << succeeding;
    EXPECT_EQ(clone_source.hairs, nullptr) << succeeding;
    EXPECT_EQ(clone_source.store_frame, nullptr) << succeeding;
    // The same store with memory to spare takes the four hairs under the brush.
    r.begin();
    EXPECT_EQ(r.store_at(0.5f, 0.5f), 4) << succeeding;
    r.end();
  }
}

}  // namespace

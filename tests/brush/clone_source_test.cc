// The clone source: storing hairs under the 3-D brush, pasting them with the
// clone brush, the preview export and its flattening, reset, on the fake
// host's hair scene.
#include "brush/clone_source.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "brush/velloria.h"
#include "hostdata/host_layout.h"
#include "support/mem.h"
#include "support/task.h"
#include "support/threads.h"
#include "tests/fakehost/hair_scene.h"

namespace clone_source_test {

// Strokes record the thread count at set-up and later ranges keep it: record
// one thread again so the tests that follow run as they expect.
void restore_one_thread() {
  thread_set_count_override(1);
  BLI_task_scheduler_init();
  task_scheduler_release();
  thread_set_count_override(0);
}

namespace P = host::ParticleSystem;
namespace D = host::ParticleData;
namespace BK = host::BakeKey;
namespace S = host::HostParticleSettings;

using Keys = std::vector<float>;  // world positions, 3 floats per key

// A hair scene of 8 hairs (5 keys, bent) rooted at the face centres
// (i - 1.5, j + 0.5), i = 0..3, j = 0..1; every particle and every new one
// born with velocity +z, so the hair frames are upright.
struct CloneRig {
  FakeHost* host = nullptr;
  HairScene* s = nullptr;
  BrushSettings settings{};
  void* handle = nullptr;

  CloneRig() {
    clear_clone_source(0);
    host = fakehost_create();
    HairSceneOptions o;
    fakehost_hair_scene_default_options(&o);
    s = fakehost_hair_scene_create(host, &o);
    host_set(s->settings, S::normal_factor, 1.0f);
    for (int i = 0; i < 8; i++) {
      void* pa = fakehost_hair_particle(s, i);
      float* velocity = host_ptr(host_ptr(pa, D::state), host::HostParticleKey::velocity);
      velocity[0] = 0.0f, velocity[1] = 0.0f, velocity[2] = 1.0f;
      float* co = host_ptr(host_get(pa, D::hair_keys), BK::position);
      for (int k = 1; k < 5; k++) {
        co[9 * k + 0] += 0.05f * float(k * (i % 3 + 1));
        co[9 * k + 1] -= 0.03f * float(k * k);
      }
    }
    fakehost_hair_scene_update_world(s);
    settings.brush_type = static_cast<int16_t>(BrushType::clone);
    settings.flag = BRUSH_FLAG_3D;
    settings.rad_3d = 1.1f;
    settings.brush_data = s->paint_brush;
  }
  ~CloneRig() {
    if (handle != nullptr) free_brush_edit_data(handle);
    fakehost_hair_scene_destroy(s);
    fakehost_destroy(host);
    clear_clone_source(0);
  }
  void begin() {
    void* buffers[1] = {s->depth_buffer};
    handle = init_brush_edit_data(nullptr, nullptr, s->scene, s->object, s->psys, s->region, s->view3d, buffers, 1,
                                  &settings);
    ASSERT_NE(handle, nullptr);
  }
  void end() {
    free_brush_edit_data(handle);
    handle = nullptr;
  }
  // Stores exactly at hair i's root (its stored world position).
  int store_at_root(int i) {
    const float* root = host_ptr(fakehost_hair_edit_key(s, i, 0), host::PTCacheEditKey::world_position);
    CloneSourceArgs args{};
    args.handle = handle;
    fakehost_hair_scene_project(s, root, args.mouse);
    std::memcpy(args.location, root, sizeof(float[3]));
    args.direction[2] = 1.0f;
    return set_clone_source_wrap(&args);
  }
  int store_at(float x, float y) {
    CloneSourceArgs args{};
    args.handle = handle;
    const float world[3] = {x, y, 0.0f};
    fakehost_hair_scene_project(s, world, args.mouse);
    vec(args.location, x, y);
    args.direction[2] = 1.0f;
    return set_clone_source_wrap(&args);
  }
  // A whole clone stroke (one click) at (x, y); apply_brush_edit's result.
  int paste_at(float x, float y) {
    begin();
    BrushApplyArgs args{};
    args.handle = handle;
    const float world[3] = {x, y, 0.0f};
    fakehost_hair_scene_project(s, world, args.mouse);
    vec(args.location, x, y);
    args.direction[2] = 1.0f;
    const int result = apply_brush_edit(&args);
    end();
    return result;
  }
  static void vec(float out[3], float x, float y) { out[0] = x, out[1] = y, out[2] = 0.0f; }
  int32_t particles() { return host_get(s->psys, P::particle_count); }
  Keys hair(int i) {
    Keys out;
    const int n = host_get(fakehost_hair_particle(s, i), D::hair_key_count);
    for (int k = 0; k < n; k++) {
      float w[3];
      fakehost_hair_key_world(s, i, k, w);
      out.insert(out.end(), w, w + 3);
    }
    return out;
  }
  const float* hair_space(int i, int k) {
    return host_ptr(host_elem(host_get(fakehost_hair_particle(s, i), D::hair_keys), BK::stride, k), BK::position);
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
        ASSERT_EQ(r.particles(), 12);
        for (int j = 0; j < 4; j++) expect_hair(r.hair(8 + j), source[j], 0.0f, 0.0f, 0, "same place");
      } else {
        ASSERT_EQ(r.particles(), 11) << threads;
        expect_hair(r.hair(8), source[1], 0.0f, 0.0f, 1, "hair 2 at the centre");
        expect_hair(r.hair(9), source[2], -1.0f, 1.0f, 1, "hair 3 onto (0.5, 1.5)");
        expect_hair(r.hair(10), source[3], -1.0f, -1.0f, 1, "hair 6 onto (-0.5, 0.5)");
      }
      // New hairs are straight in time and weight; the store stays.
      void* key = host_elem(host_get(fakehost_hair_particle(r.s, 8), D::hair_keys), BK::stride, 1);
      EXPECT_FLOAT_EQ(host_get(key, BK::time), 25.0f);
      EXPECT_FLOAT_EQ(host_get(key, BK::weight), 0.75f);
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
  BrushApplyArgs args{};
  args.handle = r.handle;
  args.direction[2] = 1.0f;
  for (float x : {0.5f, 0.9f, 1.3f}) {
    const float world[3] = {x, 0.5f, 0.0f};
    fakehost_hair_scene_project(r.s, world, args.mouse);
    CloneRig::vec(args.location, x, 0.5f);
    EXPECT_EQ(apply_brush_edit(&args), 1);
  }
  r.end();
  ASSERT_EQ(r.particles(), 11);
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
  host_set(r.s->settings, S::emit_from, static_cast<int16_t>(S::emit_from_vertices));
  EXPECT_EQ(r.store_at(-2.5f, 2.5f), 4);
  EXPECT_EQ(clone_source.count, 4);
  host_set(r.s->settings, S::emit_from, static_cast<int16_t>(S::emit_from_faces));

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
  EXPECT_EQ(r.particles(), 8);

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
  ASSERT_EQ(r.particles(), 9);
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
  CloneRig::vec(args.location, 1.5f, 0.5f);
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
  EXPECT_EQ(r.particles(), 8);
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

}  // namespace

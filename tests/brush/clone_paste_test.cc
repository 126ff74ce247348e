// The clone paste and preview on the shared clone scene: stored hairs placed
// in either coordinate mode, turned, scaled and mirrored, cast on the emitter
// mesh each reader takes, the preview matching the paste; and where the
// placement frame or the grown arrays cannot be had, nothing placed instead of
// hairs dropped through a missing frame or copies past a short array.
#include "brush/clone_paste.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "brush/clone_source.h"
#include "brush/velloria.h"
#include "hostdata/host_layout.h"
#include "math/matrix.h"
#include "support/mem.h"
#include "support/threads.h"
#include "tests/brush/clone_rig.h"
#include "tests/brush/same_on_threads.h"
#include "tests/brush/stroke_rig.h"
#include "tests/fakehost/hair_scene.h"
#include "tests/fakehost/mesh_fixtures.h"

namespace clone_paste_test {

using clone_rig::all_finite;
using clone_rig::CloneRig;
using clone_rig::expect_hair;
using clone_rig::Keys;

// Storing at hair 2's root with radius 1.1 takes hairs 1, 2, 3 and 6 (the
// roots within one unit). Pasting at the same place in mode 0 rebuilds them as
// they are; turned by 90 degrees, hair 1's root falls off the grid and is
// skipped, the others keep their order and turn with the brush.
TEST(ClonePaste, StoreAndPaste) {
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
TEST(ClonePaste, HairSpaceModeAndOncePerStroke) {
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

// The preview export: the hairs a paste would make, without making them, as
// one point array and one edge array released with free_c_memory.
TEST(ClonePaste, PreviewExport) {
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

// A stored hair of one key pastes and previews as its finite root.
TEST(ClonePaste, OneKeyHairs) {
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

// Without a mesh to cast on (the second mesh chosen but missing) the paste
// adds nothing and the preview shows nothing.
TEST(ClonePaste, NoRayMesh) {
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
TEST(ClonePaste, PreviewMatchesThePaste) {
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

// A round trip: stored at one place, pasted at another with a larger brush;
// the roots keep their layout scaled by the radii's ratio, every hair its
// shape.
TEST(ClonePaste, RoundTripUnderScale) {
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
TEST(ClonePaste, MirroredMeshTwinsPastedHairs) {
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
TEST(ClonePaste, UntessellatedRayMeshOnWorkers) {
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
TEST(ClonePaste, RaysFollowTheObjectsRotation) {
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
TEST(ClonePaste, ReadersTakeTheirModifiersMesh) {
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
TEST(ClonePaste, PasteRefreshesOnlyKeysTheHairHas) {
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

// ---------------------------------------------------------------------------
// No frame, no room
// ---------------------------------------------------------------------------

// A store at (0.5, 0.5) takes four hairs; the hairs stored.
const float kThere[3] = {0.5f, 0.5f, 0.0f};
int store(CloneRig& r) {
  r.begin();
  const int stored = r.store_at_world(kThere);
  r.end();
  return stored;
}

TEST(ClonePaste, NoPlacementFrameNoHairs) {
  CloneRig r;
  ASSERT_EQ(store(r), 4);
  {
    ScopedCallocLimit none(&clone_store_calloc, 0);
    EXPECT_TRUE(r.preview_at(kThere, 1.1f).empty());
    r.paste_at_world(kThere);
    EXPECT_EQ(r.hair_count(), 8);
    EXPECT_EQ(clone_source.placement_frame, nullptr);
  }
  // With memory again the same store previews and pastes its four hairs.
  EXPECT_FALSE(r.preview_at(kThere, 1.1f).empty());
  r.paste_at_world(kThere);
  EXPECT_EQ(r.hair_count(), 12);
  EXPECT_EQ(clone_source.count, 4);
}

// Where the arrays cannot grow soundly nothing is pasted (the cases of
// kGrowthRefusalCases, four new hairs); the store keeps its hairs.
TEST(ClonePaste, NothingPastedWhereTheArraysCannotGrow) {
  for (const GrowthRefusalCase& c : kGrowthRefusalCases) {
    SCOPED_TRACE(testing::Message() << c.stale << " " << (c.refused ? c.refused : "") << " " << c.allow);
    CloneRig r;
    ASSERT_EQ(store(r), 4);
    const std::unique_ptr<StaleEditCache> stale = c.make_stale(r.s);
    c.check(r.s, [&] { r.paste_at_world(kThere); });
    EXPECT_EQ(clone_source.count, 4);
  }
}

}  // namespace clone_paste_test

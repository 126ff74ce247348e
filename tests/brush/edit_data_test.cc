// Stroke set-up and release through init_brush_edit_data / free_brush_edit_data.
#include "brush/edit_data.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "brush/tool_attract.h"
#include "brush/tool_roughen.h"
#include "brush/velloria.h"
#include "hostdata/host_layout.h"
#include "hostdata/particle_random.h"
#include "hostdata/view_projection.h"
#include "math/matrix.h"
#include "support/mem.h"
#include "tests/brush/stroke_rig.h"
#include "tests/fakehost/hair_scene.h"

namespace edit_data_test {

// The stroke rig's scene with handles made and freed by the test itself.
struct SetupRig : StrokeRig {
  BrushEditData* init(void** buffers, int count) {
    return static_cast<BrushEditData*>(init_brush_edit_data(nullptr, nullptr, s->scene, s->object, s->psys,
                                                            s->region, s->view3d, buffers, count, &settings));
  }
  BrushEditData* init() {
    void* buffers[1] = {s->depth_buffer};
    return init(buffers, 1);
  }
};

// The depth image must cover the region: anything less gives no handle and
// leaves nothing allocated; an exact fit works and is copied.
TEST(EditData, DepthImageChecked) {
  SetupRig r;
  const int64_t pixels = int64_t(r.s->width) * r.s->height;
  void* exact = fakehost_hair_scene_depth_buffer(r.s, pixels);
  void* short_one = fakehost_hair_scene_depth_buffer(r.s, pixels - 1);
  void* no_data = fakehost_hair_scene_depth_buffer(r.s, -1);
  struct Case {
    const char* name;
    void* buffer;
    int count;
    bool null_array;
    bool ok;
  } cases[] = {
      {"exact", exact, 1, false, true},
      {"one float short", short_one, 1, false, false},
      {"no data", no_data, 1, false, false},
      {"no buffer object", nullptr, 1, false, false},
      {"count 0", exact, 0, false, false},
      {"count -1", exact, -1, false, false},
      {"no array", exact, 1, true, false},
  };
  for (const Case& c : cases) {
    const uint32_t blocks = mem_blocks_in_use();
    void* buffers[1] = {c.buffer};
    BrushEditData* handle = r.init(c.null_array ? nullptr : buffers, c.count);
    EXPECT_EQ(handle != nullptr, c.ok) << c.name;
    if (handle == nullptr) {
      EXPECT_EQ(mem_blocks_in_use(), blocks) << c.name;
      continue;
    }
    const float* source = static_cast<const float*>(host_get(c.buffer, host::BPyGPUBuffer::data));
    EXPECT_NE(handle->context->depth, source);
    EXPECT_EQ(0, std::memcmp(handle->context->depth, source, sizeof(float) * pixels));
    EXPECT_EQ(handle->context->depth_width, r.s->width);
    EXPECT_EQ(handle->context->depth_height, r.s->height);
    free_brush_edit_data(handle);
    EXPECT_EQ(mem_blocks_in_use(), blocks) << c.name;
  }
}

TEST(EditData, NoHandleWithoutEditCacheOrForOtherHairTypes) {
  SetupRig r;
  const uint32_t blocks = mem_blocks_in_use();
  r.settings.hair_type = 1;
  EXPECT_EQ(r.init(), nullptr);
  r.settings.hair_type = 0;
  host_set(r.s->psys, Psys::edit_cache, nullptr);
  EXPECT_EQ(r.init(), nullptr);
  EXPECT_EQ(mem_blocks_in_use(), blocks);
}

// The settings land where the kernels read them; the random tables get built.
TEST(EditData, CopiesSettings) {
  SetupRig r;
  r.settings.brush_type = 3;
  r.settings.rad_3d = 0.75f;
  r.settings.strength_adjust = 0.3f;
  r.settings.limited_length = 2.5f;
  r.settings.orient_mode = 2;
  r.settings.clip_range[0] = 0.1f;
  r.settings.clip_range[1] = 90.0f;
  r.settings.brush_color[1] = 0.5;
  r.settings.rough_seed = 77;
  r.settings.continuous_attract = 1;
  BrushEditData* h = r.init();
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->first, 1);
  EXPECT_EQ(h->brush_type, 3);
  EXPECT_FLOAT_EQ(h->rad_3d, 0.75f);
  EXPECT_EQ(h->rough_seed, 77);
  EXPECT_EQ(h->continuous_attract, 1);
  const BrushStrokeContext* c = h->context;
  EXPECT_EQ(c->edit, host_get(r.s->psys, Psys::edit_cache));
  EXPECT_EQ(c->region_view, host_get(r.s->region, host::HostViewRegion::region_view));
  EXPECT_EQ(c->brush_data, r.s->paint_brush);
  EXPECT_FLOAT_EQ(c->strength_adjust, 0.3f);
  EXPECT_FLOAT_EQ(c->limited_length, 2.5f);
  EXPECT_EQ(c->orient_mode, 2);
  EXPECT_FLOAT_EQ(c->clip_range[1], 90.0f);
  EXPECT_EQ(c->brush_color[1], 0.5);
  EXPECT_EQ(frand_tables.built, 1);
  free_brush_edit_data(h);
}

// X-mirror editing on the mesh adds BRUSH_FLAG_X_MIRROR; otherwise the caller's bit stays.
TEST(EditData, MirrorFlag) {
  constexpr int32_t kMirror = BRUSH_FLAG_X_MIRROR;
  constexpr int32_t k3D = BRUSH_FLAG_3D;
  struct Case {
    bool mesh_mirror;
    bool mesh_object;
    int32_t caller_flag;
    int32_t expected;
  } cases[] = {
      {true, true, 0, kMirror},   {true, true, kMirror | k3D, kMirror | k3D}, {false, true, kMirror, kMirror},
      {false, true, k3D, k3D},    {true, false, 0, 0},                        {true, false, kMirror, kMirror},
  };
  for (const Case& c : cases) {
    SetupRig r;
    host_set(r.s->mesh, host::Mesh::mirror_flag, static_cast<uint8_t>(c.mesh_mirror ? host::Mesh::mirror_flag_x : 0));
    host_set(r.s->object, host::Object::type, static_cast<int16_t>(c.mesh_object ? host::Object::type_mesh : 2));
    r.settings.flag = c.caller_flag;
    BrushEditData* h = r.init();
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->context->flag, c.expected) << c.mesh_mirror << c.mesh_object << c.caller_flag;
    free_brush_edit_data(h);
  }
}

// The depth factor is taken at the centre of the selected, visible keys, else at
// the centre of the object's transformed bound box (hidden points count as not
// selected). A perspective view makes the factor depend on the point.
TEST(EditData, DepthFactorCentre) {
  SetupRig r;
  r.set_perspective_view(0.3f);
  const float offset[3] = {0.0f, 0.0f, 2.0f};
  float world[4][4] = {};
  for (int i = 0; i < 4; i++) world[i][i] = 1.0f;
  for (int a = 0; a < 3; a++) world[3][a] = offset[a];
  std::memcpy(host_ptr(r.s->object, host::Object::world_matrix), world, sizeof(world));
  fakehost_hair_scene_update_world(r.s);
  const void* rv = host_get(r.s->region, host::HostViewRegion::region_view);

  // Nothing selected: the grid's box (x -2..2, y 0..2, z 0) moved up by 2.
  const float box_centre[3] = {0.0f, 1.0f, 2.0f};
  const float box_factor = view3d_depth_factor(rv, box_centre, nullptr);
  // Hair 7's tip selected: its world tip alone.
  float tip[3];
  fakehost_hair_key_world(r.s, 7, 4, tip);
  const float tip_factor = view3d_depth_factor(rv, tip, nullptr);
  ASSERT_GT(std::fabs(box_factor - tip_factor), 1e-3f);

  // The keys are read through the edit cache's evaluated mesh, whatever the
  // mesh of the modifier in the object's list: raising one of the two meshes by
  // 1 moves the selected tip (and its depth factor) only when it is the former.
  auto raise = [](void* mesh, float dz) {
    void* verts = host_get(mesh, host::Mesh::verts);
    for (int32_t v = 0; v < host_get(mesh, host::Mesh::vert_count); v++) {
      host_ptr(host_elem(verts, host::MVert::stride, v), host::MVert::position)[2] += dz;
    }
  };
  raise(r.s->evaluated_mesh, 1.0f);
  float raised_tip[3];
  fakehost_hair_key_world(r.s, 7, 4, raised_tip);
  raise(r.s->evaluated_mesh, -1.0f);
  const float raised_factor = view3d_depth_factor(rv, raised_tip, nullptr);
  ASSERT_GT(std::fabs(raised_factor - tip_factor), 1e-3f);

  enum class Raised { none, listed_mesh, edit_cache_mesh };
  struct Case {
    bool select_tip;
    bool hide_point;
    float expected;
    Raised raised = Raised::none;
  } cases[] = {{false, false, box_factor},
               {true, false, tip_factor},
               {true, true, box_factor},
               {true, false, tip_factor, Raised::listed_mesh},
               {true, false, raised_factor, Raised::edit_cache_mesh}};
  for (const Case& c : cases) {
    void* raised_mesh = c.raised == Raised::listed_mesh       ? r.s->mesh
                        : c.raised == Raised::edit_cache_mesh ? r.s->evaluated_mesh
                                                              : nullptr;
    if (raised_mesh != nullptr) raise(raised_mesh, 1.0f);
    void* key = fakehost_hair_edit_key(r.s, 7, 4);
    host_set(key, EditKey::flag,
             static_cast<int16_t>(EditKey::flag_use_world | (c.select_tip ? EditKey::flag_selected : 0)));
    host_set(fakehost_hair_edit_point(r.s, 7), EditPoint::flag,
             static_cast<int16_t>(c.hide_point ? EditPoint::flag_hidden : 0));
    BrushEditData* h = r.init();
    ASSERT_NE(h, nullptr);
    EXPECT_FLOAT_EQ(h->depth_factor, c.expected) << c.select_tip << c.hide_point;
    EXPECT_FLOAT_EQ(h->context->depth_factor, c.expected);
    free_brush_edit_data(h);
    if (raised_mesh != nullptr) raise(raised_mesh, -1.0f);
  }
}

// With many hairs the selection box is gathered in chunks of points on 8
// threads: the depth factor is the one of the box a serial walk in point order
// gives, with the selection in one chunk only, in one hair, spread over all
// chunks (a hidden point among them), or nowhere.
TEST(EditData, DepthFactorCentreOfManyHairsOnThreads) {
  constexpr int kHairs = 9000;
  ScopedThreadCount threads(8);
  StrokeRig big(StrokeRig::many_hairs(kHairs, 5, 12, 6, 20));
  big.bend_hairs();
  big.set_perspective_view(0.0f);
  const void* rv = host_get(big.s->region, host::HostViewRegion::region_view);
  auto selected = [](int c, int i, int k) {
    switch (c) {
      case 0: return i >= 8192 && (i + k) % 5 == 0;
      case 1: return i == 4100 && k == 2;
      case 2: return i % 13 == 0 && k == (i / 13) % 5;
      default: return false;
    }
  };
  for (int c = 0; c < 4; c++) {
    float min[3] = {1e30f, 1e30f, 1e30f}, max[3] = {-1e30f, -1e30f, -1e30f};
    bool any = false;
    for (int i = 0; i < kHairs; i++) {
      const bool hidden = c == 2 && i == 2600;
      host_set(big.point(i), EditPoint::flag, static_cast<int16_t>(hidden ? EditPoint::flag_hidden : 0));
      for (int k = 0; k < 5; k++) {
        const bool on = selected(c, i, k);
        host_set(fakehost_hair_edit_key(big.s, i, k), EditKey::flag,
                 static_cast<int16_t>(EditKey::flag_use_world | (on ? EditKey::flag_selected : 0)));
        if (!on || hidden) continue;
        float w[3];
        big.key_world(i, k, w);
        for (int a = 0; a < 3; a++) {
          if (w[a] < min[a]) min[a] = w[a];
          if (w[a] > max[a]) max[a] = w[a];
        }
        any = true;
      }
    }
    ASSERT_EQ(any, c != 3);
    float centre[3] = {0.0f, 3.0f, 0.0f};  // of the grid's box: x -6..6, y 0..6, z 0
    if (any) {
      for (int a = 0; a < 3; a++) centre[a] = (min[a] + max[a]) / 2.0f;
    }
    ASSERT_TRUE(big.begin(BrushType::comb));
    EXPECT_EQ(big.data()->depth_factor, view3d_depth_factor(rv, centre, nullptr)) << "case " << c;
    big.end();
  }
}

// Release resets the module's attract target and roughen snapshot, whatever the
// stroke used.
TEST(EditData, ReleaseResetsStrokeState) {
  SetupRig r;
  BrushEditData* h = r.init();
  ASSERT_NE(h, nullptr);
  brush_attract_target = {5, 2, 3, 1.5f, static_cast<float(*)[3]>(std::malloc(sizeof(float[3]) * 3)), 0};
  auto* snapshot = static_cast<RoughenSnapshot*>(std::calloc(1, sizeof(RoughenSnapshot)));
  snapshot->point_count = 2;
  snapshot->points = static_cast<RoughenSnapshotPoint*>(std::calloc(2, sizeof(RoughenSnapshotPoint)));
  snapshot->points[1].key_count = 4;
  snapshot->points[1].positions = static_cast<float(*)[3]>(std::malloc(sizeof(float[3]) * 4));
  brush_roughen_snapshot = snapshot;
  free_brush_edit_data(h);
  EXPECT_EQ(brush_attract_target.target_index, 0);
  EXPECT_EQ(brush_attract_target.averaged_count, 0);
  EXPECT_EQ(brush_attract_target.position_count, 0);
  EXPECT_EQ(brush_attract_target.best_distance, 0.0f);
  EXPECT_EQ(brush_attract_target.positions, nullptr);
  EXPECT_EQ(brush_roughen_snapshot, nullptr);
}

}  // namespace

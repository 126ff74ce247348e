// A small hair scene for the brush kernel tests and the stroke benchmark: hairs on
// a grid in the z = 0 plane, each growing along +y from its root, each rooted on
// its own flat quad face (normal +z) of the emitter mesh, seen through the
// orthographic identity view (world x, y in [-1, 1] span the region). The edit
// cache carries the emitter tree and per-face data (centre, normal) as the host
// keeps them, and its evaluated modifier (`modifier`, mesh `mesh`); as on the
// running host that is not the record in the object's modifier list
// (`list_modifier`, with a mesh of its own, `list_mesh`, the same grid). By default the particle system keeps its hair in world space, so
// the hair matrices are the identity and key positions are world positions.
#pragma once

#include <cstring>
#include <vector>

#include "brush/range_drivers.h"
#include "brush/stroke_context.h"
#include "hostdata/host_layout.h"
#include "hostdata/view_projection.h"
#include "support/kdtree.h"
#include "tests/brush/thread_count.h"
#include "tests/fakehost/color_fixtures.h"
#include "tests/fakehost/fakehost.h"
#include "tests/fakehost/mesh_fixtures.h"
#include "tests/fakehost/particle_fixtures.h"
#include "tests/fakehost/view_fixtures.h"

struct BrushTestSceneOptions {
  int hairs = 4;
  int keys = 5;
  int columns = 2;
  float spacing = 0.2f;     // between roots
  float segment = 0.02f;    // key spacing along +y
  float origin[2] = {-0.5f, -0.5f};  // root of hair 0
  int width = 200;          // region pixels
  int height = 200;
  bool world_space_hair = true;  // Psys::flag_global_hair: identity hair matrices

  // Presets. One hair of `keys` keys `segment` apart.
  static BrushTestSceneOptions one_hair(int keys = 5, float segment = 0.02f) {
    BrushTestSceneOptions o;
    o.hairs = 1;
    o.columns = 1;
    o.keys = keys;
    o.segment = segment;
    return o;
  }
  // `hairs` hairs side by side along x.
  static BrushTestSceneOptions row(int hairs, int keys = 5, float spacing = 0.2f) {
    BrushTestSceneOptions o;
    o.hairs = hairs;
    o.columns = hairs;
    o.keys = keys;
    o.spacing = spacing;
    return o;
  }
  // `hairs` hairs in rows of `columns`, `spacing` apart; by default 400 hairs in
  // a 20 x 20 grid 0.05 apart, of which a brush of tens of pixels covers some.
  static BrushTestSceneOptions grid(int hairs = 400, int columns = 20, float spacing = 0.05f) {
    BrushTestSceneOptions o;
    o.hairs = hairs;
    o.columns = columns;
    o.spacing = spacing;
    return o;
  }
  // 4000 hairs of 10 keys in hair space on a 400-pixel region: enough ranges for
  // every thread.
  static BrushTestSceneOptions dense_grid() {
    BrushTestSceneOptions o = grid(4000, 80, 0.02f);
    o.segment = 0.004f;
    o.origin[0] = -0.8f;
    o.origin[1] = -0.8f;
    o.keys = 10;
    o.world_space_hair = false;
    o.width = 400;
    o.height = 400;
    return o;
  }
};

class BrushTestScene {
 public:
  explicit BrushTestScene(const BrushTestSceneOptions& o = BrushTestSceneOptions()) : opt(o) {
    host = fakehost_create();
    const int n = o.hairs;
    // Emitter: one flat quad per hair around its root.
    std::vector<float> positions(static_cast<size_t>(4 * n) * 3), normals(static_cast<size_t>(4 * n) * 3);
    std::vector<uint32_t> faces(static_cast<size_t>(4 * n));
    roots.resize(static_cast<size_t>(3 * n));
    const float h = o.spacing * 0.25f;
    const float corner[4][2] = {{-h, -h}, {h, -h}, {h, h}, {-h, h}};
    for (int i = 0; i < n; i++) {
      float* r = &roots[3 * static_cast<size_t>(i)];
      r[0] = o.origin[0] + o.spacing * static_cast<float>(i % o.columns);
      r[1] = o.origin[1] + o.spacing * static_cast<float>(i / o.columns);
      r[2] = 0.0f;
      for (int c = 0; c < 4; c++) {
        const size_t v = static_cast<size_t>(4 * i + c);
        positions[3 * v] = r[0] + corner[c][0];
        positions[3 * v + 1] = r[1] + corner[c][1];
        positions[3 * v + 2] = 0.0f;
        normals[3 * v] = 0.0f;
        normals[3 * v + 1] = 0.0f;
        normals[3 * v + 2] = 1.0f;
        // Face i's fourth index is 4i + 3, never 0: every face stays a quad.
        faces[static_cast<size_t>(4 * i + c)] = static_cast<uint32_t>(v);
      }
    }
    for (void** m : {&mesh, &list_mesh}) {
      *m = fakehost_emitter_mesh(host, 4 * n, reinterpret_cast<const float(*)[3]>(positions.data()),
                                 reinterpret_cast<const float(*)[3]>(normals.data()), n,
                                 reinterpret_cast<const uint32_t(*)[4]>(faces.data()), nullptr);
    }
    object = fakehost_mesh_object(host, mesh);
    settings = fakehost_particle_settings(host, 2, 1);
    psys = fakehost_particle_system(host, settings, n, o.keys);
    host_set(psys, Psys::flag, o.world_space_hair ? Psys::flag_global_hair : 0);
    list_modifier = fakehost_psys_modifier(host, object, psys, list_mesh);
    modifier = fakehost_psys_modifier(host, nullptr, psys, mesh);

    edit = fakehost_record(host, "ParticleEditCache");
    host_set(edit, EditCache::particle_system, psys);
    host_set(edit, EditCache::evaluated_particle_system, nullptr);
    host_set(edit, EditCache::modifier, modifier);
    host_set(edit, EditCache::point_count, n);
    host_set(edit, EditCache::mirror_index, nullptr);
    host_set(psys, Psys::edit_cache, edit);
    void* points = fakehost_edit_points(host, edit, n, 0);
    for (int i = 0; i < n; i++) {
      void* pa = fakehost_particle(psys, i);
      void* bake = host_get(pa, Particle::hair_keys);
      void* point = host_elem(points, EditPoint::stride, i);
      host_set(point, EditPoint::key_count, o.keys);
      void* keys = o.keys > 0 ? fakehost_array(host, static_cast<uint64_t>(o.keys) * EditKey::stride,
                                               "PTCacheEditKeys")
                              : nullptr;
      host_set(point, EditPoint::keys, keys);
      for (int k = 0; k < o.keys; k++) {
        float* co = host_ptr(host_elem(bake, HairKey::stride, k), HairKey::position);
        const float* r = &roots[3 * static_cast<size_t>(i)];
        co[0] = r[0];
        co[1] = r[1] + o.segment * static_cast<float>(k);
        co[2] = 0.0f;
        void* key = host_elem(keys, EditKey::stride, k);
        host_set(key, EditKey::position, co);
        host_set(key, EditKey::time, nullptr);
        std::memcpy(host_ptr(key, EditKey::world_position), co, sizeof(float[3]));
        host_set(key, EditKey::length, k + 1 < o.keys ? o.segment : 0.0f);
        host_set(key, EditKey::flag, static_cast<int16_t>(0));
      }
    }
    tree = kdtree_create(static_cast<uint32_t>(n));
    emitter_data.resize(static_cast<size_t>(6 * n));
    for (int i = 0; i < n; i++) {
      const float* r = &roots[3 * static_cast<size_t>(i)];
      float* e = &emitter_data[6 * static_cast<size_t>(i)];
      e[0] = r[0];
      e[1] = r[1];
      e[2] = r[2];
      e[3] = 0.0f;
      e[4] = 0.0f;
      e[5] = 1.0f;
      kdtree_insert(tree, i, r);
    }
    kdtree_balance(tree);
    host_set(edit, EditCache::emitter_kdtree, tree);
    host_set(edit, EditCache::emitter_face_data, emitter_data.data());

    scene = fakehost_record(host, "HostScene");
    tool_settings = fakehost_record(host, "HostToolSettings");
    host_set(scene, host::HostScene::tool_settings, tool_settings);
    void* pe = brush_particle_edit_settings(scene);
    host_set(pe, EditSettings::flag, static_cast<int16_t>(0));
    host_set(pe, EditSettings::active_brush, static_cast<int16_t>(0));
    host_set(pe, EditSettings::select_mode, static_cast<int32_t>(2));
    std::memset(host_ptr(pe, EditSettings::brushes), 0, 128);
    set_brush_slot(50, 0.5f, 0);

    region = fakehost_view_region(host, FAKEHOST_VIEW_ORTHO_IDENTITY, o.width, o.height);
    view3d = fakehost_view3d(host, 100.0f, nullptr);
    host_set(view3d, host::Host3DView::shading_type, static_cast<uint8_t>(0));
    host_set(view3d, host::Host3DView::shading_flag, static_cast<int16_t>(0));
    host_set(view3d, host::Host3DView::xray_alpha, 1.0f);
    host_set(view3d, host::Host3DView::xray_alpha_wire, 1.0f);
    depth.assign(static_cast<size_t>(o.width) * static_cast<size_t>(o.height), 1.0f);

    std::memset(&ctx, 0, sizeof(ctx));
    ctx.region = region;
    ctx.view3d = view3d;
    ctx.region_view = host_get(region, host::HostViewRegion::region_view);
    ctx.depth_width = static_cast<uint16_t>(o.width);
    ctx.depth_height = static_cast<uint16_t>(o.height);
    ctx.depth = depth.data();
    ctx.scene = scene;
    ctx.object = object;
    ctx.emitter_mesh = mesh;
    ctx.edit = edit;
    ctx.mouse = mouse;
    ctx.pos3d = pos3d;
    ctx.prev_pos3d = pos3d;
    ctx.dir3d = dir3d;
    ctx.stroke_dir = stroke_dir;
    ctx.radius_px = 50.0f;
    ctx.rad_3d = 0.1f;
    ctx.strength = 1.0f;
    ctx.strength_adjust = 1.0f;
    dir3d[2] = 1.0f;
    ctx.dir3d_object[2] = 1.0f;
  }
  ~BrushTestScene() {
    kdtree_destroy(tree);
    fakehost_destroy(host);
  }
  BrushTestScene(const BrushTestScene&) = delete;
  BrushTestScene& operator=(const BrushTestScene&) = delete;

  void* point(int i) const { return brush_edit_point(edit, i); }
  void* key(int i, int k) const { return brush_edit_key(point(i), k); }
  float* co(int i, int k) const { return host_get(key(i, k), EditKey::position); }
  const float* root(int i) const { return &roots[3 * static_cast<size_t>(i)]; }
  int16_t point_flag(int i) const { return host_get(point(i), EditPoint::flag); }
  void set_point_flag(int i, int16_t f) const { host_set(point(i), EditPoint::flag, f); }
  void set_key_flag(int i, int k, int16_t f) const { host_set(key(i, k), EditKey::flag, f); }
  void set_select_mode(int32_t mode) const {
    host_set(brush_particle_edit_settings(scene), EditSettings::select_mode, mode);
  }
  void set_edit_flag(int16_t f) const {
    host_set(brush_particle_edit_settings(scene), EditSettings::flag, f);
  }
  void set_brush_slot(int16_t size, float strength, uint32_t flag) const {
    void* slot = host_ptr(brush_particle_edit_settings(scene), EditSettings::brushes);
    host_set(slot, BrushSlot::size, size);
    host_set(slot, BrushSlot::strength, strength);
    host_set(slot, BrushSlot::flag, flag);
  }
  void set_xray(bool on) const {
    host_set(view3d, host::Host3DView::shading_flag,
             static_cast<int16_t>(on ? host::Host3DView::shading_flag_xray : 0));
    host_set(view3d, host::Host3DView::xray_alpha, on ? 0.5f : 1.0f);
  }
  // A screen brush far wider than the scene centred on the pixel of `world`, in
  // x-ray (no depth test): every key of every hair is under it.
  void huge_brush_at(const float world[3]) {
    set_xray(true);
    mouse_at(world);
    ctx.radius_px = 1000.0f;
  }
  // Puts the brush's 3-D point (world and object space) on hair i's root, come
  // from 0.1 to its left.
  void brush_point_on_root(int i) {
    for (int a = 0; a < 3; a++) pos3d[a] = ctx.pos3d_object[a] = prev_pos3d[a] = root(i)[a];
    prev_pos3d[0] -= 0.1f;
    ctx.prev_pos3d = prev_pos3d;
  }
  // The huge brush with exponent 0: every key under it weighs 1.
  void full_weight_brush_at(const float world[3]) {
    huge_brush_at(world);
    ctx.strength = 0.0f;
  }
  void use_3d_brush(bool on) { ctx.flag = on ? (ctx.flag | BRUSH_FLAG_3D) : (ctx.flag & ~BRUSH_FLAG_3D); }
  // Puts the mouse on the pixel of a world point.
  void mouse_at(const float world[3]) {
    view3d_project_to_region_int(region, world, mouse, VIEW3D_PROJ_TEST_WINDOW);
  }
  // Copies of every key position, hair by hair.
  std::vector<float> snapshot() const {
    std::vector<float> out;
    for (int i = 0; i < opt.hairs; i++) {
      const int n = host_get(point(i), EditPoint::key_count);
      for (int k = 0; k < n; k++) out.insert(out.end(), co(i, k), co(i, k) + 3);
    }
    return out;
  }
  void restore(const std::vector<float>& s) const {
    size_t j = 0;
    for (int i = 0; i < opt.hairs; i++) {
      const int n = host_get(point(i), EditPoint::key_count);
      for (int k = 0; k < n; k++, j += 3) std::memcpy(co(i, k), &s[j], sizeof(float[3]));
    }
  }
  // One pass of a per-point kernel over the hairs under the brush, through the
  // range driver.
  void run_points(BrushPointKernel kernel, int32_t only_selected = 0) {
    BrushRangeData d = range(nullptr, kernel, 1, only_selected);
    brush_run_range_pass(&d, brush_range_hit_points, nullptr);
  }
  // One pass of a per-key kernel over the keys under the brush; `sums` (when
  // given) gets the joined task sums.
  void run_keys(BrushKeyKernel kernel, BrushTaskSums* sums = nullptr, uint8_t matrix_flag = 1,
                int32_t only_selected = 0) {
    BrushRangeData d = range(kernel, nullptr, matrix_flag, only_selected);
    brush_run_range_pass(&d, brush_range_hit_keys, sums);
  }
  BrushRangeData range(BrushKeyKernel key_kernel, BrushPointKernel point_kernel, uint8_t matrix_flag = 1,
                       int32_t only_selected = 0) {
    BrushRangeData d{};
    d.matrix_flag = matrix_flag;
    d.context = &ctx;
    d.edit = edit;
    d.only_selected = only_selected;
    d.key_kernel = key_kernel;
    d.point_kernel = point_kernel;
    return d;
  }

  BrushTestSceneOptions opt;
  FakeHost* host = nullptr;
  void* mesh = nullptr;           // the evaluated modifier's
  void* list_mesh = nullptr;      // the listed modifier's
  void* object = nullptr;
  void* settings = nullptr;
  void* psys = nullptr;
  void* modifier = nullptr;       // the edit cache's evaluated modifier
  void* list_modifier = nullptr;  // the one in the object's modifier list
  void* edit = nullptr;
  void* scene = nullptr;
  void* tool_settings = nullptr;
  void* region = nullptr;
  void* view3d = nullptr;
  KDTree* tree = nullptr;
  std::vector<float> emitter_data;
  std::vector<float> roots;
  std::vector<float> depth;
  int32_t mouse[2] = {0, 0};
  float pos3d[3] = {0.0f, 0.0f, 0.0f};
  float dir3d[3] = {0.0f, 0.0f, 1.0f};
  float stroke_dir[3] = {0.0f, 0.0f, 0.0f};
  float prev_pos3d[3] = {0.0f, 0.0f, 0.0f};
  BrushStrokeContext ctx;
};

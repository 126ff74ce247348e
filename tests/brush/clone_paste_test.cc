// The clone paste and preview when the placement frame cannot be allocated:
// they place nothing instead of dropping hairs through a missing frame.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "brush/clone_source.h"
#include "brush/velloria.h"
#include "hostdata/host_layout.h"
#include "tests/fakehost/hair_scene.h"

namespace clone_paste_test {

void* no_memory(size_t, size_t) { return nullptr; }

// The default hair scene, births along +z, the 3-D clone brush of radius 1.1;
// a store at (0.5, 0.5) takes four hairs.
struct PasteRig {
  FakeHost* host = fakehost_create();
  HairScene* s = nullptr;
  BrushSettings settings{};

  PasteRig() {
    clear_clone_source(0);
    HairSceneOptions o;
    fakehost_hair_scene_default_options(&o);
    s = fakehost_hair_scene_create(host, &o);
    for (int i = 0; i < 8; i++) {
      void* state = host_ptr(fakehost_hair_particle(s, i), host::ParticleData::state);
      float* velocity = host_ptr(state, host::HostParticleKey::velocity);
      velocity[0] = 0.0f, velocity[1] = 0.0f, velocity[2] = 1.0f;
    }
    fakehost_hair_scene_update_world(s);
    settings.brush_type = static_cast<int16_t>(BrushType::clone);
    settings.flag = BRUSH_FLAG_3D;
    settings.rad_3d = 1.1f;
    settings.brush_data = s->paint_brush;
  }
  ~PasteRig() {
    clone_store_calloc = std::calloc;
    clear_clone_source(0);
    fakehost_hair_scene_destroy(s);
    fakehost_destroy(host);
  }
  // Calls run(handle, args) with a fresh brush handle and args aimed at
  // (0.5, 0.5) looking down; the handle is released after.
  template <typename Args, typename Run>
  void with_handle(Run run) {
    void* buffers[1] = {s->depth_buffer};
    void* handle = init_brush_edit_data(nullptr, nullptr, s->scene, s->object, s->psys, s->region, s->view3d,
                                        buffers, 1, &settings);
    ASSERT_NE(handle, nullptr);
    Args args{};
    args.handle = handle;
    const float world[3] = {0.5f, 0.5f, 0.0f};
    fakehost_hair_scene_project(s, world, args.mouse);
    std::memcpy(args.location, world, sizeof(world));
    args.direction[2] = 1.0f;
    run(&args);
    free_brush_edit_data(handle);
  }
  int store() {
    int stored = -1;
    with_handle<CloneSourceArgs>([&stored](CloneSourceArgs* args) { stored = set_clone_source_wrap(args); });
    return stored;
  }
  void paste() {
    with_handle<BrushApplyArgs>([](BrushApplyArgs* args) { apply_brush_edit(args); });
  }
  int preview_floats() {
    CloneDrawArgs args{};
    args.scene = s->scene;
    args.object = s->object;
    args.psys = s->psys;
    const float world[3] = {0.5f, 0.5f, 0.0f};
    std::memcpy(args.location, world, sizeof(world));
    args.direction[2] = 1.0f;
    args.rad_3d = settings.rad_3d;
    get_clone_source_for_draw_wrap(&args);
    free_c_memory(args.points);
    free_c_memory(args.edges);
    return args.points != nullptr ? args.point_float_count : 0;
  }
  int32_t particles() { return host_get(s->psys, host::ParticleSystem::particle_count); }
};

TEST(ClonePaste, NoPlacementFrameNoHairs) {
  PasteRig r;
  ASSERT_EQ(r.store(), 4);
  clone_store_calloc = no_memory;
  EXPECT_EQ(r.preview_floats(), 0);
  r.paste();
  EXPECT_EQ(r.particles(), 8);
  EXPECT_EQ(clone_source.placement_frame, nullptr);
  // With memory again the same store previews and pastes its four hairs.
  clone_store_calloc = std::calloc;
  EXPECT_GT(r.preview_floats(), 0);
  r.paste();
  EXPECT_EQ(r.particles(), 12);
  EXPECT_EQ(clone_source.count, 4);
}

}  // namespace clone_paste_test

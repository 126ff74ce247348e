// A stroke through the exported interface on the fake host's hair scene, for the
// tip drag, orient, sweep, rotate and swing driver tests: init_brush_edit_data,
// apply_brush_edit with BrushApplyArgs laid out byte for byte,
// free_brush_edit_data. The 3-D position of a sample is the pixel's point on the
// emitter plane; the view looks down -z, so dir3d = (0, 0, 1) points at the viewer.
#pragma once

#include <cmath>
#include <vector>

#include "brush/edit_data.h"
#include "brush/velloria.h"
#include "brush/stroke_context.h"
#include "hostdata/host_layout.h"
#include "tests/fakehost/hair_scene.h"

struct ShapeStrokeRig {
  FakeHost* host = nullptr;
  HairScene* s = nullptr;
  BrushSettings settings{};
  void* handle = nullptr;

  explicit ShapeStrokeRig(const HairSceneOptions& o) {
    host = fakehost_create();
    s = fakehost_hair_scene_create(host, &o);
    settings.brush_data = s->paint_brush;
    settings.rad_3d = 0.5f;
    settings.strength_adjust = 1.0f;
    settings.widget_unit = 20;
    settings.clip_range[0] = 0.01f;
    settings.clip_range[1] = 100.0f;
  }
  ShapeStrokeRig() : ShapeStrokeRig(defaults()) {}
  ~ShapeStrokeRig() {
    if (handle != nullptr) free_brush_edit_data(handle);
    fakehost_hair_scene_destroy(s);
    fakehost_destroy(host);
  }
  ShapeStrokeRig(const ShapeStrokeRig&) = delete;
  ShapeStrokeRig& operator=(const ShapeStrokeRig&) = delete;

  static HairSceneOptions defaults() {
    HairSceneOptions o;
    fakehost_hair_scene_default_options(&o);
    return o;
  }
  void* slot() {
    return host_elem(host_ptr(s->particle_edit, host::HostParticleEditSettings::brushes),
                     host::HostParticleBrush::stride, 0);
  }
  void set_slot(int16_t size, float strength) {
    host_set(slot(), host::HostParticleBrush::size, size);
    host_set(slot(), host::HostParticleBrush::strength, strength);
  }
  bool begin(BrushType type) {
    settings.brush_type = static_cast<int16_t>(type);
    void* buffers[1] = {s->depth_buffer};
    handle = init_brush_edit_data(nullptr, nullptr, s->scene, s->object, s->psys, s->region, s->view3d, buffers, 1,
                                  &settings);
    return handle != nullptr;
  }
  int sample(float x, float y, uint8_t mode = 0) {
    BrushApplyArgs args{};
    args.handle = handle;
    args.mouse[0] = x;
    args.mouse[1] = y;
    const float pixel[2] = {x, y};
    fakehost_hair_scene_unproject(s, pixel, args.location);
    args.direction[2] = 1.0f;
    args.mode_flag = mode;
    return apply_brush_edit(&args);
  }
  BrushEditData* data() { return static_cast<BrushEditData*>(handle); }
  int hair_count() { return host_get(s->psys, host::ParticleSystem::particle_count); }
  int key_count(int i) { return host_get(fakehost_hair_particle(s, i), host::ParticleData::hair_key_count); }
  void key_world(int i, int k, float out[3]) { fakehost_hair_key_world(s, i, k, out); }
  // Pixel of key k of hair i.
  void key_pixel(int i, int k, float px[2]) {
    float w[3];
    key_world(i, k, w);
    fakehost_hair_scene_project(s, w, px);
  }
  // Every hair key position (hair space), hair by hair.
  std::vector<float> keys() {
    std::vector<float> out;
    for (int i = 0; i < hair_count(); i++) {
      void* hair_keys = host_get(fakehost_hair_particle(s, i), host::ParticleData::hair_keys);
      for (int j = 0; j < key_count(i); j++) {
        const float* c = host_ptr(host_elem(hair_keys, host::BakeKey::stride, j), host::BakeKey::position);
        out.insert(out.end(), c, c + 3);
      }
    }
    return out;
  }
};

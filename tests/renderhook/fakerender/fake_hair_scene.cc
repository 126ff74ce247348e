// The shared hair scene of the render-hook tests: one session whose object map
// shows one host object's particle hair, laid out as the renderer lays it out.
#include <algorithm>
#include <cstring>

#include "tests/fakehost/render_hook_fixtures.h"
#include "tests/renderhook/fakerender/fake_renderer_internal.h"

namespace fake_renderer {
namespace {

// Keys per curve are 2^render_steps + 1. When extra_steps_mode is extra_steps_added,
// extra_step_count more keys are added. For example, 2 steps give 5 keys, and 3 added steps make
// that 8.
int32_t keys_per_curve_of(const void* settings) {
  namespace S = host::HostParticleSettings;
  int32_t keys = (1 << host_get(settings, S::render_steps)) + 1;
  if (host_get(settings, S::extra_steps_mode) == S::extra_steps_added) keys += host_get(settings, S::extra_step_count);
  return keys;
}

// Keys of curves [first_curve, first_curve + count): curve i along +z from (i, 0, 0).
void lay_out_curves(FakeHairScene* s, int64_t first_curve, int64_t count, int64_t first_key, int32_t keys_per_curve,
                    float segment) {
  // Curve c of this batch has global index first_curve + c, and its keys start at first_key + c *
  // keys_per_curve. For example, first_curve 4, first_key 20 and 5 keys per curve put curve 4 at
  // key 20 and curve 5 at key 25.
  for (int64_t c = 0; c < count; ++c) {
    const int64_t i = first_curve + c;
    const int64_t first = first_key + c * keys_per_curve;
    // The renderer's first-key array holds int32_t, so the 64-bit key index is narrowed here.
    s->first_keys[i] = static_cast<int32_t>(first);
    for (int32_t k = 0; k < keys_per_curve; ++k) {
      // Each key takes 4 floats, so key n starts at float 4 * n. The last float stays 0.
      float* key = s->keys + 4 * (first + k);
      key[0] = static_cast<float>(i);
      key[1] = 0.0f;
      key[2] = segment * static_cast<float>(k);
      key[3] = 0.0f;
    }
  }
}

// Holds the segment length of the most recently built scene, so that curves added later by
// fakerender_hair_scene_add_system get the same spacing. It is shared by every scene in the
// process.
float g_segment = 0.1f;

}  // namespace
}  // namespace fake_renderer

using namespace fake_renderer;

// With these defaults there are 4 curves of 2^2 + 1 = 5 keys each, so 20 keys in all.
void fakerender_hair_scene_default_options(FakeHairSceneOptions* o) {
  o->curve_count = 4;
  o->steps = 2;
  o->preview = 0;
  o->segment_length = 0.1f;
  o->radius = -1.0f;
  o->extra_steps = 0;
}

FakeHairScene* fakerender_hair_scene(FakeRender* fr, FakeHost* host, const FakeHairSceneOptions* o) {
  fr->scenes.push_back(std::make_unique<FakeHairScene>());
  FakeHairScene* s = fr->scenes.back().get();
  *s = FakeHairScene{};
  // The session is built first; the render session, render scene and scene sync below are read
  // back out of it.
  s->session = fakerender_session(fr, o->preview);
  s->render_session = fakerender_session_render_session(s->session);
  s->render_scene = fakerender_session_render_scene(s->session);
  s->scene_sync = fakerender_session_scene_sync(s->session);

  s->settings = fakehost_hair_settings(host, o->steps);
  // The extra steps must be written before keys_per_curve_of reads the settings further down, or
  // the hair arrays would not include the added keys.
  if (o->extra_steps > 0) {
    host_set(s->settings, host::HostParticleSettings::extra_steps_mode,
             static_cast<int16_t>(host::HostParticleSettings::extra_steps_added));
    host_set(s->settings, host::HostParticleSettings::extra_step_count, o->extra_steps);
  }
  s->cycles = fakehost_idprop_add_group(host, fakehost_idprop_root(host, s->settings), "cycles");
  s->psys = fakehost_hair_psys(host, s->settings, o->curve_count, 0);
  s->object = fakehost_hair_object(host);
  s->modifier = fakehost_hair_modifier(
      host, s->object, s->psys,
      static_cast<int32_t>(host::HostModifier::mode_viewport | host::HostModifier::mode_render));

  // The renderer's hair is sized from the host settings. For example, 4 curves × 5 keys give a
  // key_count of 20.
  s->keys_per_curve = keys_per_curve_of(s->settings);
  s->curve_count = o->curve_count;
  s->key_count = s->curve_count * s->keys_per_curve;
  s->hair = fakerender_hair(fr, fakerender_hair_type(fr), s->key_count, s->curve_count, o->radius);
  // These cached pointers go stale whenever hair_set_arrays replaces the arrays, so
  // fakerender_hair_scene_add_system reloads them.
  s->keys = fakerender_hair_keys(s->hair);
  s->radius = fakerender_hair_radius(s->hair);
  s->first_keys = fakerender_hair_first_keys(s->hair);
  // The spacing is remembered for curves that fakerender_hair_scene_add_system lays out later.
  g_segment = o->segment_length;
  lay_out_curves(s, 0, s->curve_count, 0, s->keys_per_curve, o->segment_length);

  s->render_object = fakerender_object(fr, fakerender_object_type(fr), s->hair);
  // The host object is mapped with particle-hair byte 1 and tag 0.
  fakerender_map_insert(fr, s->scene_sync, s->object, 1, 0, s->render_object);
  return s;
}

void* fakerender_hair_scene_add_system(FakeRender* fr, FakeHost* host, FakeHairScene* s, void* settings,
                                       int32_t curve_count) {
  // Without given settings, new ones are made with the scene's render_steps and their own "cycles"
  // group. The scene's extra steps are not copied over, so each new curve gets 2^steps + 1 keys.
  if (settings == nullptr) {
    settings = fakehost_hair_settings(host, host_get(s->settings, host::HostParticleSettings::render_steps));
    fakehost_idprop_add_group(host, fakehost_idprop_root(host, settings), "cycles");
  }
  void* psys = fakehost_hair_psys(host, settings, curve_count, 0);
  fakehost_hair_modifier(host, s->object, psys,
                         static_cast<int32_t>(host::HostModifier::mode_viewport | host::HostModifier::mode_render));

  // The renderer's arrays grow: copy the old curves into new exact-length ones.
  const int32_t kpc = keys_per_curve_of(settings);
  // The old contents are copied into vectors before hair_set_arrays swaps in new, exactly sized
  // arrays.
  const int64_t old_keys = s->key_count, old_curves = s->curve_count;
  // The new arrays are first filled with the old first radius, or with -1 when there were no keys.
  // The old radii are then copied back over the first old_keys entries.
  const float radius = old_keys > 0 ? s->radius[0] : -1.0f;
  std::vector<float> keys(s->keys, s->keys + 4 * old_keys);
  std::vector<float> radii(s->radius, s->radius + old_keys);
  std::vector<int32_t> firsts(s->first_keys, s->first_keys + old_curves);
  // For example, 4 curves of 5 keys plus 2 new curves of 5 keys give 30 keys and 6 curves.
  s->key_count = old_keys + static_cast<int64_t>(curve_count) * kpc;
  s->curve_count = old_curves + curve_count;
  fr->hair_set_arrays(s->hair, s->key_count, s->curve_count, radius);
  s->keys = fakerender_hair_keys(s->hair);
  s->radius = fakerender_hair_radius(s->hair);
  s->first_keys = fakerender_hair_first_keys(s->hair);
  std::copy(keys.begin(), keys.end(), s->keys);
  std::copy(radii.begin(), radii.end(), s->radius);
  std::copy(firsts.begin(), firsts.end(), s->first_keys);
  // The added curves continue the global numbering. With the example above, curve 4 starts at key
  // 20 at x = 4.
  lay_out_curves(s, old_curves, curve_count, old_keys, kpc, g_segment);
  return settings;
}

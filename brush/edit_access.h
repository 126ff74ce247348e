// Named accessors for the particle edit cache and the host records around it:
// the idioms every stroke reader needs ("the particle of this point", "the
// modifier's final mesh", "a selected, visible key"), spelled once on top of the
// layout table's accessors. The record aliases (Psys, EditCache, ...) and the
// idioms the other modules share come from hostdata/edit_cache.h.
#pragma once

#include <cstdint>

#include "hostdata/edit_cache.h"
#include "hostdata/host_layout.h"
#include "hostdata/particle_geometry.h"
#include "math/matrix.h"

// The system settings' emit_from (vertices, faces or volume).
inline int psys_emit_from(const void* psys) {
  return host_get(host_get(psys, Psys::settings), ParticleSettings::emit_from);
}

// The particle (ParticleData) of edit point i; null without a particle system
// or for a point past the particle count, which has no particle.
inline void* edit_point_particle(const void* edit, int32_t i) {
  const void* psys = host_get(edit, EditCache::particle_system);
  if (psys == nullptr || i < 0 || i >= host_get(psys, Psys::particle_count)) return nullptr;
  return psys_particle(psys, i);
}

// The X-mirror partner of hair i in the edit cache's mirror table (a row per
// particle), or -1: none, or one of the two hairs lacks a particle or an edit
// point (a stale edit cache, whose table may name a hair past either array).
inline int32_t edit_mirror_partner(const void* edit, const int32_t* mirror, int32_t i) {
  const int32_t points = host_get(edit, EditCache::point_count);
  const int32_t particles = host_get(host_get(edit, EditCache::particle_system), Psys::particle_count);
  const int32_t count = points < particles ? points : particles;
  if (i < 0 || i >= count) return -1;
  const int32_t m = mirror[i];
  return m >= 0 && m < count ? m : -1;
}

inline void* brush_edit_point(void* edit, int32_t i) {
  return host_elem(host_get(edit, EditCache::points), EditPoint::stride, i);
}
inline void* brush_edit_key(void* point, int32_t k) {
  return host_elem(host_get(point, EditPoint::keys), EditKey::stride, k);
}

// Asking ahead for a hair's blocks. Each hair's edit keys and hair keys are
// blocks of their own, apart in memory, so a walk over many hairs waits on each
// block in turn unless it asks for the blocks of the hairs a few places ahead:
// first the point record, then (once that has come) its edit keys, then the hair
// keys key 0's co pointer names.
inline void brush_prefetch_lines(const void* at, int64_t bytes) {
  const char* p = static_cast<const char*>(at);
  for (int64_t b = 0; b < bytes; b += 64) __builtin_prefetch(p + b);
}
inline void brush_prefetch_point(void* edit, int32_t i) { __builtin_prefetch(brush_edit_point(edit, i)); }
inline void brush_prefetch_edit_keys(void* edit, int32_t i) {
  const void* point = brush_edit_point(edit, i);
  const void* keys = host_get(point, EditPoint::keys);
  if (keys != nullptr) brush_prefetch_lines(keys, int64_t(host_get(point, EditPoint::key_count)) * EditKey::stride);
}
inline void brush_prefetch_hair_keys(void* edit, int32_t i) {
  const void* point = brush_edit_point(edit, i);
  const void* keys = host_get(point, EditPoint::keys);
  const int32_t key_count = host_get(point, EditPoint::key_count);
  if (keys != nullptr && key_count > 0) {
    brush_prefetch_lines(host_get(keys, EditKey::position), int64_t(key_count) * HairKey::stride);
  }
}
// In a walk at entry j of `count` entries, each naming a point (list[j], or j
// without a list): asks for what the entries ahead will read, the hair keys
// only with `hair_keys`.
inline void brush_prefetch_ahead(void* edit, const int32_t* list, int32_t j, int32_t count, bool hair_keys) {
  auto at = [&](int32_t n) { return list != nullptr ? list[n] : n; };
  if (j + 8 < count) brush_prefetch_point(edit, at(j + 8));
  if (j + 4 < count) brush_prefetch_edit_keys(edit, at(j + 4));
  if (hair_keys && j + 2 < count) brush_prefetch_hair_keys(edit, at(j + 2));
}

// The evaluated mesh of the edit cache's particle-system modifier; null without
// a modifier or before the host has evaluated one.
inline void* edit_final_mesh(const void* edit) {
  const void* modifier = host_get(edit, EditCache::modifier);
  return modifier != nullptr ? host_get(modifier, host::HostParticleSystemModifier::mesh) : nullptr;
}

inline bool edit_key_selected(const void* key) { return host_get(key, EditKey::flag) & EditKey::flag_selected; }
inline bool edit_key_hidden(const void* key) { return host_get(key, EditKey::flag) & EditKey::flag_hidden; }
// Selected and not hidden: the keys a selection-limited tool may touch.
inline bool edit_key_selected_visible(const void* key) {
  return (host_get(key, EditKey::flag) & (EditKey::flag_selected | EditKey::flag_hidden)) == EditKey::flag_selected;
}

// The position every test reads: the stored world position with USE_WORLD, else
// the hair key the co pointer names.
inline const float* brush_edit_key_position(const void* key) {
  if (host_get(key, EditKey::flag) & EditKey::flag_use_world) return host_ptr(key, EditKey::world_position);
  return host_get(key, EditKey::position);
}

// The scene's HostParticleEditSettings (inline in the tool settings).
inline void* brush_particle_edit_settings(void* scene) {
  return host_ptr(host_get(scene, host::HostScene::tool_settings), host::HostToolSettings::particle_edit);
}
inline int32_t brush_select_mode(void* scene) {
  return host_get(brush_particle_edit_settings(scene), EditSettings::select_mode);
}
// The keep-lengths flag of the scene's edit settings: the post-step work leaves
// segment lengths alone.
inline bool edit_lengths_kept(void* scene) {
  return host_get(brush_particle_edit_settings(scene), EditSettings::flag) & EditSettings::flag_keep_lengths;
}
// The active slot of the edit settings' brush array (HostParticleBrush).
inline void* active_brush_slot(void* edit_settings) {
  return host_elem(host_ptr(edit_settings, EditSettings::brushes), BrushSlot::stride,
                   host_get(edit_settings, EditSettings::active_brush));
}

// A particle's hair-to-world matrix on `mesh` and its inverse.
inline void particle_hair_matrices(void* object, const void* mesh, int emit_from, const void* particle,
                                   float hair_to_world[4][4], float world_to_hair[4][4]) {
  psys_hair_to_world_matrix(object, mesh, emit_from, particle, hair_to_world);
  mat4_invert(world_to_hair, hair_to_world);
}

// The object is a mesh with its X-mirror editing bit set.
inline bool object_mirrors_x(const void* object) {
  if (host_get(object, host::Object::type) != host::Object::type_mesh) return false;
  const void* mesh = host_get(object, host::Object::data);
  return mesh != nullptr && (host_get(mesh, host::Mesh::mirror_flag) & host::Mesh::mirror_flag_x);
}

// Whether the selection limits a stroke: some visible hair has a selected visible
// key (point mode) or a selected tip (tip mode); 0 in path mode.
int32_t edit_any_selected(void* edit, int32_t select_mode);
// Whether edit_any_selected reads the points in this select mode (point, tip).
bool edit_select_mode_scans(int32_t select_mode);
// The point's part of edit_any_selected (point or tip mode).
bool edit_point_has_selection(void* point, int32_t select_mode);

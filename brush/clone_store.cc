// Capturing the clone source, rescaling its root offsets to a new brush radius,
// and emptying it.
#include "brush/clone_store.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "brush/hit_test.h"
#include "hostdata/particle_geometry.h"
#include "math/matrix.h"
#include "math/vector.h"
#include "support/scope_guard.h"

CloneSource clone_source;

namespace {

constexpr float radius_tolerance = 1e-5f;
constexpr float mouse_limit = 1073741824.0f;  // 2^30: whole pixels fit in an int

void release_hairs() {
  if (clone_source.hairs != nullptr) {
    for (int32_t i = 0; i < clone_source.count; i++) {
      std::free(clone_source.hairs[i].keys);
      coordinate_basis_free(clone_source.hairs[i].frame);
    }
    std::free(clone_source.hairs);
    clone_source.hairs = nullptr;
  }
}

// The stored hairs and the store frame: the store holds nothing after.
void release_store() {
  release_hairs();
  coordinate_basis_free(clone_source.store_frame);
  clone_source.store_frame = nullptr;
  clone_source.count = 0;
}

bool point_has_selected_key(void* point, int32_t keys) {
  for (int32_t k = 0; k < keys; k++) {
    if (edit_key_selected(brush_edit_key(point, k))) return true;
  }
  return false;
}

// Keys a stored hair can take: the edit point's, but no more than its
// particle's hair keys hold.
int32_t stored_key_count(void* point, void* particle) {
  const int32_t point_keys = host_get(point, EditPoint::key_count);
  const int32_t hair_keys = host_get(particle, Particle::hair_keys) != nullptr
                                ? host_get(particle, Particle::hair_key_count)
                                : 0;
  const int32_t keys = point_keys < hair_keys ? point_keys : hair_keys;
  return keys > 0 ? keys : 0;
}

int32_t whole_pixel(float v) {
  return std::isfinite(v) && std::fabs(v) < mouse_limit ? static_cast<int32_t>(v) : 0;
}

// Indices of the edit points whose visible, keyed hairs the 3-D brush hits
// (only those with a selected key when `only_selected`); `hits` holds
// `point_count` entries.
int32_t collect_hits(BrushStrokeContext* ctx, void* psys, int32_t point_count, int32_t only_selected,
                     int32_t* hits) {
  void* edit = ctx->edit;
  int32_t hit_count = 0;
  for (int32_t i = 0; i < point_count; i++) {
    void* point = brush_edit_point(edit, i);
    void* particle = psys_particle(psys, i);
    // Hairs without a stored key have no root to test or to paste.
    if (edit_point_hidden(point) || stored_key_count(point, particle) <= 0) continue;
    if (only_selected && !point_has_selected_key(point, host_get(point, EditPoint::key_count))) continue;
    if (brush_hit_test_3d(ctx, particle, brush_edit_key_position(brush_edit_key(point, 0)), nullptr)) {
      hits[hit_count++] = i;
    }
  }
  return hit_count;
}

// Replaces the store by the hairs of edit points `hits`, in the brush frame at
// `pos` along `dir` (world, taken to object space by `inverse`). Every hair is
// stored whole, or the store stays empty.
void store_hits(BrushStrokeContext* ctx, const int32_t* hits, int32_t hit_count, const float (*inverse)[4],
                const float pos[3], const float dir[3], float rad_3d) {
  release_store();
  if (hit_count <= 0) return;
  auto empty_on_failure = scope_exit(release_store);
  float p[3], d[3];
  mat4_transform_point(p, inverse, pos);
  mat4_transform_dir(d, inverse, dir);
  vec3_normalize(d);
  clone_source.store_frame = coordinate_basis_create(d, p);
  if (clone_source.store_frame == nullptr) return;
  clone_source.hairs = static_cast<ClonHairs*>(clone_store_calloc(static_cast<size_t>(hit_count), sizeof(ClonHairs)));
  if (clone_source.hairs == nullptr) return;
  for (int32_t j = 0; j < hit_count; j++) {
    // The hair being filled counts too: what it got so far is released with it.
    clone_source.count = j + 1;
    if (!clon_hairs_fill(ctx, hits[j], &clone_source.hairs[j])) return;
  }
  clone_source.radius = rad_3d;
  empty_on_failure.dismiss();
}

}  // namespace

extern "C" {

void* (*clone_store_calloc)(size_t count, size_t size) = std::calloc;

CoordinateBasis* coordinate_basis_create(const float axis[3], const float origin[3]) {
  auto* basis = static_cast<CoordinateBasis*>(clone_store_calloc(1, sizeof(CoordinateBasis)));
  if (basis != nullptr) coordinate_basis_init(basis, axis, origin);
  return basis;
}

void coordinate_basis_free(CoordinateBasis* basis) { std::free(basis); }

bool clon_hairs_fill(BrushStrokeContext* ctx, int32_t point_index, ClonHairs* out) {
  void* edit = ctx->edit;
  void* psys = host_get(edit, EditCache::particle_system);
  void* particle = psys_particle(psys, point_index);
  void* point = brush_edit_point(edit, point_index);
  float hair_to_world[4][4];
  if (host_get(psys, Psys::flag) & Psys::flag_global_hair) {
    mat4_identity(hair_to_world);
  } else {
    psys_hair_to_world_matrix(ctx->object, ctx->emitter_mesh, psys_emit_from(psys), particle, hair_to_world);
  }
  const int32_t keys = stored_key_count(point, particle);
  out->key_count = 0;
  out->frame = nullptr;
  out->keys = static_cast<ClonHair*>(clone_store_calloc(static_cast<size_t>(keys > 0 ? keys : 1), sizeof(ClonHair)));
  if (out->keys == nullptr) return false;
  out->key_count = keys;
  void* hair_keys = host_get(particle, Particle::hair_keys);
  const float(*object_inverse)[4] = host_ptr(ctx->object, host::Object::world_matrix_inverse);
  for (int32_t k = 0; k < keys; k++) {
    void* key = brush_edit_key(point, k);
    void* hair_key = host_elem(hair_keys, HairKey::stride, k);
    ClonHair& c = out->keys[k];
    const float* world = host_ptr(key, EditKey::world_position);
    if (k == 0) {
      const float z[3] = {0.0f, 0.0f, 1.0f};
      float n[3], v[3], w[3];
      mat4_transform_point(n, hair_to_world, z);
      vec3_sub(n, n, world);
      vec3_normalize(n);
      vec3_copy(v, host_ptr(host_ptr(particle, Particle::state), host::HostParticleKey::velocity));
      if (v[0] * n[0] < 0.0f) v[0] = -v[0];
      vec3_scale(w, v, 2.0f);
      vec3_normalize(w);
      out->frame = coordinate_basis_create(w, world);
      if (out->frame == nullptr) return false;
      float root[3];
      mat4_transform_point(root, object_inverse, world);
      vec3_sub(root, root, clone_source.store_frame->origin);
      mat3_transform_vec(c.root_offset, clone_source.store_frame->inverse, root);
    }
    vec3_copy(c.hair_co, host_get(key, EditKey::position));
    c.time = host_get(hair_key, HairKey::time);
    c.weight = host_get(hair_key, HairKey::weight);
    vec3_copy(c.world_co, world);
    float rel[3];
    vec3_sub(rel, world, out->frame->origin);
    mat3_transform_vec(c.frame_co, out->frame->inverse, rel);
  }
  return true;
}

int32_t clone_source_set(BrushEditData* handle, const float mouse[2], const float pos3d[3], const float dir3d[3]) {
  if (handle->hair_type != 0) return 0;
  BrushStrokeContext* ctx = handle->context;
  void* edit = ctx->edit;
  void* psys = host_get(edit, EditCache::particle_system);
  if (psys == nullptr || psys_emit_from(psys) != ParticleSettings::emit_from_faces) return clone_source.count;

  // The context points at this call's values only while it runs.
  auto restore_context = scope_exit(
      [ctx, saved_mouse = ctx->mouse, saved_pos = ctx->pos3d, saved_dir = ctx->dir3d] {
        ctx->mouse = saved_mouse;
        ctx->pos3d = saved_pos;
        ctx->dir3d = saved_dir;
      });
  int32_t pixel[2] = {whole_pixel(mouse[0]), whole_pixel(mouse[1])};
  float pos[3], dir[3];
  vec3_copy(pos, pos3d);
  vec3_copy(dir, dir3d);
  ctx->mouse = pixel;
  ctx->pos3d = pos;
  ctx->dir3d = dir;
  ctx->rad_3d = handle->rad_3d;
  void* pe = brush_particle_edit_settings(handle->scene);
  ctx->radius_px = static_cast<float>(host_get(active_brush_slot(pe), BrushSlot::size));
  ctx->emitter_mesh = edit_final_mesh(edit);
  const int32_t select_mode = host_get(pe, EditSettings::select_mode);
  ctx->any_selected = edit_any_selected(edit, select_mode);
  void* object = ctx->object;
  float(*inverse)[4] = host_ptr(object, host::Object::world_matrix_inverse);
  mat4_invert(inverse, host_ptr(object, host::Object::world_matrix));
  mat4_transform_dir(ctx->dir3d_object, inverse, dir);
  handle->clone_rotation_angle = 0.0f;

  const int32_t only_selected = select_mode == EditSettings::select_path ? 0 : ctx->any_selected;
  // One edit point per particle; a stale point count stays inside the particles.
  const int32_t point_count =
      std::min(host_get(edit, EditCache::point_count), host_get(psys, Psys::particle_count));
  const size_t hit_slots = static_cast<size_t>(point_count > 0 ? point_count : 1);
  auto* hits = static_cast<int32_t*>(std::malloc(sizeof(int32_t) * hit_slots));
  auto free_hits = scope_exit([hits] { std::free(hits); });
  const int32_t hit_count = hits != nullptr ? collect_hits(ctx, psys, point_count, only_selected, hits) : 0;
  store_hits(ctx, hits, hit_count, inverse, pos, dir, handle->rad_3d);
  return clone_source.count;
}

void clone_source_set_mode_rotation(int32_t mode, float angle) {
  clone_source.mode = mode;
  clone_rotation_set(clone_source.rotation, angle);
}

void clone_source_rescale(float rad_3d) {
  // A radius that is not a positive number would scale the offsets into
  // garbage for good: the store keeps its offsets and its radius.
  if (!(rad_3d > 0.0f) || !std::isfinite(rad_3d)) return;
  if (std::fabs(clone_source.radius - rad_3d) < radius_tolerance) return;
  // Offsets stored at a radius of 0 (or less) carry no scale to undo.
  if (clone_source.radius > 0.0f && clone_source.hairs != nullptr) {
    const float factor = rad_3d / clone_source.radius;
    for (int32_t i = 0; i < clone_source.count; i++) {
      for (int32_t k = 0; k < clone_source.hairs[i].key_count; k++) {
        vec3_scale_in_place(clone_source.hairs[i].keys[k].root_offset, factor);
      }
    }
  }
  clone_source.radius = rad_3d;
}

void clone_source_reset(int16_t flag) {
  if (flag != 0) return;
  release_store();
  coordinate_basis_free(clone_source.placement_frame);
  std::memset(&clone_source, 0, sizeof(clone_source));
}

void clone_source_free() { release_hairs(); }

int32_t store_clone_source(BrushEditData* handle, const float mouse[2], const float pos3d[3], const float dir3d[3]) {
  // A point or direction that is not finite would pass every hair's distance
  // test; the store is kept.
  if (handle == nullptr || handle->hair_type != 0 || !brush_point_usable(pos3d, dir3d)) return 0;
  return clone_source_set(handle, mouse, pos3d, dir3d);
}

void clear_clone_source(int32_t flag) {
  if (static_cast<int16_t>(flag) != 0) return;
  clone_source_reset(0);
}

}  // extern "C"

/*
 * Keeps one global clone store of hairs and rebuilds those hairs at another brush place, either as
 * new particles or as preview strands. clone_source_set hit-tests the visible edit points under
 * the brush and places a store frame there. For each hit hair it records a root offset in the
 * store frame, plus each key's hair-space position and its offset in the hair's own frame. If any
 * hair fails, the store is emptied. A paste or preview builds a placement frame and casts one ray
 * per stored root onto the emitter through clone_place_candidate, then rebuilds each hit hair key
 * by key in a frame along its new particle's birth velocity. Mode, rotation and radius are set on
 * the store before the rays are cast, because the workers read them from it.
 */
#include "brush/clone_source.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "brush/add_hairs.h"
#include "brush/hit_test.h"
#include "brush/host_hooks.h"
#include "brush/tools.h"
#include "hostdata/particle_birth.h"
#include "hostdata/particle_geometry.h"
#include "math/matrix.h"
#include "math/rotation.h"
#include "math/vector.h"
#include "support/mem.h"

// The single store shared by setting, pasting and previewing. clone_place_candidate reads it from
// worker threads while a candidate range runs.
CloneSource clone_source;

namespace {

namespace P = host::ParticleSystem;
namespace D = host::ParticleData;
namespace E = host::ParticleEditCache;
namespace EP = host::PTCacheEditPoint;
namespace EK = host::PTCacheEditKey;
namespace BK = host::BakeKey;
namespace PE = host::HostParticleEditSettings;
namespace PB = host::HostParticleBrush;
namespace S = host::HostParticleSettings;
namespace HK = host::HostParticleKey;

// π/180, in double for clone_rotation_set and in float for the alignment angles.
constexpr double degrees_to_radians = 0.017453292519943295;
constexpr float degrees_to_radians_f = 0.017453292f;
// clone_source_rescale treats radii closer together than this as equal, so tiny factors such as
// 1.000001 are never applied.
constexpr float radius_tolerance = 1e-5f;
constexpr float mouse_limit = 1073741824.0f;  // 2^30: whole pixels fit in an int

// Particle i of the system's particle array, stepped by the host record stride.
void* particle_at(void* psys, int32_t i) { return host_elem(host_get(psys, P::particles), D::stride, i); }

bool emits_from_faces(void* psys) {
  return host_get(host_get(psys, P::settings), S::emit_from) == S::emit_from_faces;
}

// Frees each stored hair's keys and frame, then the array itself. It releases the first `count`
// hairs and leaves count unchanged.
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

// coordinate_basis_free is std::free, so a null frame is a no-op here.
void release_placement() {
  coordinate_basis_free(clone_source.placement_frame);
  clone_source.placement_frame = nullptr;
}

// The placement frame at the context's brush place (object space), and in
// mode 2 the alignment of the store frame onto it.
void placement_begin(BrushStrokeContext* ctx) {
  // Any frame left over from an earlier paste or preview is freed before the new one is made.
  release_placement();
  const float(*inverse)[4] = host_ptr(ctx->object, host::Object::world_matrix_inverse);
  float p[3], d[3];
  mat4_transform_point(p, inverse, ctx->pos3d);
  mat4_transform_dir(d, inverse, ctx->dir3d);
  vec3_normalize(d);
  // p is the brush place and d the unit view direction, both in object space; the frame turns +z
  // onto d.
  clone_source.placement_frame = coordinate_basis_create(d, p);
  // Outside mode 2, or without a store frame, clone_source.alignment keeps its old value; only
  // mode 2 reads it.
  if (clone_source.mode == 2 && clone_source.store_frame != nullptr) {
    clone_frame_alignment(clone_source.alignment, clone_source.store_frame, clone_source.placement_frame);
  }
}

// Key k >= 1 of a stored hair rebuilt in a new frame: (alignment in mode 2,)
// rotation, the frame's rotation, plus its origin.
void rebuild_key(const ClonHair& key, const CoordinateBasis* frame, float out[3]) {
  float v[3];
  vec3_copy(v, key.frame_co);
  // The order is alignment, then the clone rotation about the frame's z, then the frame's rotation
  // and origin, so the clone angle turns the hair about its own axis.
  if (clone_source.mode == 2) mat3_transform_vec_in_place(clone_source.alignment, v);
  mat3_transform_vec_in_place(clone_source.rotation, v);
  mat3_transform_vec(out, frame->rotation, v);
  vec3_add(out, out, frame->origin);
}

// The frame of a new hair: along its birth velocity scaled as a straight new
// hair's first step, rooted at its birth position.
CoordinateBasis* new_hair_frame(void* particle, float length_factor, float dt) {
  // The first three floats of the particle state become the frame's origin.
  const float* state = static_cast<const float*>(host_ptr(particle, D::state));
  float axis[3];
  // Scaling before normalising changes only the sign of the direction: a negative factor flips the
  // axis.
  vec3_scale(axis, host_ptr(state, host::HostParticleKey::velocity), length_factor * new_hair_length_scale * dt);
  vec3_normalize(axis);
  return coordinate_basis_create(axis, state);
}

// As the stroke driver's first-sample scan: some visible hair has a selected
// visible key (point mode) or a selected tip (tip mode).
int32_t scan_any_selected(void* edit, int32_t select_mode) {
  // Any other select mode reports that nothing is selected.
  if (select_mode != PE::select_point && select_mode != PE::select_tip) return 0;
  const int32_t count = host_get(edit, E::point_count);
  for (int32_t i = 0; i < count; i++) {
    void* point = brush_edit_point(edit, i);
    const int32_t keys = host_get(point, EP::key_count);
    if ((host_get(point, EP::flag) & EDIT_POINT_HIDDEN) || keys <= 0) continue;
    if (select_mode == PE::select_tip) {
      // In tip mode only the last key's selected flag counts, even when that key is hidden.
      if (host_get(brush_edit_key(point, keys - 1), EK::flag) & EDIT_KEY_SELECTED) return 1;
      continue;
    }
    for (int32_t k = 0; k < keys; k++) {
      // A key counts only when it is selected and not hidden: SELECTED|HIDDEN masks to both bits,
      // which does not equal SELECTED alone.
      if ((host_get(brush_edit_key(point, k), EK::flag) & (EDIT_KEY_SELECTED | EDIT_KEY_HIDDEN)) ==
          EDIT_KEY_SELECTED) {
        return 1;
      }
    }
  }
  return 0;
}

// Unlike the scan above, this ignores each key's hidden flag.
bool point_has_selected_key(void* point, int32_t keys) {
  for (int32_t k = 0; k < keys; k++) {
    if (host_get(brush_edit_key(point, k), EK::flag) & EDIT_KEY_SELECTED) return true;
  }
  return false;
}

// Keys a stored hair can take: the edit point's, but no more than its
// particle's hair keys hold.
int32_t stored_key_count(void* point, void* particle) {
  const int32_t point_keys = host_get(point, EP::key_count);
  // A particle without a hair-key array holds 0 keys, so its hair is never stored.
  const int32_t hair_keys = host_get(particle, D::hair_keys) != nullptr ? host_get(particle, D::hair_key_count) : 0;
  const int32_t keys = point_keys < hair_keys ? point_keys : hair_keys;
  // For example, 10 edit keys against 7 hair keys gives 7; a negative result clamps to 0.
  return keys > 0 ? keys : 0;
}

int32_t whole_pixel(float v) {
  // Truncates toward zero, so 12.7 gives 12 and -3.9 gives -3. NaN, infinities and magnitudes of
  // 2^30 or more give 0.
  return std::isfinite(v) && std::fabs(v) < mouse_limit ? static_cast<int32_t>(v) : 0;
}

}  // namespace

extern "C" {

// Frames and stored hair arrays are allocated through this replaceable pointer, which defaults to
// std::calloc. Preview strands use std::calloc directly.
void* (*clone_store_calloc)(size_t count, size_t size) = std::calloc;

CoordinateBasis* coordinate_basis_create(const float axis[3], const float origin[3]) {
  // The zeroed allocation also leaves the unused block at zero.
  auto* basis = static_cast<CoordinateBasis*>(clone_store_calloc(1, sizeof(CoordinateBasis)));
  if (basis == nullptr) return nullptr;
  const float z[3] = {0.0f, 0.0f, 1.0f};
  float q[4], m[4][4];
  quat_between_vecs(q, z, axis);
  quat_to_mat4(m, q);
  mat3_from_mat4(basis->rotation, m);
  // The transpose serves as the inverse because the matrix is a pure rotation.
  mat3_transpose_to(basis->inverse, basis->rotation);
  vec3_copy(basis->axis, axis);
  vec3_copy(basis->origin, origin);
  return basis;
}

void coordinate_basis_free(CoordinateBasis* basis) { std::free(basis); }

// The angle is in degrees. For example, 90 gives s = 1 and c ≈ 0, so the rows are (0,1,0),
// (-1,0,0), (0,0,1).
void clone_rotation_set(float m[3][3], float angle) {
  const float a = static_cast<float>(static_cast<double>(angle) * degrees_to_radians);
  const float s = std::sin(a), c = std::cos(a);
  m[0][0] = c, m[0][1] = s, m[0][2] = 0.0f;
  m[1][0] = -s, m[1][1] = c, m[1][2] = 0.0f;
  m[2][0] = 0.0f, m[2][1] = 0.0f, m[2][2] = 1.0f;
}

void clone_frame_alignment(float out[3][3], const CoordinateBasis* source, const CoordinateBasis* target) {
  mat3_identity(out);
  float identity[3][3];
  mat3_identity(identity);
  // Frames that agree, or an upright one, need no alignment.
  if (mat3_equal_within(target->rotation, source->rotation, 1e-4f) ||
      mat3_equal_within(source->rotation, identity, 1e-5f) || mat3_equal_within(target->rotation, identity, 1e-5f)) {
    return;
  }
  // A flipped target (its z turned below the horizon) takes a fixed quarter turn.
  if (target->rotation[2][2] < 0.0f) {
    // c is cos 90° computed in float: close to 0 but not exactly 0.
    const float c = std::cos(90.0f * degrees_to_radians_f);
    out[0][0] = c, out[0][1] = -1.0f, out[0][2] = 0.0f;
    out[1][0] = 1.0f, out[1][1] = c, out[1][2] = 0.0f;
    out[2][0] = 0.0f, out[2][1] = 0.0f, out[2][2] = 1.0f;
    return;
  }
  float a[3] = {source->axis[0], source->axis[1], 0.0f};
  float b[3] = {target->axis[0], target->axis[1], 0.0f};
  // A flipped source looks along -y.
  if (source->rotation[2][2] < 0.0f) vec3_set(a, 0.0f, -1.0f, 0.0f);
  // A frame along z has no horizontal direction to align.
  if (vec3_normalize(a) == 0.0f || vec3_normalize(b) == 0.0f) return;
  // Horizontal directions that already agree within 1e-4 on each component need no turn.
  if (std::fabs(a[0] - b[0]) <= 1e-4f && std::fabs(a[1] - b[1]) <= 1e-4f && std::fabs(a[2] - b[2]) <= 1e-4f) return;
  // Nearly opposite unit vectors can round the cosine below -1.
  const float q = vec3_dot(a, b) / (vec3_length(a) * vec3_length(b));
  // theta is the negated angle between a and b, in degrees. For example, a = (1,0,0) and b =
  // (0,1,0) give q = 0 and theta = -90; a rounded q above 1 gives 0.
  const float theta = q > 1.0f ? 0.0f : -std::acos(q < -1.0f ? -1.0f : q) / degrees_to_radians_f;
  const bool opposite = std::fabs(a[0] + b[0]) <= 1e-4f && std::fabs(a[1] + b[1]) <= 1e-4f;
  // Opposite vectors fix no single rotation axis, so a plain turn about z by theta (about -180°)
  // is used instead.
  if (opposite) {
    clone_rotation_set(out, theta);
    return;
  }
  float frame[3][3];
  // frame[0] is the axis handed to mat3_from_axis_sin_cos.
  rotation_frame_from_vectors(frame, a, b);
  const float angle = theta * degrees_to_radians_f;
  mat3_from_axis_sin_cos(out, frame[0], std::sin(angle), std::cos(angle));
}

bool clon_hairs_fill(BrushStrokeContext* ctx, int32_t point_index, ClonHairs* out) {
  void* edit = ctx->edit;
  void* psys = host_get(edit, E::particle_system);
  void* particle = particle_at(psys, point_index);
  void* point = brush_edit_point(edit, point_index);
  float hair_to_world[4][4];
  // Hair flagged as global takes the identity as its hair-to-world matrix.
  if (host_get(psys, P::flag) & PSYS_GLOBAL_HAIR) {
    mat4_identity(hair_to_world);
  } else {
    psys_hair_to_world_matrix(ctx->object, ctx->emitter_mesh, host_get(host_get(psys, P::settings), S::emit_from),
                              particle, hair_to_world);
  }
  const int32_t keys = stored_key_count(point, particle);
  // The outputs are cleared first, so a fill that fails before allocating leaves no keys and no
  // frame.
  out->key_count = 0;
  out->frame = nullptr;
  // At least one element is allocated, so even a hair with no keys gets a non-null array.
  out->keys = static_cast<ClonHair*>(clone_store_calloc(static_cast<size_t>(keys > 0 ? keys : 1), sizeof(ClonHair)));
  if (out->keys == nullptr) return false;
  out->key_count = keys;
  void* hair_keys = host_get(particle, D::hair_keys);
  const float(*object_inverse)[4] = host_ptr(ctx->object, host::Object::world_matrix_inverse);
  for (int32_t k = 0; k < keys; k++) {
    void* key = brush_edit_key(point, k);
    void* hair_key = host_elem(hair_keys, BK::stride, k);
    ClonHair& c = out->keys[k];
    const float* world = host_ptr(key, EK::world_position);
    if (k == 0) {
      // Key 0 defines the hair's own frame. n points from the root toward hair-space (0,0,1)
      // mapped into world space; the velocity's x is negated when its sign disagrees with n's x.
      const float z[3] = {0.0f, 0.0f, 1.0f};
      float n[3], v[3], w[3];
      mat4_transform_point(n, hair_to_world, z);
      vec3_sub(n, n, world);
      vec3_normalize(n);
      vec3_copy(v, static_cast<const float*>(host_ptr(particle, D::state)) + 3);
      if (v[0] * n[0] < 0.0f) v[0] = -v[0];
      // Doubling before normalising leaves the direction unchanged.
      vec3_scale(w, v, 2.0f);
      vec3_normalize(w);
      // On failure the keys stay allocated; the caller's release_hairs frees them, because its
      // count includes this hair.
      out->frame = coordinate_basis_create(w, world);
      if (out->frame == nullptr) return false;
      float root[3];
      mat4_transform_point(root, object_inverse, world);
      // clone_source_set creates store_frame before any fill. The root, in object space and
      // relative to that frame's origin, is turned into store-frame coordinates by the frame's
      // inverse.
      vec3_sub(root, root, clone_source.store_frame->origin);
      mat3_transform_vec(c.root_offset, clone_source.store_frame->inverse, root);
    }
    // Mode 1 pastes hair_co as it stands; the other modes rebuild keys from frame_co.
    vec3_copy(c.hair_co, host_get(key, EK::position));
    c.time = host_get(hair_key, BK::time);
    c.weight = host_get(hair_key, BK::weight);
    vec3_copy(c.world_co, world);
    float rel[3];
    vec3_sub(rel, world, out->frame->origin);
    // frame_co is the key's offset from the hair's root in the hair's frame, so key 0 always gets
    // (0,0,0).
    mat3_transform_vec(c.frame_co, out->frame->inverse, rel);
  }
  return true;
}

int32_t clone_source_set(BrushEditData* handle, const float mouse[2], const float pos3d[3], const float dir3d[3]) {
  // Only hair type 0 is stored; any other type returns 0 and leaves the store as it is.
  if (handle->hair_type != 0) return 0;
  BrushStrokeContext* ctx = handle->context;
  void* edit = ctx->edit;
  void* psys = host_get(edit, E::particle_system);
  // Without a particle system or face emission, the store is kept and its current count returned.
  if (psys == nullptr || !emits_from_faces(psys)) return clone_source.count;

  // The context points at this call's values only while it runs.
  int32_t* saved_mouse = ctx->mouse;
  float* saved_pos = ctx->pos3d;
  float* saved_dir = ctx->dir3d;
  int32_t pixel[2] = {whole_pixel(mouse[0]), whole_pixel(mouse[1])};
  float pos[3], dir[3];
  vec3_copy(pos, pos3d);
  vec3_copy(dir, dir3d);
  ctx->mouse = pixel;
  ctx->pos3d = pos;
  ctx->dir3d = dir;
  ctx->rad_3d = handle->rad_3d;
  void* pe = brush_particle_edit_settings(handle->scene);
  void* slot = host_elem(host_ptr(pe, PE::brushes), PB::stride, host_get(pe, PE::active_brush));
  ctx->radius_px = static_cast<float>(host_get(slot, PB::size));
  void* modifier = host_get(edit, E::modifier);
  ctx->emitter_mesh = modifier != nullptr ? host_get(modifier, host::HostParticleSystemModifier::mesh) : nullptr;
  const int32_t select_mode = host_get(pe, PE::select_mode);
  ctx->any_selected = scan_any_selected(edit, select_mode);
  void* object = ctx->object;
  float(*inverse)[4] = host_ptr(object, host::Object::world_matrix_inverse);
  // Recomputes the object's cached inverse world matrix in place. It then maps the view direction
  // here and the brush place further down into object space.
  mat4_invert(inverse, host_ptr(object, host::Object::world_matrix));
  mat4_transform_dir(ctx->dir3d_object, inverse, dir);
  // Storing resets the handle's rotation, so the next paste starts unrotated.
  handle->clone_rotation_angle = 0.0f;

  // In path select mode every visible hair can be stored; in the other modes selection limits the
  // hairs only when some key is selected.
  const int32_t only_selected = select_mode == PE::select_path ? 0 : ctx->any_selected;
  // One edit point per particle; a stale point count stays inside the particles.
  const int32_t point_count = std::min(host_get(edit, E::point_count), host_get(psys, P::particle_count));
  // If this allocation fails, the loop never runs, hit_count stays 0 and the store below is
  // emptied.
  int32_t* hits = static_cast<int32_t*>(std::malloc(sizeof(int32_t) * static_cast<size_t>(point_count > 0 ? point_count : 1)));
  int32_t hit_count = 0;
  for (int32_t i = 0; hits != nullptr && i < point_count; i++) {
    void* point = brush_edit_point(edit, i);
    const int32_t keys = host_get(point, EP::key_count);
    // Hairs without a stored key have no root to test or to paste.
    if ((host_get(point, EP::flag) & EDIT_POINT_HIDDEN) || stored_key_count(point, particle_at(psys, i)) <= 0) {
      continue;
    }
    if (only_selected && !point_has_selected_key(point, keys)) continue;
    // Each hair is hit-tested at the position of its root key.
    if (brush_hit_test_3d(ctx, particle_at(psys, i), brush_edit_key_position(brush_edit_key(point, 0)), nullptr)) {
      hits[hit_count++] = i;
    }
  }

  // The old store is always discarded, so setting the source over empty space leaves the store
  // empty.
  release_hairs();
  coordinate_basis_free(clone_source.store_frame);
  clone_source.store_frame = nullptr;
  clone_source.count = 0;
  if (hit_count > 0) {
    float p[3], d[3];
    mat4_transform_point(p, inverse, pos);
    mat4_transform_dir(d, inverse, dir);
    vec3_normalize(d);
    // Root offsets are measured in this frame, which sits at the brush place in object space with
    // +z along the view direction.
    clone_source.store_frame = coordinate_basis_create(d, p);
    if (clone_source.store_frame != nullptr) {
      clone_source.hairs = static_cast<ClonHairs*>(clone_store_calloc(static_cast<size_t>(hit_count), sizeof(ClonHairs)));
    }
    // Every hair is stored whole, or the store stays empty.
    bool filled = clone_source.hairs != nullptr;
    int32_t j = 0;
    for (; filled && j < hit_count; j++) filled = clon_hairs_fill(ctx, hits[j], &clone_source.hairs[j]);
    // When a fill fails, j has already moved past it, so count includes the failed hair and
    // release_hairs frees that hair's keys too.
    clone_source.count = clone_source.hairs != nullptr ? j : 0;
    if (filled) {
      // The radius the offsets were stored at, which clone_source_rescale compares against.
      clone_source.radius = handle->rad_3d;
    } else {
      release_hairs();
      coordinate_basis_free(clone_source.store_frame);
      clone_source.store_frame = nullptr;
      clone_source.count = 0;
    }
  }
  std::free(hits);
  // Restores the caller's pointers, because the locals they were switched to go out of scope.
  ctx->mouse = saved_mouse;
  ctx->pos3d = saved_pos;
  ctx->dir3d = saved_dir;
  return clone_source.count;
}

// In mode 1 pasted keys take their stored hair-space positions, mode 2 adds the frame alignment,
// and any other mode rotates the frame offsets only.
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
    // Offsets stored at radius 0.5 and pasted at 1.5 are all scaled by 3. Only root offsets scale,
    // so the hairs keep their shape and length.
    const float factor = rad_3d / clone_source.radius;
    for (int32_t i = 0; i < clone_source.count; i++) {
      for (int32_t k = 0; k < clone_source.hairs[i].key_count; k++) {
        vec3_scale_in_place(clone_source.hairs[i].keys[k].root_offset, factor);
      }
    }
  }
  // The radius is updated even when the store is empty.
  clone_source.radius = rad_3d;
}

int32_t brush_clone_step(BrushEditData* handle, BrushStrokeContext* ctx, void* psys, float brush_size) {
  // Mode and rotation are set before the face-emission check, so they change even when nothing is
  // pasted.
  clone_source_set_mode_rotation(handle->clone_coordinate, handle->clone_rotation_angle);
  if (!emits_from_faces(psys)) return 0;
  clone_source_rescale(ctx->rad_3d);
  return clone_source_paste(ctx, brush_size);
}

// Runs once per stored hair on worker threads. It writes only its own candidate and its own
// chunk's hit count.
void clone_place_candidate(void* userdata, int32_t index, const RangeTaskLocal* local) {
  const auto* range = static_cast<const AddCandidateRange*>(userdata);
  auto* task = static_cast<AddedTaskData*>(local->userdata_chunk);
  void* candidate = host_elem(range->candidates, D::stride, index);
  // A stored hair that is not dropped counts as a miss, whatever the brush.
  host_set(candidate, D::emitter_index, -1);
  host_set(candidate, D::final_index, -1);
  const ClonHairs& hair = clone_source.hairs[index];
  if (!brush_is_3d(range->context) || hair.key_count <= 0) return;
  float r[3];
  vec3_copy(r, hair.keys[0].root_offset);
  // Same chain as rebuild_key, applied to the root offset and the placement frame.
  if (clone_source.mode == 2) mat3_transform_vec_in_place(clone_source.alignment, r);
  mat3_transform_vec_in_place(clone_source.rotation, r);
  const CoordinateBasis* place = clone_source.placement_frame;
  mat3_transform_vec_in_place(place->rotation, r);
  vec3_add(r, r, place->origin);
  // The placed roots are in object space: so is the range's unit direction.
  float start[3], end[3];
  // The ray starts `radius` along dir3d from the placed root and runs 1000 units back against
  // dir3d.
  vec3_madd(start, r, range->dir3d, clone_source.radius);
  vec3_madd(end, start, range->dir3d, -1000.0f);
  const float(*world)[4] = host_ptr(range->object, host::Object::world_matrix);
  mat4_transform_point_in_place(world, start);
  mat4_transform_point_in_place(world, end);
  mat4_transform_point_in_place(range->world_inverse, start);
  mat4_transform_point_in_place(range->world_inverse, end);
  if (add_candidate_cast(range, candidate, start, end)) task->hits++;
}

int32_t clone_source_paste(BrushStrokeContext* ctx, float brush_size) {
  (void)brush_size;
  if (clone_source.hairs == nullptr || clone_source.count <= 0) return 0;
  void* edit = ctx->edit;
  void* psys = host_get(edit, E::particle_system);
  void* modifier = host_get(edit, E::modifier);
  if (psys == nullptr || modifier == nullptr) return 0;
  const int32_t old_count = host_get(psys, P::particle_count);
  // Must run before add_candidates_run, because clone_place_candidate reads placement_frame.
  placement_begin(ctx);
  // Hair kept in world space has no emitter frame; the placement frame goes
  // with the next paste or preview.
  if (host_get(psys, P::flag) & PSYS_GLOBAL_HAIR) return 0;
  void* final_mesh = host_get(modifier, host::HostParticleSystemModifier::mesh);
  if (final_mesh == nullptr) {
    release_placement();
    return 0;
  }

  const int32_t count = clone_source.count;
  AddCandidateRange range;
  if (!add_candidate_range_init(&range, ctx, modifier, psys, count)) {
    release_placement();
    return 0;
  }
  RNG* rng = rng_create_scrambled(range.seed);
  // Each candidate's emitter_index is left at -1 for a miss.
  add_candidates_run(&range, clone_place_candidate);

  int32_t pasted = 0;
  for (int32_t j = 0; j < count; j++) {
    if (host_get(host_elem(range.candidates, D::stride, j), D::emitter_index) != -1) pasted++;
  }
  if (pasted > 0) {
    // The arrays grow by exactly `pasted`; new particles fill old_count onward in store order.
    particle_arrays_grow(psys, edit, old_count, pasted);
    void* settings = host_get(psys, P::settings);
    const int emit_from = host_get(settings, S::emit_from);
    const float length_factor = host_get(settings, S::time_factor);
    const bool x_mirror = object_mirrors_x(ctx->object);
    const HostParticleSimData sim{ctx->depsgraph, ctx->scene, ctx->object, psys, modifier};
    int32_t i = old_count;
    for (int32_t j = 0; j < count; j++) {
      void* candidate = host_elem(range.candidates, D::stride, j);
      if (host_get(candidate, D::emitter_index) == -1) continue;
      const ClonHairs& stored = clone_source.hairs[j];
      const int32_t keys = stored.key_count;
      void* pa = particle_at(psys, i);
      // The candidate's record is the new particle's starting data.
      std::memcpy(pa, candidate, D::stride);
      new_particle_init(&sim, edit, i, keys, x_mirror);
      // For example, a lifetime of 10 with a divisor of 4 gives dt = 2.5, so the keys get times 0,
      // 2.5, 5 and weights 1, 0.75, 0.5.
      const float divisor = static_cast<float>(hair_step_divisor(keys));
      const float dt = host_get(pa, D::lifetime) / divisor;
      CoordinateBasis* frame = new_hair_frame(pa, length_factor, dt);
      float hair_to_world[4][4], world_to_hair[4][4];
      psys_hair_to_world_matrix(ctx->object, final_mesh, emit_from, pa, hair_to_world);
      // The rebuilt points are mapped through world_to_hair, the inverse of the new particle's
      // hair-to-world matrix.
      mat4_invert(world_to_hair, hair_to_world);
      void* hair_keys = host_get(pa, D::hair_keys);
      for (int32_t k = 0; k < keys; k++) {
        void* key = host_elem(hair_keys, BK::stride, k);
        float* co = host_ptr(key, BK::position);
        if (clone_source.mode == 1) {
          vec3_copy(co, stored.keys[k].hair_co);
        } else {
          float world[3];
          if (k == 0) {
            vec3_copy(world, frame->origin);
          } else {
            rebuild_key(stored.keys[k], frame, world);
          }
          mat4_transform_point(co, world_to_hair, world);
        }
        host_set(key, BK::time, static_cast<float>(k) * dt);
        host_set(key, BK::weight, 1.0f - static_cast<float>(k) / divisor);
      }
      coordinate_basis_free(frame);
      i++;
    }
  }
  // Candidates, generator and placement frame are freed whether or not anything was pasted.
  mem_free(range.candidates);
  rng_destroy(rng);
  release_placement();
  return pasted;
}

void clone_source_preview(void* scene, void* object, void* psys, const float pos3d[3], const float dir3d[3],
                          int16_t mode, float radius, float angle, CloneDrawResult* result) {
  BrushStrokeContext ctx;
  // The context is zeroed, so every field the preview does not set is null or 0.
  std::memset(&ctx, 0, sizeof(ctx));
  // The preview changes the store itself: rescaling, mode and rotation persist into later pastes.
  clone_source_rescale(radius);
  clone_source_set_mode_rotation(mode, angle);
  float pos[3], dir[3];
  vec3_copy(pos, pos3d);
  vec3_copy(dir, dir3d);
  ctx.scene = scene;
  ctx.object = object;
  ctx.pos3d = pos;
  ctx.dir3d = dir;
  ctx.flag = BRUSH_FLAG_3D;
  float(*inverse)[4] = host_ptr(object, host::Object::world_matrix_inverse);
  mat4_invert(inverse, host_ptr(object, host::Object::world_matrix));
  mat4_transform_dir(ctx.dir3d_object, inverse, dir);
  clone_source_build_preview(scene, psys, object, &ctx, result);
}

void clone_source_build_preview(void* scene, void* psys, void* object, BrushStrokeContext* ctx,
                                CloneDrawResult* result) {
  if (clone_source.hairs == nullptr || clone_source.count <= 0) return;
  placement_begin(ctx);
  void* modifier = object_find_psys_modifier(object, psys);
  void* final_mesh = modifier != nullptr ? host_get(modifier, host::HostParticleSystemModifier::mesh) : nullptr;
  // Every early exit releases the placement frame made above.
  if ((host_get(psys, P::flag) & PSYS_GLOBAL_HAIR) || final_mesh == nullptr) {
    release_placement();
    return;
  }
  void* ray_mesh = add_ray_mesh(modifier, host_get(psys, P::settings));
  if (ray_mesh == nullptr) {
    release_placement();
    return;
  }
  call_mesh_calc_normals_hook(ray_mesh);
  ctx->scene = scene;
  ctx->object = object;
  ctx->emitter_mesh = ray_mesh;
  // Candidate setup takes the edit cache from the particle system, not from a stroke.
  ctx->edit = host_get(psys, P::edit_cache);

  const int32_t count = clone_source.count;
  const int32_t old_count = host_get(psys, P::particle_count);
  AddCandidateRange range;
  if (!add_candidate_range_init(&range, ctx, modifier, psys, count)) {
    release_placement();
    return;
  }
  add_candidates_run(&range, clone_place_candidate);
  int32_t hits = 0;
  for (int32_t j = 0; j < count; j++) {
    if (host_get(host_elem(range.candidates, D::stride, j), D::emitter_index) != -1) hits++;
  }
  if (hits > 0) {
    void* settings = host_get(psys, P::settings);
    const int emit_from = host_get(settings, S::emit_from);
    const float length_factor = host_get(settings, S::time_factor);
    const HostParticleSimData sim{ctx->depsgraph, scene, object, psys, modifier};
    auto* strands = static_cast<CloneDrawStrand*>(std::calloc(static_cast<size_t>(hits), sizeof(CloneDrawStrand)));
    // A stack copy of one particle record stands in for each hair the paste would add.
    alignas(16) unsigned char temp[D::stride];
    int32_t s = 0, points = 0;
    for (int32_t j = 0; strands != nullptr && j < count; j++) {
      void* candidate = host_elem(range.candidates, D::stride, j);
      if (host_get(candidate, D::emitter_index) == -1) continue;
      const ClonHairs& stored = clone_source.hairs[j];
      const int32_t keys = stored.key_count;
      // A stand-in particle: born where the candidate met the emitter.
      std::memcpy(temp, candidate, D::stride);
      host_set(temp, D::size, 1.0f);
      // Its random keys are those of the particle the paste would make.
      psys_particle_reset_state_at_index(&sim, temp, old_count + s, 0.0f, new_hair_birth_frame);
      CloneDrawStrand& strand = strands[s++];
      strand.points = static_cast<float*>(std::malloc(sizeof(float[3]) * static_cast<size_t>(keys > 0 ? keys : 1)));
      // A failed allocation leaves the strand with 0 keys, which flattening skips.
      strand.key_count = strand.points != nullptr ? keys : 0;
      const float divisor = static_cast<float>(hair_step_divisor(keys));
      const float dt = host_get(temp, D::lifetime) / divisor;
      CoordinateBasis* frame = new_hair_frame(temp, length_factor, dt);
      float hair_to_world[4][4];
      // Mode 1 maps the stored hair-space positions to world space; the other modes output the
      // frame-built points as they are.
      if (clone_source.mode == 1) psys_hair_to_world_matrix(object, final_mesh, emit_from, temp, hair_to_world);
      for (int32_t k = 0; k < strand.key_count; k++) {
        float* out = strand.points + 3 * k;
        if (clone_source.mode == 1) {
          mat4_transform_point(out, hair_to_world, stored.keys[k].hair_co);
        } else if (k == 0) {
          vec3_copy(out, frame->origin);
        } else {
          rebuild_key(stored.keys[k], frame, out);
        }
      }
      coordinate_basis_free(frame);
      points += strand.key_count;
    }
    // Without a result to receive them, the strands are freed at once.
    if (result != nullptr && strands != nullptr) {
      result->strand_count = s;
      result->point_count = points;
      result->strands = strands;
    } else if (strands != nullptr) {
      CloneDrawResult unused{s, points, strands};
      clone_draw_result_release(&unused);
    }
  }
  mem_free(range.candidates);
  release_placement();
}

void clone_source_reset(int16_t flag) {
  // Only flag 0 resets the store. The memset then clears mode, rotation, alignment, radius and
  // count as well.
  if (flag != 0) return;
  release_hairs();
  coordinate_basis_free(clone_source.store_frame);
  release_placement();
  std::memset(&clone_source, 0, sizeof(clone_source));
}

// Frees only the hairs; the store frame and count are left as they are.
void clone_source_free() { release_hairs(); }

int32_t store_clone_source(BrushEditData* handle, const float mouse[2], const float pos3d[3], const float dir3d[3]) {
  if (handle->hair_type != 0) return 0;
  return clone_source_set(handle, mouse, pos3d, dir3d);
}

void build_clone_source_preview(int32_t skip, void* scene, void* object, void* psys, const float pos3d[3],
                                const float dir3d[3], float radius, int16_t mode, float angle,
                                CloneDrawResult* result) {
  // Only the low 16 bits of skip are tested, so 0x10000 counts as 0 and the preview is built.
  if (static_cast<int16_t>(skip) != 0) return;
  clone_source_preview(scene, object, psys, pos3d, dir3d, mode, radius, angle, result);
}

void clear_clone_source(int32_t flag) {
  if (static_cast<int16_t>(flag) != 0) return;
  clone_source_reset(0);
}

void clone_draw_result_release(CloneDrawResult* result) {
  if (result->strands != nullptr) {
    for (int32_t s = 0; s < result->strand_count; s++) std::free(result->strands[s].points);
    std::free(result->strands);
  }
  std::memset(result, 0, sizeof(*result));
}

bool clone_draw_result_flatten(CloneDrawResult* result, float** points, int32_t* float_count, int32_t** edges,
                               int32_t* int_count) {
  // Each early return here releases the preview by an explicit call.
  if (result->strand_count == 0 || result->strand_count >= result->point_count || result->strands == nullptr) {
    clone_draw_result_release(result);
    return false;
  }
  // Sized from the strands: an empty strand adds no point and no edge.
  int64_t key_total = 0, edge_total = 0;
  for (int32_t s = 0; s < result->strand_count; s++) {
    const int32_t k = result->strands[s].key_count;
    if (k > 0) key_total += k;
    if (k > 1) edge_total += k - 1;
  }
  // The extra element keeps the allocation size above zero when there are no keys.
  auto* out_points = static_cast<float*>(std::malloc(sizeof(float) * static_cast<size_t>(3 * key_total + 1)));
  auto* out_edges = static_cast<int32_t*>(std::malloc(sizeof(int32_t) * static_cast<size_t>(2 * edge_total + 1)));
  if (out_points == nullptr || out_edges == nullptr) {
    std::free(out_points);
    std::free(out_edges);
    clone_draw_result_release(result);
    return false;
  }
  int32_t p = 0, e = 0;
  for (int32_t s = 0; s < result->strand_count; s++) {
    const CloneDrawStrand& strand = result->strands[s];
    if (strand.key_count <= 0) continue;
    std::memcpy(out_points + 3 * p, strand.points, sizeof(float[3]) * static_cast<size_t>(strand.key_count));
    for (int32_t k = 0; k + 1 < strand.key_count; k++) {
      // Edge indices are global: a strand starting at p = 4 with 3 keys adds (4,5) and (5,6).
      out_edges[e++] = p + k;
      out_edges[e++] = p + k + 1;
    }
    p += strand.key_count;
  }
  // The preview is released only after its keys have been copied out.
  clone_draw_result_release(result);
  *points = out_points;
  *float_count = static_cast<int32_t>(3 * key_total);
  *edges = out_edges;
  *int_count = static_cast<int32_t>(2 * edge_total);
  return true;
}

}  // extern "C"

#include "brush/clone_paste.h"

#include <cstdlib>
#include <cstring>

#include "brush/new_hairs.h"
#include "brush/clone_store.h"
#include "brush/host_hooks.h"
#include "hostdata/particle_birth.h"
#include "hostdata/particle_geometry.h"
#include "math/matrix.h"
#include "math/vector.h"
#include "support/mem.h"
#include "support/scope_guard.h"

namespace {

void release_placement() {
  coordinate_basis_free(clone_source.placement_frame);
  clone_source.placement_frame = nullptr;
}

// The placement frame at the context's brush place (object space), and in
// mode 2 the alignment of the store frame onto it. False when the frame could
// not be allocated.
bool placement_begin(BrushStrokeContext* ctx) {
  release_placement();
  const float(*inverse)[4] = host_ptr(ctx->object, host::Object::world_matrix_inverse);
  float p[3], d[3];
  mat4_transform_point(p, inverse, ctx->pos3d);
  mat4_transform_dir(d, inverse, ctx->dir3d);
  vec3_normalize(d);
  clone_source.placement_frame = coordinate_basis_create(d, p);
  if (clone_source.placement_frame == nullptr) return false;
  if (clone_source.mode == 2 && clone_source.store_frame != nullptr) {
    clone_frame_alignment(clone_source.alignment, clone_source.store_frame, clone_source.placement_frame);
  }
  return true;
}

// A stored offset (mode 2: aligned) turned by the clone rotation and carried
// into `frame`.
void into_frame(const float offset[3], const CoordinateBasis* frame, float out[3]) {
  float v[3];
  vec3_copy(v, offset);
  if (clone_source.mode == 2) mat3_transform_vec_in_place(clone_source.alignment, v);
  mat3_transform_vec_in_place(clone_source.rotation, v);
  mat3_transform_vec(out, frame->rotation, v);
  vec3_add(out, out, frame->origin);
}

// Calls visit(j, candidate) for each stored hair j whose candidate met the
// emitter, in store order.
template <typename Visit>
void each_hit(const AddCandidateRange& range, Visit visit) {
  for (int32_t j = 0; j < range.count; j++) {
    void* candidate = host_elem(range.candidates, Particle::stride, j);
    if (host_get(candidate, Particle::emitter_index) != -1) visit(j, candidate);
  }
}

// Drops every stored hair onto the emitter; the number that met it.
int32_t place_candidates(AddCandidateRange* range) {
  add_candidates_run(range, clone_place_candidate);
  int32_t hits = 0;
  each_hit(*range, [&hits](int32_t, void*) { hits++; });
  return hits;
}

// A new hair grown for a stored one: its frame along the birth velocity
// scaled as a straight new hair's first step, rooted at its birth position,
// and its key step.
struct NewHair {
  CoordinateBasis frame;
  float divisor;  // key steps, never below 1
  float dt;
};

NewHair new_hair_for(const ClonHairs& stored, void* particle, float length_factor) {
  NewHair hair;
  hair.divisor = static_cast<float>(hair_step_divisor(stored.key_count));
  hair.dt = host_get(particle, Particle::lifetime) / hair.divisor;
  void* state = host_ptr(particle, Particle::state);
  float axis[3];
  vec3_scale(axis, host_ptr(state, host::HostParticleKey::velocity), length_factor * new_hair_length_scale * hair.dt);
  vec3_normalize(axis);
  coordinate_basis_init(&hair.frame, axis, host_ptr(state, host::HostParticleKey::location));
  return hair;
}

// Stored hair `stored` placed on new hair `hair`, key k (< key_count) written
// to out(k): key 0 at the frame's origin, key k >= 1 rebuilt in the frame, in
// object space taken through `object_to_out` when given. Mode 1 takes the
// stored hair-space positions instead, through `hair_to_out` when given.
template <typename KeyOut>
void place_stored_hair(const ClonHairs& stored, const NewHair& hair, int32_t key_count,
                       const float (*object_to_out)[4], const float (*hair_to_out)[4], KeyOut out) {
  const bool hair_space = clone_source.mode == 1;
  const float(*to_out)[4] = hair_space ? hair_to_out : object_to_out;
  for (int32_t k = 0; k < key_count; k++) {
    float* co = out(k);
    float p[3];
    if (hair_space) {
      vec3_copy(p, stored.keys[k].hair_co);
    } else if (k == 0) {
      vec3_copy(p, hair.frame.origin);
    } else {
      into_frame(stored.keys[k].frame_co, &hair.frame, p);
    }
    if (to_out != nullptr) {
      mat4_transform_point(co, to_out, p);
    } else {
      vec3_copy(co, p);
    }
  }
}

bool store_is_empty() { return clone_source.hairs == nullptr || clone_source.count <= 0; }

}  // namespace

extern "C" {

bool brush_clone_step(BrushToolStep* step) {
  const BrushEditData* handle = step->handle;
  if (!handle->first || step->step != 1) return true;
  clone_source_set_mode_rotation(handle->clone_coordinate, handle->clone_rotation_angle);
  if (psys_emit_from(step->psys) != ParticleSettings::emit_from_faces) return true;
  clone_source_rescale(step->ctx->rad_3d);
  step->added = clone_source_paste(step->ctx, step->ctx->radius_px);
  return true;
}

void clone_place_candidate(void* userdata, int32_t index, const RangeTaskLocal* local) {
  const auto* range = static_cast<const AddCandidateRange*>(userdata);
  auto* task = static_cast<AddedTaskData*>(local->userdata_chunk);
  void* candidate = host_elem(range->candidates, Particle::stride, index);
  // A stored hair that is not dropped counts as a miss, whatever the brush.
  host_set(candidate, Particle::emitter_index, -1);
  host_set(candidate, Particle::final_index, -1);
  const ClonHairs& hair = clone_source.hairs[index];
  if (!brush_is_3d(range->context) || hair.key_count <= 0) return;
  float r[3];
  into_frame(hair.keys[0].root_offset, clone_source.placement_frame, r);
  // The placed roots are in object space: so is the range's unit direction.
  float start[3], end[3];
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
  if (store_is_empty()) return 0;
  void* edit = ctx->edit;
  void* psys = host_get(edit, EditCache::particle_system);
  void* modifier = host_get(edit, EditCache::modifier);
  if (psys == nullptr || modifier == nullptr) return 0;
  const int32_t old_count = host_get(psys, Psys::particle_count);
  if (!placement_begin(ctx)) return 0;
  // Hair kept in world space has no emitter frame; the placement frame goes
  // with the next paste or preview.
  if (host_get(psys, Psys::flag) & Psys::flag_global_hair) return 0;
  auto end_placement = scope_exit(release_placement);
  void* final_mesh = edit_final_mesh(edit);
  if (final_mesh == nullptr) return 0;

  AddCandidateRange range;
  if (!add_candidate_range_init(&range, ctx, modifier, psys, clone_source.count)) return 0;
  auto free_candidates = scope_exit([&range] { mem_free(range.candidates); });
  // Seeded as the add brush's generator; a paste draws nothing from it.
  RNG* rng = rng_create_scrambled(range.seed);
  auto destroy_rng = scope_exit([rng] { rng_destroy(rng); });
  const int32_t pasted = place_candidates(&range);
  if (pasted == 0) return 0;

  // Every block the new hairs need is taken before the host's arrays change:
  // without one of them (or on a stale edit cache) nothing is pasted.
  GrownHairArrays grown;
  if (!grown_hair_arrays_take(&grown, psys, edit, pasted)) return 0;
  auto drop_grown = scope_exit([&grown] { grown_hair_arrays_drop(&grown); });
  bool keys_taken = true;
  int32_t taken = 0;
  each_hit(range, [&](int32_t j, void*) {
    keys_taken = keys_taken && grown_hair_keys_take(&grown, taken++, clone_source.hairs[j].key_count);
  });
  if (!keys_taken) return 0;
  drop_grown.dismiss();
  grown_hair_arrays_install(&grown, psys, edit);
  void* settings = host_get(psys, Psys::settings);
  const int emit_from = host_get(settings, ParticleSettings::emit_from);
  const float length_factor = host_get(settings, ParticleSettings::time_factor);
  const bool x_mirror = object_mirrors_x(ctx->object);
  const HostParticleSimData sim{ctx->depsgraph, ctx->scene, ctx->object, psys, modifier};
  int32_t i = old_count;
  each_hit(range, [&](int32_t j, void* candidate) {
    const ClonHairs& stored = clone_source.hairs[j];
    void* pa = psys_particle(psys, i);
    new_particle_init(&sim, edit, i, candidate, x_mirror);
    const NewHair hair = new_hair_for(stored, pa, length_factor);
    float hair_to_world[4][4], world_to_hair[4][4];
    particle_hair_matrices(ctx->object, final_mesh, emit_from, pa, hair_to_world, world_to_hair);
    void* hair_keys = host_get(pa, Particle::hair_keys);
    place_stored_hair(stored, hair, stored.key_count, world_to_hair, nullptr, [&](int32_t k) {
      void* key = host_elem(hair_keys, HairKey::stride, k);
      host_set(key, HairKey::time, static_cast<float>(k) * hair.dt);
      host_set(key, HairKey::weight, 1.0f - static_cast<float>(k) / hair.divisor);
      return host_ptr(key, HairKey::position);
    });
    i++;
  });
  return pasted;
}

void clone_source_preview(void* scene, void* object, void* psys, const float pos3d[3], const float dir3d[3],
                          int16_t mode, float radius, float angle, CloneDrawResult* result) {
  BrushStrokeContext ctx;
  std::memset(&ctx, 0, sizeof(ctx));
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
  if (store_is_empty()) return;
  if (!placement_begin(ctx)) return;
  auto end_placement = scope_exit(release_placement);
  void* modifier = object_find_psys_modifier(object, psys);
  void* final_mesh = modifier != nullptr ? host_get(modifier, host::HostParticleSystemModifier::mesh) : nullptr;
  if ((host_get(psys, Psys::flag) & Psys::flag_global_hair) || final_mesh == nullptr) return;
  void* ray_mesh = add_ray_mesh(modifier, host_get(psys, Psys::settings));
  if (ray_mesh == nullptr) return;
  call_mesh_calc_normals_hook(ray_mesh);
  ctx->scene = scene;
  ctx->object = object;
  ctx->emitter_mesh = ray_mesh;
  ctx->edit = host_get(psys, Psys::edit_cache);

  const int32_t old_count = host_get(psys, Psys::particle_count);
  AddCandidateRange range;
  if (!add_candidate_range_init(&range, ctx, modifier, psys, clone_source.count)) return;
  auto free_candidates = scope_exit([&range] { mem_free(range.candidates); });
  const int32_t hits = place_candidates(&range);
  if (hits == 0) return;

  auto* strands = static_cast<CloneDrawStrand*>(std::calloc(static_cast<size_t>(hits), sizeof(CloneDrawStrand)));
  if (strands == nullptr) return;
  void* settings = host_get(psys, Psys::settings);
  const int emit_from = host_get(settings, ParticleSettings::emit_from);
  const float length_factor = host_get(settings, ParticleSettings::time_factor);
  const HostParticleSimData sim{ctx->depsgraph, scene, object, psys, modifier};
  alignas(16) unsigned char temp[Particle::stride];
  int32_t s = 0, points = 0;
  each_hit(range, [&](int32_t j, void* candidate) {
    const ClonHairs& stored = clone_source.hairs[j];
    // A stand-in particle: born where the candidate met the emitter.
    std::memcpy(temp, candidate, Particle::stride);
    host_set(temp, Particle::size, 1.0f);
    // Its random keys are those of the particle the paste would make.
    psys_particle_reset_state_at_index(&sim, temp, old_count + s, 0.0f, new_hair_birth_frame);
    CloneDrawStrand& strand = strands[s++];
    const int32_t keys = stored.key_count;
    strand.points = static_cast<float*>(std::malloc(sizeof(float[3]) * static_cast<size_t>(keys > 0 ? keys : 1)));
    strand.key_count = strand.points != nullptr ? keys : 0;
    const NewHair hair = new_hair_for(stored, temp, length_factor);
    float hair_to_world[4][4];
    const bool hair_space = clone_source.mode == 1;
    if (hair_space) psys_hair_to_world_matrix(object, final_mesh, emit_from, temp, hair_to_world);
    place_stored_hair(stored, hair, strand.key_count, nullptr, hair_space ? hair_to_world : nullptr,
                      [&strand](int32_t k) { return strand.points + 3 * k; });
    points += strand.key_count;
  });
  if (result == nullptr) {
    CloneDrawResult unused{s, points, strands};
    clone_draw_result_release(&unused);
    return;
  }
  result->strand_count = s;
  result->point_count = points;
  result->strands = strands;
}

void build_clone_source_preview(int32_t skip, void* scene, void* object, void* psys, const float pos3d[3],
                                const float dir3d[3], float radius, int16_t mode, float angle,
                                CloneDrawResult* result) {
  if (static_cast<int16_t>(skip) != 0) return;
  clone_source_preview(scene, object, psys, pos3d, dir3d, mode, radius, angle, result);
}

}  // extern "C"

// Pieces every way of growing new hairs shares (the add brush, the clone paste
// and its preview): the ray test on the emitter, the candidate range, growing
// the host's arrays and the birth of a new particle.
#include "brush/new_hairs.h"

#include <cstring>

#include "brush/edit_access.h"
#include "hostdata/particle_birth.h"
#include "hostdata/particle_geometry.h"
#include "hostdata/tessellation.h"
#include "hostdata/view_projection.h"
#include "math/geometry.h"
#include "math/interp.h"
#include "math/matrix.h"
#include "math/vector.h"
#include "support/mem.h"

extern "C" {

// Rebuilds the hit point from the quad's corners using the triangle's weights, where the second
// triangle's weights sit on corners 0, 2 and 3. It then replaces all four weights with the point's
// mean-value weights over the whole quad, so a hit on either triangle is weighted the same way.
void quad_weights_at_tri_hit(const float (*quad)[3], float weights[4]) {
  float hit[3];
  vec3_weighted_sum4(hit, quad[0], quad[1], quad[2], quad[3], weights);
  poly_mean_value_weights(weights, quad, 4, hit);
}

// Tests every face. A face whose bounding box meets the segment's box is tried as triangle 0-1-2
// and, for a quad, also as 0-2-3. *factor only ever shrinks, so it is both the limit read in and
// the nearest factor written out, and the face that last lowered it wins.
bool mesh_ray_nearest_face(void* mesh, const float start[3], const float end[3], float* factor, int32_t* face,
                           float weights[4]) {
  const int32_t face_count = host_get(mesh, host::Mesh::face_count);
  void* faces = host_get(mesh, host::Mesh::faces);
  void* verts = host_get(mesh, host::Mesh::verts);
  // Seeded with opposite extremes so the first vec3_minmax call sets both bounds.
  float seg_min[3] = {1e30f, 1e30f, 1e30f}, seg_max[3] = {-1e30f, -1e30f, -1e30f};
  vec3_minmax(seg_min, seg_max, start);
  vec3_minmax(seg_min, seg_max, end);
  bool hit = false;
  for (int32_t i = 0; i < face_count; i++) {
    const uint32_t* v = host_ptr(host_elem(faces, host::MFace::stride, i), host::MFace::verts);
    // A face counts as a quad only when its fourth vertex index is non-zero; otherwise it is a
    // triangle.
    const bool quad = v[3] != 0;
    const int corners = quad ? 4 : 3;
    float co[4][3];
    float face_min[3] = {1e30f, 1e30f, 1e30f}, face_max[3] = {-1e30f, -1e30f, -1e30f};
    for (int c = 0; c < corners; c++) {
      vec3_copy(co[c], host_ptr(host_elem(verts, host::MVert::stride, v[c]), host::MVert::position));
      vec3_minmax(face_min, face_max, co[c]);
    }
    if (!aabb_overlap(seg_min, seg_max, face_min, face_max)) continue;
    bool improved = false;
    float lambda, uv[2];
    if (segment_tri_intersect(start, end, co[0], co[1], co[2], &lambda, uv) && lambda < *factor) {
      *factor = lambda;
      // For triangle 0-1-2 the barycentric weights map straight onto corners 0, 1 and 2: uv (0.2,
      // 0.3) gives 0.5, 0.2, 0.3, 0.
      weights[0] = 1.0f - uv[0] - uv[1], weights[1] = uv[0], weights[2] = uv[1], weights[3] = 0.0f;
      improved = true;
    }
    // The second triangle is tested even when the first was hit, and it replaces that hit only if
    // it is nearer.
    if (quad && segment_tri_intersect(start, end, co[0], co[2], co[3], &lambda, uv) && lambda < *factor) {
      *factor = lambda;
      // For triangle 0-2-3 the uv pair belongs to corners 2 and 3 and corner 1 gets 0: uv (0.2,
      // 0.3) gives 0.5, 0, 0.2, 0.3.
      weights[0] = 1.0f - uv[0] - uv[1], weights[1] = 0.0f, weights[2] = uv[0], weights[3] = uv[1];
      improved = true;
    }
    if (!improved) continue;
    if (quad) quad_weights_at_tri_hit(co, weights);
    *face = i;
    hit = true;
  }
  if (!hit) return false;
  // A hit whose four weights are all 0 is reported as a miss.
  return weights[0] != 0.0f || weights[1] != 0.0f || weights[2] != 0.0f || weights[3] != 0.0f;
}

// Reduce step of a candidate range: it adds one task's hit count into the block whose total
// add_candidates_run returns.
void added_count_join(const void* userdata, void* into, void* from) {
  (void)userdata;
  static_cast<AddedTaskData*>(into)->hits += static_cast<const AddedTaskData*>(from)->hits;
}

// Runs on each task block once the range is done. Clearing the pointer leaves the block with no
// generator, so a repeated free does nothing.
void added_task_free(const void* userdata, void* chunk) {
  (void)userdata;
  auto* task = static_cast<AddedTaskData*>(chunk);
  if (task->rng != nullptr) rng_destroy(task->rng);
  task->rng = nullptr;
}

// The second mesh is returned without a null check, so a missing second mesh gives null here and
// add_candidate_range_init then fails.
void* add_ray_mesh(void* modifier, void* settings) {
  void* final_mesh = host_get(modifier, host::HostParticleSystemModifier::mesh);
  if (final_mesh == nullptr) return nullptr;
  // The emitter indices of new particles refer to the mesh their rays hit: no
  // other mesh stands in for a missing second mesh.
  if (host_get(settings, ParticleSettings::mirror_source) == 0 &&
      host_get(final_mesh, host::Mesh::deformed_only) == 0) {
    return host_get(modifier, host::HostParticleSystemModifier::second_mesh);
  }
  return final_mesh;
}

// Zeroes the whole range first, so any field an early failure never reached reads as null or 0.
bool add_candidate_range_init(AddCandidateRange* range, BrushStrokeContext* ctx, void* modifier, void* psys,
                              int32_t count) {
  std::memset(range, 0, sizeof(*range));
  void* settings = host_get(psys, Psys::settings);
  range->scene = ctx->scene;
  range->object = ctx->object;
  range->final_mesh = host_get(modifier, host::HostParticleSystemModifier::mesh);
  range->second_mesh = host_get(modifier, host::HostParticleSystemModifier::second_mesh);
  range->ray_mesh = add_ray_mesh(modifier, settings);
  if (range->ray_mesh == nullptr) return false;
  range->mirror_source = host_get(settings, ParticleSettings::mirror_source);
  range->context = ctx;
  range->count = count;
  void* pe = brush_particle_edit_settings(ctx->scene);
  // The slot size comes from the scene's active brush slot, not from the stroke settings record.
  range->slot_size = host_get(active_brush_slot(pe), BrushSlot::size);
  // Summed in the seed's own unsigned type: the same bits, no signed overflow.
  const uint32_t mouse_sum =
      ctx->mouse != nullptr ? static_cast<uint32_t>(ctx->mouse[0]) + static_cast<uint32_t>(ctx->mouse[1]) : 0u;
  // Mouse (120, 45) with system seed 7 gives 172; the float mouse coordinates are truncated before
  // the sum.
  range->seed = mouse_sum + static_cast<uint32_t>(host_get(psys, Psys::seed));
  std::memcpy(range->world_inverse, host_ptr(ctx->object, host::Object::world_matrix_inverse),
              sizeof(range->world_inverse));
  // The rays run in object space, along the unit view direction there.
  mat4_transform_point(range->pos3d, range->world_inverse, ctx->pos3d);
  mat4_transform_dir(range->dir3d, range->world_inverse, ctx->dir3d);
  vec3_normalize(range->dir3d);
  range->candidates = mem_calloc(static_cast<uint64_t>(count) * Particle::stride, "ParticleData add");
  return range->candidates != nullptr;
}

bool add_candidate_cast(const AddCandidateRange* range, void* candidate, const float start[3], const float end[3]) {
  // Starts beyond the segment's factor range of 0 to 1, so any hit between start and end is
  // accepted on the first comparison.
  float factor = 2.0f;
  int32_t face = -1;
  float weights[4];
  if (!mesh_ray_nearest_face(range->ray_mesh, start, end, &factor, &face, weights)) return false;
  std::memcpy(host_ptr(candidate, Particle::face_weights), weights, sizeof(weights));
  host_set(candidate, Particle::emitter_index, face);
  int32_t cached = face;
  // A ray cast on the second mesh yields that mesh's face, so the cached index is looked up in the
  // final mesh from the face and its weights.
  if (range->ray_mesh != range->final_mesh) {
    cached = psys_find_final_face_index(range->final_mesh, range->second_mesh, face, weights);
  } else if (range->mirror_source != 0 && host_get(range->final_mesh, host::Mesh::deformed_only) == 0) {
    cached = static_cast<int32_t>(Particle::final_index_child);
  }
  host_set(candidate, Particle::final_index, cached);
  return true;
}

int32_t add_candidates_run(AddCandidateRange* range, RangeTaskFunc place) {
  // Tessellate once here: the workers only read the faces.
  BKE_mesh_tessface_calc_if_missing(range->ray_mesh);
  // The block the tasks' counts are joined into through added_count_join; its hits are the value
  // returned.
  AddedTaskData total{};
  RangeTaskSettings settings{};
  settings.use_threading = true;
  settings.userdata_chunk = &total;
  settings.userdata_chunk_size = sizeof(AddedTaskData);
  settings.func_reduce = added_count_join;
  settings.func_free = added_task_free;
  // Ranges may be split down to one candidate per thread, since each candidate's cast scans every
  // face of the ray mesh.
  settings.min_iter_per_thread = 1;
  task_run_range(0, range->count, range, place, &settings);
  return total.hits;
}

bool grown_hair_arrays_take(GrownHairArrays* grown, void* psys, void* edit, int32_t added) {
  std::memset(grown, 0, sizeof(*grown));
  const int32_t old_count = host_get(psys, Psys::particle_count);
  if (host_get(edit, EditCache::point_count) != old_count) return false;
  // Summed in 64 bits so the count cannot wrap before the multiply: 1000 old and 20 added give
  // 1020 records in each array.
  const uint64_t n = static_cast<uint64_t>(old_count) + static_cast<uint64_t>(added);
  grown->particles = mem_calloc(n * Particle::stride, "ParticleData new");
  grown->points = mem_calloc(n * EditPoint::stride, "PTCacheEditPoint array new");
  grown->old_count = old_count;
  grown->added = added;
  // If only one allocation failed, the drop still frees the one that succeeded.
  if (grown->particles == nullptr || grown->points == nullptr) {
    grown_hair_arrays_drop(grown);
    return false;
  }
  return true;
}

bool grown_hair_keys_take(GrownHairArrays* grown, int32_t j, int32_t key_count) {
  // With zero keys nothing is taken, and the record keeps the null key pointers that calloc left.
  if (key_count <= 0) return true;
  const uint64_t k = static_cast<uint64_t>(key_count);
  void* particle = host_elem(grown->particles, Particle::stride, grown->old_count + j);
  void* point = host_elem(grown->points, EditPoint::stride, grown->old_count + j);
  void* hair_keys = mem_calloc(k * HairKey::stride, "BakeKey key add");
  void* edit_keys = mem_calloc(k * EditKey::stride, "PTCacheEditKey add");
  host_set(particle, Particle::hair_keys, hair_keys);
  // Each count follows its pointer: a failed block leaves the count at 0, so nothing walks a null
  // key array.
  host_set(particle, Particle::hair_key_count, hair_keys != nullptr ? key_count : 0);
  host_set(point, EditPoint::keys, edit_keys);
  host_set(point, EditPoint::key_count, edit_keys != nullptr ? key_count : 0);
  return hair_keys != nullptr && edit_keys != nullptr;
}

void grown_hair_arrays_drop(GrownHairArrays* grown) {
  // Only the new records are walked; their key pointers are either taken blocks or zeros, so
  // records without keys are skipped.
  for (int32_t j = 0; j < grown->added; j++) {
    if (grown->particles != nullptr) {
      void* particle = host_elem(grown->particles, Particle::stride, grown->old_count + j);
      if (void* keys = host_get(particle, Particle::hair_keys)) mem_free(keys);
    }
    if (grown->points != nullptr) {
      void* point = host_elem(grown->points, EditPoint::stride, grown->old_count + j);
      if (void* keys = host_get(point, EditPoint::keys)) mem_free(keys);
    }
  }
  if (grown->particles != nullptr) mem_free(grown->particles);
  if (grown->points != nullptr) mem_free(grown->points);
  // Zeroed so that a second drop finds nothing to free.
  std::memset(grown, 0, sizeof(*grown));
}

// Afterwards the host owns both grown arrays and the key blocks in them, so `grown` must not be
// dropped after installing.
void grown_hair_arrays_install(const GrownHairArrays* grown, void* psys, void* edit) {
  const int32_t old_count = grown->old_count;
  void* old_particles = host_get(psys, Psys::particles);
  void* old_points = host_get(edit, EditCache::points);
  if (old_count > 0) {
    // Copies only the first old_count records, so the new records keep the keys
    // grown_hair_keys_take put there.
    std::memcpy(grown->particles, old_particles, static_cast<size_t>(old_count) * Particle::stride);
    std::memcpy(grown->points, old_points, static_cast<size_t>(old_count) * EditPoint::stride);
  }
  // The old records' key blocks moved over by pointer with the copy, so only the two outer arrays
  // are freed.
  if (old_particles != nullptr) mem_free(old_particles);
  if (old_points != nullptr) mem_free(old_points);
  host_set(psys, Psys::particles, grown->particles);
  host_set(edit, EditCache::points, grown->points);
  // The mirror pairs are rebuilt on demand over the new particles.
  if (int32_t* mirror = host_get(edit, EditCache::mirror_index)) mem_free(mirror);
  host_set(edit, EditCache::mirror_index, nullptr);
  const int32_t n = old_count + grown->added;
  host_set(psys, Psys::particle_count, n);
  host_set(edit, EditCache::point_count, n);
}

void new_particle_init(const HostParticleSimData* sim, void* edit, int32_t index, const void* candidate,
                       bool x_mirror) {
  void* psys = sim->psys;
  void* particle = psys_particle(psys, index);
  void* point = brush_edit_point(edit, index);
  // The key pointer and count are read before the candidate's bytes overwrite the whole record,
  // then written back.
  void* hair_keys = host_get(particle, Particle::hair_keys);
  const int32_t key_count = host_get(particle, Particle::hair_key_count);
  std::memcpy(particle, candidate, Particle::stride);
  host_set(particle, Particle::hair_keys, hair_keys);
  host_set(particle, Particle::hair_key_count, key_count);
  void* edit_keys = host_get(point, EditPoint::keys);
  const bool global_hair = (host_get(psys, Psys::flag) & Psys::flag_global_hair) != 0;
  for (int32_t i = 0; i < key_count; i++) {
    void* hair_key = host_elem(hair_keys, HairKey::stride, i);
    void* key = host_elem(edit_keys, EditKey::stride, i);
    host_set(key, EditKey::position, host_ptr(hair_key, HairKey::position));
    host_set(key, EditKey::time, host_ptr(hair_key, HairKey::time));
    // Global hair gives each key a flag of 0; any other hair sets flag_use_world on every key.
    host_set(key, EditKey::flag, static_cast<int16_t>(global_hair ? 0 : EditKey::flag_use_world));
  }
  host_set(particle, Particle::size, 1.0f);
  // The birth time is set before the state reset, so the reset sees the particle with its birth
  // time already in place.
  psys_particle_init_birth_time(sim, particle);
  psys_particle_reset_state(sim, particle, 0.0f, new_hair_birth_frame);
  // RECALC makes the post step recompute this hair's key lengths, and MIRROR selects it for
  // mirror_new_hairs.
  host_set(point, EditPoint::flag,
           static_cast<int16_t>(EditPoint::flag_recalc | (x_mirror ? EditPoint::flag_mirror : 0)));
}

}  // extern "C"

// The add brush: random rays through the brush onto the emitter, a new
// particle where each ray meets it, straight or interpolated from the nearest
// existing hairs.
#include <cmath>
#include <cstring>

#include "brush/edit_access.h"
#include "brush/tool_add.h"
#include "hostdata/particle_birth.h"
#include "hostdata/particle_geometry.h"
#include "hostdata/tessellation.h"
#include "hostdata/view_projection.h"
#include "math/geometry.h"
#include "math/interp.h"
#include "math/matrix.h"
#include "math/vector.h"
#include "support/kdtree.h"
#include "support/mem.h"

namespace {

float* bake_key_co(void* particle, int32_t k) {
  return host_ptr(host_elem(host_get(particle, Particle::hair_keys), HairKey::stride, k), HairKey::position);
}

// A uniform offset in the disc (2-D) or ball (3-D) of radius r, drawn by
// rejection from the square or cube.
void draw_offset(RNG* rng, float r, float r2, int dims, float out[3]) {
  for (;;) {
    float len2 = 0.0f;
    for (int a = 0; a < dims; a++) {
      out[a] = (2.0f * rng_next_float(rng) - 1.0f) * r;
      len2 += out[a] * out[a];
    }
    if (len2 <= r2) return;
  }
}

// Weights of up to three neighbours: 2^(-6 d_i / d_far), normalised; equal
// weights when the farthest lies at distance 0 (no 0/0 exponent) or they do
// not sum to a positive number.
void neighbour_weights(const KDTreeResult* found, int n, double weights[3]) {
  const double far = found[n - 1].dist;
  double sum = 0.0;
  if (far != 0.0) {
    for (int i = 0; i < n; i++) {
      weights[i] = std::pow(2.0, -6.0 * static_cast<double>(found[i].dist) / far);
      sum += weights[i];
    }
  }
  for (int i = 0; i < n; i++) weights[i] = !(sum > 0.0) ? 1.0 / n : weights[i] / sum;
}

// A particle with hair keys to follow or to copy from.
bool particle_has_keys(void* pa) {
  return host_get(pa, Particle::hair_keys) != nullptr && host_get(pa, Particle::hair_key_count) > 0;
}

}  // namespace

extern "C" {

bool object_mirrors_x(const void* object) {
  if (host_get(object, host::Object::type) != host::Object::type_mesh) return false;
  const void* mesh = host_get(object, host::Object::data);
  return mesh != nullptr && (host_get(mesh, host::Mesh::mirror_flag) & host::Mesh::mirror_flag_x);
}

void quad_weights_at_tri_hit(const float (*quad)[3], float weights[4]) {
  float hit[3];
  vec3_weighted_sum4(hit, quad[0], quad[1], quad[2], quad[3], weights);
  poly_mean_value_weights(weights, quad, 4, hit);
}

bool mesh_ray_nearest_face(void* mesh, const float start[3], const float end[3], float* factor, int32_t* face,
                           float weights[4]) {
  const int32_t face_count = host_get(mesh, host::Mesh::face_count);
  void* faces = host_get(mesh, host::Mesh::faces);
  void* verts = host_get(mesh, host::Mesh::verts);
  float seg_min[3] = {1e30f, 1e30f, 1e30f}, seg_max[3] = {-1e30f, -1e30f, -1e30f};
  vec3_minmax(seg_min, seg_max, start);
  vec3_minmax(seg_min, seg_max, end);
  bool hit = false;
  for (int32_t i = 0; i < face_count; i++) {
    const uint32_t* v = host_ptr(host_elem(faces, host::MFace::stride, i), host::MFace::verts);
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
      weights[0] = 1.0f - uv[0] - uv[1], weights[1] = uv[0], weights[2] = uv[1], weights[3] = 0.0f;
      improved = true;
    }
    if (quad && segment_tri_intersect(start, end, co[0], co[2], co[3], &lambda, uv) && lambda < *factor) {
      *factor = lambda;
      weights[0] = 1.0f - uv[0] - uv[1], weights[1] = 0.0f, weights[2] = uv[0], weights[3] = uv[1];
      improved = true;
    }
    if (!improved) continue;
    if (quad) quad_weights_at_tri_hit(co, weights);
    *face = i;
    hit = true;
  }
  if (!hit) return false;
  return weights[0] != 0.0f || weights[1] != 0.0f || weights[2] != 0.0f || weights[3] != 0.0f;
}

void added_count_join(const void* userdata, void* into, void* from) {
  (void)userdata;
  static_cast<AddedTaskData*>(into)->hits += static_cast<const AddedTaskData*>(from)->hits;
}

void added_task_free(const void* userdata, void* chunk) {
  (void)userdata;
  auto* task = static_cast<AddedTaskData*>(chunk);
  if (task->rng != nullptr) rng_destroy(task->rng);
  task->rng = nullptr;
}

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
  range->slot_size = host_get(active_brush_slot(pe), BrushSlot::size);
  // Summed in the seed's own unsigned type: the same bits, no signed overflow.
  const uint32_t mouse_sum =
      ctx->mouse != nullptr ? static_cast<uint32_t>(ctx->mouse[0]) + static_cast<uint32_t>(ctx->mouse[1]) : 0u;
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
  float factor = 2.0f;
  int32_t face = -1;
  float weights[4];
  if (!mesh_ray_nearest_face(range->ray_mesh, start, end, &factor, &face, weights)) return false;
  std::memcpy(host_ptr(candidate, Particle::face_weights), weights, sizeof(weights));
  host_set(candidate, Particle::emitter_index, face);
  int32_t cached = face;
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
  AddedTaskData total{};
  RangeTaskSettings settings{};
  settings.use_threading = true;
  settings.userdata_chunk = &total;
  settings.userdata_chunk_size = sizeof(AddedTaskData);
  settings.func_reduce = added_count_join;
  settings.func_free = added_task_free;
  settings.min_iter_per_thread = 1;
  task_run_range(0, range->count, range, place, &settings);
  return total.hits;
}

void particle_arrays_grow(void* psys, void* edit, int32_t old_count, int32_t added) {
  const uint64_t n = static_cast<uint64_t>(old_count) + static_cast<uint64_t>(added);
  void* particles = mem_calloc(n * Particle::stride, "ParticleData new");
  void* points = mem_calloc(n * EditPoint::stride, "PTCacheEditPoint array new");
  void* old_particles = host_get(psys, Psys::particles);
  void* old_points = host_get(edit, EditCache::points);
  if (old_count > 0) {
    std::memcpy(particles, old_particles, static_cast<size_t>(old_count) * Particle::stride);
    std::memcpy(points, old_points, static_cast<size_t>(old_count) * EditPoint::stride);
  }
  if (old_particles != nullptr) mem_free(old_particles);
  if (old_points != nullptr) mem_free(old_points);
  host_set(psys, Psys::particles, particles);
  host_set(edit, EditCache::points, points);
  // The mirror pairs are rebuilt on demand over the new particles.
  if (int32_t* mirror = host_get(edit, EditCache::mirror_index)) mem_free(mirror);
  host_set(edit, EditCache::mirror_index, nullptr);
  host_set(psys, Psys::particle_count, static_cast<int32_t>(n));
  host_set(edit, EditCache::point_count, static_cast<int32_t>(n));
}

void new_particle_init(const HostParticleSimData* sim, void* edit, int32_t index, int32_t key_count,
                       bool x_mirror) {
  void* psys = sim->psys;
  void* particle = psys_particle(psys, index);
  void* point = brush_edit_point(edit, index);
  const uint64_t k = static_cast<uint64_t>(key_count > 0 ? key_count : 0);
  void* hair_keys = k > 0 ? mem_calloc(k * HairKey::stride, "BakeKey key add") : nullptr;
  void* edit_keys = k > 0 ? mem_calloc(k * EditKey::stride, "PTCacheEditKey add") : nullptr;
  host_set(particle, Particle::hair_keys, hair_keys);
  host_set(particle, Particle::hair_key_count, key_count);
  host_set(point, EditPoint::keys, edit_keys);
  host_set(point, EditPoint::key_count, key_count);
  const bool global_hair = (host_get(psys, Psys::flag) & Psys::flag_global_hair) != 0;
  for (int32_t i = 0; i < key_count; i++) {
    void* hair_key = host_elem(hair_keys, HairKey::stride, i);
    void* key = host_elem(edit_keys, EditKey::stride, i);
    host_set(key, EditKey::position, host_ptr(hair_key, HairKey::position));
    host_set(key, EditKey::time, host_ptr(hair_key, HairKey::time));
    host_set(key, EditKey::flag, static_cast<int16_t>(global_hair ? 0 : EditKey::flag_use_world));
  }
  host_set(particle, Particle::size, 1.0f);
  psys_particle_init_birth_time(sim, particle);
  psys_particle_reset_state(sim, particle, 0.0f, new_hair_birth_frame);
  host_set(point, EditPoint::flag,
           static_cast<int16_t>(EditPoint::flag_recalc | (x_mirror ? EditPoint::flag_mirror : 0)));
}

void brush_add_place_candidate(void* userdata, int32_t index, const RangeTaskLocal* local) {
  const auto* range = static_cast<const AddCandidateRange*>(userdata);
  auto* task = static_cast<AddedTaskData*>(local->userdata_chunk);
  const BrushStrokeContext* ctx = range->context;
  void* candidate = host_elem(range->candidates, Particle::stride, index);
  host_set(candidate, Particle::emitter_index, -1);
  host_set(candidate, Particle::final_index, -1);
  if (task->rng == nullptr) {
    task->rng = rng_create_scrambled(range->seed + static_cast<uint32_t>(task_worker_id()));
  }
  const float r = static_cast<float>(range->slot_size);
  const float r2 = static_cast<float>(static_cast<int32_t>(range->slot_size) * range->slot_size);
  const float(*world)[4] = host_ptr(range->object, host::Object::world_matrix);
  float start[3], end[3];
  if (brush_is_3d(ctx)) {
    float offset[3] = {0.0f, 0.0f, 0.0f};
    float scale = std::fabs(mat4_mean_scale(world));
    if (scale == 0.0f) scale = 1.0f;
    float rho = 1.1f * ctx->rad_3d;
    if (range->count >= 2) {
      draw_offset(task->rng, r, r2, 3, offset);
      float sign[3];
      for (float& s : sign) s = (rng_next_uint(task->rng) & 1u) ? -1.0f : 1.0f;
      // Pixel offsets become world lengths at the brush's depth.
      float brush_world[3];
      mat4_transform_point(brush_world, world, range->pos3d);
      const float depth_factor = view3d_depth_factor(ctx->region_view, brush_world, nullptr);
      for (int a = 0; a < 3; a++) {
        const float delta[2] = {std::fabs(offset[a]), 0.0f};
        float w[3];
        view3d_region_delta_to_world(ctx->region, delta, w, depth_factor);
        offset[a] = vec3_length(w) * sign[a] / scale;
      }
      rho /= scale;
    }
    for (int a = 0; a < 3; a++) {
      start[a] = range->pos3d[a] + offset[a] + rho * range->dir3d[a];
      end[a] = start[a] - 1000.0f * range->dir3d[a];
    }
    mat4_transform_point_in_place(world, start);
    mat4_transform_point_in_place(world, end);
  } else {
    float offset[3] = {0.0f, 0.0f, 0.0f};
    if (range->count >= 2) draw_offset(task->rng, r, r2, 2, offset);
    const float pixel[2] = {static_cast<float>(ctx->mouse[0]) + offset[0],
                            static_cast<float>(ctx->mouse[1]) + offset[1]};
    view3d_region_to_segment(ctx->region, ctx->view3d, ctx->clip_range, pixel, start, end, false);
  }
  mat4_transform_point_in_place(range->world_inverse, start);
  mat4_transform_point_in_place(range->world_inverse, end);
  if (add_candidate_cast(range, candidate, start, end)) task->hits++;
}

bool brush_add_step(BrushToolStep* step) {
  BrushStrokeContext* ctx = step->ctx;
  if (psys_emit_from(step->psys) != ParticleSettings::emit_from_faces) return true;
  vec3_add(step->running_pos3d, step->running_pos3d, step->d3);
  ctx->pos3d = step->running_pos3d;
  void* slot = active_brush_slot(brush_particle_edit_settings(ctx->scene));
  step->added = brush_add_hairs(ctx, host_get(slot, BrushSlot::count));
  return true;
}

int32_t brush_add_hairs(BrushStrokeContext* ctx, int16_t count) {
  void* edit = ctx->edit;
  void* psys = host_get(edit, EditCache::particle_system);
  void* modifier = host_get(edit, EditCache::modifier);
  if (psys == nullptr || modifier == nullptr) return 0;
  const int32_t old_count = host_get(psys, Psys::particle_count);
  if (host_get(psys, Psys::flag) & Psys::flag_global_hair) return 0;
  void* final_mesh = edit_final_mesh(edit);
  void* pe = brush_particle_edit_settings(ctx->scene);
  // Keyless new hairs, or a negative array size, are not made at all.
  const int32_t key_count = host_get(pe, EditSettings::new_hair_key_count);
  if (count < 1 || key_count < 1 || final_mesh == nullptr) return 0;

  AddCandidateRange range;
  if (!add_candidate_range_init(&range, ctx, modifier, psys, count)) return 0;
  // Seeded as the host seeds it; the candidates draw from their tasks' own.
  RNG* rng = rng_create_scrambled(range.seed);
  add_candidates_run(&range, brush_add_place_candidate);

  // Keep the candidates that met the emitter, in order.
  int32_t added = 0;
  for (int32_t j = 0; j < count; j++) {
    void* candidate = host_elem(range.candidates, Particle::stride, j);
    if (host_get(candidate, Particle::emitter_index) == -1) continue;
    if (added != j) std::memcpy(host_elem(range.candidates, Particle::stride, added), candidate, Particle::stride);
    added++;
  }

  if (added > 0) {
    particle_arrays_grow(psys, edit, old_count, added);
    void* settings = host_get(psys, Psys::settings);
    const int emit_from = host_get(settings, ParticleSettings::emit_from);
    const bool interpolate = (host_get(pe, EditSettings::flag) & EditSettings::flag_interpolate_added) && old_count > 0;
    KDTree* tree = nullptr;
    if (interpolate) {
      // Hairs without keys have no strand to follow.
      tree = kdtree_create(static_cast<uint32_t>(old_count));
      for (int32_t i = 0; i < old_count; i++) {
        void* pa = psys_particle(psys, i);
        if (!particle_has_keys(pa)) continue;
        float co[3];
        psys_point_on_final_mesh(final_mesh, emit_from, host_get(pa, Particle::emitter_index),
                                 host_get(pa, Particle::final_index), host_ptr(pa, Particle::face_weights),
                                 host_get(pa, Particle::normal_offset), co, nullptr, nullptr, nullptr, nullptr);
        kdtree_insert(tree, i, co);
      }
      kdtree_balance(tree);
    }
    const float divisor = static_cast<float>(hair_step_divisor(key_count));
    const float length_factor = host_get(settings, ParticleSettings::time_factor);
    const bool x_mirror = object_mirrors_x(ctx->object);
    const HostParticleSimData sim{ctx->depsgraph, ctx->scene, ctx->object, psys, modifier};
    for (int32_t i = old_count; i < old_count + added; i++) {
      void* pa = psys_particle(psys, i);
      std::memcpy(pa, host_elem(range.candidates, Particle::stride, i - old_count), Particle::stride);
      new_particle_init(&sim, edit, i, key_count, x_mirror);
      const float dt = host_get(pa, Particle::lifetime) / divisor;
      const float* state_co = host_ptr(host_ptr(pa, Particle::state), host::HostParticleKey::location);
      const float* state_vel = host_ptr(host_ptr(pa, Particle::state), host::HostParticleKey::velocity);
      void* hair_keys = host_get(pa, Particle::hair_keys);

      KDTreeResult found[3];
      int n_found = 0;
      if (tree != nullptr) {
        float co[3];
        psys_point_on_final_mesh(final_mesh, emit_from, host_get(pa, Particle::emitter_index),
                                 host_get(pa, Particle::final_index), host_ptr(pa, Particle::face_weights),
                                 host_get(pa, Particle::normal_offset), co, nullptr, nullptr, nullptr, nullptr);
        n_found = kdtree_find_n_nearest(tree, co, found, 3);
      }
      if (n_found == 0) {
        for (int32_t k = 0; k < key_count; k++) {
          void* key = host_elem(hair_keys, HairKey::stride, k);
          const float t = static_cast<float>(k) * dt;
          vec3_madd(host_ptr(key, HairKey::position), state_co, state_vel, length_factor * new_hair_length_scale * t);
          host_set(key, HairKey::time, t);
          host_set(key, HairKey::weight, 1.0f - static_cast<float>(k) / divisor);
        }
      } else {
        double weights[3];
        neighbour_weights(found, n_found, weights);
        void* nearest = psys_particle(psys, found[0].index);
        const int32_t nearest_keys = host_get(nearest, Particle::hair_key_count);
        const float birth = host_get(pa, Particle::birth_time);
        float root_offset[3] = {0.0f, 0.0f, 0.0f};
        for (int32_t k = 0; k < key_count; k++) {
          const float fraction = (birth + static_cast<float>(k) * dt) / 100.0f;
          float p[3] = {0.0f, 0.0f, 0.0f};
          for (int m = 0; m < n_found; m++) {
            HostParticleKey state{};
            state.time = fraction;
            psys_particle_state_on_path(&sim, found[m].index, &state);
            vec3_madd(p, p, state.location, static_cast<float>(weights[m]));
          }
          if (k == 0) vec3_sub(root_offset, state_co, p);
          void* key = host_elem(hair_keys, HairKey::stride, k);
          vec3_add(host_ptr(key, HairKey::position), p, root_offset);
          host_set(key, HairKey::time, fraction);
          const int32_t nk = k < nearest_keys - 1 ? k : nearest_keys - 1;
          host_set(key, HairKey::weight,
                   host_get(host_elem(host_get(nearest, Particle::hair_keys), HairKey::stride, nk), HairKey::weight));
        }
      }
      // The host keeps hair keys in the hair's own space.
      float hair_to_world[4][4], world_to_hair[4][4];
      particle_hair_matrices(ctx->object, final_mesh, emit_from, pa, hair_to_world, world_to_hair);
      for (int32_t k = 0; k < key_count; k++) mat4_transform_point_in_place(world_to_hair, bake_key_co(pa, k));
    }
    kdtree_destroy(tree);
  }
  mem_free(range.candidates);
  rng_destroy(rng);
  return added;
}

}  // extern "C"

// The add brush: random rays through the brush onto the emitter, a new
// particle where each ray meets it, straight or interpolated from the nearest
// existing hairs.
#include <cmath>
#include <cstring>

#include "brush/edit_access.h"
#include "brush/tool_add.h"
#include "hostdata/particle_birth.h"
#include "hostdata/particle_geometry.h"
#include "hostdata/view_projection.h"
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
    // A draw is kept only when its squared length is within r2. For example, with r = 10 and r2 =
    // 100, the draw (8, 7) gives 113 and is drawn again, while (6, 7) gives 85 and is kept.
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
      // Worked example: distances 1, 2 and 4 give far = 4 and raw weights 2^-1.5 ≈ 0.354, 2^-3 =
      // 0.125 and 2^-6 ≈ 0.016. These normalise to about 0.72, 0.25 and 0.03, so the nearest
      // neighbour dominates.
      weights[i] = std::pow(2.0, -6.0 * static_cast<double>(found[i].dist) / far);
      sum += weights[i];
    }
  }
  // When far is 0 the loop above never runs and sum stays 0, so each of n = 3 neighbours gets 1/3.
  // The negated test also sends a NaN sum to equal weights.
  for (int i = 0; i < n; i++) weights[i] = !(sum > 0.0) ? 1.0 / n : weights[i] / sum;
}

// A particle with hair keys to follow or to copy from.
bool particle_has_keys(void* pa) {
  return host_get(pa, Particle::hair_keys) != nullptr && host_get(pa, Particle::hair_key_count) > 0;
}

}  // namespace

extern "C" {

// Runs once per candidate slot. Both indices are first set to -1, and brush_add_hairs later drops
// every candidate whose emitter index is still -1, so a ray that meets nothing leaves no particle.
void brush_add_place_candidate(void* userdata, int32_t index, const RangeTaskLocal* local) {
  const auto* range = static_cast<const AddCandidateRange*>(userdata);
  auto* task = static_cast<AddedTaskData*>(local->userdata_chunk);
  const BrushStrokeContext* ctx = range->context;
  void* candidate = host_elem(range->candidates, Particle::stride, index);
  host_set(candidate, Particle::emitter_index, -1);
  host_set(candidate, Particle::final_index, -1);
  // The generator is made lazily, once per task chunk. It is seeded with the range seed plus the
  // worker id, so different workers draw different offsets.
  if (task->rng == nullptr) {
    task->rng = rng_create_scrambled(range->seed + static_cast<uint32_t>(task_worker_id()));
  }
  const float r = static_cast<float>(range->slot_size);
  // The radius is squared in integers before the float conversion. For example, slot size 50 gives
  // r = 50 and r2 = 2500.
  const float r2 = static_cast<float>(static_cast<int32_t>(range->slot_size) * range->slot_size);
  const float(*world)[4] = host_ptr(range->object, host::Object::world_matrix);
  float start[3], end[3];
  if (brush_is_3d(ctx)) {
    float offset[3] = {0.0f, 0.0f, 0.0f};
    float scale = std::fabs(mat4_mean_scale(world));
    if (scale == 0.0f) scale = 1.0f;
    float rho = 1.1f * ctx->rad_3d;
    // A lone candidate keeps a zero offset, so its ray passes through the brush centre.
    if (range->count >= 2) {
      draw_offset(task->rng, r, r2, 3, offset);
      float sign[3];
      // The axis offsets lose their sign when they are converted through fabs below, so a random
      // sign per axis is drawn here and applied afterwards.
      for (float& s : sign) s = (rng_next_uint(task->rng) & 1u) ? -1.0f : 1.0f;
      // Pixel offsets become world lengths at the brush's depth.
      float brush_world[3];
      mat4_transform_point(brush_world, world, range->pos3d);
      const float depth_factor = view3d_depth_factor(ctx->region_view, brush_world, nullptr);
      for (int a = 0; a < 3; a++) {
        const float delta[2] = {std::fabs(offset[a]), 0.0f};
        float w[3];
        view3d_region_delta_to_world(ctx->region, delta, w, depth_factor);
        // Each axis offset is treated as a horizontal pixel delta at the brush's depth. Its world
        // length is divided by the object's scale to give an object-space distance.
        offset[a] = vec3_length(w) * sign[a] / scale;
      }
      rho /= scale;
    }
    for (int a = 0; a < 3; a++) {
      start[a] = range->pos3d[a] + offset[a] + rho * range->dir3d[a];
      // The ray starts rho along dir3d from the offset point and runs 1000 units back against
      // dir3d, so it crosses the brush's depth from in front.
      end[a] = start[a] - 1000.0f * range->dir3d[a];
    }
    mat4_transform_point_in_place(world, start);
    mat4_transform_point_in_place(world, end);
  } else {
    float offset[3] = {0.0f, 0.0f, 0.0f};
    // In the screen brush, the offset is a pixel disc around the mouse position.
    if (range->count >= 2) draw_offset(task->rng, r, r2, 2, offset);
    const float pixel[2] = {static_cast<float>(ctx->mouse[0]) + offset[0],
                            static_cast<float>(ctx->mouse[1]) + offset[1]};
    view3d_region_to_segment(ctx->region, ctx->view3d, ctx->clip_range, pixel, start, end, false);
  }
  // Both branches end with the segment in world space. range->world_inverse then maps both ends
  // into the space that the cast works in.
  mat4_transform_point_in_place(range->world_inverse, start);
  mat4_transform_point_in_place(range->world_inverse, end);
  if (add_candidate_cast(range, candidate, start, end)) task->hits++;
}

bool brush_add_step(BrushToolStep* step) {
  BrushStrokeContext* ctx = step->ctx;
  // Brushes that do not emit from faces add nothing, but the step still succeeds.
  if (psys_emit_from(step->psys) != ParticleSettings::emit_from_faces) return true;
  vec3_add(step->running_pos3d, step->running_pos3d, step->d3);
  // ctx->pos3d points at the step's running position rather than holding a copy of it.
  ctx->pos3d = step->running_pos3d;
  void* slot = active_brush_slot(brush_particle_edit_settings(ctx->scene));
  step->added = brush_add_hairs(ctx, host_get(slot, BrushSlot::count));
  return true;
}

int32_t brush_add_hairs(BrushStrokeContext* ctx, int16_t count) {
  void* edit = ctx->edit;
  void* psys = host_get(edit, EditCache::particle_system);
  void* modifier = host_get(edit, EditCache::modifier);
  // Without a particle system or a modifier, no hairs are added.
  if (psys == nullptr || modifier == nullptr) return 0;
  const int32_t old_count = host_get(psys, Psys::particle_count);
  if (host_get(psys, Psys::flag) & Psys::flag_global_hair) return 0;
  void* final_mesh = edit_final_mesh(edit);
  void* pe = brush_particle_edit_settings(ctx->scene);
  // Keyless new hairs, or a negative array size, are not made at all.
  const int32_t key_count = host_get(pe, EditSettings::new_hair_key_count);
  if (count < 1 || key_count < 1 || final_mesh == nullptr) return 0;

  AddCandidateRange range;
  // If the candidate range cannot be set up, nothing is added.
  if (!add_candidate_range_init(&range, ctx, modifier, psys, count)) return 0;
  // Seeded as the host seeds it; the candidates draw from their tasks' own.
  RNG* rng = rng_create_scrambled(range.seed);
  add_candidates_run(&range, brush_add_place_candidate);

  // Keep the candidates that met the emitter, in order.
  int32_t added = 0;
  for (int32_t j = 0; j < count; j++) {
    void* candidate = host_elem(range.candidates, Particle::stride, j);
    if (host_get(candidate, Particle::emitter_index) == -1) continue;
    // Hits are packed to the front while keeping their order. For example, with count 4 and misses
    // at 1 and 3, candidate 0 stays put, candidate 2 moves to slot 1, and added becomes 2.
    if (added != j) std::memcpy(host_elem(range.candidates, Particle::stride, added), candidate, Particle::stride);
    added++;
  }

  // Every block the new hairs need is taken before the host's arrays change:
  // without one of them (or on a stale edit cache) nothing is added.
  GrownHairArrays grown;
  if (added > 0 && !grown_hair_arrays_take(&grown, psys, edit, added)) added = 0;
  for (int32_t j = 0; j < added; j++) {
    // If any hair's key block cannot be taken, every block taken so far is dropped and added
    // becomes 0. That also ends the loop, so the host's arrays are never installed half-grown.
    if (grown_hair_keys_take(&grown, j, key_count)) continue;
    grown_hair_arrays_drop(&grown);
    added = 0;
  }

  if (added > 0) {
    grown_hair_arrays_install(&grown, psys, edit);
    void* settings = host_get(psys, Psys::settings);
    const int emit_from = host_get(settings, ParticleSettings::emit_from);
    // Interpolation needs at least one existing hair to follow.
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
        // Each old hair with keys goes into the tree at its root on the final mesh, under its
        // particle index, so lookups return indices for psys_particle.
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
      new_particle_init(&sim, edit, i, host_elem(range.candidates, Particle::stride, i - old_count), x_mirror);
      // Key k lies at time k * dt. For example, a lifetime of 100 with a divisor of 4 gives dt =
      // 25.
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
          // A straight hair runs from the particle's state location along its velocity. Its length
          // grows with time, the settings' time factor and new_hair_length_scale.
          vec3_madd(host_ptr(key, HairKey::position), state_co, state_vel, length_factor * new_hair_length_scale * t);
          host_set(key, HairKey::time, t);
          // The weight falls linearly from 1 at the root. If divisor is 4, key 2 gets weight 0.5.
          host_set(key, HairKey::weight, 1.0f - static_cast<float>(k) / divisor);
        }
      } else {
        double weights[3];
        neighbour_weights(found, n_found, weights);
        // Key weights are copied from found[0] only, the neighbour that the weight formula treats
        // as nearest.
        void* nearest = psys_particle(psys, found[0].index);
        const int32_t nearest_keys = host_get(nearest, Particle::hair_key_count);
        const float birth = host_get(pa, Particle::birth_time);
        float root_offset[3] = {0.0f, 0.0f, 0.0f};
        for (int32_t k = 0; k < key_count; k++) {
          // The path parameter is the key's time over 100. For example, birth 0 with dt = 25 puts
          // key 2 at 0.5.
          const float fraction = (birth + static_cast<float>(k) * dt) / 100.0f;
          float p[3] = {0.0f, 0.0f, 0.0f};
          for (int m = 0; m < n_found; m++) {
            HostParticleKey state{};
            state.time = fraction;
            psys_particle_state_on_path(&sim, found[m].index, &state);
            // Each key is the weighted blend of the neighbours' path positions at the same
            // fraction.
            vec3_madd(p, p, state.location, static_cast<float>(weights[m]));
          }
          // The offset computed at the root shifts every key so that the blended hair starts at
          // the new particle's own location. For example, a state location of (1, 0, 0) and a
          // blended root of (0.8, 0, 0) give an offset of (0.2, 0, 0).
          if (k == 0) vec3_sub(root_offset, state_co, p);
          void* key = host_elem(hair_keys, HairKey::stride, k);
          vec3_add(host_ptr(key, HairKey::position), p, root_offset);
          host_set(key, HairKey::time, fraction);
          // When the new hair has more keys than the neighbour, the extra keys reuse the
          // neighbour's last weight. For example, with 3 neighbour keys, keys 2, 3 and 4 all take
          // key 2's weight. Every hair in the tree has at least one key, so nk never goes below 0.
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
  // The candidate array is freed on every path once the range has been set up.
  mem_free(range.candidates);
  rng_destroy(rng);
  return added;
}

}  // extern "C"

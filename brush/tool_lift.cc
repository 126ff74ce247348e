#include "brush/tool_lift.h"

#include "brush/edit_access.h"
#include "brush/tool_step.h"
#include "brush/tool_support.h"
#include "hostdata/key_weights.h"
#include "hostdata/particle_geometry.h"
#include "math/matrix.h"
#include "math/vector.h"
#include "support/kdtree.h"

namespace {

constexpr float kLiftStep = 0.025f;

// World normal of the emitter element nearest to `world` (object space lookup),
// normalised; false when the tree finds nothing.
bool nearest_emitter_normal(const KDTree* tree, const float* emitter_data, const float (*world_inverse)[4],
                            const float (*world_matrix)[4], const float world[3], float normal[3]) {
  float q[3];
  mat4_transform_point(q, world_inverse, world);
  KDTreeResult result;
  const int index = kdtree_find_nearest(tree, q, &result);
  if (index == -1) return false;
  mat4_transform_dir(normal, world_matrix,
                     emitter_data + static_cast<ptrdiff_t>(index) * EditCache::emitter_face_data_stride +
                         EditCache::emitter_face_data_normal);
  vec3_normalize(normal);
  return true;
}

}  // namespace

extern "C" {

void brush_lift_hair(BrushStrokeContext* ctx, BrushTaskSums* /*sums*/, int32_t point_index, float distance) {
  void* edit = ctx->edit;
  const KDTree* tree = static_cast<const KDTree*>(host_get(edit, EditCache::emitter_kdtree));
  const float* emitter_data = host_get(edit, EditCache::emitter_face_data);
  // Without the emitter tree or its data there is no normal to lift along.
  if (tree == nullptr || emitter_data == nullptr) return;
  // Without a particle system, or past the particle count, the point has no
  // particle to give its hair a frame: it is left as it is.
  const void* particle = edit_point_particle(edit, point_index);
  if (particle == nullptr) return;
  void* psys = host_get(edit, EditCache::particle_system);

  const bool volume = host_get(active_brush_slot(brush_particle_edit_settings(ctx->scene)), BrushSlot::flag) &
                      BrushSlot::flag_volume_lift;
  float hair_to_world[4][4], world_to_hair[4][4];
  mat4_identity(hair_to_world);
  mat4_identity(world_to_hair);
  if (!(host_get(psys, Psys::flag) & Psys::flag_global_hair)) {
    particle_hair_matrices(ctx->object, edit_final_mesh(edit), psys_emit_from(psys), particle,
                           hair_to_world, world_to_hair);
  }
  const float(*world_matrix)[4] = host_ptr(static_cast<const void*>(ctx->object), host::Object::world_matrix);
  const float(*world_inverse)[4] =
      host_ptr(static_cast<const void*>(ctx->object), host::Object::world_matrix_inverse);

  void* point = brush_edit_point(edit, point_index);
  const int32_t n = brush_point_key_count(point);
  if (n <= 0) return;

  float root[3], normal[3];
  mat4_transform_point(root, hair_to_world, brush_key_co(brush_edit_key(point, 0)));
  if (!nearest_emitter_normal(tree, emitter_data, world_inverse, world_matrix, root, normal)) return;
  float prev_normal[3] = {0.0f, 0.0f, 0.0f};  // volume: the last key's normal in hair space
  if (volume) {
    mat4_transform_dir(prev_normal, world_to_hair, normal);
    vec3_normalize(prev_normal);
  }
  float step = brush_falloff_pow(distance, ctx->radius_px, ctx->strength) * kLiftStep;
  if (ctx->invert) step = -step;

  float length = 0.0f;
  float prev[3] = {root[0], root[1], root[2]};
  float displacement[3] = {0.0f, 0.0f, 0.0f};
  bool moved = false;
  for (int32_t k = 1; k < n; k++) {
    void* key = brush_edit_key(point, k);
    float* co = brush_key_co(key);
    float world[3];
    mat4_transform_point(world, hair_to_world, co);
    length += vec3_distance(world, prev);
    const int16_t flag = host_get(key, EditKey::flag);
    if ((ctx->any_selected && !(flag & EditKey::flag_selected)) || (flag & EditKey::flag_hidden)) {
      if (volume) {
        // Keys the brush may not move follow the last moved key along their own
        // emitter normal, so the hair keeps its volume.
        float key_normal[3];
        if (nearest_emitter_normal(tree, emitter_data, world_inverse, world_matrix, world, key_normal)) {
          mat4_transform_dir_in_place(world_to_hair, key_normal);
          vec3_normalize(key_normal);
        } else {
          vec3_copy(key_normal, prev_normal);
        }
        const float shift = vec3_length(displacement);
        if (shift != 0.0f) vec3_madd(co, co, key_normal, shift);
        vec3_copy(prev_normal, key_normal);
      }
      vec3_copy(prev, world);
      continue;
    }
    float target[3], lifted[3], toward[3];
    vec3_madd(target, root, normal, length);
    vec3_sub(toward, target, world);
    vec3_madd(lifted, world, toward, step);
    vec3_at_distance_from(lifted, root, length);
    float updated[3];
    mat4_transform_point(updated, world_to_hair, lifted);
    if (volume) vec3_sub(displacement, updated, co);
    vec3_copy(co, updated);
    vec3_copy(prev, lifted);
    moved = true;
  }
  if (moved) brush_point_mark_recalc(point);
}

}  // extern "C"

bool brush_lift_step(BrushToolStep* step) {
  BrushStrokeContext* ctx = step->ctx;
  ctx->strength = brush_strength_exponent(step->slot_strength);
  ctx->invert = step->mode_flag ^ step->slot_invert;
  brush_step_point_walk(step, brush_lift_hair, !edit_lengths_kept(ctx->scene));
  return true;
}

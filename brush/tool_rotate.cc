// Rotate: turns hairs about the brush axis, with a per-hair random share of
// direction and strength drawn from the particle random tables.
#include "brush/tool_rotate.h"

#include <cmath>
#include <cstdlib>

#include "brush/brush_clock.h"
#include "brush/edit_access.h"
#include "brush/tool_hair_space.h"
#include "brush/tool_support.h"
#include "hostdata/key_weights.h"
#include "hostdata/particle_random.h"
#include "math/rotation.h"
#include "math/vector.h"

extern "C" {

void brush_rotate_hair(BrushStrokeContext* ctx, BrushTaskSums* /*sums*/, int32_t point_index, float distance) {
  void* point = brush_edit_point(ctx->edit, point_index);
  const int32_t n = brush_point_key_count(point);
  float to_object[4][4], to_hair[4][4];
  brush_point_hair_matrices(ctx, point_index, HairSpaceTarget::object, to_object, to_hair);
  float axis[3], centre[3];
  mat4_transform_dir(axis, to_hair, ctx->dir3d_object);
  mat4_transform_point(centre, to_hair, ctx->pos3d_object);

  // Hits lie within the radius; the clamp only keeps a stray distance from
  // turning into NaN keys.
  float base = 1.0f - distance / brush_point_falloff_radius(ctx);
  if (!(base > 0.0f)) base = 0.0f;
  if (base > 1.0f) base = 1.0f;
  float fac = powf(base, ctx->strength);
  if (ctx->invert) fac = -fac;
  float rotation[3][3], jitter[3][3];
  mat3_from_axis_angle(rotation, axis, fac * 0.017444f);

  float gain = ctx->strength_adjust;
  const bool random_direction = ctx->direction_random > 0.0f;
  if (random_direction || ctx->strength_random > 0.0f) {
    void* psys = host_get(ctx->edit, EditCache::particle_system);
    const float rho =
        frand_lookup(host_get(psys, Psys::seed), static_cast<uint32_t>(point_index) + static_cast<uint32_t>(ctx->seed));
    if (random_direction) mat3_from_axis_angle(jitter, axis, (rho - 0.5f) * 1.570796f * ctx->direction_random);
    if (ctx->strength_random > 0.0f) gain += 2.0f * rho * ctx->strength_random;
  }
  for (int32_t k = 0; k < n; k++) {
    float* co = brush_key_co(brush_edit_key(point, k));
    float e[3], turned[3], delta[3];
    vec3_sub(e, co, centre);
    mat3_transform_vec(turned, rotation, e);
    vec3_sub(delta, turned, e);
    if (random_direction) mat3_transform_vec_in_place(jitter, delta);
    vec3_madd(co, co, delta, gain * key_weight(n, k));
  }
  brush_point_mark_recalc(point);
}

}  // extern "C"

bool brush_rotate_step(BrushToolStep* step) {
  BrushStrokeContext* ctx = step->ctx;
  BrushEditData* handle = step->handle;
  ctx->direction_random = handle->direction_random;
  ctx->invert = step->mode_flag ^ handle->rotation_direction;
  if (handle->first && step->step == 1) {
    // One seed per stroke from the process-wide generator, as artists expect
    // a new random pattern on every stroke.
    srand(static_cast<unsigned>(brush_clock_seconds()));
    ctx->seed = rand();
    handle->context->seed = ctx->seed;
  }
  brush_step_motion_pass(step, brush_rotate_hair);
  return true;
}

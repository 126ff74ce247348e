// Rotate: turns hairs about the brush axis, with a per-hair random share of
// direction and strength drawn from the particle random tables.
#include <cmath>

#include "brush/key_weights.h"
#include "brush/tool_hair_space.h"
#include "brush/tool_support.h"
#include "brush/tools.h"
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
    void* psys = host_get(ctx->edit, host::ParticleEditCache::particle_system);
    const float rho = frand_lookup(host_get(psys, host::ParticleSystem::seed),
                                   static_cast<uint32_t>(point_index) + static_cast<uint32_t>(ctx->seed));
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

void mat3_from_axis_angle_rodrigues(float out[3][3], const float n[3], float angle) {
  float s, c;
  math_sincos(angle, &s, &c);
  const float t = 1.0f - c;
  float* m = &out[0][0];
  m[0] = n[0] * n[0] * t + c;
  m[1] = n[0] * n[1] * t + s * n[2];
  m[2] = n[0] * n[2] * t - s * n[1];
  m[3] = n[0] * n[1] * t - s * n[2];
  m[4] = n[1] * n[1] * t + c;
  m[5] = n[1] * n[2] * t + s * n[0];
  m[6] = n[0] * n[2] * t + s * n[1];
  m[7] = n[1] * n[2] * t - s * n[0];
  m[8] = n[2] * n[2] * t + c;
}

float vec3_angle_degrees_negated(const float a[3], const float b[3]) {
  if (a[0] == b[0] && a[1] == b[1] && a[2] == b[2]) return 0.0f;
  const float q = vec3_dot(a, b) / (vec3_length(a) * vec3_length(b));
  if (!(q <= 1.0f)) return 0.0f;
  // Rounding can push q just below -1; that is a straight angle, not NaN.
  return -clamped_acosf(q) / 0.017453292f;
}

}  // extern "C"

// Swing: swings hairs sideways about two hair-local axes, across the stroke.
#include "brush/tool_swing.h"

#include <cmath>

#include "brush/edit_access.h"
#include "brush/tool_hair_space.h"
#include "brush/tool_support.h"
#include "hostdata/key_weights.h"
#include "math/vector.h"

namespace {

// asin of a double argument that cannot leave [-1, 1] but for rounding; an
// undefined angle (a key on the axis, 0/0) counts as 0.
float angle_of(double num, double den) {
  if (den == 0.0) return 0.0f;
  double q = num / den;
  if (q > 1.0) q = 1.0;
  if (q < -1.0) q = -1.0;
  return static_cast<float>(std::asin(q));
}

}  // namespace

extern "C" {

void brush_swing_hair(BrushStrokeContext* ctx, BrushTaskSums* /*sums*/, int32_t point_index, float distance) {
  void* point = brush_edit_point(ctx->edit, point_index);
  const int32_t n = brush_point_key_count(point);
  if (n < 2) return;  // no segment to swing, and no mean length to divide by
  const float fac = brush_is_3d(ctx) ? brush_falloff_pow(distance, ctx->rad_3d, ctx->strength)
                                     : brush_falloff_pow(distance, ctx->radius_px, ctx->strength) * 0.5f;
  float total = 0.0f;
  for (int32_t k = 0; k < n; k++) total += host_get(brush_edit_key(point, k), EditKey::length);
  const float mean = total / static_cast<float>(n - 1);
  if (!(mean > 0.0f)) return;  // a hair of zero length has no angle to swing by

  float to_world[4][4], to_hair[4][4];
  brush_point_hair_matrices(ctx, point_index, HairSpaceTarget::world, to_world, to_hair);
  float side[3], across[3], across_hair[3];
  const float* w0 = host_ptr(static_cast<const void*>(brush_edit_key(point, 0)), EditKey::world_position);
  vec3_sub(side, w0, ctx->pos3d);
  vec3_cross(across, ctx->stroke_dir, ctx->dir3d);
  mat4_transform_dir(across_hair, to_hair, across);
  if (vec3_dot(side, across) < 0.0f) vec3_negate(across_hair, across_hair);
  float alpha[3];
  vec3_scale(alpha, across_hair, fac * 0.15f);
  // A swing wider than the mean segment is a quarter turn, not NaN.
  const float phi_x = clamped_asinf(alpha[0] / mean);
  const float phi_y = clamped_asinf(alpha[1] / mean);

  for (int32_t k = 1; k < n; k++) {
    float* co = brush_key_co(brush_edit_key(point, k));
    const float x = co[0], y = co[1], z = co[2];
    const float r1 = hypotf(x, z);
    const float t1 = angle_of(x, r1) + phi_x;
    float s1, c1;
    math_sincos(t1, &s1, &c1);
    const float r2 = hypotf(y, c1 * r1);
    const float t2 = angle_of(y, r2) + phi_y;
    float s2, c2;
    math_sincos(t2, &s2, &c2);
    // cos t2 r2 is never negative: a key below the root plane (hair hanging
    // over a curved emitter) keeps its side instead of being mirrored up.
    const float moved[3] = {s1 * r1, s2 * r2, z < 0.0f ? -(c2 * r2) : c2 * r2};
    co[0] += moved[0] - x;
    co[1] += moved[1] - y;
    co[2] += moved[2] - z;
  }
}

}  // extern "C"

bool brush_swing_step(BrushToolStep* step) {
  brush_step_motion_pass(step, brush_swing_hair);
  return true;
}

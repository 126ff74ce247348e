// Sweep: pushes the outer half of each hair along the stroke, more toward the tip.
#include "brush/tool_sweep.h"

#include "brush/tool_hair_space.h"
#include "brush/tool_support.h"
#include "hostdata/key_weights.h"
#include "math/vector.h"

extern "C" {

void brush_sweep_hair(BrushStrokeContext* ctx, BrushTaskSums* /*sums*/, int32_t point_index, float distance) {
  void* point = brush_edit_point(ctx->edit, point_index);
  const int32_t n = brush_point_key_count(point);
  if (n > 0) {
    float to_world[4][4], to_hair[4][4], v[3];
    brush_point_hair_matrices(ctx, point_index, HairSpaceTarget::world, to_world, to_hair);
    // The world stroke direction is taken into the hair's frame and scaled by the falloff, so
    // every moved key gets the same offset apart from its weight.
    mat4_transform_dir(v, to_hair, ctx->stroke_dir);
    vec3_scale_in_place(v, brush_falloff_pow(distance, brush_point_falloff_radius(ctx), ctx->strength));
    // Only the outer half moves, e.g. n = 5: keys 2, 3 and 4, each by key_weight(5, k).
    for (int32_t k = n / 2; k < n; k++) {
      float* co = brush_key_co(brush_edit_key(point, k));
      vec3_madd(co, co, v, key_weight(n, k));
    }
  }
  brush_point_mark_recalc(point);
}

}  // extern "C"

bool brush_sweep_step(BrushToolStep* step) {
  // The test is on the mouse delta, even for the 3-D brush.
  if (step->step_delta[0] == 0.0f && step->step_delta[1] == 0.0f) return true;
  brush_step_motion_pass(step, brush_sweep_hair);
  return true;
}

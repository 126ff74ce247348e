#include "brush/tool_length.h"

#include "brush/edit_access.h"
#include "brush/tool_support.h"

extern "C" {

void brush_length_scale_hair(BrushStrokeContext* ctx, BrushTaskSums* /*sums*/, int32_t point_index,
                             float /*distance*/) {
  void* point = brush_edit_point(ctx->edit, point_index);
  const int32_t n = brush_point_key_count(point);
  const float factor = ctx->strength;
  const float limit = ctx->limited_length;
  if (limit != 0.0f) {
    float length = 0.0f;
    for (int32_t k = 0; k < n; k++) length += host_get(brush_edit_key(point, k), EditKey::length);
    // The hair has reached the limit in the direction of the scaling.
    if ((factor > 1.0f && length > limit) || (factor < 1.0f && length < limit)) return;
  }
  brush_scale_segments(point, n, factor);
  brush_point_mark_recalc(point);
}

}  // extern "C"

bool brush_length_step(BrushToolStep* step) {
  const float grow = step->slot_strength / 50.0f;
  step->ctx->strength = step->slot_invert == step->mode_flag ? 1.0f + grow : 1.0f - grow;
  brush_step_point_walk(step, brush_length_scale_hair, true);
  // Length keeps segment lengths in step with the new keys whatever the
  // keep-lengths flag says.
  brush_step_recompute_lengths(step);
  return true;
}

/*
 * Wraps every tool step with the stroke index's setup and the post-step work, and builds the range
 * passes the tools share from the step record. brush_tool_step_begin decides whether the index
 * serves the step, and brush_tool_step_end clears the candidate arrays it exposed. Each step entry
 * runs between these two calls.
 */
#include "brush/tool_step.h"

#include "brush/key_lengths.h"
#include "brush/post_step.h"
#include "brush/range_drivers.h"
#include "brush/stroke_index.h"
#include "hostdata/view_projection.h"

void brush_tool_step_begin(BrushToolStep* step, uint16_t brush_type) {
  BrushStrokeContext* ctx = step->ctx;
  step->served = step->index != nullptr && stroke_index_serves(ctx, brush_type);
  // Cleared first, so a step the index does not serve never reads a previous step's candidate
  // arrays.
  ctx->hit_candidates = nullptr;
  ctx->hit_candidate_count = 0;
  ctx->hit_affinity = nullptr;
  ctx->hit_keys = nullptr;
  if (step->served) {
    stroke_index_begin_step(step->index, ctx);
  } else if (step->index != nullptr) {
    stroke_index_mark_all_stale(step->index);
  }
}

void brush_tool_step_end(BrushToolStep* step, uint16_t brush_type) {
  BrushStrokeContext* ctx = step->ctx;
  ctx->hit_candidates = nullptr;
  ctx->hit_affinity = nullptr;
  ctx->hit_keys = nullptr;
  // The brush type and the step's added count go to the post-step work along with the index.
  brush_post_step_indexed(ctx, brush_type, step->added, step->index);
}

void brush_step_recompute_lengths(const BrushToolStep* step) {
  if (step->index != nullptr) {
    stroke_index_recompute_lengths(step->index, step->ctx->edit);
  } else {
    edit_keys_recompute_lengths(step->ctx->edit);
  }
}

void brush_step_key_pass(const BrushToolStep* step, BrushKeyKernel kernel, uint8_t matrix_flag, BrushTaskSums* sums) {
  BrushRangeData data = brush_step_range(step);
  data.matrix_flag = matrix_flag;
  data.key_kernel = kernel;
  brush_run_range_pass(&data, brush_range_hit_keys, sums);
}

void brush_step_point_pass(const BrushToolStep* step, BrushPointKernel kernel) {
  BrushRangeData data = brush_step_range(step);
  data.point_kernel = kernel;
  brush_run_range_pass(&data, brush_range_hit_points, nullptr);
}

void brush_step_point_pass_serial(const BrushToolStep* step, BrushPointKernel kernel) {
  BrushRangeData data = brush_step_range(step);
  data.point_kernel = kernel;
  data.serial = true;
  brush_run_range_pass(&data, brush_range_hit_points, nullptr);
}

void brush_step_point_walk(const BrushToolStep* step, BrushPointKernel kernel, bool lengths) {
  // Without an index, the serial walker visits every hit point. With one, served steps run over
  // the index's candidates, and other steps use the walker's selection rule in a range pass;
  // lengths go to the index only when it serves.
  if (step->index == nullptr) {
    BrushTaskSums unused{};
    foreach_brush_hit_point(step->ctx, kernel, step->only_selected, &unused);
    return;
  }
  StrokeIndexPass pass{};
  pass.range = brush_step_range(step);
  pass.range.point_kernel = kernel;
  pass.index = step->index;
  pass.lengths = lengths && step->served;
  brush_run_range_pass(&pass.range, step->served ? stroke_index_hit_points : brush_range_hit_points_walker_rule,
                       nullptr);
}

void brush_step_motion_pass(const BrushToolStep* step, BrushPointKernel kernel) {
  BrushStrokeContext* ctx = step->ctx;
  ctx->strength = brush_strength_exponent(step->slot_strength);
  float screen_dir[3];
  if (brush_is_3d(ctx)) {
    ctx->stroke_dir = step->d3;
  } else {
    view3d_region_delta_to_world(ctx->region, step->step_delta, screen_dir, step->handle->depth_factor);
    ctx->stroke_dir = screen_dir;
  }
  brush_step_point_pass(step, kernel);
  ctx->stroke_dir = step->d3;  // never left pointing at this call's locals
}

float brush_strength_exponent(float strength) {
  const float x = 2.0f * (strength - 0.5f);
  // E.g. strength 0.25: x = -0.5, exponent 5.5; strength 0.75: x = 0.5, exponent 0.5. The steeper
  // slope below 0.5 reaches 10 at strength 0.
  return x >= 0.0f ? 1.0f - x : 1.0f - 9.0f * x;
}

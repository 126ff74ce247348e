/*
 * Runs the smooth brush in one of two modes, chosen per sample. Mode A measures each hit hair's
 * length, averages the lengths and scales each hair a step toward that mean. Mode B averages the
 * world-space segments of the hit keys and pulls each segment toward that average in its own hair
 * space. In both modes the first pass fills an accumulator, which brush_smooth_step turns into a
 * mean in the context before the second pass reads it.
 */
#include "brush/tool_smooth.h"

#include "brush/edit_access.h"
#include "brush/range_drivers.h"
#include "brush/tool_support.h"
#include "math/matrix.h"
#include "math/vector.h"

namespace {

// The last key's length field carries the hair's total length from the measuring pass to the
// scaling pass; key_count must be at least 1.
inline float& last_key_length(void* point, int32_t key_count) {
  return *host_ptr(brush_edit_key(point, key_count - 1), EditKey::length);
}

}  // namespace

extern "C" {

void brush_smooth_measure_length(BrushStrokeContext* ctx, BrushTaskSums* /*sums*/, int32_t point_index,
                                 float /*distance*/) {
  void* point = brush_edit_point(ctx->edit, point_index);
  const int32_t n = brush_point_key_count(point);
  float total = 0.0f;
  for (int32_t k = 1; k < n; k++) {
    total += vec3_distance(brush_key_co(brush_edit_key(point, k)), brush_key_co(brush_edit_key(point, k - 1)));
  }
  if (n > 0) last_key_length(point, n) = total;
  // A point with no keys still counts, adding length 0 to the sum.
  ctx->count += 1;
  ctx->limited_length += total;
}

void brush_smooth_scale_to_mean(BrushStrokeContext* ctx, BrushTaskSums* /*sums*/, int32_t point_index,
                                float /*distance*/) {
  void* point = brush_edit_point(ctx->edit, point_index);
  const int32_t n = brush_point_key_count(point);
  if (n <= 0) return;
  float& stored = last_key_length(point, n);
  const float total = stored;
  const float mean = ctx->limited_length;
  // Cleared before the early return, so the borrowed field keeps no total past this pass.
  stored = 0.0f;
  if (total == mean) return;
  // E.g. strength 0.01 (slot 0.5 / 50), total 8, mean 10: factor 1.01, new length 8.08; a total of
  // 12 gives factor 0.99 and length 11.88.
  const float factor = total < mean ? 1.0f + ctx->strength : 1.0f - ctx->strength;
  brush_scale_segments(point, n, factor);
  brush_point_mark_recalc(point);
}

void brush_smooth_sum_segments(BrushStrokeContext* /*ctx*/, BrushTaskSums* sums, const float (*hair_to_world)[4],
                               const float (* /*world_to_hair*/)[4], int32_t /*point_index*/, int32_t key_index,
                               void* edit_key, float /*distance*/) {
  if (key_index < 1) return;
  // Keys of a point lie one stride apart, so the previous key is the one before.
  const void* prev_key = static_cast<const unsigned char*>(edit_key) - EditKey::stride;
  float v[3];
  vec3_sub(v, brush_key_co(edit_key), host_get(prev_key, EditKey::position));
  // Segments are summed in world space, so hairs with different root frames are averaged in one
  // frame.
  mat4_transform_dir_in_place(hair_to_world, v);
  sums->count += 1;
  vec3_add(sums->mean_vector, sums->mean_vector, v);
}

void brush_smooth_blend_segment(BrushStrokeContext* ctx, BrushTaskSums* /*sums*/,
                                const float (* /*hair_to_world*/)[4], const float (*world_to_hair)[4],
                                int32_t point_index, int32_t key_index, void* edit_key, float /*distance*/) {
  if (key_index >= 1) {
    const void* prev_key = static_cast<const unsigned char*>(edit_key) - EditKey::stride;
    const float* prev = host_get(prev_key, EditKey::position);
    float* co = brush_key_co(edit_key);
    float m[3], segment[3], pull[3];
    // The world mean goes back into this hair's space and the key moves by strength times the gap,
    // e.g. strength 0.5, segment (0,0,2), mean (0,2,0): pull (0,2,-2), new segment (0,1,1).
    mat4_transform_dir(m, world_to_hair, ctx->mean_vector);
    vec3_sub(segment, co, prev);
    vec3_sub(pull, m, segment);
    vec3_madd(co, co, pull, ctx->strength);
  }
  brush_point_mark_recalc(brush_edit_point(ctx->edit, point_index));
}

}  // extern "C"

bool brush_smooth_step(BrushToolStep* step) {
  BrushStrokeContext* ctx = step->ctx;
  ctx->count = 0;
  vec3_zero(ctx->mean_vector);
  if (step->mode_flag == step->handle->smooth_mode) {
    // Mode B: relax segment directions toward the mean segment of the hit keys.
    ctx->strength = step->slot_strength;
    BrushTaskSums sums{};
    brush_step_key_pass(step, brush_smooth_sum_segments, 1, &sums);
    ctx->count = sums.count;
    vec3_copy(ctx->mean_vector, sums.mean_vector);
    if (ctx->count > 0) {
      const float n = static_cast<float>(ctx->count);
      for (int a = 0; a < 3; a++) ctx->mean_vector[a] /= n;
      BrushTaskSums unused{};
      brush_step_key_pass(step, brush_smooth_blend_segment, 1, &unused);
    }
    return true;
  }
  // Mode A: equalise hair lengths toward their mean.
  ctx->strength = step->slot_strength / 50.0f;
  ctx->limited_length = 0.0f;
  BrushTaskSums unused{};
  foreach_brush_hit_point(ctx, brush_smooth_measure_length, ctx->any_selected, &unused);
  if (ctx->count > 0 && ctx->limited_length > 0.0f) {
    ctx->limited_length = ctx->limited_length / static_cast<float>(ctx->count);
    foreach_brush_hit_point(ctx, brush_smooth_scale_to_mean, ctx->any_selected, &unused);
    // Scaling changed the segment lengths, and the measuring pass overwrote each last key's length
    // field, so lengths are recomputed.
    brush_step_recompute_lengths(step);
  }
  return true;
}

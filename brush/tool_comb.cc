/*
 * Combs hairs by pushing the keys under the brush along the stroke's movement. brush_comb_step
 * stores the strength, emitter mesh and stroke direction in the context, then hands brush_comb_key
 * to a per-key pass. It uses a plain key pass, or, for a served step, a stroke-index range pass.
 * The kernel turns the direction into hair space and adds it to the key, scaled by the brush
 * falloff.
 */
#include "brush/tool_comb.h"

#include "brush/edit_access.h"
#include "brush/range_drivers.h"
#include "brush/stroke_index.h"
#include "brush/tool_step.h"
#include "brush/tool_support.h"
#include "hostdata/key_weights.h"
#include "math/matrix.h"
#include "math/vector.h"

extern "C" {

void brush_comb_key(BrushStrokeContext* ctx, BrushTaskSums* /*sums*/, const float (*/*hair_to_world*/)[4],
                    const float (*world_to_hair)[4], int32_t point_index, int32_t key_index, void* edit_key,
                    float distance) {
  const bool root_lock =
      host_get(brush_particle_edit_settings(ctx->scene), EditSettings::flag) & EditSettings::flag_lock_first;
  // With the root lock on, roots never move.
  if (root_lock && key_index == 0) return;
  void* point = brush_edit_point(ctx->edit, point_index);
  float weight;
  if (root_lock && brush_is_3d(ctx)) {
    // With the root lock in 3-D, the push also scales with the key's place along the hair and with
    // strength_adjust.
    weight = key_weight(brush_point_key_count(point), key_index) * ctx->strength_adjust *
             brush_falloff_pow(distance, ctx->rad_3d, ctx->strength);
  } else {
    // The pixel radius also in 3-D mode without the root lock, against a world
    // distance; the falloff's clamp keeps roots beyond it still.
    weight = brush_falloff_pow(distance, ctx->radius_px, ctx->strength);
  }
  float v[3];
  // Key coordinates are stored in hair space, so the world stroke direction is converted to hair
  // space before it is added.
  mat4_transform_dir(v, world_to_hair, ctx->stroke_dir);
  float* co = brush_key_co(edit_key);
  vec3_madd(co, co, v, weight);
  brush_point_mark_recalc(point);
}

}  // extern "C"

bool brush_comb_step(BrushToolStep* step) {
  BrushStrokeContext* ctx = step->ctx;
  ctx->emitter_mesh = edit_final_mesh(ctx->edit);
  ctx->strength = brush_strength_exponent(step->slot_strength);
  ctx->stroke_dir = step->d3;
  if (!step->served) {
    brush_step_key_pass(step, brush_comb_key, 1, nullptr);
    return true;
  }
  StrokeIndexPass pass{};
  pass.range = brush_step_range(step);
  pass.range.matrix_flag = 1;
  pass.range.key_kernel = brush_comb_key;
  pass.index = step->index;
  // Lengths are requested exactly when the scene does not keep them.
  pass.lengths = !edit_lengths_kept(step->ctx->scene);
  brush_run_range_pass(&pass.range, stroke_index_hit_keys, nullptr);
  return true;
}

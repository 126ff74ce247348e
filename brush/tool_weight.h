// Weight brush: paints the hair keys' weight (BakeKey weight). Key 0 is never
// changed; every call on a later key marks its point EditPoint::flag_recalc.
#pragma once

#include <cstdint>

#include "brush/stroke_context.h"
#include "brush/tool_step.h"

extern "C" {

// Per-key kernels (brush_range_hit_keys, no hair matrices). They need the edit
// cache's particle system, whose hair keys hold the weights.
// weight = ctx->strength.
void brush_weight_set_key(BrushStrokeContext* ctx, BrushTaskSums* sums, const float (*hair_to_world)[4],
                          const float (*world_to_hair)[4], int32_t point_index, int32_t key_index, void* edit_key,
                          float distance);
// ctx->invert 1: weight += ctx->strength, at most 1; 2: weight -= ctx->strength,
// at least 0; any other value: nothing.
void brush_weight_add_key(BrushStrokeContext* ctx, BrushTaskSums* sums, const float (*hair_to_world)[4],
                          const float (*world_to_hair)[4], int32_t point_index, int32_t key_index, void* edit_key,
                          float distance);
// Moves the weights of the run of keys from key_index on that lie inside the
// screen brush by ctx->strength toward the line from the weight before the run
// to the weight after it.
void brush_weight_blend_key(BrushStrokeContext* ctx, BrushTaskSums* sums, const float (*hair_to_world)[4],
                            const float (*world_to_hair)[4], int32_t point_index, int32_t key_index,
                            void* edit_key, float distance);

}  // extern "C"

// The weight step of the stroke driver: the variant from the sample's mode flag
// against weight_mode, then the per-key pass. The caller checks for the particle
// system.
bool brush_weight_step(BrushToolStep* step);

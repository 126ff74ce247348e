// Smooth brush, two modes: A equalises the lengths of the hairs under the brush
// toward their mean, B relaxes their segment directions toward the mean segment.
#pragma once

#include <cstdint>

#include "brush/stroke_context.h"
#include "brush/tool_step.h"

extern "C" {

// ---- Mode A: equalise hair lengths (per point, serial) ----------------------
// Pass 1: stores the hair's length in its last key's length field and adds it to
// ctx->limited_length (the running sum) and 1 to ctx->count. These two write the
// context directly (the pass runs on the calling thread); `sums` is not used.
void brush_smooth_measure_length(BrushStrokeContext* ctx, BrushTaskSums* sums, int32_t point_index,
                                 float distance);
// Pass 2, with ctx->limited_length holding the mean: scales the hair's segments by
// 1 +- ctx->strength toward the mean and clears the last key's length field.
void brush_smooth_scale_to_mean(BrushStrokeContext* ctx, BrushTaskSums* sums, int32_t point_index,
                                float distance);

// ---- Mode B: relax segment directions (per key, parallel) -------------------
// Pass 1: adds the key's segment (world) to sums->mean_vector and 1 to
// sums->count; key 0 adds nothing. `sums` must not be null.
void brush_smooth_sum_segments(BrushStrokeContext* ctx, BrushTaskSums* sums, const float (*hair_to_world)[4],
                               const float (*world_to_hair)[4], int32_t point_index, int32_t key_index,
                               void* edit_key, float distance);
// Pass 2, with ctx->mean_vector holding the mean (world): pulls the key's segment
// toward it by ctx->strength.
void brush_smooth_blend_segment(BrushStrokeContext* ctx, BrushTaskSums* sums, const float (*hair_to_world)[4],
                                const float (*world_to_hair)[4], int32_t point_index, int32_t key_index,
                                void* edit_key, float distance);

}  // extern "C"

// The smooth step: mode B when the sample's mode flag equals the handle's
// smooth_mode, else mode A; each mode's second pass runs only when the first
// found something to average.
bool brush_smooth_step(BrushToolStep* step);

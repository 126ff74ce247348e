// Comb brush: moves the keys under the brush along the stroke.
#pragma once

#include <cstdint>

#include "brush/stroke_context.h"
#include "brush/tool_step.h"

extern "C" {

// Per key, parallel: moves the key along ctx->stroke_dir (world, taken into hair
// space by world_to_hair) by the falloff of `distance`; with the root lock and
// the 3-D brush the weight also follows the key's place along the hair. Writes
// only its own point's keys and flags; sets EditPoint::flag_recalc.
void brush_comb_key(BrushStrokeContext* ctx, BrushTaskSums* sums, const float (*hair_to_world)[4],
                    const float (*world_to_hair)[4], int32_t point_index, int32_t key_index, void* edit_key,
                    float distance);

}  // extern "C"

// The comb step: strength = the falloff exponent, stroke_dir = d3, the per-key
// pass (through the stroke index when it serves the step).
bool brush_comb_step(BrushToolStep* step);

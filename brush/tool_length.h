// Length brush: grows or shrinks the hairs under the brush, keeping their shape.
#pragma once

#include <cstdint>

#include "brush/stroke_context.h"
#include "brush/tool_step.h"

extern "C" {

// Per point: scales every segment by ctx->strength, unless ctx->limited_length is
// set and the hair has already reached it in the direction of the scaling. Sets
// EditPoint::flag_recalc.
void brush_length_scale_hair(BrushStrokeContext* ctx, BrushTaskSums* sums, int32_t point_index, float distance);

}  // extern "C"

// The length step: the factor 1 +- strength / 50 (grow when the slot's invert
// equals the mode flag), the per-point walk, then the segment lengths
// recomputed whatever the keep-lengths flag says.
bool brush_length_step(BrushToolStep* step);

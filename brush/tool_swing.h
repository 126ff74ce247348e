// Swing brush: swings hairs sideways about two hair-local axes, across the
// stroke.
#pragma once

#include <cstdint>

#include "brush/stroke_context.h"
#include "brush/tool_step.h"

extern "C" {

// Per point (brush_range_hit_points, parallel): ctx->strength is the falloff
// exponent; the radius is rad_3d for the 3-D brush, else radius_px. Writes only
// its own point's keys (hair space); it marks nothing. Hairs of fewer than two
// keys, or of zero length, stay.
void brush_swing_hair(BrushStrokeContext* ctx, BrushTaskSums* sums, int32_t point_index, float distance);

}  // extern "C"

// The swing step: the motion pass. Needs the particle system (the table checks).
bool brush_swing_step(BrushToolStep* step);

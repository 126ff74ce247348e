// Sweep brush: pushes the outer half of each hair under the brush along the
// stroke, more toward the tip.
#pragma once

#include <cstdint>

#include "brush/stroke_context.h"
#include "brush/tool_step.h"

extern "C" {

// Per point (brush_range_hit_points, parallel): ctx->strength is the falloff
// exponent; the radius is rad_3d for the 3-D brush, else radius_px. Writes only
// its own point's keys (hair space) and sets EditPoint::flag_recalc.
void brush_sweep_hair(BrushStrokeContext* ctx, BrushTaskSums* sums, int32_t point_index, float distance);

}  // extern "C"

// The sweep step: skipped without mouse movement, else the motion pass. Needs
// the particle system (the table checks).
bool brush_sweep_step(BrushToolStep* step);

// Rotate brush: turns hairs about the brush axis, with a per-hair random share
// of direction and strength drawn from the particle random tables.
#pragma once

#include <cstdint>

#include "brush/stroke_context.h"
#include "brush/tool_step.h"

extern "C" {

// Per point (brush_range_hit_points, parallel): ctx->strength is the falloff
// exponent; the radius is rad_3d for the 3-D brush, else radius_px. Writes only
// its own point's keys (hair space) and sets EditPoint::flag_recalc.
void brush_rotate_hair(BrushStrokeContext* ctx, BrushTaskSums* sums, int32_t point_index, float distance);

}  // extern "C"

// The rotate step: direction_random from the handle, invert = mode flag XOR the
// handle's rotation_direction, the stroke's seed drawn on its first step (stored
// in the handle's context too), then the motion pass. Needs the particle system
// (the table checks).
bool brush_rotate_step(BrushToolStep* step);

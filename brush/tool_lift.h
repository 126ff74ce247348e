// Lift brush: raises the hairs under the brush toward the emitter normal.
#pragma once

#include <cstdint>

#include "brush/stroke_context.h"
#include "brush/tool_step.h"

extern "C" {

// Per point: raises the hair toward the emitter normal at its root (the edit
// cache's emitter tree and per-face data). Needs the edit cache's particle
// system and the scene's tool settings. Sets EditPoint::flag_recalc. A point
// past the particle count (a stale edit cache) is left as it is.
void brush_lift_hair(BrushStrokeContext* ctx, BrushTaskSums* sums, int32_t point_index, float distance);

}  // extern "C"

// The lift step: strength = the falloff exponent, invert = mode flag XOR the
// slot's invert, the per-point walk. Needs the particle system (the table
// checks).
bool brush_lift_step(BrushToolStep* step);

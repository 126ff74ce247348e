// The add brush: random rays through the brush onto the emitter, a new
// particle where each ray meets it, straight or interpolated from the nearest
// existing hairs. The pieces it shares with the clone paste are in
// brush/new_hairs.h.
#pragma once

#include <cstdint>

#include "brush/new_hairs.h"
#include "brush/stroke_context.h"
#include "brush/tool_step.h"
#include "support/task.h"

extern "C" {

// RangeTaskFunc: places add candidate `index` (userdata: AddCandidateRange).
void brush_add_place_candidate(void* userdata, int32_t index, const RangeTaskLocal* local);

// The add brush for one step: up to `count` new hairs under the brush (the
// context's pos3d is the step's position). Returns the number added; 0 for
// hair kept in world space, a count or a key count of new hairs below 1, no
// ray mesh, or when no ray meets the emitter; nothing is allocated then.
int32_t brush_add_hairs(BrushStrokeContext* ctx, int16_t count);

// The add step: advances the running brush position (world) by d3, points the
// context's pos3d at it and adds the active brush slot's count of hairs; `added`
// is their number, 0 when the settings do not emit from faces. Needs the
// particle system (the table checks).
bool brush_add_step(BrushToolStep* step);

}  // extern "C"

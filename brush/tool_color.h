// Colour brush: paints the per-hair colour rows of the particle settings'
// "hair_color__" property (three doubles per hair).
#pragma once

#include <cstdint>

#include "brush/stroke_context.h"
#include "brush/tool_step.h"
#include "support/task.h"

extern "C" {

// Colours the point when its first visible key (selected too, with
// ctx->any_selected) lies inside the screen brush: row point_index of
// ctx->colors = ctx->brush_color, sums->changed = 1, and EditPoint::flag_mirror with
// the X-mirror flag. A point past the property's rows (point_index >=
// ctx->colors_length / 3) is left alone. `sums` must not be null.
void brush_color_hair(BrushStrokeContext* ctx, BrushTaskSums* sums, int32_t point_index);

// RangeTaskFunc form of brush_color_hair: userdata is a BrushRangeData whose
// context is the sample's copy; the task's block is a BrushTaskSums.
void brush_color_range(void* userdata, int32_t point_index, const RangeTaskLocal* local);

}  // extern "C"

// The colour step of the stroke driver. Returns the step's result: whether a
// hair was coloured when the property exists with rows, else true (nothing to
// colour is no failure). The caller checks for the particle system.
bool brush_color_step(BrushToolStep* step);

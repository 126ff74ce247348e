// One mouse sample of a brush stroke: the movement gate, the cut into equal
// steps, the tool of the handle's brush type per step, the post-step work, and
// the draw cache marked dirty after the last step. Host thread only.
#pragma once

#include <cstdint>

#include "brush/stroke_context.h"

// False for a NULL handle (what a refused set-up gives) or a hair type other
// than 0, else brush_stroke_sample.
bool apply_brush_stroke(BrushEditData* handle, const float mouse[2], const float pos3d[3], const float dir3d[3],
                        int16_t mode_flag);

// False when the sample is ignored (not moved enough, a mouse coordinate that
// is not finite or not below 2^30 in size, or a brush point or direction that is
// not finite: nothing moved, last values kept) or the brush size gives no step;
// otherwise true, except that a last colour step on an existing colour property
// reports whether it coloured a hair.
bool brush_stroke_sample(BrushEditData* handle, const float mouse[2], const float pos3d[3], const float dir3d[3],
                         int16_t mode_flag);

// Number of steps a move of (dx, dy) pixels is cut into with brush size `size`:
// one per fifth of the size along the longer axis, plus one; 0 for a size of 0
// or less, or when the count is not finite or does not fit in 31 bits.
int32_t brush_step_count(float dx, float dy, float size);


// Orient brush: turns whole hairs about their root, toward the stroke, about
// the brush's motion or toward the brush point (the three orient modes).
#pragma once

#include <cstdint>

#include "brush/stroke_context.h"
#include "brush/tool_step.h"

extern "C" {

// Per point (brush_range_hit_points, parallel): ctx->strength is the falloff
// exponent; the radius is rad_3d for the 3-D brush, else radius_px. Writes only
// its own point's keys (hair space) and sets EditPoint::flag_recalc; a hair of fewer
// than two keys is marked but never moved.
void brush_orient_hair(BrushStrokeContext* ctx, BrushTaskSums* sums, int32_t point_index, float distance);

// The three rotations, one per orient mode. Each fills a 3x3 rotation (world
// space) for a hair whose root and first key have the stored world positions w0
// and w1 and returns its angle; 0 means no key moves (the rotation is then left
// unset).

// Mode 0: turn the first segment toward itself plus the stroke, its length kept
// at `length1` (the length field of key 1).
float orient_rotation_to_stroke(const BrushStrokeContext* ctx, const float w0[3], const float w1[3], float length1,
                                float fac, float rotation[3][3]);
// Mode 1: about the brush's motion since the previous sample, the sense chosen by
// the side of the motion the root lies on.
float orient_rotation_about_motion(const BrushStrokeContext* ctx, const float w0[3], float fac, float rotation[3][3]);
// Mode 2: turn the first segment toward the brush point.
float orient_rotation_to_brush_point(const BrushStrokeContext* ctx, const float w0[3], const float w1[3], float fac,
                                     float rotation[3][3]);

}  // extern "C"

// The orient step: skipped without motion (d3 exactly zero for the 3-D brush,
// no mouse movement for the screen brush); invert = mode flag XOR the slot's
// invert, then the motion pass. Needs the particle system (the table checks).
bool brush_orient_step(BrushToolStep* step);

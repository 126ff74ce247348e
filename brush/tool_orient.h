// The three rotations of the orient tool, one per orient mode. Each fills a 3x3
// rotation (world space) for a hair whose root and first key have the stored
// world positions w0 and w1 and returns its angle; 0 means no key moves (the
// rotation is then left unset).
#pragma once

#include "brush/stroke_context.h"

extern "C" {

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

// Is a hair key under the brush: the screen circle test and the world sphere
// test. Both read the sample's context copy and host data only, so they may run
// on any worker thread. Every test answers false rather than failing: outside the
// region, outside the depth image, behind the surface, beyond the brush plane, or
// a root that cannot be mapped to the emitter.
#pragma once

#include <cstdint>

#include "brush/stroke_context.h"
#include "hostdata/view_projection.h"

extern "C" {

// True when the 3-D view shows x-ray, in which case the depth image is not read.
bool brush_view_is_xray(const void* view3d);

// `position` (world) projects within `radius` pixels of ctx->mouse and, unless
// x-ray, is not behind the depth image at its pixel. On a hit the pixel
// distance goes to *distance when it is not null.
bool brush_hit_test_2d(const BrushStrokeContext* ctx, const float position[3], float* distance, float radius);

// brush_hit_test_2d for many keys in a row: the view, depth image, mouse and
// x-ray state read once (they stay put during a step). Same answers and
// distances as brush_hit_test_2d, bit for bit.
struct BrushScreenTest {
  View3DProjector projector;
  const float* depth;
  int32_t depth_width, depth_height;
  int32_t mouse[2];
  float radius;
  bool xray;
};
void brush_screen_test_init(BrushScreenTest* test, const BrushStrokeContext* ctx, float radius);
bool brush_screen_test_hit(const BrushScreenTest* test, const float position[3], float* distance);

// `position` (world) lies within ctx->rad_3d of ctx->pos3d, not beyond the brush
// plane along ctx->dir3d, not hidden behind the depth image (unless x-ray), and
// the root of `particle` (its ParticleData) faces ctx->dir3d_object. dir3d is used
// as passed: a root passes when its normal points the way dir3d points, that is
// dir3d points from the surface toward the viewer. False when `particle` is null
// (an edit cache without a particle system) or the root does not map.
bool brush_hit_test_3d(const BrushStrokeContext* ctx, const void* particle, const float position[3],
                       float* distance);

}  // extern "C"

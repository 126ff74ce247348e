// Is a hair key under the brush: the screen circle test and the world sphere
// test. Both read the sample's context copy and host data only, so they may run
// on any worker thread. Every test answers false rather than failing: outside the
// region, outside the depth image, behind the surface, beyond the brush plane, or
// a root that cannot be mapped to the emitter.
#pragma once

#include <cmath>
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

// Keys projected beforehand by the screen test's own projection, for a step in
// which they have not moved since: per key slot its whole pixel (x | y << 16, or
// BRUSH_KEY_OUTSIDE when the key projects outside the region) and the depth
// test's answer once asked (BRUSH_KEY_DEPTH_*). The slots of edit point i are
// first[i] .. first[i] + count[i] - 1; a point whose key count is not count[i]
// has none. During a pass each point's slots are written only by the task
// that visits the point.
struct BrushKeyPixels {
  const int32_t* first;
  const int32_t* count;
  const uint32_t* pixels;
  uint8_t* depth;
};
inline constexpr uint32_t BRUSH_KEY_OUTSIDE = 0xffffffffu;
inline constexpr uint8_t BRUSH_KEY_DEPTH_UNKNOWN = 0;
inline constexpr uint8_t BRUSH_KEY_DEPTH_FRONT = 1;
inline constexpr uint8_t BRUSH_KEY_DEPTH_BEHIND = 2;

// The depth part of brush_screen_test_hit for a key inside the circle.
bool brush_screen_test_depth(const BrushScreenTest* test, const float position[3], const int pixel[2]);

// brush_screen_test_hit for the key in `slot` at `position`: the same answer
// and distance, bit for bit, from the stored pixel; the depth test runs once
// per slot and its answer is stored.
inline bool brush_screen_test_hit_slot(const BrushScreenTest* test, const BrushKeyPixels* keys, int32_t slot,
                                       const float position[3], float* distance) {
  const uint32_t packed = keys->pixels[slot];
  if (packed == BRUSH_KEY_OUTSIDE) return false;
  const int pixel[2] = {static_cast<int>(packed & 0xffffu), static_cast<int>(packed >> 16)};
  const float dx = static_cast<float>(test->mouse[0] - pixel[0]);
  const float dy = static_cast<float>(test->mouse[1] - pixel[1]);
  const float d = sqrtf(dx * dx + dy * dy);
  if (d > test->radius) return false;
  if (!test->xray) {
    uint8_t depth = keys->depth[slot];
    if (depth == BRUSH_KEY_DEPTH_UNKNOWN) {
      depth = brush_screen_test_depth(test, position, pixel) ? BRUSH_KEY_DEPTH_FRONT : BRUSH_KEY_DEPTH_BEHIND;
      keys->depth[slot] = depth;
    }
    if (depth == BRUSH_KEY_DEPTH_BEHIND) return false;
  }
  if (distance != nullptr) *distance = d;
  return true;
}

// `position` (world) lies within ctx->rad_3d of ctx->pos3d, not beyond the brush
// plane along ctx->dir3d, not hidden behind the depth image (unless x-ray), and
// the root of `particle` (its ParticleData) faces ctx->dir3d_object. dir3d is used
// as passed: a root passes when its normal points the way dir3d points, that is
// dir3d points from the surface toward the viewer. False when `particle` is null
// (an edit cache without a particle system) or the root does not map.
bool brush_hit_test_3d(const BrushStrokeContext* ctx, const void* particle, const float position[3],
                       float* distance);

}  // extern "C"

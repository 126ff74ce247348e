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

// Keys projected by the screen test's own projection, for a step in which they
// have not moved since: per key slot a word with its whole pixel (x in bits 0 to
// 14, y in bits 16 to 30; region sides fit 15 bits) and, once asked, the depth
// test's answer (BRUSH_KEY_DEPTH_KNOWN, with BRUSH_KEY_DEPTH_FRONT when the key
// passed), or BRUSH_KEY_OUTSIDE when the key projects outside the region.
// The slots of edit point i are first[i] .. first[i] + count[i] - 1 and hold its
// keys once ready[i] is set; a point whose key count is not count[i] has none.
// The stroke index fills them (brush/stroke_index.h); during a pass each point's
// slots are written (the depth answer) only by the task that visits the point.
struct BrushKeyPixels {
  const int32_t* first;
  const int32_t* count;
  uint32_t* pixels;
  const uint8_t* ready;
};
inline constexpr uint32_t BRUSH_KEY_OUTSIDE = 0xffffffffu;
inline constexpr uint32_t BRUSH_KEY_DEPTH_KNOWN = 0x8000u;
inline constexpr uint32_t BRUSH_KEY_DEPTH_FRONT = 0x80000000u;

// The depth part of brush_screen_test_hit for a key inside the circle.
bool brush_screen_test_depth(const BrushScreenTest* test, const float position[3], const int pixel[2]);

// The filled slots of edit point `point_index`, which has `key_count` keys;
// null when `keys` is null, when the point's key count is not the one its slots
// were laid out for, or when they are not filled.
uint32_t* brush_key_pixels_of(const BrushKeyPixels* keys, int32_t point_index, int32_t key_count);

// brush_screen_test_hit for the key at `position` whose slot is `slot`: the same
// answer and distance, bit for bit, from the stored pixel; the depth test runs
// once per slot and its answer is stored.
inline bool brush_screen_test_hit_slot(const BrushScreenTest* test, uint32_t* slot, const float position[3],
                                       float* distance) {
  const uint32_t word = *slot;
  if (word == BRUSH_KEY_OUTSIDE) return false;
  const int pixel[2] = {static_cast<int>(word & 0x7fffu), static_cast<int>((word >> 16) & 0x7fffu)};
  const float dx = static_cast<float>(test->mouse[0] - pixel[0]);
  const float dy = static_cast<float>(test->mouse[1] - pixel[1]);
  const float d = sqrtf(dx * dx + dy * dy);
  if (d > test->radius) return false;
  if (!test->xray) {
    if (!(word & BRUSH_KEY_DEPTH_KNOWN)) {
      const bool front = brush_screen_test_depth(test, position, pixel);
      *slot = word | BRUSH_KEY_DEPTH_KNOWN | (front ? BRUSH_KEY_DEPTH_FRONT : 0u);
      if (!front) return false;
    } else if (!(word & BRUSH_KEY_DEPTH_FRONT)) {
      return false;
    }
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

// Whether a sample's 3-D brush point and direction are finite; a NaN or an
// infinity would pass or fail every test above alike, be written into hairs and
// be kept as the stroke's last position.
bool brush_point_usable(const float pos3d[3], const float dir3d[3]);

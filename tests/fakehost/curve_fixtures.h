// Test curve mappings: a curve_mapping record (a block of the fake host) whose
// curves get control point arrays and, where a test needs a table the host built,
// a ready evaluation table. The arrays belong to the curve as in the host: the
// kernels may replace them, so they are allocator blocks of their own, released
// by fakehost_curve_mapping_release, not by the fake host.
#pragma once

#include <cstdint>

#include "tests/fakehost/fakehost.h"

// A curve_mapping with the given flags and rectangles (x min, x max, y min, y max);
// curve index 0, timestamp 0, every curve without points and tables.
FAKEHOST_API void* fakehost_curve_mapping(FakeHost* host, int32_t flags, const float clip_rect[4],
                                          const float current_rect[4]);
// Gives curve c a new array of `count` points (x, y pairs in xy, point flags in
// flags or all 0 when NULL) and that count. The old array, if any, is freed.
FAKEHOST_API void fakehost_curve_set_points(void* cumap, int c, const float* xy, const uint16_t* flags, int count);
// Gives curve c the table a host would hold: 257 points at equal steps over
// [min_x, max_x] whose y runs linearly from y0 to y1, the matching table scale,
// and the given end slopes. The old table, if any, is freed.
FAKEHOST_API void fakehost_curve_set_linear_table(void* cumap, int c, float min_x, float max_x, float y0, float y1,
                                                  const float start_slope[2], const float end_slope[2]);
// Frees the arrays every curve holds now and clears their pointers.
FAKEHOST_API void fakehost_curve_mapping_release(void* cumap);

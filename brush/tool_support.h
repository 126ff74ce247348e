// Small key and point helpers shared by the tool kernels (inline: they sit in
// per-key loops).
#pragma once

#include "brush/stroke_context.h"

inline float* brush_key_co(void* key) { return host_get(key, host::PTCacheEditKey::position); }
inline int32_t brush_point_key_count(const void* point) { return host_get(point, host::PTCacheEditPoint::key_count); }
inline void brush_point_mark_recalc(void* point) {
  host_set(point, host::PTCacheEditPoint::flag,
           static_cast<int16_t>(host_get(point, EditPoint::flag) | EditPoint::flag_recalc));
}
// p'[k] = p'[k-1] + (p[k] - p[k-1]) * factor for k = 1..n-1, key 0 staying: every
// segment scaled, the hair's shape kept.
inline void brush_scale_segments(void* point, int32_t key_count, float factor) {
  if (key_count < 2) return;
  float old_prev[3];
  const float* prev = brush_key_co(brush_edit_key(point, 0));
  old_prev[0] = prev[0];
  old_prev[1] = prev[1];
  old_prev[2] = prev[2];
  for (int32_t k = 1; k < key_count; k++) {
    float* co = brush_key_co(brush_edit_key(point, k));
    const float old[3] = {co[0], co[1], co[2]};
    co[0] = prev[0] + (old[0] - old_prev[0]) * factor;
    co[1] = prev[1] + (old[1] - old_prev[1]) * factor;
    co[2] = prev[2] + (old[2] - old_prev[2]) * factor;
    old_prev[0] = old[0];
    old_prev[1] = old[1];
    old_prev[2] = old[2];
    prev = co;
  }
}

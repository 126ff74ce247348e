/*
 * Recomputes the segment lengths of edit keys for points marked RECALC: each key stores the
 * distance to the next key, and the last key's length is left alone.
 */
#include "brush/key_lengths.h"

#include "brush/edit_access.h"
#include "math/vector.h"

void edit_point_recompute_lengths(void* edit, int32_t i) {
  void* point = brush_edit_point(edit, i);
  const int32_t key_count = host_get(point, EditPoint::key_count);
  if (!(host_get(point, EditPoint::flag) & EditPoint::flag_recalc) || key_count <= 1) return;
  void* key = brush_edit_key(point, 0);
  for (int32_t k = 0; k + 1 < key_count; k++) {
    void* next = brush_edit_key(point, k + 1);
    // Keys at (0,0,0) and (3,4,0) give key 0 a length of 5.
    host_set(key, EditKey::length, vec3_distance(host_get(key, EditKey::position), host_get(next, EditKey::position)));
    key = next;
  }
}

void edit_keys_recompute_lengths(void* edit) {
  const int32_t count = host_get(edit, EditCache::point_count);
  for (int32_t i = 0; i < count; i++) edit_point_recompute_lengths(edit, i);
}

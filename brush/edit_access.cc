#include "brush/edit_access.h"

int32_t edit_any_selected(void* edit, int32_t select_mode) {
  if (select_mode != EditSettings::select_point && select_mode != EditSettings::select_tip) return 0;
  const int32_t count = host_get(edit, EditCache::point_count);
  for (int32_t i = 0; i < count; i++) {
    void* point = brush_edit_point(edit, i);
    if (edit_point_hidden(point)) continue;
    const int32_t key_count = host_get(point, EditPoint::key_count);
    // Keyless hairs are never selected.
    if (key_count <= 0) continue;
    if (select_mode == EditSettings::select_tip) {
      if (edit_key_selected(brush_edit_key(point, key_count - 1))) return 1;
      continue;
    }
    for (int32_t k = 0; k < key_count; k++) {
      if (edit_key_selected_visible(brush_edit_key(point, k))) return 1;
    }
  }
  return 0;
}

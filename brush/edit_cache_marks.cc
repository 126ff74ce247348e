/*
 * Sets change marks on a particle edit cache and finds the particle edit settings within a scene's
 * tool settings. Both functions have C linkage.
 */
#include "brush/edit_cache_marks.h"

#include "brush/edit_access.h"
#include "brush/stroke_context.h"

extern "C" {

int32_t edit_cache_mark_changed(void* edit) {
  if (edit == nullptr) return 0;
  host_set(edit, EditCache::changed, 1);
  void* psys = host_get(edit, EditCache::particle_system);
  if (psys != nullptr) {
    // The edited bit is ORed in, so the system's other flag bits stay as they were.
    host_set(psys, Psys::flag, host_get(psys, Psys::flag) | Psys::flag_edited);
  }
  return 1;
}

void* tool_settings_particle_edit(void* scene) {
  void* tool_settings = host_get(scene, host::HostScene::tool_settings);
  if (tool_settings == nullptr) return nullptr;
  return host_ptr(tool_settings, host::HostToolSettings::particle_edit);
}

}  // extern "C"

// Not on any export's path: small marks on the edit cache and the scene's
// particle edit settings.
#pragma once

#include <cstdint>

extern "C" {

// Sets the edit cache's changed word and marks its particle system edited; 1, or 0
// without an edit cache.
int32_t edit_cache_mark_changed(void* edit);
// The particle edit settings inside the scene's tool settings, or null without
// tool settings.
void* tool_settings_particle_edit(void* scene);

}  // extern "C"

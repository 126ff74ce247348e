// Compiled only by the absent-field checks: sets the synchroniser's
// pending-update flag unconditionally, which must not compile for a build
// without it.
#include "renderhook/render_layout.h"

void tag_pending(void* scene_sync) { host_set(scene_sync, render::SceneSync::pending_update, 1); }

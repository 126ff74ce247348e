// Lends the host's cached batches to host Python batch objects, so the add-on
// can draw them with its own shaders. No OpenGL call; the caller keeps the batch
// the object held and puts it back with batch_restore.
#pragma once

#include <cstdint>

// Stores the mesh's surface batch in the object when the mesh has a clean draw
// cache with a surface batch; false, object unchanged, otherwise.
bool batch_swap_mesh_surface(void* pygpu_batch, const void* mesh);
// The same for per-material batch `index` (0 <= index < count, non-null).
bool batch_swap_mesh_material(void* pygpu_batch, const void* mesh, int32_t index);
// Flags the mesh's surface and per-material batches for rebuild and clears their
// bound shader; nothing without a draw cache.
void batch_clear_mesh_surface(const void* mesh);
// Stores the system's edit-hair batch in the object and returns the batch that
// was there; null, object unchanged, without one.
void* batch_swap_edit_hair(const void* psys, void* pygpu_batch);
void* batch_get(const void* pygpu_batch);
void batch_restore(void* pygpu_batch, void* batch);

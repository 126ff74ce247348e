/*
 * Lends a mesh's cached surface batch to a host Python batch object and later gives the object
 * back its own batch. The swap returns the batch the object held before, and the restore takes it
 * back.
 */
#include "brush/gpu_batch_swap.h"

#include "hostdata/edit_cache.h"
#include "hostdata/host_layout.h"

void* mesh_surface_batch_swap(void* pygpu_batch, void* mesh) {
  // The previous batch is read before the checks; a failed check returns null and leaves the
  // object untouched.
  void* previous = host_get(pygpu_batch, host::pygpu_batch::batch);
  void* cache = host_get(mesh, host::Mesh::draw_cache);
  if (cache == nullptr) {
    return nullptr;
  }
  void* surface = host_get(cache, host::HostMeshDrawCache::surface_batch);
  if (surface == nullptr) {
    return nullptr;
  }
  host_set(pygpu_batch, host::pygpu_batch::batch, surface);
  return previous;
}

void gpu_batch_restore(void* pygpu_batch, void* batch) {
  gpu_batch_mark_dirty(host_get(pygpu_batch, host::pygpu_batch::batch));
  if (batch != nullptr) {
    host_set(pygpu_batch, host::pygpu_batch::batch, batch);
  }
}

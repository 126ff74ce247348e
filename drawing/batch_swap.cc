/*
 * Lends buffers that the host's draw cache owns to host Python batch objects by overwriting the
 * batch pointer the object holds. The mesh swaps take a cache only when its dirty field is 0 and
 * report only success, so a caller that wants the old batch back reads it with batch_get before
 * swapping and puts it back with batch_restore. The edit-hair swap returns the old batch itself.
 * batch_clear_mesh_surface does not check the dirty field: it flags every batch the cache holds
 * for rebuild.
 */
#include "drawing/batch_swap.h"

#include "hostdata/draw_cache.h"
#include "hostdata/edit_cache.h"
#include "hostdata/host_layout.h"

namespace {

namespace MC = host::HostMeshDrawCache;

// The mesh's draw cache when it exists and is clean.
const void* clean_cache(const void* mesh) {
  const void* cache = host_get(mesh, host::Mesh::draw_cache);
  // A dirty cache is reported as no cache, so both mesh swaps fail and leave the object unchanged
  // while the host rebuilds.
  return cache != nullptr && host_get(cache, MC::dirty) == 0 ? cache : nullptr;
}

void mark_batch_dirty(void* batch) {
  if (batch != nullptr) gpu_batch_mark_dirty(batch);
}

}  // namespace

bool batch_swap_mesh_surface(void* pygpu_batch, const void* mesh) {
  const void* cache = clean_cache(mesh);
  // The surface batch is read only from a clean cache; a null cache or an unbuilt batch both end
  // in false below.
  void* surface = cache != nullptr ? host_get(cache, MC::surface_batch) : nullptr;
  if (surface == nullptr) return false;
  host_set(pygpu_batch, host::pygpu_batch::batch, surface);
  return true;
}

bool batch_swap_mesh_material(void* pygpu_batch, const void* mesh, int32_t index) {
  const void* cache = clean_cache(mesh);
  if (cache == nullptr) return false;
  void* const* batches = host_get(cache, MC::material_batches);
  // The index is checked against the cache's own material count: with a count of 3, only 0, 1 and
  // 2 pass, and a negative index never reads the array.
  if (batches == nullptr || index < 0 || index >= host_get(cache, MC::material_count)) return false;
  if (batches[index] == nullptr) return false;
  host_set(pygpu_batch, host::pygpu_batch::batch, batches[index]);
  return true;
}

void batch_clear_mesh_surface(const void* mesh) {
  const void* cache = host_get(mesh, host::Mesh::draw_cache);
  if (cache == nullptr) return;
  // A cache whose surface batch is not built yet has nothing to flag.
  mark_batch_dirty(host_get(cache, MC::surface_batch));
  void* const* batches = host_get(cache, MC::material_batches);
  if (batches == nullptr) return;
  const int32_t count = host_get(cache, MC::material_count);
  // A count of 0 or below marks nothing; null slots are skipped inside mark_batch_dirty.
  for (int32_t i = 0; i < count; ++i) mark_batch_dirty(batches[i]);
}

void* batch_swap_edit_hair(const void* psys, void* pygpu_batch) {
  void* batch = psys_batch_cache_edit_hair_batch(psys);
  if (batch == nullptr) return nullptr;
  // The old pointer is read before the overwrite so it can be returned. This swap does not check
  // the mesh cache's dirty field.
  void* previous = host_get(pygpu_batch, host::pygpu_batch::batch);
  host_set(pygpu_batch, host::pygpu_batch::batch, batch);
  return previous;
}

void* batch_get(const void* pygpu_batch) { return host_get(pygpu_batch, host::pygpu_batch::batch); }

void batch_restore(void* pygpu_batch, void* batch) { host_set(pygpu_batch, host::pygpu_batch::batch, batch); }

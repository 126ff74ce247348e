/*
 * Reads and writes fields of a particle system's draw cache, which the system's draw_cache field
 * points to, with a fixed answer when that pointer is null so that callers need no check of their
 * own.
 */
#include "hostdata/draw_cache.h"

#include "hostdata/edit_cache.h"

namespace {

// Null when the system has no draw cache; each accessor below branches on this before touching
// cache fields.
void* batch_cache(const void* psys) { return host_get(psys, Psys::draw_cache); }

}  // namespace

bool psys_batch_cache_is_dirty(const void* psys) {
  const void* cache = batch_cache(psys);
  // A missing cache counts as dirty, so a caller treats it as needing a build.
  return cache == nullptr || host_get(cache, host::BatchCache::dirty) != 0;
}

void psys_batch_cache_set_dirty(void* psys) {
  if (void* cache = batch_cache(psys)) {
    host_set(cache, host::BatchCache::dirty, 1);
  }
}

void psys_batch_cache_set_hidden_filter_marker(void* psys, int32_t value) {
  if (void* cache = batch_cache(psys)) {
    host_set(cache, host::BatchCache::hidden_filter_marker, value);
  }
}

int32_t psys_batch_cache_get_hidden_filter_marker(const void* psys) {
  const void* cache = batch_cache(psys);
  return cache != nullptr ? host_get(cache, host::BatchCache::hidden_filter_marker) : 0;
}

void* psys_batch_cache_edit_hair_batch(const void* psys) {
  const void* cache = batch_cache(psys);
  return cache != nullptr ? host_get(cache, host::BatchCache::edit_batch) : nullptr;
}

void* psys_batch_cache_edit_hair_index_buffer(const void* psys) {
  const void* cache = batch_cache(psys);
  return cache != nullptr ? host_get(cache, host::BatchCache::edit_index_buffer) : nullptr;
}

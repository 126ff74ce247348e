// Accessors of a particle system's draw cache (the host's BatchCache), which
// the brush module marks for rebuild after an edit and the drawing module reads
// and filters. Each takes a ParticleSystem and answers for a system without a
// cache as stated. The declarations need no host version: the drawing module's
// export and binding files, built once for all versions, include them.
#pragma once

#include <cstdint>

// True without a cache, else the cache's dirty byte.
bool psys_batch_cache_is_dirty(const void* psys);
// Marks the cache for rebuild; nothing without a cache.
void psys_batch_cache_set_dirty(void* psys);
// Spare host integer that records whether the edit-hair index buffer was filtered.
void psys_batch_cache_set_hidden_filter_marker(void* psys, int32_t value);
int32_t psys_batch_cache_get_hidden_filter_marker(const void* psys);  // 0 without a cache
// The edit-hair gpu_batch and its index buffer; NULL without a cache.
void* psys_batch_cache_edit_hair_batch(const void* psys);
void* psys_batch_cache_edit_hair_index_buffer(const void* psys);

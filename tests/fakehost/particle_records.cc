// Particle systems and their draw caches.
#include "hostdata/host_layout.h"
#include "tests/fakehost/fakehost.h"

// Draw cache that starts clean, with dirty 0 and hidden-filter marker 0, but already holds an edit
// batch and an edit index buffer made by the fake host, so code that reads the cache finds both
// present.
void* fakehost_psys_draw_cache(FakeHost* host) {
  void* cache = fakehost_record(host, "BatchCache");
  host_set(cache, host::BatchCache::dirty, 0);
  host_set(cache, host::BatchCache::hidden_filter_marker, 0);
  host_set(cache, host::BatchCache::edit_batch, fakehost_gpu_batch(host));
  host_set(cache, host::BatchCache::edit_index_buffer, fakehost_gpu_indexbuf(host));
  return cache;
}

// Particle system record where only the draw cache pointer is set; this function writes no other
// field.
void* fakehost_psys(FakeHost* host, void* draw_cache) {
  void* psys = fakehost_record(host, "ParticleSystem");
  host_set(psys, host::ParticleSystem::draw_cache, draw_cache);
  return psys;
}

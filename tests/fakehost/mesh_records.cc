// Meshes and their runtime draw caches.
#include "hostdata/host_layout.h"
#include "tests/fakehost/fakehost.h"

// Only the surface batch is given; there are no material batches, the material count is 0 and the
// cache is not dirty.
void* fakehost_mesh_draw_cache(FakeHost* host, void* surface_batch) {
  void* cache = fakehost_record(host, "HostMeshDrawCache");
  host_set(cache, host::HostMeshDrawCache::surface_batch, surface_batch);
  host_set(cache, host::HostMeshDrawCache::material_batches, nullptr);
  host_set(cache, host::HostMeshDrawCache::material_count, 0);
  host_set(cache, host::HostMeshDrawCache::dirty, 0);
  return cache;
}

// Only the draw-cache pointer is written; other mesh fields stay as fakehost_record leaves them.
void* fakehost_mesh(FakeHost* host, void* draw_cache) {
  void* mesh = fakehost_record(host, "Mesh");
  host_set(mesh, host::Mesh::draw_cache, draw_cache);
  return mesh;
}

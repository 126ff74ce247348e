#include "brush/gpu_batch_swap.h"

#include <cstdint>

#include "hostdata/host_layout.h"

void* mesh_surface_batch_swap(void* pygpu_batch, void* mesh) {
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
  void* current = host_get(pygpu_batch, host::pygpu_batch::batch);
  const uint32_t flag = host_get(current, host::gpu_batch::flag);
  host_set(current, host::gpu_batch::flag, flag | static_cast<uint32_t>(host::gpu_batch::BATCH_DIRTY));
  host_set(current, host::gpu_batch::shader, nullptr);
  if (batch != nullptr) {
    host_set(pygpu_batch, host::pygpu_batch::batch, batch);
  }
}

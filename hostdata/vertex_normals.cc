/*
 * Keeps the host version number in a file-local value, -1 until set, and compares it with the
 * split version to pick the mesh field holding the normal array.
 */
#include "hostdata/vertex_normals.h"

namespace {
int32_t g_host_version_number = -1;
}

void vertex_normals_set_host_version_number(int32_t version) { g_host_version_number = version; }

int32_t vertex_normals_host_version_number() { return g_host_version_number; }

const float* mesh_vertex_normals_array(const void* mesh) {
  if constexpr (host::Mesh::has_vertex_normals) {
    if (g_host_version_number >= host::Mesh::normals_split_version) {
      return host_get(mesh, host::Mesh::vertex_normals);
    }
    return host_get(mesh, host::Mesh::vertex_normals_before_split);
  } else {
    (void)mesh;
    return nullptr;
  }
}

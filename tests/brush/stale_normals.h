// Stale vertex normals and the host's normals function that brings them up to
// date, for the 3.1+ layouts, where a mesh keeps its vertex normals in an array
// of its own that the host fills on demand. A mesh made stale faces away (-z);
// the stand-in function, once handed over, recomputes the normals of the mesh
// it is called with. The test grids are flat in z = 0, so recomputed normals
// are +z. The module keeps the first function it is handed for the life of
// the process: tests that hand one over run in a fresh process
// (tests/support/fresh_process.h).
#pragma once

#include "brush/velloria.h"
#include "hostdata/host_layout.h"
#include "tests/fakehost/fakehost.h"

namespace stale_normals {

inline void set_normals(void* mesh, float z) {
  if constexpr (host::Mesh::has_vertex_normals) {
    const int n = host_get(mesh, host::Mesh::vert_count);
    for (float* normals : {static_cast<float*>(host_get(mesh, host::Mesh::vertex_normals)),
                           static_cast<float*>(host_get(mesh, host::Mesh::vertex_normals_before_split))}) {
      for (int v = 0; v < n; v++) normals[3 * v] = 0.0f, normals[3 * v + 1] = 0.0f, normals[3 * v + 2] = z;
    }
  } else {
    (void)mesh, (void)z;
  }
}

// The mesh's normals face away until the host recomputes them.
inline void make_stale(void* mesh) { set_normals(mesh, -1.0f); }

// The host's mesh-normals function: (context, reports, {owner, type, data}, parameters).
inline void recompute(void* /*context*/, void* /*reports*/, void* rna_pointer, void* /*parameters*/) {
  set_normals(static_cast<void**>(rna_pointer)[2], 1.0f);
}

// Hands the function over as the add-on does.
inline void hand_over(FakeHost* host) {
  set_mesh_calc_normals_function(fakehost_function_record(host, reinterpret_cast<void*>(&recompute)));
}

}  // namespace stale_normals

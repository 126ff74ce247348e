// Vertex normals of a host mesh, wherever the build's host version keeps them:
// 16-bit normals inside the vertex records up to 3.0, a separate f32[3] array per
// vertex from 3.1 on. In the 3.1 and 3.2 layouts the array moved between host
// releases, so the running host's version number picks the field.
#pragma once

#include <cstdint>

#include "hostdata/host_layout.h"

// Running host version number (as 3201 for 3.2.1) that selects the normal array;
// -1 until set, which selects the array of releases before the move. The module
// that receives the number from the add-on forwards it here.
void vertex_normals_set_host_version_number(int32_t version);
int32_t vertex_normals_host_version_number();

// The mesh's f32[3]-per-vertex normal array (3.1+ layouts), null when the mesh
// has none; null as well in layouts that keep normals in the vertex records.
const float* mesh_vertex_normals_array(const void* mesh);

// Whether vertex normals can be read: always up to 3.0, from 3.1 only with a
// normal array. Smooth faces without them take their flat normal.
inline bool mesh_has_vertex_normals(const float* normals) {
  if constexpr (host::MVert::has_normal) {
    (void)normals;
    return true;
  } else {
    return normals != nullptr;
  }
}

// Normal of vertex i as stored: either the record's 16-bit normal times the
// float nearest 1/32767, or the array entry. `normals` is the mesh's normal
// array from mesh_vertex_normals_array (unused up to 3.0); without an array
// the normal is the zero vector. Not normalised.
inline void mesh_vertex_normal(const void* verts, const float* normals, int i, float out[3]) {
  if constexpr (host::MVert::has_normal) {
    (void)normals;
    const int16_t* n = host_ptr(host_elem(verts, host::MVert::stride, i), host::MVert::normal);
    constexpr float unit = 1.0f / static_cast<float>(host::MVert::normal_unit);
    out[0] = n[0] * unit;
    out[1] = n[1] * unit;
    out[2] = n[2] * unit;
  } else {
    (void)verts;
    if (normals == nullptr) {
      out[0] = out[1] = out[2] = 0.0f;
      return;
    }
    out[0] = normals[3 * i];
    out[1] = normals[3 * i + 1];
    out[2] = normals[3 * i + 2];
  }
}

// Position of vertex i of a vertex-record array.
inline const float* mesh_vertex_position(const void* verts, int i) {
  return host_ptr(host_elem(verts, host::MVert::stride, i), host::MVert::position);
}

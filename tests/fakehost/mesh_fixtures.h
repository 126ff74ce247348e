// Mesh fixtures of the fake host, laid out for the build's host version.
//
// What each fixture holds:
//   fakehost_mesh_polygons  any polygon mesh: vertices (normals from the polygons:
//                           in the vertex record up to 3.0, in the separate normal
//                           array from 3.1), edges (polygon sides, each once),
//                           polygons, loops and optionally a "UVMap" loop-UV layer;
//                           every array is registered as a layer (types 0, 3, 25,
//                           26, 16) and in the mesh's own pointers and counts.
//                           Polygon p has material p mod 3 and flag byte 1. No
//                           tessellated faces; texture space (0,0,0) / (1,1,1).
//   fakehost_mesh_grid      nx x ny unit quads in the z = 0 plane, symmetric in x
//                           (x from -nx/2 to nx/2, y from 0 to ny); vertex i + (nx+1) j
//                           at column i, row j; quad i + nx j has corners (i,j),
//                           (i+1,j), (i+1,j+1), (i,j+1); UV = (x + nx/2) / nx, y / ny.
//   fakehost_mesh_mixed     a triangle (vertices 1 2 3), a quad (4 5 6 0: vertex 0
//                           in its last corner, so tessellation rotates it) and a
//                           convex pentagon (7..11, loop l at vertex l) in the tilted
//                           plane z = (x - 3) / 2 + y / 4; a "UVMap" loop-UV layer
//                           (loop l: (l + 0.25, 10 + l)) and a "Col" loop-colour
//                           layer (loop l: bytes 10l, 10l+1, 10l+2, 10l+3).
//   fakehost_mesh_object    a mesh object (identity world matrix, no modifiers) whose
//                           data is the given mesh.
//
// Layer and data arrays belong to the mesh, as in the host: the kernels may free,
// grow or replace them, so they are not in the FakeHost's block list. Release them
// with fakehost_mesh_free_layers before fakehost_destroy; the mesh record itself is
// the FakeHost's. For an emitter with tessellated faces, run the tessellation kernel
// (fakehost_mesh_tessellate, or BKE_mesh_tessface_calc_if_missing) on a fixture.
#pragma once

#include <cstdint>

#include "tests/fakehost/fakehost.h"

// A CustomData record made empty: no layers, every type-map entry -1.
FAKEHOST_API void fakehost_custom_data_init(void* data);
// Adds a layer record to `data` in type order (raw, independent of the kernels),
// owning `array` (an allocator block or NULL); `name` may be NULL. Returns the
// layer record, NULL when the layer array cannot grow.
FAKEHOST_API void* fakehost_custom_data_add(void* data, int type, void* array, const char* name);

// See the list above. `co` holds 3 floats per vertex, `poly_sizes` the loop count
// of each polygon (0 or more), `loop_verts` the vertex of each loop, `loop_uvs`
// 2 floats per loop or NULL for no UV layer.
FAKEHOST_API void* fakehost_mesh_polygons(FakeHost* host, const float* co, int vert_count, const int* poly_sizes,
                                          int poly_count, const uint32_t* loop_verts, const float* loop_uvs);
FAKEHOST_API void* fakehost_mesh_grid(FakeHost* host, int nx, int ny);
FAKEHOST_API void* fakehost_mesh_mixed(FakeHost* host);

// Adds a loop layer of `type` holding a copy of `values` (loop count x the
// type's element size) under `name`; the mesh's loop-UV / loop-colour pointer
// follows the first layer of its type. Returns the data array.
FAKEHOST_API void* fakehost_mesh_add_loop_layer(void* mesh, int type, const void* values, const char* name);
// Gives the mesh tessellated faces directly (vertex indices, 4 per face, fourth 0
// for a triangle; material 0, flag 0): a type-4 face layer, the mesh's face
// pointer and face count. For meshes without faces.
FAKEHOST_API void fakehost_mesh_set_tessfaces(void* mesh, const uint32_t* face_verts, int face_count);
// Runs the tessellation kernel on a mesh without faces; returns the face count.
FAKEHOST_API int fakehost_mesh_tessellate(void* mesh);
// Frees every layer's owned data array and the layer arrays of the mesh's five
// CustomData records (and the separate vertex normals from 3.1), as the host does
// when it frees a mesh. The mesh is empty afterwards.
FAKEHOST_API void fakehost_mesh_free_layers(void* mesh);

FAKEHOST_API void* fakehost_mesh_object(FakeHost* host, void* mesh);

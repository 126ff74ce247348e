// Fake-host fixtures of the particle kernels: a hand-made tessellated emitter
// mesh with custom-data layers, an object whose world matrix is a rotation plus
// a translation (not symmetric, so row/column mix-ups show) with a
// particle-system modifier, hair particle systems with keys, path caches and an
// edit cache. Records are laid out for the build's host version.
//
// Path caches (the per-strand pointer arrays, their key buffers and the buffer
// list links) are NOT owned by the fake host, because the kernels free them:
// every test that builds one releases it with psys_free_cached_paths.
#pragma once

#include <cstdint>

#include "tests/fakehost/fakehost.h"

// ---- Emitter meshes -----------------------------------------------------------
// A mesh with `vert_count` vertices (positions, and normals stored as the
// version keeps them: 16-bit in the vertex records up to 3.0, a float array
// from 3.1 that both normal-array fields point at) and `face_count` tessellated
// faces (four vertex indices each, a fourth index of 0 for a triangle) with
// the given flags (may be NULL: all flat). No polygons, no face UVs, texture
// space at location 0 and size 1, not deformed-only, empty custom data.
FAKEHOST_API void* fakehost_emitter_mesh(FakeHost* host, int vert_count, const float (*positions)[3],
                                         const float (*normals)[3], int face_count, const uint32_t (*faces)[4],
                                         const uint8_t* face_flags);

// Which custom data of a mesh a layer goes into.
enum FakehostCustomData { FAKEHOST_VERT_DATA = 0, FAKEHOST_FACE_DATA = 1, FAKEHOST_POLY_DATA = 2 };

// Adds a layer of `type` over `data` (not owned by the layer: flag 2), active
// index 0, to the mesh's custom data and updates its type map. Returns `data`.
FAKEHOST_API void* fakehost_mesh_add_layer(FakeHost* host, void* mesh, int which, int type, void* data);

// A host-owned copy of `bytes` bytes.
FAKEHOST_API void* fakehost_copy(FakeHost* host, const void* source, uint64_t bytes);

// ---- Objects and modifiers --------------------------------------------------
// The world matrix of fakehost_particle_object: 90 degrees about z (x axis to
// +y, y axis to -x), then translation (1, 2, 3). Column-major.
FAKEHOST_API void fakehost_particle_world_matrix(float out[4][4]);
// A mesh object with data `mesh` (may be NULL), that world matrix and no modifiers.
FAKEHOST_API void* fakehost_particle_object(FakeHost* host, void* mesh);
// A particle-system modifier (type 19) of `psys` with final mesh `final_mesh`
// (may be NULL), appended to the object's modifier list.
FAKEHOST_API void* fakehost_psys_modifier(FakeHost* host, void* object, void* psys, void* final_mesh);
// A modifier of another type, appended to the object's modifier list.
FAKEHOST_API void* fakehost_other_modifier(FakeHost* host, void* object, int type);

// ---- Particle systems -------------------------------------------------------
// Settings of the given particle type and emit-from value; everything else the
// kernels read is neutral: no flags, even distribution, no physics, no
// rotation or angular velocity, all velocity and rotation factors 0, birth from
// frame 1 to 101, time factor 1, no boid settings.
FAKEHOST_API void* fakehost_particle_settings(FakeHost* host, int type, int emit_from);

// A particle system of `count` particles. Particle i: hair keys
// key_count long (position (0.1 i, 0, k), time 100 k / (key_count - 1); none for
// key_count 0), rooted on face i of the emitter (element and cached index i,
// weights (0.25, 0.25, 0.25, 0.25), offset 0), born at 0, lifetime and death
// 100, alive, flags 0, state zero with identity rotation. The system has seed
// 0, flags 0, no path caches, targets, point cache, original or edit cache.
FAKEHOST_API void* fakehost_particle_system(FakeHost* host, void* settings, int count, int key_count);

// ParticleData i of the system.
FAKEHOST_API void* fakehost_particle(void* psys, int i);

// Parent path caches for every particle: strand i has key_count keys, key k at
// location (i, k, 2k), velocity (k, 1, 0), time k / (key_count - 1), rotation
// the identity for key 0 and a turn of 30 k degrees about z otherwise; the
// first key's segment count is key_count - 1 (the others' stays poison). The
// keys sit in two buffers on the system's buffer list. Not host-owned.
FAKEHOST_API void fakehost_psys_path_cache(void* psys, int key_count);
// The same for the child path cache (count at 336), `strands` strands.
FAKEHOST_API void fakehost_psys_child_path_cache(void* psys, int strands, int key_count);

// An edit cache of `psys` with an edit path cache of `strands` strands of
// `key_count` keys (not host-owned), its count and buffer list.
FAKEHOST_API void* fakehost_particle_edit_cache(FakeHost* host, void* psys, int strands, int key_count);

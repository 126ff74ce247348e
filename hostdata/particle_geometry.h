// Hair roots on the emitter mesh: where a particle sits on the evaluated (final)
// mesh, and the matrices that carry a hair from its own space (where the host
// keeps hair keys) into object, original-coordinate and world space.
//
// Host records are passed by address and read in the build's host layout. The
// functions allocate nothing, keep no state and take no lock: they may run on
// any thread at once while nobody changes the mesh.
//
// Emit-from values: 0 vertex, 2 volume, anything else face. A particle's cached
// index is an element of the final mesh, -1 (not found) or -2 (child: the
// element index is used directly); any other negative value counts as not
// found. Face weights are barycentric over the face's corners (w3 = 0 for a
// triangle). Matrices are column-major 4x4: columns x, y, z axis, translation.
// Null output pointers mean "not wanted" unless said otherwise.
#pragma once

#include <cstdint>

extern "C" {

// Position (always), normal, u/v tangents (only when both are given) and orco
// at weights `w` on tessellated face `face` (an MFace) of `mesh`. `face_uvs` is
// the face's MTFace or null (then sphere-mapped corner positions stand in);
// `orco_coords` is the mesh's original-coordinate layer (f32[3] per vertex) or
// null (then orco is the position). A smooth face interpolates the vertex
// normals without renormalising; a flat face takes the face normal.
void psys_face_point_interpolate(const void* mesh, const void* face, const void* face_uvs,
                                 const float (*orco_coords)[3], const float w[4], float position[3],
                                 float normal[3], float u_tangent[3], float v_tangent[3], float orco[3]);

// The face of `final_mesh` that came from tessellated face `orig_face_index` of
// `orig_mesh` (null: the final mesh is its own original) and contains the point
// with weights `w`; -1 when there is none.
int32_t psys_find_final_face_index(const void* final_mesh, const void* orig_mesh, int32_t orig_face_index,
                                   const float w[4]);

// Maps a root (element index, cached index, weights) to an element of `mesh`.
// True with `mapped_index` and, for faces, `mapped_weights` written (both
// required); false when the root does not map.
bool psys_map_to_final_mesh(const void* mesh, int emit_from, int32_t index, int32_t cached_index,
                            const float w[4], int32_t* mapped_index, float mapped_weights[4]);

// The root's position, normal, tangents and orco on `mesh`. Volume emission
// moves the position `offset` against the unit normal. An unmappable root gives
// position 0, normal (0, 0, 1), orco 0 and zero tangents.
void psys_point_on_final_mesh(const void* mesh, int emit_from, int32_t index, int32_t cached_index,
                              const float w[4], float offset, float position[3], float normal[3],
                              float u_tangent[3], float v_tangent[3], float orco[3]);

// As psys_point_on_final_mesh on the final mesh of a HostParticleSystemModifier;
// nothing is written when the modifier or its final mesh is null. With grid
// distribution and emission other than from vertices, position and orco are
// the first three weights (the grid coordinates) and nothing else is written.
void psys_point_on_emitter(const void* psys_modifier, int emit_from, int32_t index, int32_t cached_index,
                           const float w[4], float offset, float position[3], float normal[3],
                           float u_tangent[3], float v_tangent[3], float orco[3]);

// The object's particle-system modifier (type 19) of `psys`, or null.
void* object_find_psys_modifier(const void* object, const void* psys);

// Hair matrices of `particle` (a ParticleData) rooted on `final_mesh`, with the
// emit-from value of its settings.
// Hair to object space; the identity for a null mesh.
void psys_hair_to_object_matrix(const void* object, const void* final_mesh, int emit_from,
                                const void* particle, float mat[4][4]);
// Hair to original-coordinate space (the mesh must not be null).
void psys_hair_to_orco_matrix(const void* object, const void* final_mesh, int emit_from,
                              const void* particle, float mat[4][4]);
// Hair to world space: the object's world matrix times the hair-to-object matrix.
void psys_hair_to_world_matrix(const void* object, const void* final_mesh, int emit_from,
                               const void* particle, float mat[4][4]);

// Converts `count` points in place between original coordinates and texture
// space of `mesh` (its texture-space source mesh when it has one): direction
// not 0 gives p * size + location, 0 gives (p - location) / size.
void BKE_mesh_texspace_convert_points(const void* mesh, float (*points)[3], int32_t count, int direction);

// Spare. UV at face weights over the face's UV pairs (an MTFace-shaped
// f32[4][2]); the fourth pair only for a quad.
void psys_interpolate_face_uvs(const float (*uvs)[2], bool quad, const float w[4], float uv[2]);

// Spare. A per-vertex float array's value at a root mapped to element `index`
// of `mesh`: the vertex's value for vertex emission, the corners' weighted
// values clamped to [0, 1] otherwise; 0 without values or for a negative index.
float psys_interpolate_value_from_verts(const void* mesh, int emit_from, int32_t index, const float w[4],
                                        const float* values);

}  // extern "C"

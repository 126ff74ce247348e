// Tessellated faces (triangles and quads, MFace) of a host mesh built from its
// polygons and loops, with the face-to-polygon map (an original-index face
// layer) and per-corner face layers derived from the loop layers. Runs on the
// host's thread and writes the mesh in place through our allocator, whose
// blocks the host frees with the mesh.
#pragma once

#include <cstdint>

// When the mesh has polygons and no tessellated faces, tessellates it, copies
// the loop layers' active indices to the face layers and re-reads the mesh's
// element pointers from its layers. Otherwise does nothing.
void BKE_mesh_tessface_calc_if_missing(void* mesh);

// Tessellates the polygons into `face_data` (host CustomData records; `verts`
// the MVert array, read for n-gon projection). `face_count` is not used.
// Returns the number of faces made. Face layers present before the call are
// released first. On a failed allocation of the face or map layer the result
// is 0 faces.
int BKE_mesh_tessface_calc_ex(void* face_data, void* loop_data, void* poly_data, const void* verts,
                              int face_count, int loop_count, int poly_count);

// Moves a zero vertex index away from the corner that marks a triangle and
// drops repeated corners. `face_data` (may be null) receives the same corner
// permutation for face `face_index`. Returns the corrected corner count, or 0
// for a degenerate face.
int BKE_mesh_tessface_fix_vertex_order(void* face, void* face_data, int face_index, int corner_count);

// ---- Spare operations -------------------------------------------------------------

// Tessellates unconditionally, then BKE_mesh_tessface_update_pointers.
void BKE_mesh_tessface_calc(void* mesh);
// Copies the loop layers' active indices to the face layers and re-reads the
// mesh's element pointers (a missing layer gives null).
void BKE_mesh_tessface_update_pointers(void* mesh);
// Texture-space location and size of the mesh; either output may be null.
void BKE_mesh_texspace_get(const void* mesh, float* r_location, float* r_size);
// Copies per-corner data from the loop layers into the face layers for `face_count`
// faces, face i reading its corner loops from loop_indices[i]. With `faces`
// (the MFace array) a face is a quad when its fourth vertex index is not 0;
// without, when its fourth loop index is not 0.
void BKE_mesh_loops_to_tessdata(void* face_data, const void* loop_data, const void* faces,
                                const uint32_t (*loop_indices)[4], int face_count);

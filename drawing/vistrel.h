// vistrel: the viewport drawing module. It fills the host's GPU buffers for
// particle hair strands, uploads colour palettes and curve tables, lends the
// host's cached batches to Python batch objects and issues the OpenGL calls the
// host's Python GPU interface lacks.
//
// Every function runs on the host's drawing thread with the host's OpenGL
// context current, one call at a time. Arguments are raw addresses of host
// records and host Python objects; the module trusts them (valid, of the stated
// type) and checks no pointer except where a contract says so. Every writer
// stops at the destination's own capacity:
//   - a host vertex buffer holds format stride x vertex count bytes (none when
//     its CPU data is null); record i of attribute 0 is written only when
//     attribute offset + i x stride + the record's width fits, and only when the
//     attribute is at least that wide (the random table's record need only fit
//     in the stride from attribute 0's offset, so it may span the attributes
//     after attribute 0, unless the format is deinterleaved with several);
//   - a host Python GPU buffer holds the product of its extents' low 32 bits
//     (1 without dimensions) elements of 4 bytes.
// Vertex-buffer fillers always flag the buffer as holding new CPU data, so the
// host or bind_vert_buffer uploads it before drawing.
//
// init_vistrel must succeed before any other call.
#pragma once

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

// Marks the exports; the version script keeps every other symbol local. A
// caller that links the module in may define it empty beforehand.
#ifndef VISTREL_EXPORT
#if defined(_WIN32)
#define VISTREL_EXPORT __declspec(dllexport)
#else
#define VISTREL_EXPORT __attribute__((visibility("default")))
#endif
#endif

// Argument of update_curve_mapping_table, 40 bytes.
typedef struct CurveTableState {
  void* curve_mapping;       // in: host curve_mapping
  void* table_buffer;        // in: float Python GPU buffer of at least 260 floats
  int32_t last_curve;        // in: curve index of the last upload
  int32_t last_timestamp;    // in: changed timestamp of the last upload
  int32_t curve;             // out: curve index to pass back next time
  int32_t timestamp;         // out: timestamp to pass back next time
  uint8_t updated;           // out: 1 when the table was written by this call
} CurveTableState;

// Argument of set_vertex_array_binding, 48 bytes.
typedef struct VertexArrayBindingArgs {
  uint32_t vertex_array;     // vertex array name
  uint32_t vertex_buffer;    // buffer name the vertex data is uploaded into
  int32_t entry_count;       // entries of the AttributeBindingEntry array
  uint32_t index_buffer;     // element buffer name, 0 = none
  int32_t index_count;       // 32-bit indices to upload
  void* vertbuf;             // host Python vertex-buffer object
  void* index_data;          // host Python GPU buffer of 32-bit integers, or null
  uint8_t index_uploaded;    // non-zero: the element buffer already holds the indices
} VertexArrayBindingArgs;

// One shader attribute for set_vertex_array_binding, 16 bytes.
typedef struct AttributeBindingEntry {
  uint8_t bound;             // out: set to 1 when a format attribute was bound to it
  int32_t location;          // shader attribute location
  const char* name;          // zero-terminated attribute name
} AttributeBindingEntry;

#ifdef __cplusplus
static_assert(sizeof(CurveTableState) == 40 && offsetof(CurveTableState, updated) == 32, "CurveTableState layout");
static_assert(offsetof(VertexArrayBindingArgs, vertbuf) == 24 && offsetof(VertexArrayBindingArgs, index_uploaded) == 40,
              "VertexArrayBindingArgs layout");
static_assert(sizeof(AttributeBindingEntry) == 16 && offsetof(AttributeBindingEntry, name) == 8,
              "AttributeBindingEntry layout");
#endif

#ifdef __cplusplus
extern "C" {
#endif

// Loads the OpenGL entry points and extension flags of the current context
// through GLEW, then clears any pending OpenGL error. 1 on success, 0 when GLEW
// fails (no context current, for one).
VISTREL_EXPORT int init_vistrel(void);

// Stores the mesh's surface batch in the Python batch object when the mesh has
// a draw cache that is not dirty and has a surface batch. False, object
// unchanged, otherwise. The caller keeps the object's batch to restore it.
VISTREL_EXPORT bool set_mesh_surface_gpu_batch(void* pygpu_batch, void* mesh);

// The same for per-material batch `index`: false unless 0 <= index < material
// count, the per-material array exists, the batch is not null and the cache is
// not dirty.
VISTREL_EXPORT bool set_mesh_surface_material_gpu_batch(void* pygpu_batch, void* mesh, int index);

// Flags the mesh's surface batch and every non-null per-material batch for
// rebuild and clears their bound shader; nothing without a draw cache.
VISTREL_EXPORT void clearup_mesh_surface_gpu_batch(void* mesh);

// Stores the particle system's edit-hair batch in the Python batch object and
// returns the batch that was there; null, object unchanged, without one.
VISTREL_EXPORT void* set_edit_hair_gpu_batch(void* psys, void* pygpu_batch);

// Counts the strands the fillers draw (use_edit's low byte zero) or the edit
// paths (non-zero). Returns strands_len; *point_len = sum of segments + 1 and
// *elems_len = sum of segments + 2 over those strands, each written when its
// pointer is not null. Without use_edit the original system is counted whenever
// the passed system or its original has edit data; with use_edit, a system
// without edit data (itself or its original) gives 0, 0, 0. A system address
// of 0 gives 0, 0, 0 too.
VISTREL_EXPORT int get_hair_cache_info(void* psys, int use_edit, int* point_len, int* elems_len);

// Attribute 0 of the Python vertex buffer, one record per strand point (root
// first, strands in walk order): f32 x, y, z and the length from the root
// divided by the strand's length (0 throughout for a strand of length 0). Size
// it with point_len vertices of a 16-byte format.
VISTREL_EXPORT void fill_hair_position_buffer(void* psys, void* pygpu_vertbuf);

// One record per strand: the strand's first point index (u32) into attribute 0
// of `first_points`, its segment count (u16) into attribute 0 of `segments`.
// Size both with strands_len vertices.
VISTREL_EXPORT void fill_hair_strand_data(void* psys, void* first_points, void* segments);

// Per strand res consecutive vertex numbers (running on across strands) and the
// restart value 0xFFFFFFFF, as 32-bit integers into the buffer's data. Returns
// the number of integers written: strands x (res + 1), or strands when res <= 0,
// fewer when the buffer is full. Size it with strands_len x (res + 1) elements.
VISTREL_EXPORT int fill_hair_segments_indices(void* psys, void* gpu_buffer, int res);

// One palette index byte per drawn strand into attribute 0 of the vertex buffer
// (255: no colour) and each new non-black colour of the settings'
// "hair_color__" property into the next 16-byte slot (f32 r, g, b) of the float
// buffer, at most 255 slots. True when the property holds at least one colour;
// false, nothing written, otherwise.
VISTREL_EXPORT bool fill_hair_strand_color_buf(void* psys, void* pygpu_vertbuf, void* palette);

// The particle random table: 1024 records of f32 base, u32 seed offset, u32 seed
// multiplier at attribute 0, equal to the brush engine's tables. The 12-byte
// record may be one attribute or span several (base, offset, multiplier): it is
// written wherever attribute 0's offset + 12 fits in the format's stride. A
// deinterleaved format of several attributes keeps them in separate blocks, so
// it is written there only when attribute 0 alone is at least 12 bytes wide.
VISTREL_EXPORT void fill_hair_frand_buffer(void* pygpu_vertbuf);

// Marks the system's particle draw cache for rebuild; nothing without one.
VISTREL_EXPORT void set_hair_cache_dirty(void* psys);

// True when the system has no particle draw cache or the cache is dirty.
VISTREL_EXPORT bool hair_cache_is_dirty(void* psys);

// Uploads the mapping's current curve table when its curve index or changed
// timestamp differs from the last ones in the state: 257 values clamped to the
// current rectangle's y range, then table min x, max x and scale (260 floats).
// Sets curve, timestamp and updated, and returns timestamp. With the curve index
// outside 0..3, no table on the curve, or a buffer of under 260 floats, nothing
// is written and the last pair is reported back (so the next call retries).
VISTREL_EXPORT int update_curve_mapping_table(CurveTableState* state);

// glTransformFeedbackVaryings(program, count, names, GL_INTERLEAVED_ATTRIBS).
VISTREL_EXPORT void transform_feedback_names_set(uint32_t program, const char** names, int count);

// glBeginTransformFeedback(primitive); the caller has bound the feedback buffer.
VISTREL_EXPORT void begin_transform_feedback(uint32_t primitive);

// glEndTransformFeedback().
VISTREL_EXPORT void end_transform_feedback(void);

// The host batch the Python batch object wraps.
VISTREL_EXPORT void* get_gpu_batch(void* pygpu_batch);

// Lets the Python batch object wrap `batch` again, unchecked.
VISTREL_EXPORT void restore_gpu_batch(void* pygpu_batch, void* batch);

// Binds `buffer` as GL_ARRAY_BUFFER and, when the vertex buffer's CPU data is
// newer, uploads stride x vertex count bytes and flags it uploaded. A buffer
// without CPU data (a transform-feedback target) gets storage of that size and
// no copy. Returns 1.
VISTREL_EXPORT int bind_vert_buffer(void* pygpu_vertbuf, uint32_t buffer);

// Binds the vertex array, uploads the vertex buffer (as bind_vert_buffer), binds
// each format attribute to the entry of the same name among the first
// min(entry_count, attribute count) entries (setting its bound byte), then, with
// an element buffer name and index data, binds the element buffer and, unless
// already uploaded, uploads index_count x 4 bytes. Unbinds the vertex array.
// True only when index data was uploaded now; an index count below 0 or above
// the buffer's elements uploads nothing. A vertex array or vertex buffer name
// of 0, or a null vertbuf, is refused: false, no OpenGL call, entries untouched.
VISTREL_EXPORT bool set_vertex_array_binding(VertexArrayBindingArgs* args, AttributeBindingEntry* entries);

// Attaches `buffer` to the buffer texture `texture` with the internal format of
// the vertex buffer's single attribute. False, no OpenGL call, when either name
// is 0, the format has other than one attribute, or its attribute has no
// matching format (3 components, packed 10-10-10-2).
VISTREL_EXPORT bool bind_texbuf_to_vertbuf(uint32_t texture, uint32_t buffer, void* pygpu_vertbuf);

// glBindBufferBase(GL_UNIFORM_BUFFER, slot, the uniform buffer's name).
VISTREL_EXPORT void bind_uniform_buffer(void* pygpu_uniformbuf, uint32_t slot);

// The OpenGL name of the texture a Python texture object wraps.
VISTREL_EXPORT uint32_t get_texture_id(void* pygpu_texture);

// Sets the restart index 0xFFFFFFFF when the context lacks
// GL_ARB_ES3_compatibility (with it, the fixed restart index applies).
VISTREL_EXPORT void set_primitive_restart_index(void);

// Instanced draw from the bound vertex array: 32-bit elements from offset 0 of
// the bound element buffer (use_elements non-zero) or vertices 0 .. count - 1;
// base vertex and base instance 0.
VISTREL_EXPORT void batch_draw_instanced(uint32_t mode, int count, int instances, int use_elements);

// Writes material record `index` (16 bytes at float 4 x index) of the float
// buffer: r, g, b unchanged and a u32 packing metallic (bits 0-7), roughness
// (8-15) and alpha (16-23) as bytes (0 at or below 0 or NaN, 255 above
// 0.998039186, else value x 255 + 0.5 truncated). Nothing when the record lies
// outside the buffer (index < 0 included).
VISTREL_EXPORT void pack_material_info_to_buffer(void* gpu_buffer, int index, float red, float green, float blue,
                                                 float alpha, float roughness, float metallic);

// Removes hidden edit points' strands from the edit-hair index buffer of the
// system's particle draw cache, once per cache, and copies each point's hidden
// state into its particle's first hair key. The cache is marked filtered only
// once the buffer was rewritten, or when no point is hidden.
VISTREL_EXPORT void hide_hidden_edit_hair_path(void* psys);

#ifdef __cplusplus
}  // extern "C"
#endif

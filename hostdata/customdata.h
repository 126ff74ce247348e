// Custom-data layers of a host mesh, worked on in the host's own CustomData
// layout: lookup by type, counting, adding layers (data allocated, assigned or
// referenced), unique layer names, corner permutation of tessellated-face
// layers, and face layers derived from loop layers.
//
// A CustomData is host memory (the record embedded in a Mesh, reached with
// host_ptr(mesh, host::Mesh::face_data) and the like); every function takes it
// by address. Layer and data arrays come from our allocator, which carries the
// host's block header, so the host frees them with the mesh. Data arrays are
// allocated under the layer type's name ("CDMFace", ...).
//
// Types are the host's layer type numbers. The type table has rows for 0..50;
// a type without a row (51, which the host has from 3.0 on) counts as element
// size 0 without callbacks and without a default name. A type at or above
// host::CustomData::type_count is the caller's error.
//
// Not thread-safe for writers; readers may run on any thread while nobody
// changes the container.
#pragma once

#include <cstddef>
#include <cstdint>

#include "hostdata/host_layout.h"

// ---- Layer types -------------------------------------------------------------

// Layer type numbers that the kernels use by name.
enum CustomDataType : int {
  CD_MVERT = 0,
  CD_MDEFORMVERT = 2,
  CD_MEDGE = 3,
  CD_MFACE = 4,
  CD_MTFACE = 5,
  CD_MCOL = 6,
  CD_ORIGINDEX = 7,
  CD_NORMAL = 8,
  CD_PROP_FLOAT = 10,
  CD_PROP_INT32 = 11,
  CD_PROP_STRING = 12,
  CD_ORIGSPACE = 13,
  CD_MLOOPUV = 16,
  CD_MLOOPCOL = 17,
  CD_TANGENT = 18,
  CD_PREVIEW_MCOL = 20,
  CD_TEXTURE_MCOL = 22,
  CD_MPOLY = 25,
  CD_MLOOP = 26,
  CD_ORIGSPACE_MLOOP = 31,
  CD_PREVIEW_MLOOPCOL = 32,
  CD_TESSLOOPNORMAL = 40,
  CD_PROP_COLOR = 47,
  CD_PROP_FLOAT3 = 48,
  CD_PROP_FLOAT2 = 49,
  CD_PROP_BOOL = 50,
};

// Number of rows of the type table; types from here up have no row.
inline constexpr int custom_data_type_rows = 51;

// Allocation modes of CustomData_insert_layer.
enum CustomDataAlloc : int {
  CD_ASSIGN = 0,     // the layer takes the source array
  CD_CALLOC = 1,     // zero-filled
  CD_DEFAULT = 2,    // zero-filled, then the type's set-default callback
  CD_REFERENCE = 3,  // the source array, not owned (layer flag 2)
  CD_DUPLICATE = 4,  // a copy of the source array
};

// Callbacks of a layer type. Element pointers point at the first element.
typedef void (*CustomDataCopyFn)(const void* source, void* dest, int count);
typedef void (*CustomDataFreeFn)(void* data, int count, int size);
// sub_weights: 16 floats per source ([corner][source corner]) or null.
typedef void (*CustomDataInterpFn)(const void** sources, const float* weights, const float* sub_weights,
                                   int count, void* dest);
// New corner j = old corner corner_table[j], for the one element at `data`.
typedef void (*CustomDataSwapFn)(void* data, const int* corner_table);
typedef void (*CustomDataSetDefaultFn)(void* data, int count);
typedef void (*CustomDataConstructFn)(void* data, int count);
typedef bool (*CustomDataEqualFn)(const void* a, const void* b);
typedef void (*CustomDataMultiplyFn)(void* data, float factor);
typedef void (*CustomDataInitMinMaxFn)(void* min, void* max);
typedef void (*CustomDataAddFn)(void* data, const void* other);
typedef void (*CustomDataMinMaxFn)(const void* data, void* min, void* max);
typedef void (*CustomDataCopyValueFn)(const void* source, void* dest, int mix_mode, float mix_factor);
typedef bool (*CustomDataReadFn)(void* file, void* data, int count);
typedef bool (*CustomDataWriteFn)(void* file, const void* data, int count);
typedef size_t (*CustomDataFileSizeFn)(void* file, const void* data, int count);
typedef int (*CustomDataLayersMaxFn)(void);

// One row of the layer-type table (read-only, compiled in).
struct HostCustomDataTypeInfo {
  int32_t size;              // element size in bytes
  const char* struct_name;   // "" for the empty structure
  int32_t struct_count;
  const char* default_name;  // null: at most one layer of the type
  CustomDataCopyFn copy;
  CustomDataFreeFn free;
  CustomDataInterpFn interp;
  CustomDataSwapFn swap;
  CustomDataSetDefaultFn set_default;
  CustomDataConstructFn construct;
  CustomDataEqualFn equal;
  CustomDataMultiplyFn multiply;
  CustomDataInitMinMaxFn initminmax;
  CustomDataAddFn add;
  CustomDataMinMaxFn dominmax;
  CustomDataCopyValueFn copyvalue;
  CustomDataReadFn read;
  CustomDataWriteFn write;
  CustomDataFileSizeFn filesize;
  CustomDataLayersMaxFn layers_max;
};

// The table's rows and type names (customdata_types.cc).
extern const HostCustomDataTypeInfo custom_data_type_info[custom_data_type_rows];
extern const char* const custom_data_type_names[custom_data_type_rows];

// The row of a type, or null for a type without one.
inline const HostCustomDataTypeInfo* custom_data_type(int type) {
  return type >= 0 && type < custom_data_type_rows ? &custom_data_type_info[type] : nullptr;
}
// Element size of a type; 0 without a row.
inline int custom_data_type_size(int type) {
  const HostCustomDataTypeInfo* info = custom_data_type(type);
  return info != nullptr ? info->size : 0;
}

// ---- Raw access to the container ---------------------------------------------

inline void* custom_data_layers(const void* data) { return host_get(data, host::CustomData::layers); }
inline int custom_data_layer_count(const void* data) { return host_get(data, host::CustomData::layer_count); }
// Layer record i of the layer array.
inline void* custom_data_layer(const void* data, int i) {
  return host_elem(custom_data_layers(data), host::HostCustomDataLayer::stride, i);
}
// The type map (host::CustomData::type_count entries).
inline int32_t* custom_data_type_map(void* data) { return host_ptr(data, host::CustomData::type_map); }
inline const int32_t* custom_data_type_map(const void* data) { return host_ptr(data, host::CustomData::type_map); }

// ---- Operations used by the system --------------------------------------------

// Adds a layer of `type` (or returns the existing one when the type has no
// default name and already has a layer; the source is then not taken). `name`
// may be null (the type's default name). Returns the layer record, or null when
// an allocation fails, leaving the container as it was.
void* CustomData_insert_layer(void* data, int type, int alloc_mode, void* source, int count, const char* name);

// CustomData_insert_layer with the type's default name, then the type map is
// rebuilt. Returns the layer's data array (null also for a failure).
void* CustomData_add_typed_layer(void* data, int type, int alloc_mode, void* source, int count);

bool CustomData_layer_exists(const void* data, int type);
int CustomData_count_layers_of_type(const void* data, int type);

// Data array of the type's active layer, or null.
void* CustomData_active_layer_data(const void* data, int type);
// Data array of the n-th layer of the type; null when the type has no layer or
// n is not in [0, layers of the type).
void* CustomData_nth_layer_data(const void* data, int type, int n);
// Address of element `index` of the type's active layer, or null.
void* CustomData_active_element(const void* data, int index, int type);

// Applies corner_table (four ints) to element `index` of every layer whose type
// swaps corners, in array order.
void CustomData_permute_face_corners(void* data, int index, const int* corner_table);

// For each loop layer of a type with a face form (UV, normal, colour, tangent,
// original space, preview colour) adds a zero-filled face layer of `count`
// elements under the loop layer's name; then CustomData_copy_loop_active_indices.
void CustomData_add_face_layers_from_loops(void* face_data, const void* loop_data, int count);
// Active, render, clone and mask indices of the first loop UV (colour) layer
// into every face UV (colour) layer.
void CustomData_copy_loop_active_indices(void* face_data, const void* loop_data);

// ---- Spare operations --------------------------------------------------------

// Reallocates every owned layer's data array to `count` elements ("CustomData_realloc");
// layers flagged not-owned and types of size 0 are skipped. A layer whose
// reallocation fails keeps its old array; the result is false then.
bool CustomData_realloc(void* data, int count);
// CustomData_insert_layer under `name`, then the type map rebuilt; the data array.
void* CustomData_add_layer_named(void* data, int type, int alloc_mode, void* source, int count, const char* name);
// Sets every map entry to -1, then the index of the first layer of each type.
void CustomData_update_typemap(void* data);
// Makes the name of layer `index` unique (types with a default name only).
void CustomData_set_layer_unique_name(void* data, int index);

// Layer indices in the layer array, -1 when there is none.
int CustomData_get_layer_index(const void* data, int type);
int CustomData_get_layer_index_n(const void* data, int type, int n);
int CustomData_get_named_layer_index(const void* data, int type, const char* name);

// Active, render, clone and mask layer of a type, relative to its first layer; -1 without one.
int CustomData_get_active_layer(const void* data, int type);
int CustomData_get_render_layer(const void* data, int type);
int CustomData_get_clone_layer(const void* data, int type);
int CustomData_get_mask_layer(const void* data, int type);
// Write the relative index into every layer of the type.
void CustomData_set_layer_active(void* data, int type, int n);
void CustomData_set_layer_render(void* data, int type, int n);
void CustomData_set_layer_clone(void* data, int type, int n);
void CustomData_set_layer_mask(void* data, int type, int n);

// Data array of the layer with this type and name, or null.
void* CustomData_get_layer_named(const void* data, int type, const char* name);

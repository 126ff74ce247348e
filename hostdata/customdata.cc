// Custom-data layer operations on the host's CustomData records.
#include "hostdata/customdata.h"

#include <cstring>

#include "support/mem.h"
#include "support/strings.h"

namespace CustomDataLayer = host::HostCustomDataLayer;
namespace CustomData = host::CustomData;

namespace {

constexpr int kNameCapacity = 64;
constexpr int kCapacityStep = 5;

// These accessors read or write fields of a host layer record through host_get/host_ptr. The two
// layer_name overloads differ only in constness, so lookups on const data and renames on writable
// data share one name buffer.
int layer_type(const void* layer) { return host_get(layer, CustomDataLayer::type); }
void* layer_data(const void* layer) { return host_get(layer, CustomDataLayer::data); }
char* layer_name(void* layer) { return host_ptr(layer, CustomDataLayer::name); }
const char* layer_name(const void* layer) { return host_ptr(layer, CustomDataLayer::name); }

// Returns null both for a type without a table row and for a row without a default name.
// insert_layer treats a null here as "at most one layer of the type", and unique naming skips such
// types.
const char* default_name(int type) {
  const HostCustomDataTypeInfo* info = custom_data_type(type);
  return info != nullptr ? info->default_name : nullptr;
}

// The generic property types share one name space.
bool is_property_type(int type) {
  // CD_MLOOPCOL is in the shared set. So a loop colour layer and a float property layer cannot
  // both be called "Col", while a loop UV layer is outside the set.
  switch (type) {
    case CD_PROP_FLOAT:
    case CD_PROP_INT32:
    case CD_PROP_STRING:
    case CD_MLOOPCOL:
    case CD_PROP_COLOR:
    case CD_PROP_FLOAT3:
    case CD_PROP_FLOAT2:
    case CD_PROP_BOOL:
      return true;
    default:
      return false;
  }
}

// Each offset is the running sum of the element sizes of the layers before it, in array order. For
// example, layers of sizes 4 and 12 get offsets 0 and 4 and an element size of 16. A type without
// a row adds 0.
void update_offsets(void* data) {
  const int count = custom_data_layer_count(data);
  int offset = 0;
  for (int i = 0; i < count; ++i) {
    void* layer = custom_data_layer(data, i);
    host_set(layer, CustomDataLayer::offset, offset);
    offset += custom_data_type_size(layer_type(layer));
  }
  host_set(data, CustomData::element_size, offset);
}

// This is the context that string_make_unique hands back to layer_name_taken through a void
// pointer.
struct UniqueNameQuery {
  const void* data;
  int index;  // the layer being named
  int type;
};

// Property types test the name against every property-type layer, other types only against layers
// of the same type. The layer being renamed is skipped, so its current name never counts as taken.
bool layer_name_taken(void* user, const char* name) {
  const UniqueNameQuery* q = static_cast<const UniqueNameQuery*>(user);
  const int count = custom_data_layer_count(q->data);
  const bool shared = is_property_type(q->type);
  for (int i = 0; i < count; ++i) {
    if (i == q->index) continue;
    const void* layer = custom_data_layer(q->data, i);
    const int type = layer_type(layer);
    const bool same_space = shared ? is_property_type(type) : type == q->type;
    if (same_space && std::strncmp(layer_name(layer), name, kNameCapacity) == 0) return true;
  }
  return false;
}

// Reads one relative-index field of the type's first layer.
template <class F>
int first_layer_field(const void* data, int type, F field) {
  // This relies on the type map, so the map must be current. The result is -1 when the type has no
  // layer.
  const int i = CustomData_get_layer_index(data, type);
  return i != -1 ? host_get(custom_data_layer(data, i), field) : -1;
}

template <class F>
void set_type_field(void* data, int type, F field, int n) {
  const int count = custom_data_layer_count(data);
  for (int i = 0; i < count; ++i) {
    void* layer = custom_data_layer(data, i);
    if (layer_type(layer) == type) host_set(layer, field, n);
  }
}

// All four relative indices travel together, so the destination layer agrees with the source on
// active, render, clone and mask.
void copy_active_indices(void* to, const void* from) {
  host_set(to, CustomDataLayer::active, host_get(from, CustomDataLayer::active));
  host_set(to, CustomDataLayer::active_render, host_get(from, CustomDataLayer::active_render));
  host_set(to, CustomDataLayer::active_clone, host_get(from, CustomDataLayer::active_clone));
  host_set(to, CustomDataLayer::active_mask, host_get(from, CustomDataLayer::active_mask));
}

// Face layer type derived from a loop layer type, -1 for none.
int face_type_of_loop_type(int loop_type) {
  switch (loop_type) {
    case CD_MLOOPUV: return CD_MTFACE;
    case CD_NORMAL: return CD_TESSLOOPNORMAL;
    case CD_MLOOPCOL: return CD_MCOL;
    case CD_TANGENT: return CD_TANGENT;
    case CD_ORIGSPACE_MLOOP: return CD_ORIGSPACE;
    case CD_PREVIEW_MLOOPCOL: return CD_PREVIEW_MCOL;
    default: return -1;
  }
}

}  // namespace

// ---- Lookup ------------------------------------------------------------------------

int CustomData_get_layer_index(const void* data, int type) { return custom_data_type_map(data)[type]; }

// Layers of one type are contiguous after insert_layer's sorted insertion, so the n-th layer is
// first + n. The index is checked for range and type. With types [5, 5, 16], type 5 and n = 1 give
// index 1, and n = 2 lands on type 16 and gives -1.
int CustomData_get_layer_index_n(const void* data, int type, int n) {
  const int first = CustomData_get_layer_index(data, type);
  if (first == -1 || n < 0) return -1;
  const int i = first + n;
  if (i >= custom_data_layer_count(data) || layer_type(custom_data_layer(data, i)) != type) return -1;
  return i;
}

// This is a linear scan for the first layer whose type matches and whose name matches within the
// 64-byte name buffer.
int CustomData_get_named_layer_index(const void* data, int type, const char* name) {
  const int count = custom_data_layer_count(data);
  for (int i = 0; i < count; ++i) {
    const void* layer = custom_data_layer(data, i);
    if (layer_type(layer) == type && std::strncmp(layer_name(layer), name, kNameCapacity) == 0) return i;
  }
  return -1;
}

bool CustomData_layer_exists(const void* data, int type) { return CustomData_get_layer_index(data, type) != -1; }

// Each comparison adds 1 or 0 to the count.
int CustomData_count_layers_of_type(const void* data, int type) {
  const int count = custom_data_layer_count(data);
  int n = 0;
  for (int i = 0; i < count; ++i) n += layer_type(custom_data_layer(data, i)) == type;
  return n;
}

// The active index is relative to the type's first layer. A first layer at 3 with active 1 yields
// the data of layer 4.
void* CustomData_active_layer_data(const void* data, int type) {
  const int first = CustomData_get_layer_index(data, type);
  if (first == -1) return nullptr;
  const int active = host_get(custom_data_layer(data, first), CustomDataLayer::active);
  return layer_data(custom_data_layer(data, first + active));
}

// The layer index is checked against the type's layers: a missing type must not
// turn into layer -1 + n.
void* CustomData_nth_layer_data(const void* data, int type, int n) {
  const int i = CustomData_get_layer_index_n(data, type, n);
  return i != -1 ? layer_data(custom_data_layer(data, i)) : nullptr;
}

// The product is formed in ptrdiff_t, so a large index times the element size is not computed in
// int. With element size 32 and index 3, the result is 96 bytes past the array.
void* CustomData_active_element(const void* data, int index, int type) {
  void* array = CustomData_active_layer_data(data, type);
  if (array == nullptr) return nullptr;
  return static_cast<unsigned char*>(array) + static_cast<ptrdiff_t>(index) * custom_data_type_size(type);
}

void* CustomData_get_layer_named(const void* data, int type, const char* name) {
  const int i = CustomData_get_named_layer_index(data, type, name);
  return i != -1 ? layer_data(custom_data_layer(data, i)) : nullptr;
}

int CustomData_get_active_layer(const void* data, int type) {
  return first_layer_field(data, type, CustomDataLayer::active);
}
int CustomData_get_render_layer(const void* data, int type) {
  return first_layer_field(data, type, CustomDataLayer::active_render);
}
int CustomData_get_clone_layer(const void* data, int type) {
  return first_layer_field(data, type, CustomDataLayer::active_clone);
}
int CustomData_get_mask_layer(const void* data, int type) {
  return first_layer_field(data, type, CustomDataLayer::active_mask);
}

void CustomData_set_layer_active(void* data, int type, int n) {
  set_type_field(data, type, CustomDataLayer::active, n);
}
void CustomData_set_layer_render(void* data, int type, int n) {
  set_type_field(data, type, CustomDataLayer::active_render, n);
}
void CustomData_set_layer_clone(void* data, int type, int n) {
  set_type_field(data, type, CustomDataLayer::active_clone, n);
}
void CustomData_set_layer_mask(void* data, int type, int n) {
  set_type_field(data, type, CustomDataLayer::active_mask, n);
}

// ---- Structure -----------------------------------------------------------------------

// The map has the build's type count of entries (52 from 3.0), not the table's 51 rows.
void CustomData_update_typemap(void* data) {
  // Layers of a type are contiguous, so the first index seen for each type is its first layer. For
  // example, types [3, 5, 5, 16] give map[3] = 0, map[5] = 1 and map[16] = 3.
  int32_t* map = custom_data_type_map(data);
  // The whole map is reset first, so a type that no longer has a layer reads -1.
  for (int t = 0; t < static_cast<int>(CustomData::type_count); ++t) map[t] = -1;
  const int count = custom_data_layer_count(data);
  int previous = -1;
  for (int i = 0; i < count; ++i) {
    const int type = layer_type(custom_data_layer(data, i));
    if (type != previous) map[type] = i;
    previous = type;
  }
}

// string_make_unique gets the collision test, the query, the type's default name as fallback and
// '.' as separator. It rewrites the name in place, bounded to 64 bytes.
void CustomData_set_layer_unique_name(void* data, int index) {
  void* layer = custom_data_layer(data, index);
  const int type = layer_type(layer);
  const char* fallback = default_name(type);
  if (fallback == nullptr) return;
  UniqueNameQuery query{data, index, type};
  string_make_unique(layer_name_taken, &query, fallback, '.', layer_name(layer), kNameCapacity);
}

void* CustomData_insert_layer(void* data, int type, int alloc_mode, void* source, int count, const char* name) {
  const HostCustomDataTypeInfo* info = custom_data_type(type);
  const char* type_default_name = info != nullptr ? info->default_name : nullptr;

  // A type without a default name is kept to one layer: the existing record is returned and
  // nothing is allocated.
  if (type_default_name == nullptr) {
    const int existing = CustomData_get_layer_index(data, type);
    if (existing != -1) return custom_data_layer(data, existing);
  }

  // A type without a row has size 0. Then only assign and reference modes give the layer an array;
  // all other modes leave it null.
  const int size = info != nullptr ? info->size : 0;
  void* array = nullptr;
  // Assign and reference take the source pointer whatever the count, including a null one.
  if (alloc_mode == CD_ASSIGN || alloc_mode == CD_REFERENCE) {
    array = source;
  }
  else if (count > 0 && size > 0) {
    const char* alloc_name = custom_data_type_names[type];
    // Duplicate with a null source falls through to the zero-filled allocation below.
    if (alloc_mode == CD_DUPLICATE && source != nullptr) {
      array = mem_malloc_array(static_cast<uint64_t>(count), static_cast<uint64_t>(size), alloc_name);
      if (array == nullptr) return nullptr;
      // The type's copy callback is used when it has one, otherwise a byte copy. For example, 3
      // elements of 32 bytes copy 96 bytes.
      if (info->copy != nullptr) info->copy(source, array, count);
      else std::memcpy(array, source, static_cast<size_t>(count) * static_cast<size_t>(size));
    }
    else {
      array = mem_calloc_array(static_cast<uint64_t>(count), static_cast<uint64_t>(size), alloc_name);
      // An allocation failure returns here, before anything in the container has changed.
      if (array == nullptr) return nullptr;
    }
  }
  // The set-default callback runs only in default mode and only on an array allocated here, after
  // zero filling. Origindex layers, for example, become all -1.
  if (alloc_mode == CD_DEFAULT && array != nullptr && info->set_default != nullptr) info->set_default(array, count);
  // Referenced arrays are flagged as not owned, so CustomData_realloc leaves them alone.
  const int32_t flag = alloc_mode == CD_REFERENCE ? static_cast<int32_t>(CustomDataLayer::flag_not_owned) : 0;

  int layer_count = custom_data_layer_count(data);
  const int capacity = host_get(data, CustomData::layer_capacity);
  // A full layer array grows by kCapacityStep. A capacity of 5 with 5 layers becomes 10 zeroed
  // records; the old records are copied over and the old array is freed.
  if (layer_count >= capacity) {
    const int grown = capacity + kCapacityStep;
    void* layers = mem_calloc_array(static_cast<uint64_t>(grown), static_cast<uint64_t>(CustomDataLayer::stride),
                                    "CustomData->layers");
    if (layers == nullptr) {
      // Only an array allocated in this call is freed, never the caller's source, so the container
      // and the source stay as they were.
      if (array != nullptr && array != source) mem_free(array);
      return nullptr;
    }
    void* old = custom_data_layers(data);
    if (old != nullptr) {
      std::memcpy(layers, old, static_cast<size_t>(layer_count) * static_cast<size_t>(CustomDataLayer::stride));
      mem_free(old);
    }
    host_set(data, CustomData::layers, layers);
    host_set(data, CustomData::layer_capacity, grown);
  }

  // After every layer whose type is not greater; greater types move up one place.
  int index = layer_count;
  while (index > 0 && layer_type(custom_data_layer(data, index - 1)) > type) --index;
  // Records from the insertion point up move one place. memmove is needed because the ranges
  // overlap. Inserting type 5 into [3, 5, 16] gives index 2, and the type-16 record moves to 3.
  if (index < layer_count) {
    std::memmove(custom_data_layer(data, index + 1), custom_data_layer(data, index),
                 static_cast<size_t>(layer_count - index) * static_cast<size_t>(CustomDataLayer::stride));
  }
  ++layer_count;
  host_set(data, CustomData::layer_count, layer_count);

  void* layer = custom_data_layer(data, index);
  // Zeroing clears the name, offset and relative indices left over from the shifted record.
  std::memset(layer, 0, static_cast<size_t>(CustomDataLayer::stride));
  host_set(layer, CustomDataLayer::type, type);
  host_set(layer, CustomDataLayer::flag, flag);
  host_set(layer, CustomDataLayer::data, array);

  const char* initial = name != nullptr ? name : type_default_name;
  if (initial != nullptr) string_copy_bounded(layer_name(layer), initial, kNameCapacity);
  // Only types with a default name get a unique name. A single-layer type keeps the given name as
  // is.
  if (initial != nullptr && type_default_name != nullptr) CustomData_set_layer_unique_name(data, index);

  // The new layer lands after every layer of its own type. It takes that type's relative indices
  // from the layer before it, so all layers of the type keep agreeing. The first layer of a type
  // keeps zeros.
  if (index > 0) {
    const void* before = custom_data_layer(data, index - 1);
    if (layer_type(before) == type) copy_active_indices(layer, before);
  }

  // The insertion shifted indices and sizes, so offsets and the type map are rebuilt before
  // returning.
  update_offsets(data);
  CustomData_update_typemap(data);
  return layer;
}

void* CustomData_add_layer_named(void* data, int type, int alloc_mode, void* source, int count, const char* name) {
  void* layer = CustomData_insert_layer(data, type, alloc_mode, source, count, name);
  CustomData_update_typemap(data);
  // A failed insert and a layer without a data array both come back as null.
  return layer != nullptr ? layer_data(layer) : nullptr;
}

void* CustomData_add_typed_layer(void* data, int type, int alloc_mode, void* source, int count) {
  return CustomData_add_layer_named(data, type, alloc_mode, source, count, default_name(type));
}

bool CustomData_realloc(void* data, int count) {
  bool ok = true;
  const int layers = custom_data_layer_count(data);
  for (int i = 0; i < layers; ++i) {
    void* layer = custom_data_layer(data, i);
    if (host_get(layer, CustomDataLayer::flag) & CustomDataLayer::flag_not_owned) continue;
    const int size = custom_data_type_size(layer_type(layer));
    if (size == 0) continue;
    // count ≤ 0 shrinks to 0 bytes. Otherwise the size is computed in 64 bits: 10 elements of 12
    // bytes give 120 bytes.
    const uint64_t bytes = count > 0 ? static_cast<uint64_t>(count) * static_cast<uint64_t>(size) : 0;
    void* grown = mem_realloc(layer_data(layer), bytes, "CustomData_realloc");
    // A failure is remembered, and the remaining layers are still reallocated.
    if (grown == nullptr) {
      ok = false;
      continue;
    }
    host_set(layer, CustomDataLayer::data, grown);
  }
  return ok;
}

// ---- Corner data ---------------------------------------------------------------------

void CustomData_permute_face_corners(void* data, int index, const int* corner_table) {
  const int count = custom_data_layer_count(data);
  for (int i = 0; i < count; ++i) {
    const void* layer = custom_data_layer(data, i);
    const HostCustomDataTypeInfo* info = custom_data_type(layer_type(layer));
    unsigned char* array = static_cast<unsigned char*>(layer_data(layer));
    // Layers without a swap callback or without data are skipped. For the others, the element is
    // at index × the row's size.
    if (info == nullptr || info->swap == nullptr || array == nullptr) continue;
    info->swap(array + static_cast<ptrdiff_t>(index) * info->size, corner_table);
  }
}

void CustomData_add_face_layers_from_loops(void* face_data, const void* loop_data, int count) {
  // Loop layers are visited in array order, where one type's layers are contiguous. If face_data
  // had no layer of the face type before, the n-th loop UV layer therefore becomes the n-th face
  // UV layer, and relative indices line up.
  const int loop_layers = custom_data_layer_count(loop_data);
  for (int i = 0; i < loop_layers; ++i) {
    const void* loop_layer = custom_data_layer(loop_data, i);
    const int face_type = face_type_of_loop_type(layer_type(loop_layer));
    if (face_type == -1) continue;
    // The face layer is zero-filled and keeps the loop layer's name; face types with a default
    // name may have it made unique.
    CustomData_insert_layer(face_data, face_type, CD_CALLOC, nullptr, count, layer_name(loop_layer));
    CustomData_update_typemap(face_data);
  }
  CustomData_copy_loop_active_indices(face_data, loop_data);
}

void CustomData_copy_loop_active_indices(void* face_data, const void* loop_data) {
  // Only UV and colour pairs are copied. The source is the loop type's first layer, which holds
  // that type's relative indices.
  static constexpr int pairs[2][2] = {{CD_MLOOPUV, CD_MTFACE}, {CD_MLOOPCOL, CD_MCOL}};
  for (const auto& pair : pairs) {
    const int first = CustomData_get_layer_index(loop_data, pair[0]);
    if (first == -1) continue;
    const void* source = custom_data_layer(loop_data, first);
    const int count = custom_data_layer_count(face_data);
    for (int i = 0; i < count; ++i) {
      void* layer = custom_data_layer(face_data, i);
      if (layer_type(layer) == pair[1]) copy_active_indices(layer, source);
    }
  }
}

/*
 * Keeps the call pointers of four host RNA functions in a module-wide table and invokes them with
 * records laid out as the host expects. Each store function fills its slot only while empty; each
 * call function builds an RNA pointer whose owner and data are the given mesh or object, and does
 * nothing or reports failure while its slot is empty. The closest-point call packs its arguments
 * into a zeroed byte block, passes it through a parameter list and reads the results back from
 * that block. Also forwards the host version number to the vertex-normal code and switches a
 * property's update callback.
 */
#include "brush/host_hooks.h"

#include <cstddef>
#include <cstring>

#include "hostdata/host_layout.h"
#include "hostdata/vertex_normals.h"

namespace {

// The call pointer of a host RNA function: (context, reports, RNA pointer, parameter list).
typedef void (*HostCallFunc)(void* context, void* reports, void* rna_pointer, void* parameters);

// Each slot stays null until its store function runs.
struct HostFunctionSlots {
  HostCallFunc normals;
  HostCallFunc normals_split;
  HostCallFunc looptri;
  HostCallFunc closest_point;
};

HostFunctionSlots g_slots = {nullptr, nullptr, nullptr, nullptr};

// Reads the call field from the function record; a slot already set keeps its first pointer.
void store_call(HostCallFunc& slot, const void* function_record) {
  if (slot == nullptr) {
    slot = reinterpret_cast<HostCallFunc>(host_get(function_record, host::HostFunctionRecord::call));
  }
}

// The host's reference to a data-block: owner, type, data.
struct HostRnaPointer {
  // The calls here set owner and data to the same pointer and leave type null.
  void* owner;
  void* type;
  void* data;
};

// The host's parameter list; the function reads its arguments through `data`.
struct HostParameterList {
  // Points at the argument block; the calls here leave function null and both counts 0.
  void* data;
  void* function;
  int32_t alloc_size;
  int32_t arg_count;
  int32_t ret_count;
};

// The two records are handed to the host as they are: they must match the table.
#define EXPECT_HOST_OFFSET(record, field) \
  static_assert(offsetof(record, field) == decltype(host::record::field)::offset, #record "::" #field)
// These fail the build when a record's size or any field offset drifts from the layout table.
static_assert(sizeof(HostRnaPointer) == host::HostRnaPointer::size);
EXPECT_HOST_OFFSET(HostRnaPointer, owner);
EXPECT_HOST_OFFSET(HostRnaPointer, type);
EXPECT_HOST_OFFSET(HostRnaPointer, data);
static_assert(sizeof(HostParameterList) == host::HostParameterList::size);
EXPECT_HOST_OFFSET(HostParameterList, data);
EXPECT_HOST_OFFSET(HostParameterList, function);
EXPECT_HOST_OFFSET(HostParameterList, alloc_size);
EXPECT_HOST_OFFSET(HostParameterList, arg_count);
EXPECT_HOST_OFFSET(HostParameterList, ret_count);
#undef EXPECT_HOST_OFFSET

}  // namespace

void store_mesh_calc_normals_call(const void* function_record) {
  store_call(g_slots.normals, function_record);
}

void store_mesh_calc_normals_split_call(const void* function_record) {
  store_call(g_slots.normals_split, function_record);
}

void store_mesh_calc_looptri_call(const void* function_record) {
  store_call(g_slots.looptri, function_record);
}

void store_object_closest_point_on_mesh_call(const void* function_record) {
  store_call(g_slots.closest_point, function_record);
}

void call_mesh_calc_normals_hook(void* mesh) {
  // Hosts whose vertex records carry normals keep them current themselves.
  if constexpr (!host::MVert::has_normal) {
    if (g_slots.normals != nullptr) {
      HostRnaPointer pointer = {mesh, nullptr, mesh};
      g_slots.normals(nullptr, nullptr, &pointer, nullptr);
    }
  } else {
    (void)mesh;
  }
}

void call_mesh_calc_normals_split_hook(void* mesh) {
  if (g_slots.normals_split != nullptr) {
    HostRnaPointer pointer = {mesh, nullptr, mesh};
    g_slots.normals_split(nullptr, nullptr, &pointer, nullptr);
  }
}

int call_mesh_calc_looptri_hook(void* mesh) {
  // 0 tells the caller the host function was never called.
  if (g_slots.looptri == nullptr) {
    return 0;
  }
  HostRnaPointer pointer = {mesh, nullptr, mesh};
  g_slots.looptri(nullptr, nullptr, &pointer, nullptr);
  return 1;
}

bool call_object_closest_point_on_mesh_hook(void* context, void* object, const float origin[3],
                                            float location[3], float normal[3], int32_t* face_index) {
  if (g_slots.closest_point == nullptr) {
    return false;
  }
  namespace ClosestPoint = host::HostClosestPointParams;
  // Zero-initialised, so the found byte reads 0 unless the host sets it, and unwritten fields go
  // out as zero.
  unsigned char block[ClosestPoint::size] = {};
  std::memcpy(host_ptr(block, ClosestPoint::origin), origin, 3 * sizeof(float));
  // The default is copied as raw bits so the float lands in the block exactly.
  const uint32_t max_distance_bits = ClosestPoint::max_distance_default;
  std::memcpy(host_ptr(block, ClosestPoint::max_distance), &max_distance_bits, sizeof(uint32_t));
  // The block's size goes in alloc_size; the argument and return counts stay 0.
  HostParameterList parameters = {block, nullptr, ClosestPoint::size, 0, 0};
  HostRnaPointer pointer = {object, nullptr, object};
  g_slots.closest_point(context, nullptr, &pointer, &parameters);
  // When nothing was found the outputs are left untouched.
  if (host_get(block, ClosestPoint::found) == 0) {
    return false;
  }
  if (location != nullptr) {
    std::memcpy(location, host_ptr(block, ClosestPoint::location), 3 * sizeof(float));
  }
  if (normal != nullptr) {
    std::memcpy(normal, host_ptr(block, ClosestPoint::normal), 3 * sizeof(float));
  }
  if (face_index != nullptr) {
    *face_index = host_get(block, ClosestPoint::face_index);
  }
  return true;
}

// The mesh kernels read the number where they pick the normal array; keep one copy.
void store_blender_version_number(int32_t version) { vertex_normals_set_host_version_number(version); }

// Returns the copy held by the vertex-normal code, the only copy kept.
int32_t get_blender_version_number() { return vertex_normals_host_version_number(); }

// Does nothing; it gives the hooked property a non-null update callback.
void empty_update_callback() {}

void set_property_update_callback(void* property_record, int32_t on) {
  using host::HostPropertyRecord::flag;
  using host::HostPropertyRecord::update;
  if (on != 0) {
    // Turning on ORs the hooked bit into the flag word and keeps its other bits.
    host_set(property_record, flag, host_get(property_record, flag) | static_cast<int32_t>(host::HostPropertyRecord::flag_update_hooked));
    host_set(property_record, update, reinterpret_cast<void*>(&empty_update_callback));
  } else {
    // Turning off overwrites the whole flag word rather than clearing one bit.
    host_set(property_record, flag, static_cast<int32_t>(host::HostPropertyRecord::flag_unhooked));
    host_set(property_record, update, nullptr);
  }
}

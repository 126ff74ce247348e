/*
 * Finds host ID properties by name in a group's child list and reads their values by type, either
 * from a data-block's property group or from a group passed in directly. Every reader goes through
 * idprop_find_typed, which adds a type check to a name search of the children's linked list.
 * lookup adds the walk from the data-block's header through an optional named subgroup. A null at
 * any step becomes the caller's fallback, or null for pointer reads.
 */
#include "hostdata/idprops.h"

#include "hostdata/host_layout.h"
#include "support/dlist.h"

namespace {

namespace HostIDProperty = host::HostIDProperty;

// Type code asked for by the group-item reader only.
constexpr int type_group_item = static_cast<int>(HostIDProperty::type_id_array);

// host_ptr gives the address of the children field inside the group record, and that address is
// used as the list header itself rather than as a copied value.
const DList* children_of(const void* group) {
  return static_cast<const DList*>(host_ptr(group, HostIDProperty::children));
}

// The property that a typed read looks at, or null.
void* lookup(const void* id, const char* group, const char* name, int type) {
  // Without a property group on the data-block, each typed reader returns its fallback.
  void* p = host_get(id, host::HostIDHeader::id_properties);
  if (p == nullptr) return nullptr;
  if (group != nullptr) {
    // A group name must match a group-typed child; given a group but no property name, p stays
    // that subgroup, and the reader reads the subgroup's own value field.
    p = idprop_find_typed(p, group, static_cast<int>(HostIDProperty::type_group));
    if (p != nullptr && name != nullptr) p = idprop_find_typed(p, name, type);
  } else if (name != nullptr) {
    p = idprop_find_typed(p, name, type);
  }
  return p;
}

}  // namespace

void* idprop_find(const void* group, const char* name) {
  // Compares the name against the string stored at the name field's byte offset inside each child
  // record; the first match wins.
  return dlist_find_string(children_of(group), name, static_cast<int>(HostIDProperty::name.offset));
}

void* idprop_find_typed(const void* group, const char* name, int type) {
  void* p = idprop_find(group, name);
  // For example, a float child "size" listed before an int child "size" makes an int read of
  // "size" return null.
  if (p != nullptr && host_get(p, HostIDProperty::type) != type) return nullptr;
  return p;
}

int32_t idprop_get_int(const void* id, const char* group, const char* name, int32_t fallback) {
  const void* p = lookup(id, group, name, static_cast<int>(HostIDProperty::type_int));
  return p != nullptr ? host_get(p, HostIDProperty::int_value) : fallback;
}

float idprop_get_float(const void* id, const char* group, const char* name, float fallback) {
  const void* p = lookup(id, group, name, static_cast<int>(HostIDProperty::type_float));
  return p != nullptr ? host_get(p, HostIDProperty::float_value) : fallback;
}

void* idprop_get_id(const void* id, const char* group, const char* name) {
  const void* p = lookup(id, group, name, static_cast<int>(HostIDProperty::type_id));
  return p != nullptr ? host_get(p, HostIDProperty::data) : nullptr;
}

bool idprop_get_bool(const void* id, const char* group, const char* name, bool fallback) {
  // Booleans are stored as int properties, and any nonzero value reads as true, so a stored 2
  // gives true.
  const void* p = lookup(id, group, name, static_cast<int>(HostIDProperty::type_int));
  return p != nullptr ? host_get(p, HostIDProperty::int_value) != 0 : fallback;
}

int32_t idprop_group_get_int(const void* group, const char* name, int32_t fallback) {
  const void* p = idprop_find_typed(group, name, static_cast<int>(HostIDProperty::type_int));
  return p != nullptr ? host_get(p, HostIDProperty::int_value) : fallback;
}

float idprop_group_get_float(const void* group, const char* name, float fallback) {
  const void* p = idprop_find_typed(group, name, static_cast<int>(HostIDProperty::type_float));
  return p != nullptr ? host_get(p, HostIDProperty::float_value) : fallback;
}

void* idprop_group_get_id(const void* group, const char* name) {
  const void* p = idprop_find_typed(group, name, static_cast<int>(HostIDProperty::type_id));
  return p != nullptr ? host_get(p, HostIDProperty::data) : nullptr;
}

bool idprop_group_get_bool(const void* group, const char* name, bool fallback) {
  const void* p = idprop_find_typed(group, name, static_cast<int>(HostIDProperty::type_int));
  return p != nullptr ? host_get(p, HostIDProperty::int_value) != 0 : fallback;
}

void* idprop_group_get_string(const void* group, const char* name) {
  const void* p = idprop_find_typed(group, name, static_cast<int>(HostIDProperty::type_string));
  return p != nullptr ? host_get(p, HostIDProperty::data) : nullptr;
}

void* idprop_find_group_item(const void* id, const char* group, const char* name) {
  void* p = host_get(id, host::HostIDHeader::id_properties);
  if (p == nullptr) return nullptr;
  p = idprop_find_typed(p, group, static_cast<int>(HostIDProperty::type_group));
  // Without a property name, the found group itself is returned, and null is returned when the
  // group is missing.
  if (p == nullptr || name == nullptr) return p;
  return idprop_find_typed(p, name, type_group_item);
}

void* idprop_find_subgroup(const void* id, const char* group, const char* name) {
  void* p = host_get(id, host::HostIDHeader::id_properties);
  if (p == nullptr) return nullptr;
  p = idprop_find_typed(p, group, static_cast<int>(HostIDProperty::type_group));
  if (p == nullptr || name == nullptr) return p;
  return idprop_find_typed(p, name, static_cast<int>(HostIDProperty::type_group));
}

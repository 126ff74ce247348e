// Typed readers of a host data-block's custom properties (ID properties),
// optionally inside a named property group. Every missing piece (no property
// group, no such group or property, another type) yields the default.
#pragma once

#include <cstdint>

// The first child of `group` named `name`; null when there is none or when that
// child's type code is not `type` (the search does not go on).
void* idprop_find_typed(const void* group, const char* name, int type);

// With a group name, the property is looked up inside that subgroup of the
// data-block's property group; with only a property name, in the property group
// itself; with neither, the property group itself is read (its value field).
int32_t idprop_get_int(const void* id, const char* group, const char* name, int32_t fallback);
float idprop_get_float(const void* id, const char* group, const char* name, float fallback);
void* idprop_get_id(const void* id, const char* group, const char* name);
bool idprop_get_bool(const void* id, const char* group, const char* name, bool fallback);

// Spare: the same reads on a group property given directly.
int32_t idprop_group_get_int(const void* group, const char* name, int32_t fallback);
float idprop_group_get_float(const void* group, const char* name, float fallback);
void* idprop_group_get_id(const void* group, const char* name);
bool idprop_group_get_bool(const void* group, const char* name, bool fallback);
// The string property's data pointer, or null.
void* idprop_group_get_string(const void* group, const char* name);
// Spare: the property of type 9 named `name` inside the data-block's group
// `group` (the group itself when name is null), or null.
void* idprop_find_group_item(const void* id, const char* group, const char* name);
// Spare: the same with type 6 (a subgroup).
void* idprop_find_subgroup(const void* id, const char* group, const char* name);
// The first child of `group` named `name`, of any type.
void* idprop_find(const void* group, const char* name);

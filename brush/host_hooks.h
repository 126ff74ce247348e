// What the module receives from the host at run time: four host functions handed
// over as RNA function records, the running host version number, and the hook on
// the particle-edit tool property. Module-wide state, host thread only, no lock.
#pragma once

#include <cstdint>

// Host function slots. Each takes the host's RNA function record and keeps its
// call pointer; the first record handed over wins and a slot is never cleared.
void store_mesh_calc_normals_call(const void* function_record);
void store_mesh_calc_normals_split_call(const void* function_record);
void store_mesh_calc_looptri_call(const void* function_record);
void store_object_closest_point_on_mesh_call(const void* function_record);

// Asks the host to recompute the mesh's vertex normals before they are read.
// Only hosts that keep normals outside the vertex records need it; elsewhere it
// does nothing, as it does while the normals slot is empty.
void call_mesh_calc_normals_hook(void* mesh);

// Not on any export's path. Each calls its slot when set.
void call_mesh_calc_normals_split_hook(void* mesh);
// 1 when the host function was called, else 0.
int call_mesh_calc_looptri_hook(void* mesh);
// Closest point on the object's evaluated mesh to `origin`. True when the host
// found one; then location, normal and face index are written (each may be NULL).
bool call_object_closest_point_on_mesh_hook(void* context, void* object, const float origin[3],
                                            float location[3], float normal[3], int32_t* face_index);

// Running host version number as the add-on reports it; -1 until set.
void store_blender_version_number(int32_t version);
int32_t get_blender_version_number();

// Hooks (on != 0) or unhooks the update callback of a host RNA property record.
// On: the flag word gains 0x40000000 and the callback becomes
// empty_update_callback, so the host's message bus reports the property's
// changes. Off: the flag word becomes exactly 1 and the callback NULL; the
// earlier flag bits are not restored.
void set_property_update_callback(void* property_record, int32_t on);
void empty_update_callback();

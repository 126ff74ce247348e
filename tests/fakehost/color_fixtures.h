// Fake-host fixtures of the hair colour property and the hide states: ID
// properties in a data-block's property group (the "hair_color__" double array
// among others), edit points for a particle edit cache, and a particle system
// with an edit cache whose edit path cache the fixture owns.
#pragma once

#include <cstdint>

#include "tests/fakehost/fakehost.h"

// Appends a property named `name` to the property group of `id` (a
// HostParticleSettings or any data-block with the ID header), creating the
// group when the ID has none. The property holds `length` doubles copied from
// `values`; NULL `values` leaves its data pointer NULL. Its data block is NOT
// owned by the fake host, because the module frees and replaces it: release it
// with fakehost_id_property_release_data. Allocated length = length.
FAKEHOST_API void* fakehost_id_property(FakeHost* host, void* id, const char* name, const double* values,
                                        int length);
// The same for the name "hair_color__".
FAKEHOST_API void* fakehost_hair_color_property(FakeHost* host, void* id, const double* values, int length);
// Frees the property's current data block (whatever block it is by now).
FAKEHOST_API void fakehost_id_property_release_data(void* property);

// Hair settings with no property group and no original.
FAKEHOST_API void* fakehost_color_settings(FakeHost* host);
// `count` edit points (no keys, flags `flag`) set as the edit cache's points.
FAKEHOST_API void* fakehost_edit_points(FakeHost* host, void* edit, int count, int16_t flag);
// Edit flag of the first hair key of particle i of the system.
FAKEHOST_API uint16_t fakehost_root_key_flag(void* psys, int i);
FAKEHOST_API void fakehost_set_root_key_flag(void* psys, int i, uint16_t flag);
// Releases the path caches of the system and of the edit cache (either may be NULL).
FAKEHOST_API void fakehost_release_path_caches(void* psys, void* edit);

// ID properties, edit points and root-key flags for the colour and hide tests.
#include "tests/fakehost/color_fixtures.h"

#include <cstring>

#include "hostdata/edit_cache.h"
#include "hostdata/host_layout.h"
#include "hostdata/particle_state.h"
#include "support/dlist.h"
#include "support/mem.h"
#include "tests/fakehost/particle_fixtures.h"
#include "tests/fakehost/render_hook_fixtures.h"


// The name area is zeroed over 64 bytes before at most 63 characters are copied, so the name
// always ends in a terminator; a 70-character name keeps its first 63. The array length and
// capacity both take `length` as given, while the allocation below uses it clamped at 0.
void* fakehost_id_property(FakeHost* host, void* id, const char* name, const double* values, int length) {
  void* group = fakehost_idprop_root(host, id);
  void* prop = fakehost_record(host, "HostIDProperty");
  char* prop_name = host_ptr(prop, IDProperty::name);
  std::memset(prop_name, 0, 64);
  std::strncpy(prop_name, name, 63);
  void* data = nullptr;
  if (values != nullptr) {
    // A zero or negative length asks for a 0-byte block and copies nothing, so the data pointer
    // can be non-NULL while the array is empty.
    const uint64_t bytes = sizeof(double) * static_cast<uint64_t>(length > 0 ? length : 0);
    data = mem_malloc(bytes, "hair_color__");
    if (bytes > 0) std::memcpy(data, values, bytes);
  }
  host_set(prop, IDProperty::data, data);
  host_set(prop, IDProperty::array_length, length);
  host_set(prop, IDProperty::array_capacity, length);
  // DList links sit at the start of the record (next, previous).
  dlist_add_tail(static_cast<DList*>(host_ptr(group, IDProperty::children)), prop);
  return prop;
}

void* fakehost_hair_color_property(FakeHost* host, void* id, const double* values, int length) {
  return fakehost_id_property(host, id, "hair_color__", values, length);
}

// Clearing the pointer after the free lets a second call on the same property skip mem_free, so
// TearDown can go over `owned_` without tracking which blocks are already gone.
void fakehost_id_property_release_data(void* property) {
  void* data = host_get(property, IDProperty::data);
  if (data != nullptr) mem_free(data);
  host_set(property, IDProperty::data, nullptr);
}

void* fakehost_color_settings(FakeHost* host) {
  void* settings = fakehost_particle_settings(host, host::HostParticleSettings::type_hair,
                                              host::HostParticleSettings::emit_from_faces);
  // Whatever fakehost_particle_settings left in these two header fields is cleared, so a colour
  // lookup finds no group and no original until a test adds them.
  host_set(settings, host::HostIDHeader::id_properties, nullptr);
  host_set(settings, host::HostIDHeader::original, nullptr);
  return settings;
}

void* fakehost_edit_points(FakeHost* host, void* edit, int count, int16_t flag) {
  // A count of 0 or less still allocates one record, so the edit cache never gets a NULL points
  // array. Unlike fakehost_strand_edit, this sets no point count on the edit cache.
  void* points =
      fakehost_array(host, static_cast<uint64_t>(count > 0 ? count : 1) * EditPoint::stride, "PTCacheEditPoint");
  for (int i = 0; i < count; i++) {
    void* point = host_elem(points, EditPoint::stride, i);
    host_set(point, EditPoint::keys, nullptr);
    host_set(point, EditPoint::key_count, 0);
    host_set(point, EditPoint::flag, flag);
  }
  host_set(edit, host::ParticleEditCache::points, points);
  return points;
}

uint16_t fakehost_root_key_flag(void* psys, int i) {
  // Reads through the particle's hair key pointer, so the particle must already have at least one
  // key, as fakehost_strand_parents gives it.
  return host_get(host_get(fakehost_particle(psys, i), host::ParticleData::hair_keys), host::BakeKey::edit_flag);
}

void fakehost_set_root_key_flag(void* psys, int i, uint16_t flag) {
  host_set(host_get(fakehost_particle(psys, i), host::ParticleData::hair_keys), host::BakeKey::edit_flag, flag);
}

void fakehost_release_path_caches(void* psys, void* edit) { psys_free_cached_paths(psys, edit); }

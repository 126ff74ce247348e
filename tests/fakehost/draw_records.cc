// Path caches, particle systems, vertex buffers and Python GPU wrappers for the
// drawing module's tests.
#include "tests/fakehost/draw_records.h"

#include <cstring>

#include "hostdata/edit_cache.h"
#include "hostdata/host_layout.h"

namespace {

namespace VB = host::gpu_vertbuf;
namespace VF = host::gpu_vertformat;
namespace VA = host::gpu_vertattr;

// Shifts a value into its bit position without masking it, so a value wider than its field spills
// into the fields above it.
uint32_t field(uint32_t value, long long shift) { return value << shift; }

// Bytes per component: 1 for 8-bit types, 2 for 16-bit types, and 4 for every other type.
uint32_t component_bytes(uint32_t type) {
  if (type == VA::component_i8 || type == VA::component_u8) return 1;
  if (type == VA::component_i16 || type == VA::component_u16) return 2;
  return 4;
}

}  // namespace

void* fakehost_vertbuf(FakeHost* host, int attr_count, const FakeVertAttr* attrs, int deinterleaved,
                       uint32_t vertex_count, uint64_t slack, int with_data) {
  void* vb = fakehost_record(host, "gpu_vertbuf");
  char* names = host_ptr(vb, VB::names);
  std::memset(names, 0, 256);
  uint32_t stride = 0;
  uint32_t name_end = 0;
  for (int a = 0; a < attr_count; ++a) {
    const FakeVertAttr& attr = attrs[a];
    // Each attribute's size is rounded up to a multiple of 4: one u8 component takes 4 bytes and
    // three i16 components take 8. A packed i10 is always 4. This is why a buffer with one u8
    // "color" attribute has a stride of 4, and the colour tests read byte 4 * s.
    uint32_t size = attr.component_type == VA::component_i10_packed
                        ? 4
                        : (component_bytes(attr.component_type) * attr.component_count + 3u) & ~3u;
    void* rec = host_elem(host_ptr(vb, VB::attributes), VA::stride, a);
    // Deinterleaved attributes all start at offset 0. Interleaved ones follow each other at the
    // running stride.
    const uint32_t offset = deinterleaved ? 0 : stride;
    host_set(rec, VA::packed,
             field(attr.fetch_mode, VA::fetch_mode_shift) | field(attr.component_type, VA::component_type_shift) |
                 field(attr.component_count, VA::component_count_shift) | field(size, VA::size_shift) |
                 field(offset, VA::offset_shift) | field(1, VA::name_count_shift));
    // All names are stored back to back, each with its terminator, in the shared 256-byte block.
    // The first name offset of each attribute holds where its name starts. For example, "pos" then
    // "color" gives offsets 0 and 4, and name_end 10.
    uint8_t* offsets = host_ptr(rec, VA::name_offsets);
    std::memset(offsets, 0, 6);
    offsets[0] = static_cast<uint8_t>(name_end);
    std::strcpy(names + name_end, attr.name);
    name_end += static_cast<uint32_t>(std::strlen(attr.name)) + 1;
    stride += size;
  }
  // The attribute count is also written as the name count, because each attribute above carries
  // exactly one name. name_end marks where the names stop.
  host_set(vb, VB::format,
           field(static_cast<uint32_t>(attr_count), VF::attribute_count_shift) |
               field(static_cast<uint32_t>(attr_count), VF::name_count_shift) | field(stride, VF::stride_shift) |
               field(1, VF::packed_shift) | field(name_end, VF::name_offset_shift) |
               field(deinterleaved ? 1u : 0u, VF::deinterleaved_shift));
  host_set(vb, VB::vertex_count, vertex_count);
  host_set(vb, VB::status, static_cast<uint32_t>(VB::status_initialised));
  unsigned char* data = nullptr;
  if (with_data) {
    // The data holds stride × vertex_count bytes plus `slack` trailing bytes. For example, a
    // stride of 4, 2 vertices and slack 16 give 24 bytes. The product is taken in 64 bits. With
    // with_data 0, the data pointer stays NULL.
    const uint64_t bytes = uint64_t{stride} * vertex_count + slack;
    data = static_cast<unsigned char*>(fakehost_array(host, bytes, "vertbuf data"));
  }
  host_set(vb, VB::data, data);
  return vb;
}

void* fakehost_pygpu_vertbuf(FakeHost* host, void* vertbuf) {
  void* object = fakehost_record(host, "pygpu_vertbuf");
  host_set(object, host::pygpu_vertbuf::buffer, vertbuf);
  return object;
}

// The texture and uniform buffer wrappers each pair a Python-side record with a GPU record that
// carries only the given GL name.
void* fakehost_pygpu_texture(FakeHost* host, uint32_t gl_name) {
  void* texture = fakehost_record(host, "gpu_texture");
  host_set(texture, host::gpu_texture::gl_name, gl_name);
  void* object = fakehost_record(host, "pygpu_texture");
  host_set(object, host::pygpu_texture::texture, texture);
  return object;
}

void* fakehost_pygpu_uniformbuf(FakeHost* host, uint32_t gl_name) {
  void* buffer = fakehost_record(host, "gpu_uniformbuf");
  host_set(buffer, host::gpu_uniformbuf::gl_name, gl_name);
  void* object = fakehost_record(host, "pygpu_uniformbuf");
  host_set(object, host::pygpu_uniformbuf::buffer, buffer);
  return object;
}

// Key positions follow a fixed formula, so tests can recompute the expected coordinates: x =
// strand + key, y = key² / 4, z = -key / 2. Strand 2, key 2 gives (4, 1, -1).
void fakehost_strand_key_position(int strand, int key, float out[3]) {
  out[0] = float(strand + key);
  out[1] = float(key * key) / 4.0f;
  out[2] = -float(key) / 2.0f;
}

void** fakehost_strand_paths(FakeHost* host, int count, const int32_t* segments) {
  namespace PathCacheKey = host::HostPathCacheKey;
  // The pointer array keeps one slot even when count is 0 or less, so the cache pointer is never
  // NULL.
  void** paths = static_cast<void**>(fakehost_array(host, sizeof(void*) * uint64_t(count > 0 ? count : 1), "path cache"));
  for (int i = 0; i < count; ++i) {
    // A strand with s segments gets s + 1 keys; 0 or a negative s gives a single key.
    const int keys = (segments[i] > 0 ? segments[i] : 0) + 1;
    void* strand = fakehost_array(host, uint64_t(keys) * PathCacheKey::stride, "path cache keys");
    for (int k = 0; k < keys; ++k) {
      fakehost_strand_key_position(i, k, host_ptr(host_elem(strand, PathCacheKey::stride, k), PathCacheKey::location));
    }
    // The segment count goes into the strand's first key record and keeps the value as given, even
    // when it is negative.
    host_set(strand, PathCacheKey::segment_count, segments[i]);
    paths[i] = strand;
  }
  return paths;
}

// The settings start with display flag 0, 100 percent of children shown, no property group and no
// original. The system starts with every array NULL and every count 0. Tests then add parents,
// children or an edit cache with the functions below.
void* fakehost_strand_psys(FakeHost* host) {
  void* settings = fakehost_record(host, "HostParticleSettings");
  host_set(settings, ParticleSettings::display_flag, 0);
  host_set(settings, ParticleSettings::child_display_percent, int16_t{100});
  host_set(settings, host::HostIDHeader::id_properties, nullptr);
  host_set(settings, host::HostIDHeader::original, nullptr);
  void* psys = fakehost_record(host, "ParticleSystem");
  host_set(psys, Psys::settings, settings);
  host_set(psys, Psys::particles, nullptr);
  host_set(psys, Psys::child_particles, nullptr);
  host_set(psys, Psys::edit_cache, nullptr);
  host_set(psys, Psys::path_cache, nullptr);
  host_set(psys, Psys::child_path_cache, nullptr);
  host_set(psys, Psys::particle_count, 0);
  host_set(psys, Psys::child_count, 0);
  host_set(psys, Psys::path_cache_count, 0);
  host_set(psys, Psys::child_path_cache_count, 0);
  host_set(psys, Psys::draw_cache, nullptr);
  host_set(psys, Psys::original, nullptr);
  return psys;
}

void fakehost_strand_parents(FakeHost* host, void* psys, int count, const int32_t* segments) {
  // Each parent gets one hair key whose edit flag is 0; fakehost_root_key_flag reads this flag.
  // The particle count and the parent path cache count are both set to `count`.
  void* particles = fakehost_array(host, uint64_t(count > 0 ? count : 1) * Particle::stride, "ParticleData");
  for (int i = 0; i < count; ++i) {
    void* key = fakehost_array(host, host::BakeKey::stride, "BakeKey");
    host_set(key, host::BakeKey::edit_flag, uint16_t{0});
    void* pa = host_elem(particles, Particle::stride, i);
    host_set(pa, Particle::hair_keys, key);
    host_set(pa, Particle::hair_key_count, 1);
  }
  host_set(psys, Psys::particles, particles);
  host_set(psys, Psys::particle_count, count);
  host_set(psys, Psys::path_cache, fakehost_strand_paths(host, count, segments));
  host_set(psys, Psys::path_cache_count, count);
}

// Parent indices are stored unchecked, so tests can give children parents outside the system, such
// as -1, or 2 when there are only two parents. The child path cache count equals `count` whatever
// display percent the settings hold.
void fakehost_strand_children(FakeHost* host, void* psys, int count, const int32_t* segments, const int32_t* parents) {
  namespace C = host::HostChildParticle;
  void* children = fakehost_array(host, uint64_t(count > 0 ? count : 1) * C::stride, "ChildParticle");
  for (int i = 0; i < count; ++i) host_set(host_elem(children, C::stride, i), C::parent, parents[i]);
  host_set(psys, Psys::child_particles, children);
  host_set(psys, Psys::child_count, count);
  host_set(psys, Psys::child_path_cache, fakehost_strand_paths(host, count, segments));
  host_set(psys, Psys::child_path_cache_count, count);
}

// point_flags must hold `count` entries. The edit cache and the system point at each other through
// EditCache::particle_system and Psys::edit_cache, and the edit cache gets its own path cache with
// the same key positions as parents of the same indices.
void* fakehost_strand_edit(FakeHost* host, void* psys, int count, const int32_t* segments,
                           const int16_t* point_flags) {
  void* edit = fakehost_record(host, "ParticleEditCache");
  void* points = fakehost_array(host, uint64_t(count > 0 ? count : 1) * EditPoint::stride, "PTCacheEditPoint");
  for (int i = 0; i < count; ++i) {
    void* point = host_elem(points, EditPoint::stride, i);
    host_set(point, EditPoint::keys, nullptr);
    host_set(point, EditPoint::key_count, 0);
    host_set(point, EditPoint::flag, point_flags[i]);
  }
  host_set(edit, EditCache::points, points);
  host_set(edit, EditCache::point_count, count);
  host_set(edit, EditCache::particle_system, psys);
  host_set(edit, EditCache::path_cache, fakehost_strand_paths(host, count, segments));
  host_set(edit, EditCache::path_cache_count, count);
  host_set(psys, Psys::edit_cache, edit);
  return edit;
}

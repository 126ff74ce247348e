// Emitter meshes, objects, modifiers, particle systems and path caches.
#include "tests/fakehost/particle_fixtures.h"

#include <cmath>
#include <cstring>

#include "hostdata/host_layout.h"
#include "support/dlist.h"
#include "support/mem.h"
#include "tests/fakehost/mesh_fixtures.h"

namespace {

// Any value other than FAKEHOST_VERT_DATA and FAKEHOST_FACE_DATA gives poly data; edge and loop
// data are not reachable through this.
void* custom_data_of(void* mesh, int which) {
  switch (which) {
    case FAKEHOST_VERT_DATA: return host_ptr(mesh, host::Mesh::vert_data);
    case FAKEHOST_FACE_DATA: return host_ptr(mesh, host::Mesh::face_data);
    default: return host_ptr(mesh, host::Mesh::poly_data);
  }
}

void* layer_at(void* layers, int i) { return host_elem(layers, host::HostCustomDataLayer::stride, i); }

// Clears the modifier's next first so it ends the list, then walks from the head to the tail on
// every call.
void append_modifier(void* object, void* modifier) {
  host_set(modifier, host::HostModifier::next, nullptr);
  void* last = host_get(object, host::Object::first_modifier);
  if (last == nullptr) {
    host_set(object, host::Object::first_modifier, modifier);
    return;
  }
  while (host_get(last, host::HostModifier::next) != nullptr) {
    last = host_get(last, host::HostModifier::next);
  }
  host_set(last, host::HostModifier::next, modifier);
}

// Strand arrays and buffers of one path cache; the keys of the first half of
// the strands in one buffer, the rest in another.
void** build_path_cache(DList* buffers, int strands, int key_count) {
  // At least one slot is allocated, so zero strands still gives a block.
  void** cache = static_cast<void**>(mem_calloc(sizeof(void*) * static_cast<uint64_t>(strands > 0 ? strands : 1), "fake path cache"));
  buffers->first = nullptr;
  buffers->last = nullptr;
  // With 5 strands, one buffer holds strands 0-1 and another strands 2-4. With 1 strand the first
  // part is empty and skipped, leaving one buffer.
  const int split = strands / 2;
  const int parts[2][2] = {{0, split}, {split, strands}};
  for (const auto& part : parts) {
    const int n = part[1] - part[0];
    if (n <= 0) {
      continue;
    }
    const uint64_t bytes = static_cast<uint64_t>(n) * static_cast<uint64_t>(key_count) * host::HostPathCacheKey::stride;
    void* buffer = mem_malloc(bytes, "fake path cache buffer");
    // Bytes of each key record that the loop below does not write keep the poison value.
    std::memset(buffer, fakehost_poison_byte, bytes);
    dlist_add_tail(buffers, BLI_genericNodeN(buffer));
    for (int s = part[0]; s < part[1]; s++) {
      // Strand s starts (s - part start) x key_count records into its buffer, so a part's strands
      // lie back to back.
      void* keys = host_elem(buffer, host::HostPathCacheKey::stride, (s - part[0]) * key_count);
      cache[s] = keys;
      for (int k = 0; k < key_count; k++) {
        void* key = host_elem(keys, host::HostPathCacheKey::stride, k);
        // Key k sits at (s, k, 2k) with velocity (k, 1, 0) and a rotation about z of 30k degrees
        // as (cos half, 0, 0, sin half). Key 2 turns 60 degrees, giving about (0.866, 0, 0, 0.5).
        const float location[3] = {float(s), float(k), 2.0f * k};
        const float velocity[3] = {float(k), 1.0f, 0.0f};
        const float half = 0.5f * (30.0f * k) * 3.14159265f / 180.0f;
        const float rotation[4] = {cosf(half), 0.0f, 0.0f, sinf(half)};
        const float color[3] = {0.0f, 0.0f, 0.0f};
        std::memcpy(host_ptr(key, host::HostPathCacheKey::location), location, sizeof(location));
        std::memcpy(host_ptr(key, host::HostPathCacheKey::velocity), velocity, sizeof(velocity));
        std::memcpy(host_ptr(key, host::HostPathCacheKey::rotation), rotation, sizeof(rotation));
        std::memcpy(host_ptr(key, host::HostPathCacheKey::color), color, sizeof(color));
        // Times run evenly from 0 to 1; with 5 keys they are 0, 0.25, 0.5, 0.75, 1. A single key
        // gets time 0.
        host_set(key, host::HostPathCacheKey::time, key_count > 1 ? float(k) / float(key_count - 1) : 0.0f);
      }
      // The segment count is stored only on the first key of each strand.
      host_set(keys, host::HostPathCacheKey::segment_count, key_count - 1);
    }
  }
  return cache;
}

}  // namespace

// A zero-byte request still gets a 1-byte FakeHost block, and nothing is copied.
void* fakehost_copy(FakeHost* host, const void* source, uint64_t bytes) {
  void* block = fakehost_array(host, bytes > 0 ? bytes : 1, "fake copy");
  if (block != nullptr && bytes > 0) {
    std::memcpy(block, source, bytes);
  }
  return block;
}

// Emitter with vertices and tessellated faces only; there are no edges, polygons or loops, and
// every CustomData record is left empty. Arrays hold at least one element and belong to the
// FakeHost. Null normals give zero normals; each face gets material 0 and its flag from
// face_flags, or 0 when that is null.
void* fakehost_emitter_mesh(FakeHost* host, int vert_count, const float (*positions)[3], const float (*normals)[3],
                            int face_count, const uint32_t (*faces)[4], const uint8_t* face_flags) {
  void* mesh = fakehost_record(host, "Mesh");
  void* verts = fakehost_array(host, static_cast<uint64_t>(vert_count > 0 ? vert_count : 1) * host::MVert::stride, "MVert");
  for (int i = 0; i < vert_count; i++) {
    void* v = host_elem(verts, host::MVert::stride, i);
    std::memcpy(host_ptr(v, host::MVert::position), positions[i], sizeof(float[3]));
    // Normals go into the vertex record as int16 scaled by normal_unit, and into the separate
    // float array on layouts with one.
    if constexpr (host::MVert::has_normal) {
      int16_t* n = host_ptr(v, host::MVert::normal);
      for (int k = 0; k < 3; k++) {
        n[k] = static_cast<int16_t>(lroundf((normals != nullptr ? normals[i][k] : 0.0f) * host::MVert::normal_unit));
      }
    }
  }
  if constexpr (host::Mesh::has_vertex_normals) {
    float* n = static_cast<float*>(fakehost_array(host, sizeof(float[3]) * static_cast<uint64_t>(vert_count > 0 ? vert_count : 1), "vertex normals"));
    for (int i = 0; i < 3 * vert_count; i++) {
      n[i] = normals != nullptr ? normals[i / 3][i % 3] : 0.0f;
    }
    host_set(mesh, host::Mesh::vertex_normals, n);
    host_set(mesh, host::Mesh::vertex_normals_before_split, n);
  }
  void* face_array = fakehost_array(host, static_cast<uint64_t>(face_count > 0 ? face_count : 1) * host::MFace::stride, "MFace");
  for (int f = 0; f < face_count; f++) {
    void* face = host_elem(face_array, host::MFace::stride, f);
    std::memcpy(host_ptr(face, host::MFace::verts), faces[f], sizeof(uint32_t[4]));
    host_set(face, host::MFace::material, 0);
    host_set(face, host::MFace::flag, face_flags != nullptr ? face_flags[f] : 0);
  }
  host_set(mesh, host::Mesh::verts, verts);
  host_set(mesh, host::Mesh::faces, face_array);
  host_set(mesh, host::Mesh::face_uvs, nullptr);
  host_set(mesh, host::Mesh::polys, nullptr);
  host_set(mesh, host::Mesh::loops, nullptr);
  host_set(mesh, host::Mesh::deform_verts, nullptr);
  host_set(mesh, host::Mesh::texture_space_mesh, nullptr);
  host_set(mesh, host::Mesh::vert_count, vert_count);
  host_set(mesh, host::Mesh::face_count, face_count);
  host_set(mesh, host::Mesh::poly_count, 0);
  host_set(mesh, host::Mesh::loop_count, 0);
  host_set(mesh, host::Mesh::edge_count, 0);
  const float zero[3] = {0.0f, 0.0f, 0.0f};
  const float one[3] = {1.0f, 1.0f, 1.0f};
  std::memcpy(host_ptr(mesh, host::Mesh::texture_space_location), zero, sizeof(zero));
  std::memcpy(host_ptr(mesh, host::Mesh::texture_space_size), one, sizeof(one));
  host_set(mesh, host::Mesh::deformed_only, 0);
  // Every value from FAKEHOST_VERT_DATA to FAKEHOST_POLY_DATA goes through custom_data_of; edge
  // and loop data, which it cannot reach, are cleared directly below.
  for (int which = FAKEHOST_VERT_DATA; which <= FAKEHOST_POLY_DATA; which++) {
    fakehost_custom_data_init(custom_data_of(mesh, which));
  }
  fakehost_custom_data_init(host_ptr(mesh, host::Mesh::edge_data));
  fakehost_custom_data_init(host_ptr(mesh, host::Mesh::loop_data));
  return mesh;
}

// Each call builds a new FakeHost layer array of count + 1 records and leaves the old one in
// place. The new layer gets flag_not_owned, so fakehost_mesh_free_layers never frees its data.
// Offsets and element size are not computed here.
void* fakehost_mesh_add_layer(FakeHost* host, void* mesh, int which, int type, void* data) {
  void* cd = custom_data_of(mesh, which);
  const int count = host_get(cd, host::CustomData::layer_count);
  void* old_layers = host_get(cd, host::CustomData::layers);
  void* layers = fakehost_array(host, static_cast<uint64_t>(count + 1) * host::HostCustomDataLayer::stride, "CDMLayers");
  // Layers stay sorted by type, as the host keeps them.
  int at = 0;
  // at ends after every layer of the same or lower type: types [0, 2, 2, 5] plus a 2 give at = 3.
  while (at < count && host_get(layer_at(old_layers, at), host::HostCustomDataLayer::type) <= type) {
    at++;
  }
  const long long stride = host::HostCustomDataLayer::stride;
  if (at > 0) {
    std::memcpy(layers, old_layers, static_cast<size_t>(at * stride));
  }
  if (count > at) {
    std::memcpy(layer_at(layers, at + 1), layer_at(old_layers, at), static_cast<size_t>((count - at) * stride));
  }
  void* layer = layer_at(layers, at);
  std::memset(layer, 0, static_cast<size_t>(stride));
  host_set(layer, host::HostCustomDataLayer::type, type);
  host_set(layer, host::HostCustomDataLayer::flag, static_cast<int32_t>(host::HostCustomDataLayer::flag_not_owned));
  host_set(layer, host::HostCustomDataLayer::data, data);
  host_set(cd, host::CustomData::layers, layers);
  host_set(cd, host::CustomData::layer_count, count + 1);
  host_set(cd, host::CustomData::layer_capacity, count + 1);
  int32_t* map = host_ptr(cd, host::CustomData::type_map);
  for (int t = 0; t < host::CustomData::type_count; t++) {
    map[t] = -1;
  }
  // Filling from the top index down leaves map[t] at the lowest index of type t.
  for (int i = count; i >= 0; i--) {
    map[host_get(layer_at(layers, i), host::HostCustomDataLayer::type)] = i;
  }
  return data;
}

// The last row (1, 2, 3, 1) is the translation. The axes turn 90 degrees about z: x goes to (0, 1,
// 0) and y to (-1, 0, 0). Local (1, 0, 0) ends at (1, 3, 3).
void fakehost_particle_world_matrix(float out[4][4]) {
  const float m[4][4] = {{0.0f, 1.0f, 0.0f, 0.0f}, {-1.0f, 0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f, 0.0f}, {1.0f, 2.0f, 3.0f, 1.0f}};
  std::memcpy(out, m, sizeof(m));
}

void* fakehost_particle_object(FakeHost* host, void* mesh) {
  void* object = fakehost_record(host, "Object");
  host_set(object, host::Object::type, static_cast<int16_t>(host::Object::type_mesh));
  host_set(object, host::Object::data, mesh);
  host_set(object, host::Object::first_modifier, nullptr);
  host_set(object, host::Object::first_vertex_group, nullptr);
  float world[4][4];
  fakehost_particle_world_matrix(world);
  // Only the world matrix is written; the inverse stays as the record had it.
  std::memcpy(host_ptr(object, host::Object::world_matrix), world, sizeof(world));
  return object;
}

// Without an object the modifier is a standalone record in no list.
void* fakehost_psys_modifier(FakeHost* host, void* object, void* psys, void* final_mesh) {
  void* md = fakehost_record(host, "HostParticleSystemModifier");
  host_set(md, host::HostModifier::type, static_cast<int32_t>(host::HostModifier::type_particle_system));
  host_set(md, host::HostModifier::mode, static_cast<int32_t>(host::HostModifier::mode_viewport));
  host_set(md, host::HostParticleSystemModifier::particle_system, psys);
  host_set(md, host::HostParticleSystemModifier::mesh, final_mesh);
  host_set(md, host::HostParticleSystemModifier::second_mesh, nullptr);
  if (object != nullptr) {
    append_modifier(object, md);
  }
  return md;
}

// Only the type field is set on a particle-system-sized record. The object must be non-null,
// because append_modifier reads its list.
void* fakehost_other_modifier(FakeHost* host, void* object, int type) {
  void* md = fakehost_record(host, "HostParticleSystemModifier");
  host_set(md, host::HostModifier::type, type);
  append_modifier(object, md);
  return md;
}

// Births run from frame 1 to 101 with time factor 1; every velocity, rotation and phase factor is
// zero, with no boids.
void* fakehost_particle_settings(FakeHost* host, int type, int emit_from) {
  namespace ParticleSettings = host::HostParticleSettings;
  void* part = fakehost_record(host, "HostParticleSettings");
  host_set(part, ParticleSettings::boid_settings, nullptr);
  host_set(part, ParticleSettings::flag, 0);
  host_set(part, ParticleSettings::type, static_cast<int16_t>(type));
  host_set(part, ParticleSettings::emit_from, static_cast<int16_t>(emit_from));
  host_set(part, ParticleSettings::distribution, static_cast<int16_t>(0));
  host_set(part, ParticleSettings::physics_type, static_cast<int16_t>(0));
  host_set(part, ParticleSettings::rotation_mode, static_cast<int16_t>(0));
  host_set(part, ParticleSettings::angular_velocity_mode, static_cast<int16_t>(0));
  host_set(part, ParticleSettings::birth_start, 1.0f);
  host_set(part, ParticleSettings::birth_end, 101.0f);
  host_set(part, ParticleSettings::time_factor, 1.0f);
  host_set(part, ParticleSettings::normal_factor, 0.0f);
  host_set(part, ParticleSettings::object_factor, 0.0f);
  host_set(part, ParticleSettings::random_factor, 0.0f);
  host_set(part, ParticleSettings::particle_factor, 0.0f);
  host_set(part, ParticleSettings::tangent_factor, 0.0f);
  host_set(part, ParticleSettings::tangent_phase, 0.0f);
  const float zero[3] = {0.0f, 0.0f, 0.0f};
  std::memcpy(host_ptr(part, ParticleSettings::object_axis_factor), zero, sizeof(zero));
  host_set(part, ParticleSettings::angular_velocity_factor, 0.0f);
  host_set(part, ParticleSettings::phase_factor, 0.0f);
  host_set(part, ParticleSettings::random_rotation_factor, 0.0f);
  host_set(part, ParticleSettings::random_phase_factor, 0.0f);
  return part;
}

// Element i of the system's particle array, with no bounds check.
void* fakehost_particle(void* psys, int i) {
  return host_elem(host_get(psys, host::ParticleSystem::particles), host::ParticleData::stride, i);
}

// Each particle's state and previous state (14 floats each) are zeroed except the first rotation
// component, set to 1. Hair key k of particle i sits at (0.1 i, 0, k), with time spread over 0 to
// 100 (5 keys: 0, 25, 50, 75, 100) and weight 1. With key_count 0 or less, hair_keys is null but
// hair_key_count still holds key_count.
void* fakehost_particle_system(FakeHost* host, void* settings, int count, int key_count) {
  namespace Psys = host::ParticleSystem;
  namespace Particle = host::ParticleData;
  void* psys = fakehost_record(host, "ParticleSystem");
  void* particles =
      fakehost_array(host, static_cast<uint64_t>(count > 0 ? count : 1) * Particle::stride, "ParticleData");
  for (int i = 0; i < count; i++) {
    void* pa = host_elem(particles, Particle::stride, i);
    std::memset(host_ptr(pa, Particle::state), 0, sizeof(float[14]));
    std::memset(host_ptr(pa, Particle::prev_state), 0, sizeof(float[14]));
    float* rotation = host_ptr(host_ptr(pa, Particle::state), host::HostParticleKey::rotation);
    rotation[0] = 1.0f;
    void* keys = nullptr;
    if (key_count > 0) {
      keys = fakehost_array(host, static_cast<uint64_t>(key_count) * host::BakeKey::stride, "BakeKey");
      for (int k = 0; k < key_count; k++) {
        void* key = host_elem(keys, host::BakeKey::stride, k);
        const float position[3] = {0.1f * i, 0.0f, float(k)};
        std::memcpy(host_ptr(key, host::BakeKey::position), position, sizeof(position));
        host_set(key, host::BakeKey::time, key_count > 1 ? 100.0f * k / float(key_count - 1) : 0.0f);
        host_set(key, host::BakeKey::weight, 1.0f);
        host_set(key, host::BakeKey::edit_flag, static_cast<uint16_t>(0));
      }
    }
    host_set(pa, Particle::hair_keys, keys);
    host_set(pa, Particle::keyed_keys, nullptr);
    host_set(pa, Particle::boid, nullptr);
    host_set(pa, Particle::hair_key_count, key_count);
    host_set(pa, Particle::birth_time, 0.0f);
    host_set(pa, Particle::lifetime, 100.0f);
    host_set(pa, Particle::death_time, 100.0f);
    host_set(pa, Particle::emitter_index, i);
    host_set(pa, Particle::final_index, i);
    // Equal face weights and index i for both emitter and final index; life runs from 0 to 100.
    const float w[4] = {0.25f, 0.25f, 0.25f, 0.25f};
    std::memcpy(host_ptr(pa, Particle::face_weights), w, sizeof(w));
    host_set(pa, Particle::normal_offset, 0.0f);
    host_set(pa, Particle::size, 1.0f);
    host_set(pa, Particle::cleared_at_birth, 0);
    host_set(pa, Particle::flag, static_cast<int16_t>(0));
    host_set(pa, Particle::alive, static_cast<int16_t>(Particle::alive_alive));
  }
  host_set(psys, Psys::settings, settings);
  host_set(psys, Psys::particles, particles);
  host_set(psys, Psys::child_particles, nullptr);
  host_set(psys, Psys::edit_cache, nullptr);
  host_set(psys, Psys::path_cache, nullptr);
  host_set(psys, Psys::child_path_cache, nullptr);
  std::memset(host_ptr(psys, Psys::path_cache_buffers), 0, sizeof(DList));
  std::memset(host_ptr(psys, Psys::child_path_cache_buffers), 0, sizeof(DList));
  host_set(psys, Psys::first_target, nullptr);
  host_set(psys, Psys::last_target, nullptr);
  host_set(psys, Psys::seed, 0);
  host_set(psys, Psys::flag, 0);
  host_set(psys, Psys::particle_count, count);
  host_set(psys, Psys::child_count, 0);
  host_set(psys, Psys::path_cache_count, 0);
  host_set(psys, Psys::child_path_cache_count, 0);
  // The 13 vertex-group slots are zeroed.
  std::memset(host_ptr(psys, Psys::vertex_groups), 0, sizeof(int16_t[13]));
  host_set(psys, Psys::vertex_group_negate, static_cast<int16_t>(0));
  host_set(psys, Psys::point_cache, nullptr);
  host_set(psys, Psys::draw_cache, nullptr);
  host_set(psys, Psys::original, nullptr);
  return psys;
}

// One strand per particle, in the system's own path-cache buffer list.
void fakehost_psys_path_cache(void* psys, int key_count) {
  const int strands = host_get(psys, host::ParticleSystem::particle_count);
  DList* buffers = static_cast<DList*>(host_ptr(psys, host::ParticleSystem::path_cache_buffers));
  host_set(psys, host::ParticleSystem::path_cache, build_path_cache(buffers, strands, key_count));
  host_set(psys, host::ParticleSystem::path_cache_count, strands);
}

void fakehost_psys_child_path_cache(void* psys, int strands, int key_count) {
  DList* buffers = static_cast<DList*>(host_ptr(psys, host::ParticleSystem::child_path_cache_buffers));
  host_set(psys, host::ParticleSystem::child_path_cache, build_path_cache(buffers, strands, key_count));
  host_set(psys, host::ParticleSystem::child_path_cache_count, strands);
}

// The edit cache gets its own path cache of `strands` strands, but points stays null while
// point_count claims `strands`. With a system given, the system's edit-cache pointer is linked
// back to this record.
void* fakehost_particle_edit_cache(FakeHost* host, void* psys, int strands, int key_count) {
  void* edit = fakehost_record(host, "ParticleEditCache");
  host_set(edit, host::ParticleEditCache::particle_system, psys);
  host_set(edit, host::ParticleEditCache::points, nullptr);
  host_set(edit, host::ParticleEditCache::point_count, strands);
  DList* buffers = static_cast<DList*>(host_ptr(edit, host::ParticleEditCache::path_cache_buffers));
  host_set(edit, host::ParticleEditCache::path_cache, build_path_cache(buffers, strands, key_count));
  host_set(edit, host::ParticleEditCache::path_cache_count, strands);
  if (psys != nullptr) {
    host_set(psys, host::ParticleSystem::edit_cache, edit);
  }
  return edit;
}

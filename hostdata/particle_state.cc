/*
 * Evaluates a particle's location, velocity and rotation along its keys, and frees and reads the
 * caches and vertex-group data around them. psys_particle_state_on_path takes one source in order:
 * the path cache, keyed keys, or hair keys. The caller's state->time is a 0 to 1 fraction, or,
 * when negative in the key branches, minus an absolute time. It then interpolates with a Hermite
 * curve (keyed or point-cached) or with four-key weights from key_curve_position_weights, and
 * finally carries local hair into world space with the hair matrix from particle_geometry. The
 * remaining functions free path caches, copy keys and look up vertex-group weights.
 */
#include "hostdata/particle_state.h"

#include <cstring>

#include "hostdata/edit_cache.h"
#include "hostdata/particle_geometry.h"
#include "math/interp.h"
#include "math/matrix.h"
#include "math/rotation.h"
#include "math/vector.h"
#include "support/dlist.h"
#include "support/mem.h"

namespace {

// Size of the system's vertex-group slot array; slots outside 0 to 12 give no weights.
constexpr int kVertexGroupSlots = 13;

const void* path_key(const void* keys, int i) { return host_elem(keys, host::HostPathCacheKey::stride, i); }
float path_key_time(const void* key) { return host_get(key, host::HostPathCacheKey::time); }

const void* hair_key(const void* keys, int i) { return host_elem(keys, host::BakeKey::stride, i); }

// Position and time of a hair key into an interpolation key (velocity stays 0).
void key_from_hair_key(HostParticleKey* key, const void* hkey) {
  // Only position and time are copied; velocity and rotation keep what the caller set, which the
  // caller zeroes beforehand.
  std::memcpy(key->location, host_ptr(hkey, host::BakeKey::position), sizeof(key->location));
  key->time = host_get(hkey, host::BakeKey::time);
}

void weighted_position(float out[3], const HostParticleKey keys[4], const float w[4]) {
  vec3_weighted_sum4(out, keys[0].location, keys[1].location, keys[2].location, keys[3].location, w);
}

// Samples a cached strand at fraction t. The first key holds the segment count n, so keys 0 to n
// exist and key n's time scales t into key time.
void state_on_path_cache(const void* keys, HostParticleKey* state, float t) {
  const void* first = path_key(keys, 0);
  const int n = host_get(first, host::HostPathCacheKey::segment_count);
  t *= path_key_time(path_key(keys, n > 0 ? n : 0));
  int cur = 0;
  if (n >= 1) {
    // Example: key times 0, 0.25, 0.5, 0.75, 1 (n = 4) and t = 0.6 stop the walk at key 3, the
    // first with time at least 0.6, and give d = (0.6 - 0.5) / 0.25 = 0.4 between keys 2 and 3.
    while (cur < n && t > path_key_time(path_key(keys, cur))) {
      cur++;
    }
  }
  const void* key = path_key(keys, cur);
  float location[3], velocity[3], rotation[4];
  // Below the first key's time there is no key before it: the first key holds.
  if (t == path_key_time(key) || cur == 0) {
    vec3_copy(location, host_ptr(key, host::HostPathCacheKey::location));
    vec3_copy(velocity, host_ptr(key, host::HostPathCacheKey::velocity));
    vec4_copy(rotation, host_ptr(key, host::HostPathCacheKey::rotation));
  } else {
    const void* prev = path_key(keys, cur - 1);
    const float d = (t - path_key_time(prev)) / (path_key_time(key) - path_key_time(prev));
    vec3_lerp(location, host_ptr(prev, host::HostPathCacheKey::location), host_ptr(key, host::HostPathCacheKey::location), d);
    vec3_lerp(velocity, host_ptr(prev, host::HostPathCacheKey::velocity), host_ptr(key, host::HostPathCacheKey::velocity), d);
    quat_slerp(rotation, host_ptr(prev, host::HostPathCacheKey::rotation), host_ptr(key, host::HostPathCacheKey::rotation), d);
  }
  // Beyond the first segment the rotation is composed with the first key's rotation; at keys 0 and
  // 1 the first key's rotation replaces the interpolated one.
  const float* first_rotation = host_ptr(first, host::HostPathCacheKey::rotation);
  if (cur <= 1) {
    vec4_copy(rotation, first_rotation);
  } else {
    quat_multiply(rotation, first_rotation, rotation);
  }
  // The state's time stays as the caller set it.
  vec3_copy(state->location, location);
  vec3_copy(state->velocity, velocity);
  vec4_copy(state->rotation, rotation);
}

// Keyed timing: real time snaps to the start of the target whose span holds it.
float keyed_target_time(const void* psys, float birth, float real_time) {
  // Without targets the time is unchanged.
  const void* first = host_get(psys, host::ParticleSystem::first_target);
  if (first == nullptr) {
    return real_time;
  }
  // The walk starts at the second target and stops at the first whose start (birth plus its time)
  // is not before real_time; its predecessor's span holds real_time.
  const void* target = host_get(first, host::HostParticleTarget::next);
  while (target != nullptr && real_time > birth + host_get(target, host::HostParticleTarget::time)) {
    target = host_get(target, host::HostParticleTarget::next);
  }
  // Past every target the time is pinned to the last target's start.
  if (target == nullptr) {
    return birth + host_get(host_get(psys, host::ParticleSystem::last_target), host::HostParticleTarget::time);
  }
  const void* before = host_get(target, host::HostParticleTarget::prev);
  const float start = birth + host_get(before, host::HostParticleTarget::time);
  // During the predecessor's duration the time holds at its start and afterwards runs on. Example:
  // birth 10, previous target time 0 and duration 2, next target time 5: real time 11 gives 10,
  // real time 13 stays 13.
  if (real_time < start + host_get(before, host::HostParticleTarget::duration)) {
    return start;
  }
  return real_time;
}

// Frees one path cache: the per-strand array, each buffer the list holds and
// the list's links.
template <class CacheField, class ListField, class CountField>
void free_cache(void* owner, CacheField cache, ListField buffers, CountField count) {
  void** strands = host_get(owner, cache);
  if (strands != nullptr) {
    mem_free(strands);
  }
  DList* list = static_cast<DList*>(host_ptr(owner, buffers));
  // Each buffer is freed before the list links, which only point at the buffers.
  for (DListDataLink* link = static_cast<DListDataLink*>(list->first); link != nullptr; link = link->next) {
    if (link->data != nullptr) {
      mem_free(link->data);
    }
  }
  dlist_free_all(list);
  // The cleared pointer and zero count leave the owner reading as having no cache.
  host_set(owner, cache, nullptr);
  host_set(owner, count, 0);
}

}  // namespace

// Weights for keys 0 to 3 at t in [0, 1] between keys 1 and 2. At t = 0 linear, cardinal and
// Catmull-Rom give (0, 1, 0, 0), so the curve starts on key 1, while B-spline gives (1/6, 2/3,
// 1/6, 0) and only approaches the keys. An unknown type leaves w untouched.
void key_curve_position_weights(float t, float w[4], int type) {
  const float t2 = t * t;
  const float t3 = t2 * t;
  switch (type) {
    case KEY_LINEAR:
      w[0] = 0.0f;
      w[1] = 1.0f - t;
      w[2] = t;
      w[3] = 0.0f;
      break;
    case KEY_CARDINAL: {
      const float fc = 0.71f;
      w[0] = -fc * t3 + 2.0f * fc * t2 - fc * t;
      w[1] = (2.0f - fc) * t3 + (fc - 3.0f) * t2 + 1.0f;
      w[2] = (fc - 2.0f) * t3 + (3.0f - 2.0f * fc) * t2 + fc * t;
      w[3] = fc * t3 - fc * t2;
      break;
    }
    case KEY_BSPLINE:
      w[0] = -0.16666666f * t3 + 0.5f * t2 - 0.5f * t + 0.16666666f;
      w[1] = 0.5f * t3 - t2 + 0.6666667f;
      w[2] = -0.5f * t3 + 0.5f * t2 + 0.5f * t + 0.16666666f;
      w[3] = 0.16666666f * t3;
      break;
    case KEY_CATMULL_ROM:
      w[0] = -0.5f * t3 + t2 - 0.5f * t;
      w[1] = 1.5f * t3 - 2.5f * t2 + 1.0f;
      w[2] = -1.5f * t3 + 2.0f * t2 + 0.5f * t;
      w[3] = 0.5f * t3 - 0.5f * t2;
      break;
    default:
      break;
  }
}

void psys_interpolate_particle_keys(int type, const HostParticleKey keys[4], HostParticleKey* result,
                                    bool velocity, float t) {
  // A negative type means Hermite between keys 1 and 2 with their velocities as tangents; keys 0
  // and 3 are unused. No branch writes the rotation.
  if (type < 0) {
    cubic_hermite_point(result->location, result->velocity, keys[1].location, keys[1].velocity,
                        keys[2].location, keys[2].velocity, t);
    return;
  }
  float w[4] = {};
  key_curve_position_weights(t, w, type);
  float position[3];
  weighted_position(position, keys, w);
  vec3_copy(result->location, position);
  if (velocity) {
    float other[3];
    // Velocity is the raw position difference over a 0.001 step in t, not divided by the step;
    // near t = 1 it steps backward so the sample stays in the segment.
    if (t > 0.999f) {
      key_curve_position_weights(t - 0.001f, w, type);
      weighted_position(other, keys, w);
      vec3_sub(result->velocity, position, other);
    } else {
      key_curve_position_weights(t + 0.001f, w, type);
      weighted_position(other, keys, w);
      vec3_sub(result->velocity, other, position);
    }
  }
}

void psys_particle_state_on_path(const HostParticleSimData* sim, int32_t p, HostParticleKey* state) {
  const void* psys = sim->psys;
  const void* settings = host_get(psys, host::ParticleSystem::settings);
  const int16_t physics = host_get(settings, host::HostParticleSettings::physics_type);
  const int32_t system_flag = host_get(psys, host::ParticleSystem::flag);
  // The physics type is tested as a bit here.
  const bool keyed = (physics & host::HostParticleSettings::physics_keyed) != 0 &&
                     (system_flag & host::ParticleSystem::flag_keyed) != 0;
  // Non-hair, non-keyed systems may read the point cache; hair never does.
  const bool cached = !keyed && host_get(settings, host::HostParticleSettings::type) != host::HostParticleSettings::type_hair;

  float t = state->time;
  t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);

  // An out-of-range index returns with the state unchanged.
  if (p < 0 || p >= host_get(psys, host::ParticleSystem::particle_count)) {
    return;
  }
  const void* pa = psys_particle(psys, p);

  void** path_cache = host_get(psys, host::ParticleSystem::path_cache);
  // A built path cache takes priority over all key data.
  if (path_cache != nullptr) {
    state_on_path_cache(path_cache[p], state, t);
    return;
  }

  HostParticleKey keys[4];
  std::memset(keys, 0, sizeof(keys));
  const int32_t key_count = host_get(pa, host::ParticleData::hair_key_count);
  const float birth = host_get(pa, host::ParticleData::birth_time);
  const float death = host_get(pa, host::ParticleData::death_time);
  const void* point_cache = cached ? host_get(psys, host::ParticleSystem::point_cache) : nullptr;
  float real_time;
  bool interpolate = true;

  if (keyed) {
    const HostParticleKey* kkeys = static_cast<const HostParticleKey*>(host_get(pa, host::ParticleData::keyed_keys));
    if (kkeys == nullptr || key_count < 1) {
      return;
    }
    // A single keyed key is copied whole, time included.
    if (key_count < 2) {
      *state = kkeys[0];
      return;
    }
    const int last = key_count - 1;
    // Fraction t spans the first to last keyed key times; keyed timing snaps only when the physics
    // type equals keyed, not merely has its bit.
    real_time = state->time < 0.0f ? -state->time : kkeys[0].time + t * (kkeys[last].time - kkeys[0].time);
    if (physics == host::HostParticleSettings::physics_keyed &&
        (system_flag & host::ParticleSystem::flag_keyed_timing) != 0) {
      real_time = keyed_target_time(psys, birth, real_time);
    }
    // The time is clamped to the particle's life, and k2 becomes the first key at or after it (at
    // most the last), so keys 1 and 2 bracket it.
    real_time = real_time < birth ? birth : (real_time > death ? death : real_time);
    int k2 = 1;
    while (k2 < last && kkeys[k2].time < real_time) {
      k2++;
    }
    keys[1] = kkeys[k2 - 1];
    keys[2] = kkeys[k2];
  } else {
    const void* hkeys = host_get(pa, host::ParticleData::hair_keys);
    if (hkeys == nullptr || key_count < 1) {
      return;
    }
    real_time = 0.0f;
    if (key_count < 2) {
      // One key is the whole strand: it holds, at rest.
      key_from_hair_key(&keys[1], hair_key(hkeys, 0));
      vec3_copy(state->location, keys[1].location);
      vec3_zero(state->velocity);
      interpolate = false;
    } else if (point_cache != nullptr) {
      real_time = state->time < 0.0f ? -state->time : birth + t * (death - birth);
      key_from_hair_key(&keys[1], hair_key(hkeys, 0));
      key_from_hair_key(&keys[2], hair_key(hkeys, 1));
    } else {
      const int last = key_count - 1;
      const float t0 = host_get(hair_key(hkeys, 0), host::BakeKey::time);
      real_time = state->time < 0.0f ? -state->time : t0 + t * (host_get(hair_key(hkeys, last), host::BakeKey::time) - t0);
      int k2 = 1;
      while (k2 < last && real_time > host_get(hair_key(hkeys, k2), host::BakeKey::time)) {
        k2++;
      }
      // End neighbours repeat the end key. Example with 5 keys: the first segment gives k2 = 1 and
      // keys 0, 0, 1, 2; the last gives k2 = 4 and keys 2, 3, 4, 4.
      key_from_hair_key(&keys[0], hair_key(hkeys, k2 - 1 > 0 ? k2 - 2 : k2 - 1));
      key_from_hair_key(&keys[1], hair_key(hkeys, k2 - 1));
      key_from_hair_key(&keys[2], hair_key(hkeys, k2));
      key_from_hair_key(&keys[3], hair_key(hkeys, k2 < last ? k2 + 1 : k2));
    }
  }

  if (interpolate) {
    const float keytime = (real_time - keys[1].time) / (keys[2].time - keys[1].time);
    if (keyed || point_cache != nullptr) {
      // Velocities are scaled by the segment's duration times 0.04 and time_factor before the
      // Hermite step and divided back after it, so the tangents match a unit-parameter segment.
      const float invdt = (keys[2].time - keys[1].time) * 0.04f * host_get(settings, host::HostParticleSettings::time_factor);
      vec3_scale_in_place(keys[1].velocity, invdt);
      vec3_scale_in_place(keys[2].velocity, invdt);
      quat_slerp(state->rotation, keys[1].rotation, keys[2].rotation, keytime);
      psys_interpolate_particle_keys(-1, keys, state, true, keytime);
      vec3_scale_in_place(state->velocity, 1.0f / invdt);
    } else {
      // The settings flag selects B-spline weights, cardinal otherwise; rotation keeps its
      // previous value.
      const int type =
          (host_get(settings, host::HostParticleSettings::flag) & host::HostParticleSettings::flag_bspline_hair) != 0
              ? KEY_BSPLINE
              : KEY_CARDINAL;
      psys_interpolate_particle_keys(type, keys, state, true, keytime);
    }
  }

  // Only local hair keys (not keyed, not cached, no global-hair flag, not rekeyed) need the
  // hair-to-world matrix; without a modifier mesh the hair matrix is the identity and only the
  // object's world matrix applies.
  if (!keyed && !cached && (system_flag & host::ParticleSystem::flag_global_hair) == 0 &&
      (host_get(pa, host::ParticleData::flag) & host::ParticleData::flag_rekeyed) == 0) {
    const void* mesh = sim->psys_modifier != nullptr ? host_get(sim->psys_modifier, host::HostParticleSystemModifier::mesh) : nullptr;
    float hairmat[4][4];
    psys_hair_to_world_matrix(sim->object, mesh, host_get(settings, host::HostParticleSettings::emit_from), pa, hairmat);
    mat4_transform_point_in_place(hairmat, state->location);
    mat4_transform_dir_in_place(hairmat, state->velocity);
  }
}

void psys_free_cached_paths(void* psys, void* edit) {
  namespace EditCache = host::ParticleEditCache;
  namespace Psys = host::ParticleSystem;
  // Either owner may be null; the system has two path caches, parent and child.
  if (edit != nullptr) {
    free_cache(edit, EditCache::path_cache, EditCache::path_cache_buffers, EditCache::path_cache_count);
  }
  if (psys != nullptr) {
    free_cache(psys, Psys::path_cache, Psys::path_cache_buffers, Psys::path_cache_count);
    free_cache(psys, Psys::child_path_cache, Psys::child_path_cache_buffers, Psys::child_path_cache_count);
  }
}

void copy_particle_key(HostParticleKey* to, const HostParticleKey* from, bool with_time) {
  // Without with_time the destination keeps its own time and takes everything else.
  if (with_time) {
    *to = *from;
  } else {
    const float time = to->time;
    *to = *from;
    to->time = time;
  }
}

// Returns a new zeroed per-vertex array the caller must free, or null for a bad slot, an unset
// slot or a mesh without deform verts.
float* psys_cache_vertex_group(const void* mesh, const void* psys, int slot) {
  if (slot < 0 || slot >= kVertexGroupSlots) {
    return nullptr;
  }
  const int16_t group_slot = host_ptr(psys, host::ParticleSystem::vertex_groups)[slot];
  const void* deform_verts = host_get(mesh, host::Mesh::deform_verts);
  if (group_slot <= 0 || deform_verts == nullptr) {
    return nullptr;
  }
  const int32_t count = host_get(mesh, host::Mesh::vert_count);
  float* weights = mem_new_array_zeroed<float>(static_cast<uint64_t>(count > 0 ? count : 0), "particle vertex group weights");
  if (weights == nullptr) {
    return nullptr;
  }
  // Slots hold the group number plus one.
  const int group = group_slot - 1;
  // Bit slot of the negate mask inverts the weights; vertices outside the group read 0, or 1 when
  // negated. Example: slot 2 with bit 4 set turns weight 0.3 into 0.7.
  const bool negate = (host_get(psys, host::ParticleSystem::vertex_group_negate) & (1 << slot)) != 0;
  for (int32_t i = 0; i < count; i++) {
    const float w = deform_vertex_find_weight(host_elem(deform_verts, host::MDeformVert::stride, i), group);
    weights[i] = negate ? 1.0f - w : w;
  }
  return weights;
}

int object_vertex_group_index(const void* object, const char* name) {
  if (name == nullptr || name[0] == '\0') {
    return -1;
  }
  int index = 0;
  // Groups are list records: the next link leads each one.
  for (const DListLink* group = static_cast<const DListLink*>(host_get(object, host::Object::first_vertex_group));
       group != nullptr; group = group->next, index++) {
    // Names are compared over at most 64 characters; the first match's zero-based list position is
    // returned.
    if (std::strncmp(host_ptr(group, host::HostVertexGroup::name), name, sizeof(char[64])) == 0) {
      return index;
    }
  }
  return -1;
}

void* deform_vertex_find_weight_entry(const void* deform_vertex, int group) {
  // A linear scan returns the first entry for the group, or null for a null vertex or a negative
  // group.
  if (deform_vertex == nullptr || group < 0) {
    return nullptr;
  }
  void* entries = host_get(deform_vertex, host::MDeformVert::weights);
  const int32_t count = host_get(deform_vertex, host::MDeformVert::weight_count);
  for (int32_t i = 0; i < count; i++) {
    void* entry = host_elem(entries, host::MDeformWeight::stride, i);
    if (host_get(entry, host::MDeformWeight::group) == group) {
      return entry;
    }
  }
  return nullptr;
}

float deform_vertex_find_weight(const void* deform_vertex, int group) {
  const void* entry = deform_vertex_find_weight_entry(deform_vertex, group);
  // A vertex without an entry for the group weighs 0.
  return entry != nullptr ? host_get(entry, host::MDeformWeight::weight) : 0.0f;
}

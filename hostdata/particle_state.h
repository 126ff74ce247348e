// Particle state along a hair or path: key-curve weights, four-key
// interpolation, the state of a parent particle at a fraction of its strand,
// and the release of path caches. Also the particle-key records shared with the
// birth kernels.
#pragma once

#include <cstddef>
#include <cstdint>

#include "hostdata/host_layout.h"

extern "C" {

// A particle state in the host's key layout (the same in every host version).
struct HostParticleKey {
  float location[3];
  float velocity[3];
  float rotation[4];  // quaternion w, x, y, z
  float angular_velocity[3];
  float time;
};

// What the particle kernels work on; built by the caller, passed by address.
// The modifier may be null.
struct HostParticleSimData {
  void* depsgraph;  // not read here
  void* scene;      // HostScene
  void* object;     // Object
  void* psys;       // ParticleSystem
  void* psys_modifier;  // HostParticleSystemModifier
};

// Key-curve types of key_curve_position_weights; a negative type asks
// psys_interpolate_particle_keys for a cubic Hermite segment.
enum KeyCurveType : int {
  KEY_LINEAR = 0,
  KEY_CARDINAL = 1,
  KEY_BSPLINE = 2,
  KEY_CATMULL_ROM = 3,
};

// Weights of the four keys around t in [0, 1] (between keys 1 and 2); other
// types leave `w` unchanged.
void key_curve_position_weights(float t, float w[4], int type);

// Position (and, with `velocity`, the velocity as the position step over
// 0.001 of t) of `keys` at t into `result`. A negative type: cubic Hermite from
// keys[1] to keys[2] with their velocities as tangents, writing position and
// velocity. Rotation and the rest of `result` stay.
void psys_interpolate_particle_keys(int type, const HostParticleKey keys[4], HostParticleKey* result,
                                    bool velocity, float t);

// Position, velocity and rotation of parent particle `p` at `state->time` (a
// fraction of the strand in [0, 1], or minus a time in frames) in world space
// for hair in hair space. A `p` outside the particle array, or a particle with
// no keys to read, leaves the state unchanged.
void psys_particle_state_on_path(const HostParticleSimData* sim, int32_t p, HostParticleKey* state);

// Frees the path caches, their buffers, and zeroes their counts, of a particle
// system (parent and child caches) and of a particle edit cache; either may be
// null.
void psys_free_cached_paths(void* psys, void* edit);

// Spare. Copies a key: all of it with `with_time`, else all but the time.
void copy_particle_key(HostParticleKey* to, const HostParticleKey* from, bool with_time);

// Spare. Per-vertex weights of the vertex group in slot `slot` of `psys` over
// `mesh`'s deform vertices ("particle vertex group weights", vertex count long,
// freed with mem_free); 1 - weight where the slot's negate bit is set. Null
// for a slot outside 0..12, an unset slot, a mesh without deform vertices or a
// failed allocation.
float* psys_cache_vertex_group(const void* mesh, const void* psys, int slot);

// Spare. Position of the object's first vertex group named `name` in its
// group list; -1 for a null or empty name or when there is none.
int object_vertex_group_index(const void* object, const char* name);

// Spare. Weight entry (an MDeformWeight) of `group` in a deform vertex, and
// its weight; null / 0 for a null vertex, a negative group or an absent one.
void* deform_vertex_find_weight_entry(const void* deform_vertex, int group);
float deform_vertex_find_weight(const void* deform_vertex, int group);

}  // extern "C"

static_assert(sizeof(HostParticleKey) == host::HostParticleKey::stride, "particle key size");
static_assert(offsetof(HostParticleKey, location) == decltype(host::HostParticleKey::location)::offset);
static_assert(offsetof(HostParticleKey, velocity) == decltype(host::HostParticleKey::velocity)::offset);
static_assert(offsetof(HostParticleKey, rotation) == decltype(host::HostParticleKey::rotation)::offset);
static_assert(offsetof(HostParticleKey, angular_velocity) ==
              decltype(host::HostParticleKey::angular_velocity)::offset);
static_assert(offsetof(HostParticleKey, time) == decltype(host::HostParticleKey::time)::offset);

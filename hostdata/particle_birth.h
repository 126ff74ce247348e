// Birth and reset of new particles: the state the host gives a freshly born
// particle (birth time, birth position, velocity, rotation and angular velocity
// in world space, lifetime, death time, alive state and existence flag).
// Host thread only; each call writes only the particle it is given. Random
// values come from the particle random tables, built on first use.
#pragma once

#include <cstdint>

#include "hostdata/particle_state.h"

extern "C" {

// Texture factors of a particle (17 floats): all 1 except the time fraction.
enum ParticleTextureFactor : int {
  PARTICLE_TEX_VELOCITY = 0,  // scales the initial velocity
  PARTICLE_TEX_TIME = 1,      // the particle's time fraction: index / count
  PARTICLE_TEX_EXISTENCE = 3, // existence probability
  PARTICLE_TEX_COUNT = 17,
};

// Clears the "does not exist" flag and the birth-cleared integer and sets the
// birth time to start + (end - start) * index / count. `particle` is a
// ParticleData of sim->psys's particle array.
void psys_particle_init_birth_time(const HostParticleSimData* sim, void* particle);

// The particle's texture factors.
void psys_particle_texture_factors(const HostParticleSimData* sim, const void* particle,
                                   float factors[PARTICLE_TEX_COUNT]);

// Birth position, velocity, rotation and angular velocity in world space into
// `state` (callers pass the particle's own current state). Without a modifier
// or final mesh the root is the object's origin.
void psys_particle_birth_state(const HostParticleSimData* sim, const void* particle, HostParticleKey* state,
                               float time_step, float frame);
// As above for a particle that stands in for particle `index` of the system
// (a record outside the particle array): its random keys follow `index`.
void psys_particle_birth_state_at_index(const HostParticleSimData* sim, const void* particle, int32_t index,
                                        HostParticleKey* state, float time_step, float frame);

// Resets the particle as the host does at birth: birth state, existence,
// birth time by particle type, boid state, lifetime (100 for hair), death time,
// alive state and the state's time (= frame).
void psys_particle_reset_state(const HostParticleSimData* sim, void* particle, float time_step, float frame);
// As above for a stand-in of particle `index` (see birth_state_at_index).
void psys_particle_reset_state_at_index(const HostParticleSimData* sim, void* particle, int32_t index,
                                        float time_step, float frame);

}  // extern "C"

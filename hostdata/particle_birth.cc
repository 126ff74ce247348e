/*
 * Computes a particle's birth time, its birth state key (location, velocity, rotation, angular
 * velocity) and its full reset on host particle records, reading settings through host_get and
 * writing through host_set. psys_particle_reset_state_at_index drives the usual path: it fills the
 * particle's own state key through psys_particle_birth_state_at_index, then sets existence, birth
 * and death times, boid fields and the alive status. The birth state samples a point on the
 * emitter, moves it into world space with the object's world matrix, then builds velocity,
 * rotation and angular velocity in that order, since later steps read earlier results. Random
 * values come from frand_lookup keyed by the system seed and the particle index plus fixed
 * offsets, so repeated calls give a particle the same values. Pointer-based entry points derive
 * the index from the particle's position in the system's particle array.
 */
#include "hostdata/particle_birth.h"

#include <cmath>
#include <cstring>

#include "hostdata/host_layout.h"
#include "hostdata/particle_geometry.h"
#include "hostdata/particle_random.h"
#include "math/matrix.h"
#include "math/rotation.h"
#include "math/vector.h"

namespace {

namespace ParticleSettings = host::HostParticleSettings;

// Hair particles get this lifetime on reset, so their death time is birth plus 100.
constexpr float kHairLifetime = 100.0f;

// Rotation modes.
constexpr int16_t kRotNone = 0;
constexpr int16_t kRotNormal = 1;
constexpr int16_t kRotVelocity = 2;
// Modes 3 to 5 pick a global axis by rotation_mode - kRotGlobalX and modes 6 to 8 pick a row of
// the world matrix by rotation_mode - kRotObjectX, so the middle modes need no names.
constexpr int16_t kRotGlobalX = 3;
constexpr int16_t kRotGlobalZ = 5;
constexpr int16_t kRotObjectX = 6;
constexpr int16_t kRotObjectZ = 8;
constexpr int16_t kRotNormalTangent = 9;

// Angular-velocity modes.
constexpr int16_t kAveNone = 0;
constexpr int16_t kAveVelocity = 1;
constexpr int16_t kAveRandom = 2;
constexpr int16_t kAveHorizontal = 3;
constexpr int16_t kAveVertical = 4;
// Modes 5 to 7 set the x, y or z component of the angular velocity by ave_mode - kAveGlobalX.
constexpr int16_t kAveGlobalX = 5;
constexpr int16_t kAveGlobalZ = 7;

constexpr float kPi = 3.14159265358979323846f;

// particle must point into the system's particles array; its byte offset divided by the record
// stride is its index.
int32_t particle_index(const void* psys, const void* particle) {
  const auto* base = static_cast<const unsigned char*>(host_get(psys, host::ParticleSystem::particles));
  return static_cast<int32_t>((static_cast<const unsigned char*>(particle) - base) / host::ParticleData::stride);
}

// Index over particle count: index 50 of 200 gives 0.25, and valid indices stay below 1.
float particle_time_fraction(const void* psys, int32_t index) {
  return static_cast<float>(index) / static_cast<float>(host_get(psys, host::ParticleSystem::particle_count));
}

float particle_time_fraction(const void* psys, const void* particle) {
  return particle_time_fraction(psys, particle_index(psys, particle));
}

// Every factor is 1 except the time factor, so the velocity scale leaves velocity unchanged and
// existence is compared against 1.
void texture_factors_at(const HostParticleSimData* sim, int32_t index, float factors[PARTICLE_TEX_COUNT]) {
  for (int i = 0; i < PARTICLE_TEX_COUNT; i++) {
    factors[i] = 1.0f;
  }
  factors[PARTICLE_TEX_TIME] = particle_time_fraction(sim->psys, index);
}

// A random direction from three consecutive keys, in world orientation.
void random_direction(float out[3], int32_t seed, uint32_t key, const float world[4][4]) {
  for (int k = 0; k < 3; k++) {
    // Each lookup v becomes 2(v - 0.5), so 0.75 gives 0.5; the vector is then turned by the world
    // matrix and normalised.
    out[k] = 2.0f * (frand_lookup(seed, key + static_cast<uint32_t>(k)) - 0.5f);
  }
  mat4_transform_dir_in_place(world, out);
  vec3_normalize(out);
}

}  // namespace

void psys_particle_init_birth_time(const HostParticleSimData* sim, void* particle) {
  const void* settings = host_get(sim->psys, host::ParticleSystem::settings);
  // Clearing the unexist flag marks the particle as existing again before its birth time is set.
  host_set(particle, host::ParticleData::flag,
           static_cast<int16_t>(host_get(particle, host::ParticleData::flag) & ~host::ParticleData::flag_unexist));
  host_set(particle, host::ParticleData::cleared_at_birth, 0);
  const float start = host_get(settings, ParticleSettings::birth_start);
  const float end = host_get(settings, ParticleSettings::birth_end);
  // Birth times spread linearly over the start-end range by index: start 1, end 101 and index 50
  // of 200 give 1 + 100 * 0.25 = 26.
  host_set(particle, host::ParticleData::birth_time, start + (end - start) * particle_time_fraction(sim->psys, particle));
}

void psys_particle_texture_factors(const HostParticleSimData* sim, const void* particle,
                                   float factors[PARTICLE_TEX_COUNT]) {
  texture_factors_at(sim, particle_index(sim->psys, particle), factors);
}

void psys_particle_birth_state(const HostParticleSimData* sim, const void* particle, HostParticleKey* state,
                               float time_step, float frame) {
  // The _at_index form lets a caller choose the number used for the time fraction and random keys.
  psys_particle_birth_state_at_index(sim, particle, particle_index(sim->psys, particle), state, time_step, frame);
}

void psys_particle_birth_state_at_index(const HostParticleSimData* sim, const void* particle, int32_t particle_number,
                                        HostParticleKey* state, float time_step, float frame) {
  (void)frame;
  // The random tables are set up before any frand_lookup below.
  frand_tables_init();
  const void* psys = sim->psys;
  const void* settings = host_get(psys, host::ParticleSystem::settings);
  const int32_t seed = host_get(psys, host::ParticleSystem::seed);
  const uint32_t index = static_cast<uint32_t>(particle_number);
  float world[4][4];
  // A local copy of the world matrix; rows 0 to 2 serve as object axes and row 3 as the object's
  // origin below.
  std::memcpy(world, host_ptr(sim->object, host::Object::world_matrix), sizeof(world));

  const int16_t rotation_mode = host_get(settings, ParticleSettings::rotation_mode);
  const int16_t ave_mode = host_get(settings, ParticleSettings::angular_velocity_mode);
  const float tangent_factor = host_get(settings, ParticleSettings::tangent_factor);
  const float random_factor = host_get(settings, ParticleSettings::random_factor);
  const float random_rotation_factor = host_get(settings, ParticleSettings::random_rotation_factor);
  const void* boid = host_get(particle, host::ParticleData::boid);
  // Boid handling needs both the boid physics type and a boid record on the particle.
  const bool use_boids =
      host_get(settings, ParticleSettings::physics_type) == ParticleSettings::physics_boids && boid != nullptr;
  // Tangents are requested only when a tangent velocity or the normal-tangent rotation needs them,
  // and never for boids.
  const bool use_tangents = !use_boids && (tangent_factor != 0.0f || rotation_mode == kRotNormalTangent);

  // Without a final mesh the point query writes nothing: the root stays at the
  // object's origin.
  float loc[3] = {0.0f, 0.0f, 0.0f};
  float nor[3] = {0.0f, 0.0f, 0.0f};
  float utan[3] = {0.0f, 1.0f, 0.0f};
  float vtan[3] = {0.0f, 0.0f, 1.0f};
  // Null tangent outputs skip tangent evaluation; utan and vtan then keep their unit y and z
  // defaults.
  psys_point_on_emitter(
      sim->psys_modifier, host_get(settings, ParticleSettings::emit_from),
      host_get(particle, host::ParticleData::emitter_index), host_get(particle, host::ParticleData::final_index),
      host_ptr(particle, host::ParticleData::face_weights), host_get(particle, host::ParticleData::normal_offset), loc,
      nor, use_tangents ? utan : nullptr, use_tangents ? vtan : nullptr, nullptr);

  float factors[PARTICLE_TEX_COUNT];
  texture_factors_at(sim, particle_number, factors);

  // loc is a point and takes the translation; nor is a direction and is renormalised because the
  // matrix may scale.
  mat4_transform_point_in_place(world, loc);
  mat4_transform_dir_in_place(world, nor);
  vec3_normalize(nor);

  if (use_tangents) {
    const float phase = host_get(settings, ParticleSettings::tangent_phase);
    // The phase turns vtan within the utan-vtan plane: phase 0 gives -vtan, phase 0.5 gives -utan.
    const float c = cosf(kPi * phase);
    const float s = sinf(kPi * phase);
    for (int k = 0; k < 3; k++) {
      vtan[k] = -c * vtan[k] - s * utan[k];
    }
    mat4_transform_dir_in_place(world, vtan);
    // Removing the part along the normal and normalising leaves a unit tangent perpendicular to
    // nor.
    float along[3];
    vec3_scale(along, nor, vec3_dot(vtan, nor));
    vec3_sub(vtan, vtan, along);
    vec3_normalize(vtan);
  }

  float r_vel[3] = {0.0f, 0.0f, 0.0f};
  float r_ave[3] = {0.0f, 0.0f, 0.0f};
  // The default rotation {1, 0, 0, 0} stays when no random rotation is drawn.
  float r_rot[4] = {1.0f, 0.0f, 0.0f, 0.0f};
  if (random_factor != 0.0f || use_boids) {
    // Keys index+10 to +12; boids draw this direction even without a random factor because it
    // orients them.
    random_direction(r_vel, seed, index + 10, world);
  }
  if (ave_mode == kAveRandom) {
    // Keys index+13 to +15, drawn only for the random angular-velocity mode.
    random_direction(r_ave, seed, index + 13, world);
  }
  float q_ob[4];
  mat4_to_quat(q_ob, world);
  if (random_rotation_factor != 0.0f) {
    for (int k = 0; k < 4; k++) {
      // Keys index+16 to +19 give a random quaternion, normalised and then combined with the
      // object rotation.
      r_rot[k] = 2.0f * (frand_lookup(seed, index + 16 + static_cast<uint32_t>(k)) - 0.5f);
    }
    quat_normalize(r_rot);
    quat_multiply(r_rot, r_rot, q_ob);
  }

  if (use_boids) {
    float direction[3];
    // An exactly vertical normal is replaced by the direction from the object's origin to the
    // root.
    if (fabsf(nor[2]) != 1.0f) {
      vec3_copy(direction, nor);
    } else {
      vec3_sub(direction, loc, world[3]);
      vec3_normalize(direction);
    }
    vec3_copy(state->location, loc);
    vec3_zero(state->velocity);
    // For boids the angular-velocity slot carries the heading direction, and velocity starts at
    // zero.
    vec3_copy(state->angular_velocity, direction);
    float axes[3][3];
    float projection[3];
    vec3_project_onto(projection, r_vel, direction);
    // The x axis is the heading with its component along the random vector removed, z is the
    // negated random vector and y = z × x.
    vec3_sub(axes[0], direction, projection);
    vec3_normalize(axes[0]);
    vec3_negate(axes[2], r_vel);
    vec3_normalize(axes[2]);
    vec3_cross(axes[1], axes[2], axes[0]);
    mat3_to_quat_via_z(state->rotation, axes);
    // Boids skip the velocity, rotation and angular-velocity steps below.
    return;
  }

  float v[3] = {0.0f, 0.0f, 0.0f};
  // With a positive time step the start velocity is the change between the particle's current and
  // previous velocities.
  if (time_step > 0.0f) {
    const HostParticleKey* current = static_cast<const HostParticleKey*>(host_ptr(particle, host::ParticleData::state));
    const HostParticleKey* previous = static_cast<const HostParticleKey*>(host_ptr(particle, host::ParticleData::prev_state));
    vec3_sub(v, current->velocity, previous->velocity);
  }
  const float object_factor = host_get(settings, ParticleSettings::object_factor);
  if (time_step != 0.0f && object_factor != 0.0f) {
    // Replaces v with the root's motion since state->location per unit time: moving 0.2 in x over
    // a step of 0.04 with factor 1 gives 5.
    vec3_sub(v, loc, state->location);
    vec3_scale_in_place(v, object_factor / time_step);
  }
  const float normal_factor = host_get(settings, ParticleSettings::normal_factor);
  if (normal_factor != 0.0f) {
    vec3_madd(v, v, nor, normal_factor);
  }
  // Tangent velocity is added only when emitter modifier data is present.
  if (sim->psys_modifier != nullptr && tangent_factor != 0.0f) {
    vec3_madd(v, v, vtan, tangent_factor);
  }
  const float* axis_factors = host_ptr(settings, ParticleSettings::object_axis_factor);
  for (int a = 0; a < 3; a++) {
    if (axis_factors[a] != 0.0f) {
      float axis[3];
      // Each world row is normalised, so object scale does not scale this contribution.
      vec3_normalize_to(axis, world[a]);
      vec3_madd(v, v, axis, axis_factors[a]);
    }
  }
  if (random_factor != 0.0f) {
    vec3_madd(v, v, r_vel, random_factor);
  }
  vec3_scale(state->velocity, v, factors[PARTICLE_TEX_VELOCITY]);
  // Location is written only now because the object-factor step read the previous state->location.
  vec3_copy(state->location, loc);
  quat_identity(state->rotation);

  if (rotation_mode != kRotNone) {
    float rd[3] = {0.0f, 0.0f, 0.0f};
    bool global_space = true;
    if (rotation_mode == kRotNormal || rotation_mode == kRotNormalTangent) {
      vec3_copy(rd, nor);
      global_space = false;
    } else if (rotation_mode == kRotVelocity) {
      // Reads the velocity just written, so this mode depends on the order above.
      vec3_copy(rd, state->velocity);
    } else if (rotation_mode >= kRotGlobalX && rotation_mode <= kRotGlobalZ) {
      // Global axes stay in world space; normal, normal-tangent and object-axis modes are handled
      // in object space below.
      rd[rotation_mode - kRotGlobalX] = 1.0f;
    } else if (rotation_mode >= kRotObjectX && rotation_mode <= kRotObjectZ) {
      vec3_copy(rd, world[rotation_mode - kRotObjectX]);
      global_space = false;
    }

    float rot[4];
    if (global_space) {
      float neg[3];
      vec3_negate(neg, rd);
      float q2[4];
      quat_from_track_axis(q2, neg, 0, 2);
      if (random_rotation_factor != 0.0f) {
        // The random rotation is blended in by random_rotation_factor.
        quat_slerp(rot, q2, r_rot, random_rotation_factor);
      } else {
        quat_copy(rot, q2);
      }
    } else {
      float q_inv[4];
      // Directions are brought into object space by the inverse object rotation, and the result is
      // turned back by q_ob at the end.
      quat_conjugate_to(q_inv, q_ob);
      float q2[4];
      if (rotation_mode == kRotNormalTangent) {
        float axes[3][3];
        vec3_copy(axes[0], rd);
        quat_rotate_vec_in_place(q_inv, axes[0]);
        vec3_copy(axes[1], vtan);
        quat_rotate_vec_in_place(q_inv, axes[1]);
        // Two cross products rebuild an orthogonal frame: z from tangent and normal, then y
        // recomputed so it is exactly perpendicular to the normal.
        vec3_cross(axes[2], axes[1], axes[0]);
        vec3_cross(axes[1], axes[2], axes[0]);
        mat3_to_quat(q2, axes);
      } else {
        float r[3];
        vec3_negate(r, rd);
        quat_rotate_vec_in_place(q_inv, r);
        vec3_normalize(r);
        quat_from_track_axis(q2, r, 0, 2);
      }
      if (random_rotation_factor != 0.0f) {
        // Removes the q_ob folded into r_rot above, so the blend happens in object space; r_rot is
        // changed in place.
        quat_multiply(r_rot, r_rot, q_inv);
        quat_slerp(rot, q2, r_rot, random_rotation_factor);
      } else {
        quat_copy(rot, q2);
      }
      quat_multiply(rot, q_ob, rot);
    }

    float phase = host_get(settings, ParticleSettings::phase_factor);
    const float random_phase_factor = host_get(settings, ParticleSettings::random_phase_factor);
    if (random_phase_factor != 0.0f) {
      // Key index+20 adds a random share of random_phase_factor to the phase.
      phase += random_phase_factor * frand_lookup(seed, index + 20);
    }
    const float x_axis[3] = {1.0f, 0.0f, 0.0f};
    float q_phase[4];
    // The phase turns about local x by phase times pi, so 0.5 gives a quarter turn, applied after
    // rot.
    quat_from_axis_angle(q_phase, x_axis, phase * kPi);
    quat_multiply(state->rotation, rot, q_phase);
  }

  // Cleared first because the global-axis modes set only one component.
  vec3_zero(state->angular_velocity);
  float* ave = state->angular_velocity;
  const float* vel = state->velocity;
  switch (ave_mode) {
    case kAveVelocity:
      vec3_copy(ave, vel);
      break;
    case kAveRandom:
      vec3_copy(ave, r_ave);
      break;
    case kAveHorizontal:
      // Perpendicular to velocity in the xy plane: velocity (1, 0, 0) gives (0, -1, 0).
      vec3_set(ave, vel[1], -vel[0], 0.0f);
      break;
    case kAveVertical: {
      const float side[3] = {vel[1], -vel[0], 0.0f};
      // side × velocity lies in the vertical plane through the velocity.
      vec3_cross(ave, side, vel);
      break;
    }
    default:
      if (ave_mode >= kAveGlobalX && ave_mode <= kAveGlobalZ) {
        ave[ave_mode - kAveGlobalX] = 1.0f;
      }
      break;
  }
  // Every mode but none ends as a unit vector scaled by the angular-velocity factor.
  if (ave_mode != kAveNone) {
    vec3_normalize(ave);
    vec3_scale_in_place(ave, host_get(settings, ParticleSettings::angular_velocity_factor));
  }
}

void psys_particle_reset_state(const HostParticleSimData* sim, void* particle, float time_step, float frame) {
  psys_particle_reset_state_at_index(sim, particle, particle_index(sim->psys, particle), time_step, frame);
}

void psys_particle_reset_state_at_index(const HostParticleSimData* sim, void* particle, int32_t index,
                                        float time_step, float frame) {
  const void* psys = sim->psys;
  const void* settings = host_get(psys, host::ParticleSystem::settings);
  // The particle's own state key: the birth state reads its old location for the object-factor
  // velocity and then overwrites it.
  HostParticleKey* state = static_cast<HostParticleKey*>(host_ptr(particle, host::ParticleData::state));
  psys_particle_birth_state_at_index(sim, particle, index, state, time_step, frame);

  float factors[PARTICLE_TEX_COUNT];
  texture_factors_at(sim, index, factors);
  // Key index+125 decides existence.
  const float r = frand_lookup(host_get(psys, host::ParticleSystem::seed), static_cast<uint32_t>(index) + 125);

  const int16_t type = host_get(settings, ParticleSettings::type);
  if (type == ParticleSettings::type_emitter || type == ParticleSettings::type_hair) {
    // A draw above the existence factor marks the particle as not existing; nothing here clears
    // the flag.
    if (r > factors[PARTICLE_TEX_EXISTENCE]) {
      host_set(particle, host::ParticleData::flag,
               static_cast<int16_t>(host_get(particle, host::ParticleData::flag) | host::ParticleData::flag_unexist));
    }
    float birth = 0.0f;
    if (type == ParticleSettings::type_emitter) {
      const float start = host_get(settings, ParticleSettings::birth_start);
      const float end = host_get(settings, ParticleSettings::birth_end);
      // Emitter births spread by index over the birth range; hair is born at 0; other types keep
      // their stored birth time.
      birth = start + (end - start) * factors[PARTICLE_TEX_TIME];
    }
    host_set(particle, host::ParticleData::birth_time, birth);
  }

  void* boid = host_get(particle, host::ParticleData::boid);
  if (host_get(settings, ParticleSettings::physics_type) == ParticleSettings::physics_boids && boid != nullptr) {
    float* gravity = host_ptr(boid, host::HostBoidParticle::gravity);
    vec3_set(gravity, 0.0f, 0.0f, -1.0f);
    const void* scene = sim->scene;
    // Gravity defaults to (0, 0, -1) and takes the scene's z gravity only when the scene gravity
    // flag is set and the value is nonzero.
    if ((host_get(scene, host::HostScene::physics_flag) & host::HostScene::physics_flag_gravity) != 0 &&
        host_get(scene, host::HostScene::gravity_z) != 0.0f) {
      gravity[2] = host_get(scene, host::HostScene::gravity_z);
    }
    const void* boid_settings = host_get(settings, ParticleSettings::boid_settings);
    host_set(boid, host::HostBoidParticle::health, host_get(boid_settings, host::HostBoidSettings::health));
    host_set(boid, host::HostBoidParticle::mode, static_cast<int16_t>(0));
    // Boids begin with the settings' health, mode 0, the first state's id and zero acceleration;
    // first_state must exist.
    const void* first_state = host_get(boid_settings, host::HostBoidSettings::first_state);
    host_set(boid, host::HostBoidParticle::state_id,
             static_cast<int16_t>(host_get(first_state, host::HostBoidState::state_id)));
    vec3_zero(host_ptr(boid, host::HostBoidParticle::acceleration));
  }

  if (type == ParticleSettings::type_hair) {
    // Set before the death time is computed, so hair dies at birth + 100.
    host_set(particle, host::ParticleData::lifetime, kHairLifetime);
  }
  const float birth = host_get(particle, host::ParticleData::birth_time);
  const float death = birth + host_get(particle, host::ParticleData::lifetime);
  host_set(particle, host::ParticleData::death_time, death);

  int16_t alive;
  // Birth 10 and lifetime 50: frame 5 is unborn, frames 10 and 30 alive, frame 60 dead, since
  // reaching the death time counts as dead.
  if (birth > frame) {
    alive = static_cast<int16_t>(host::ParticleData::alive_unborn);
  } else if (frame < death) {
    alive = static_cast<int16_t>(host::ParticleData::alive_alive);
  } else {
    alive = static_cast<int16_t>(host::ParticleData::alive_dead);
  }
  host_set(particle, host::ParticleData::alive, alive);
  // The state key is stamped with the frame it was reset at.
  state->time = frame;
}

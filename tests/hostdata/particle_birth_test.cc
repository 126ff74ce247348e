// Birth time, birth state and reset of new particles.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "hostdata/host_layout.h"
#include "hostdata/particle_birth.h"
#include "hostdata/particle_random.h"
#include "math/matrix.h"
#include "math/rotation.h"
#include "math/vector.h"
#include "support/mem.h"
#include "tests/fakehost/particle_fixtures.h"

namespace particle_birth_test {

namespace Particle = host::ParticleData;
namespace Psys = host::ParticleSystem;
namespace ParticleSettings = host::HostParticleSettings;

// Default tolerance for computed vectors; checks that must be exact pass 0 instead.
constexpr float kTol = 1e-5f;

// Compares three consecutive floats one by one within tol and tags each failure with what, so a
// failing case inside a loop can be told apart.
void expect_vec3(const float* got, float x, float y, float z, const std::string& what, float tol = kTol) {
  EXPECT_NEAR(got[0], x, tol) << what;
  EXPECT_NEAR(got[1], y, tol) << what;
  EXPECT_NEAR(got[2], z, tol) << what;
}

// One 2 x 2 square in the plane z = 1 with centre (1, 1, 1). The tests expect the object's world
// transform to send (x, y, z) to (-y + 1, x + 2, z + 3), so the centre lands at (0, 3, 4), the
// birth position checked for hair and boids.
const float kPositions[4][3] = {{0, 0, 1}, {2, 0, 1}, {2, 2, 1}, {0, 2, 1}};
// Every normal is +z, which a quarter turn about z leaves as +z, so the world normal stays (0, 0,
// 1).
const float kNormals[4][3] = {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, 0, 1}};
const uint32_t kFaces[1][4] = {{0, 1, 2, 3}};

class ParticleBirthTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host_ = fakehost_create();
    mesh_ = fakehost_emitter_mesh(host_, 4, kPositions, kNormals, 1, kFaces, nullptr);
    host_set(mesh_, host::Mesh::deformed_only, static_cast<uint8_t>(1));
    object_ = fakehost_particle_object(host_, mesh_);
    settings_ = fakehost_particle_settings(host_, ParticleSettings::type_hair, ParticleSettings::emit_from_faces);
    psys_ = fakehost_particle_system(host_, settings_, 4, 0);
    // Each particle is rooted on face 0; a final index of -2 maps to the emitter index itself, so
    // all four share one birth position.
    for (int i = 0; i < 4; i++) {
      host_set(fakehost_particle(psys_, i), Particle::emitter_index, 0);
      host_set(fakehost_particle(psys_, i), Particle::final_index, -2);
    }
    // The modifier ties psys_ to mesh_ as its final mesh; with no modifier, or one whose mesh is
    // null, the birth position falls back to the object origin, as tested below.
    md_ = fakehost_psys_modifier(host_, object_, psys_, mesh_);
    scene_ = fakehost_record(host_, "HostScene");
    sim_ = {nullptr, scene_, object_, psys_, md_};
  }
  void TearDown() override {
    fakehost_destroy(host_);
  }
  HostParticleKey* state(int i) {
    return static_cast<HostParticleKey*>(host_ptr(fakehost_particle(psys_, i), Particle::state));
  }
  // Birth time must be set first, because the reset derives the death time and alive state from
  // it, e.g. 51 + 30 = 81 for particle 2 below. The state's time is the frame given, 1 by default.
  void reset(int i, float frame = 1.0f, float time_step = 0.0f) {
    psys_particle_init_birth_time(&sim_, fakehost_particle(psys_, i));
    psys_particle_reset_state(&sim_, fakehost_particle(psys_, i), time_step, frame);
  }

  FakeHost* host_ = nullptr;
  void* mesh_ = nullptr;
  void* object_ = nullptr;
  void* settings_ = nullptr;
  void* psys_ = nullptr;
  void* md_ = nullptr;
  void* scene_ = nullptr;
  HostParticleSimData sim_{};
};

TEST_F(ParticleBirthTest, BirthTimeAndTextureFactors) {
  void* pa = fakehost_particle(psys_, 2);
  // Bit 1 set beforehand is cleared by the birth-time init while bit 8 survives, so the flag read
  // back is 8; cleared_at_birth is zeroed as well.
  host_set(pa, Particle::flag, static_cast<int16_t>(1 | 8));
  host_set(pa, Particle::cleared_at_birth, 77);
  psys_particle_init_birth_time(&sim_, pa);
  EXPECT_EQ(host_get(pa, Particle::birth_time), 51.0f);  // 1 + 100 * 2 / 4
  EXPECT_EQ(host_get(pa, Particle::flag), 8);
  EXPECT_EQ(host_get(pa, Particle::cleared_at_birth), 0);
  // Particle 3 of 4 gets a time factor of 0.75; every other channel stays 1.
  float factors[PARTICLE_TEX_COUNT];
  psys_particle_texture_factors(&sim_, fakehost_particle(psys_, 3), factors);
  for (int i = 0; i < PARTICLE_TEX_COUNT; i++) {
    EXPECT_EQ(factors[i], i == PARTICLE_TEX_TIME ? 0.75f : 1.0f) << i;
  }
}

TEST_F(ParticleBirthTest, ResetHair) {
  reset(1);
  void* pa = fakehost_particle(psys_, 1);
  // Hair ignores the index-based birth time (1 + 100 * 1 / 4 = 26 for particle 1) and gets birth
  // 0, lifetime 100 and death 100.
  EXPECT_EQ(host_get(pa, Particle::birth_time), 0.0f);
  EXPECT_EQ(host_get(pa, Particle::lifetime), 100.0f);
  EXPECT_EQ(host_get(pa, Particle::death_time), 100.0f);
  EXPECT_EQ(host_get(pa, Particle::alive), Particle::alive_alive);
  EXPECT_EQ(host_get(pa, Particle::flag) & 1, 0);  // existence factor 1 keeps every particle
  EXPECT_EQ(state(1)->time, 1.0f);
  // Neutral settings: root on the world-placed face centre, at rest, unrotated.
  expect_vec3(state(1)->location, 0, 3, 4, "birth position");
  expect_vec3(state(1)->velocity, 0, 0, 0, "velocity");
  expect_vec3(state(1)->angular_velocity, 0, 0, 0, "angular velocity");
  EXPECT_EQ(state(1)->rotation[0], 1.0f);
  expect_vec3(state(1)->rotation + 1, 0, 0, 0, "rotation");
}

TEST_F(ParticleBirthTest, ResetEmitterAliveStates) {
  host_set(settings_, ParticleSettings::type, static_cast<int16_t>(ParticleSettings::type_emitter));
  struct Case {
    float frame;
    int16_t alive;
  };
  // Particle 2 of 4 is born at 51 and, with lifetime 30, dies at 81.
  const Case cases[] = {{50.0f, Particle::alive_unborn},
                        {51.0f, Particle::alive_alive},
                        {80.0f, Particle::alive_alive},
                        {81.0f, Particle::alive_dead}};
  void* pa = fakehost_particle(psys_, 2);
  // The frames bracket both edges: 50 is before birth, 51 is alive at the birth frame itself, 80
  // is still alive, and 81 is dead at the death frame itself.
  for (const Case& c : cases) {
    // Lifetime is written again on each pass, so every case starts from 30 instead of whatever the
    // previous reset left.
    host_set(pa, Particle::lifetime, 30.0f);
    reset(2, c.frame);
    EXPECT_EQ(host_get(pa, Particle::birth_time), 51.0f);
    EXPECT_EQ(host_get(pa, Particle::lifetime), 30.0f) << "only hair gets the fixed lifetime";
    EXPECT_EQ(host_get(pa, Particle::death_time), 81.0f);
    EXPECT_EQ(host_get(pa, Particle::alive), c.alive) << c.frame;
  }
}

TEST_F(ParticleBirthTest, WithoutFinalMeshTheRootIsTheOrigin) {
  // Same as sim_ except that the modifier is null.
  const HostParticleSimData no_modifier = {nullptr, scene_, object_, psys_, nullptr};
  HostParticleKey* s = state(0);
  std::memset(s, 0x7f, sizeof(*s));  // stale values must not leak into the position
  psys_particle_birth_state(&no_modifier, fakehost_particle(psys_, 0), s, 0.0f, 1.0f);
  // Tolerance 0 requires exactly the world translation (1, 2, 3), so any leftover 0x7f byte would
  // show.
  expect_vec3(s->location, 1, 2, 3, "world translation", 0.0f);
  // The second path keeps the modifier but empties its mesh.
  host_set(md_, host::HostParticleSystemModifier::mesh, nullptr);
  std::memset(s, 0x7f, sizeof(*s));
  psys_particle_birth_state(&sim_, fakehost_particle(psys_, 0), s, 0.0f, 1.0f);
  expect_vec3(s->location, 1, 2, 3, "modifier without a final mesh", 0.0f);
}

TEST_F(ParticleBirthTest, VelocityFactors) {
  struct Case {
    const char* what;
    float normal, axis_x, axis_y;
    float expected[3];
  };
  // World: a quarter turn about z. The object's x axis points along world +y.
  const Case cases[] = {
      {"normal", 2.0f, 0.0f, 0.0f, {0, 0, 2}},
      {"object x axis", 0.0f, 3.0f, 0.0f, {0, 3, 0}},
      {"object y axis", 0.0f, 0.0f, 1.5f, {-1.5f, 0, 0}},
      {"combined", 1.0f, 1.0f, 1.0f, {-1, 1, 1}},
  };
  // Worked combined case: normal factor 1 gives (0, 0, 1), object x factor 1 gives world (0, 1, 0)
  // and object y factor 1 gives world (-1, 0, 0), summing to (-1, 1, 1).
  for (const Case& c : cases) {
    host_set(settings_, ParticleSettings::normal_factor, c.normal);
    // Each case writes both the x and y factors, so no value carries over from the previous case.
    float* axis = host_ptr(settings_, ParticleSettings::object_axis_factor);
    axis[0] = c.axis_x;
    axis[1] = c.axis_y;
    reset(0);
    expect_vec3(state(0)->velocity, c.expected[0], c.expected[1], c.expected[2], c.what);
  }
}

TEST_F(ParticleBirthTest, RandomVelocityFromTheTables) {
  // The lookup tables have to be filled before the reset draws from them.
  frand_tables_init();
  host_set(settings_, ParticleSettings::random_factor, 2.0f);
  host_set(psys_, Psys::seed, 37);
  reset(3);
  float r[3];
  for (int k = 0; k < 3; k++) {
    // Particle 3 draws keys 3 + 10 + k for k = 0, 1, 2 under seed 37; each draw is centred by
    // subtracting 0.5 and then doubled.
    r[k] = 2.0f * (frand_lookup(37, 3u + 10u + static_cast<uint32_t>(k)) - 0.5f);
  }
  // The object's rotation turns (x, y, z) into (-y, x, z).
  float expected[3] = {-r[1], r[0], r[2]};
  // Normalising and then scaling by the random factor 2 gives a velocity of length 2, whatever the
  // draws are.
  vec3_normalize(expected);
  expect_vec3(state(3)->velocity, 2.0f * expected[0], 2.0f * expected[1], 2.0f * expected[2], "random velocity");
  // Another particle draws other keys.
  reset(2);
  // Particle 2 reads keys 12 to 14 instead, so its velocity has to differ.
  EXPECT_GT(vec3_distance(state(2)->velocity, state(3)->velocity), 1e-3f);
}

TEST_F(ParticleBirthTest, GlobalAxisRotationIsTheSameForEveryParticle) {
  host_set(settings_, ParticleSettings::rotation_mode, static_cast<int16_t>(3));
  float expected[4];
  const float minus_x[3] = {-1.0f, 0.0f, 0.0f};
  // With rotation mode 3 the expected quaternion tracks -x; all four particles must match it
  // despite their different birth times.
  quat_from_track_axis(expected, minus_x, 0, 2);
  for (int i = 0; i < 4; i++) {
    reset(i);
    for (int k = 0; k < 4; k++) {
      EXPECT_NEAR(state(i)->rotation[k], expected[k], kTol) << i << " " << k;
    }
  }
}

TEST_F(ParticleBirthTest, AngularVelocityModes) {
  host_set(settings_, ParticleSettings::angular_velocity_factor, 2.0f);
  float* axis = host_ptr(settings_, ParticleSettings::object_axis_factor);
  axis[0] = 3.0f;  // velocity (0, 3, 0) in world space
  struct Case {
    int16_t mode;
    float expected[3];
  };
  // Worked numbers with v = (0, 3, 0) and factor 2: in mode 1, v at length 2 is (0, 2, 0); in mode
  // 3, v x z = (3, 0, 0), scaled to (2, 0, 0); in mode 4, (3, 0, 0) x (0, 3, 0) = (0, 0, 9),
  // scaled to (0, 0, 2).
  const Case cases[] = {
      {0, {0, 0, 0}},
      {1, {0, 2, 0}},  // along the velocity
      {3, {2, 0, 0}},  // horizontal: v x z
      {4, {0, 0, 2}},  // vertical: (v x z) x v
      {6, {0, 2, 0}},  // global y
  };
  for (const Case& c : cases) {
    host_set(settings_, ParticleSettings::angular_velocity_mode, c.mode);
    reset(0);
    expect_vec3(state(0)->angular_velocity, c.expected[0], c.expected[1], c.expected[2], "mode " + std::to_string(c.mode));
  }
}

TEST_F(ParticleBirthTest, TimeStepVelocity) {
  HostParticleKey* current = state(0);
  HostParticleKey* previous =
      static_cast<HostParticleKey*>(host_ptr(fakehost_particle(psys_, 0), Particle::prev_state));
  current->velocity[0] = 5.0f;
  previous->velocity[0] = 2.0f;
  // With a time step of 1, the birth state's velocity becomes current minus previous, 5 - 2 = 3 in
  // x, while y and z stay 0.
  psys_particle_birth_state(&sim_, fakehost_particle(psys_, 0), current, 1.0f, 1.0f);
  expect_vec3(current->velocity, 3, 0, 0, "current minus previous");
}

TEST_F(ParticleBirthTest, BoidReset) {
  host_set(settings_, ParticleSettings::type, static_cast<int16_t>(ParticleSettings::type_emitter));
  host_set(settings_, ParticleSettings::physics_type, static_cast<int16_t>(3));
  void* boid_settings = fakehost_record(host_, "HostBoidSettings");
  void* boid_state = fakehost_record(host_, "HostBoidState");
  host_set(boid_state, host::HostBoidState::state_id, 6);
  host_set(boid_settings, host::HostBoidSettings::health, 0.75f);
  host_set(boid_settings, host::HostBoidSettings::first_state, boid_state);
  host_set(settings_, ParticleSettings::boid_settings, boid_settings);
  void* boid = fakehost_record(host_, "HostBoidParticle");
  void* pa = fakehost_particle(psys_, 0);
  host_set(pa, Particle::boid, boid);
  struct Case {
    int32_t physics_flag;
    float gravity_z;
    float expected_z;
  };
  // In these cases the boid takes the scene gravity only when the physics flag is 1 and the
  // gravity is nonzero; otherwise it gets (0, 0, -1).
  const Case cases[] = {{0, -9.81f, -1.0f}, {1, -9.81f, -9.81f}, {1, 0.0f, -1.0f}};
  for (const Case& c : cases) {
    host_set(scene_, host::HostScene::physics_flag, c.physics_flag);
    host_set(scene_, host::HostScene::gravity_z, c.gravity_z);
    reset(0);
    expect_vec3(host_ptr(boid, host::HostBoidParticle::gravity), 0, 0, c.expected_z, "gravity");
    // Health comes from the boid settings and the state id from their first state, and both are
    // set again on every reset.
    EXPECT_EQ(host_get(boid, host::HostBoidParticle::health), 0.75f);
    EXPECT_EQ(host_get(boid, host::HostBoidParticle::state_id), 6);
    EXPECT_EQ(host_get(boid, host::HostBoidParticle::mode), 0);
    expect_vec3(host_ptr(boid, host::HostBoidParticle::acceleration), 0, 0, 0, "acceleration", 0.0f);
  }
  // A boid is born at rest, facing along the world normal.
  expect_vec3(state(0)->velocity, 0, 0, 0, "boid velocity", 0.0f);
  // This is the same world-placed face centre as the hair root: (1, 1, 1) turned and moved to (0,
  // 3, 4).
  expect_vec3(state(0)->location, 0, 3, 4, "boid position");
}

}  // namespace

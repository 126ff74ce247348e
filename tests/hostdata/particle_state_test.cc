// Key-curve weights, key interpolation, particle state along path caches and
// keys, path-cache release, and the spare particle helpers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "hostdata/host_layout.h"
#include "hostdata/particle_state.h"
#include "math/rotation.h"
#include "support/mem.h"
#include "tests/fakehost/particle_fixtures.h"

namespace particle_state_test {

namespace Psys = host::ParticleSystem;
namespace Particle = host::ParticleData;
namespace ParticleSettings = host::HostParticleSettings;

constexpr float kTol = 1e-5f;

void expect_vec3(const float* got, float x, float y, float z, const char* what, float tol = kTol) {
  EXPECT_NEAR(got[0], x, tol) << what;
  EXPECT_NEAR(got[1], y, tol) << what;
  EXPECT_NEAR(got[2], z, tol) << what;
}

// Builds a quaternion for a turn about +z; degrees are converted to radians first.
void z_rotation(float q[4], float degrees) {
  const float axis[3] = {0.0f, 0.0f, 1.0f};
  quat_from_axis_angle(q, axis, degrees * 3.14159265f / 180.0f);
}

// Compares component by component, so q and -q count as different even though they are the same
// rotation.
void expect_quat(const float* got, const float* want, const char* what) {
  for (int k = 0; k < 4; k++) {
    EXPECT_NEAR(got[k], want[k], 1e-5f) << what << " component " << k;
  }
}

TEST(KeyCurveWeights, TypesAtKnownPoints) {
  struct Case {
    int type;
    float t;
    float w[4];
  };
  // Each expected row sums to 1, e.g. Catmull-Rom at t = 0.5 gives -1/16 + 9/16 + 9/16 - 1/16.
  const Case cases[] = {
      {KEY_LINEAR, 0.25f, {0.0f, 0.75f, 0.25f, 0.0f}},
      {KEY_CARDINAL, 0.5f, {-0.08875f, 0.58875f, 0.58875f, -0.08875f}},
      {KEY_CARDINAL, 0.0f, {0.0f, 1.0f, 0.0f, 0.0f}},
      {KEY_BSPLINE, 0.0f, {1.0f / 6, 2.0f / 3, 1.0f / 6, 0.0f}},
      {KEY_BSPLINE, 1.0f, {0.0f, 1.0f / 6, 2.0f / 3, 1.0f / 6}},
      {KEY_CATMULL_ROM, 0.5f, {-0.0625f, 0.5625f, 0.5625f, -0.0625f}},
      {KEY_CATMULL_ROM, 1.0f, {0.0f, 0.0f, 1.0f, 0.0f}},
  };
  for (const Case& c : cases) {
    // Filling with 9 means any weight the function failed to write would fail the comparison.
    float w[4] = {9.0f, 9.0f, 9.0f, 9.0f};
    key_curve_position_weights(c.t, w, c.type);
    for (int k = 0; k < 4; k++) {
      EXPECT_NEAR(w[k], c.w[k], 1e-6f) << "type " << c.type << " t " << c.t << " w" << k;
    }
  }
  float w[4] = {9.0f, 8.0f, 7.0f, 6.0f};
  // The same check without the sentinel fill: an unknown type leaves all four weights as they
  // were.
  key_curve_position_weights(0.5f, w, 7);  // unknown types write nothing
  EXPECT_EQ(w[0], 9.0f);
  EXPECT_EQ(w[3], 6.0f);
}

// Keys along x at 0, 1, 4, 9: a curve whose forward and backward differences differ.
void curved_keys(HostParticleKey keys[4]) {
  std::memset(keys, 0, sizeof(HostParticleKey) * 4);
  const float xs[4] = {0.0f, 1.0f, 4.0f, 9.0f};
  for (int k = 0; k < 4; k++) {
    keys[k].location[0] = xs[k];
  }
}

// The velocity here is the plain location difference over a 0.001 step in t, with no scaling. At t
// = 0.3 it steps forward. At t = 0.9995 a forward step would pass 1, so it steps back instead.
TEST(InterpolateParticleKeys, VelocityStepsForwardThenBackwardNearTheEnd) {
  HostParticleKey keys[4];
  curved_keys(keys);
  for (float t : {0.3f, 0.9995f}) {
    HostParticleKey at{}, before{}, after{};
    psys_interpolate_particle_keys(KEY_CATMULL_ROM, keys, &at, true, t);
    psys_interpolate_particle_keys(KEY_CATMULL_ROM, keys, &before, false, t - 0.001f);
    psys_interpolate_particle_keys(KEY_CATMULL_ROM, keys, &after, false, t + 0.001f);
    const float backward = at.location[0] - before.location[0];
    const float forward = after.location[0] - at.location[0];
    // Guards the test itself: if both differences matched, the check below could not tell which
    // direction was used.
    ASSERT_GT(std::fabs(forward - backward), 1e-6f);
    EXPECT_FLOAT_EQ(at.velocity[0], t > 0.999f ? backward : forward) << t;
  }
}

// Type -1 selects Hermite on keys 1 and 2 with their velocities as tangents. Key 1 is at 0 with
// velocity 0 and key 2 is at 1. At t = 0.25 this gives 3t² - 2t³ = 0.1875 - 0.03125 = 0.15625 and
// velocity 6t(1 - t) = 1.125.
TEST(InterpolateParticleKeys, HermiteUsesKeysOneAndTwoAndKeepsRotation) {
  HostParticleKey keys[4];
  std::memset(keys, 0, sizeof(keys));
  keys[0].location[0] = 100.0f;  // keys 0 and 3 must not count
  keys[3].location[0] = -100.0f;
  keys[1].velocity[0] = 0.0f;
  keys[2].location[0] = 1.0f;
  HostParticleKey result{};
  result.rotation[0] = 0.5f;
  psys_interpolate_particle_keys(-1, keys, &result, true, 0.25f);
  // Zero tangents: smoothstep.
  EXPECT_NEAR(result.location[0], 0.15625f, 1e-6f);
  EXPECT_NEAR(result.velocity[0], 6.0f * 0.25f * 0.75f, 1e-6f);
  // Hermite interpolation writes location and velocity only; the rotation already in the result is
  // kept.
  EXPECT_EQ(result.rotation[0], 0.5f);
}

class ParticleStateTest : public ::testing::Test {
 protected:
  // Every test gets a new host, an object, and hair settings that emit from faces; the particle
  // system is made later by make_psys with its own counts.
  void SetUp() override {
    host_ = fakehost_create();
    object_ = fakehost_particle_object(host_, nullptr);
    settings_ = fakehost_particle_settings(host_, ParticleSettings::type_hair, ParticleSettings::emit_from_faces);
  }
  // Cached paths are released before the host is destroyed, and only when a test made a particle
  // system.
  void TearDown() override {
    if (psys_ != nullptr) {
      psys_free_cached_paths(psys_, nullptr);
    }
    fakehost_destroy(host_);
  }
  void make_psys(int count, int key_count) {
    psys_ = fakehost_particle_system(host_, settings_, count, key_count);
    sim_ = {nullptr, nullptr, object_, psys_, nullptr};
  }
  // The key's time is the input, and the rest of the key receives the computed state.
  HostParticleKey state_at(int p, float time) {
    HostParticleKey state{};
    state.time = time;
    psys_particle_state_on_path(&sim_, p, &state);
    return state;
  }

  FakeHost* host_ = nullptr;
  void* object_ = nullptr;
  void* settings_ = nullptr;
  void* psys_ = nullptr;
  HostParticleSimData sim_{};
};

// Key times are 0, 1/3, 2/3 and 1, so time 0.5 falls halfway between keys 1 and 2. For particle 2
// the expected location is linear in time along y and z, e.g. y = 3 × 0.5 = 1.5 and z = 6 × 0.5 =
// 3.
TEST_F(ParticleStateTest, PathCacheKeysAndRotation) {
  make_psys(3, 4);
  fakehost_psys_path_cache(psys_, 4);  // key times 0, 1/3, 2/3, 1
  float r30[4], r45[4], r90[4], identity[4] = {1.0f, 0.0f, 0.0f, 0.0f};
  z_rotation(r30, 30.0f);
  z_rotation(r45, 45.0f);
  z_rotation(r90, 90.0f);
  struct Case {
    float time;
    float location[3];
    float velocity[3];
    const float* rotation;
  };
  const Case cases[] = {
      {1.0f, {2, 3, 6}, {3, 1, 0}, r90},          // exactly 1: the last key whole
      {0.0f, {2, 0, 0}, {0, 1, 0}, identity},     // the first key
      {-3.0f, {2, 0, 0}, {0, 1, 0}, identity},    // negative times clamp to 0
      {0.5f, {2, 1.5f, 3}, {1.5f, 1, 0}, r45},    // between keys 1 and 2
      {0.2f, {2, 0.6f, 1.2f}, {0.6f, 1, 0}, identity},  // current key 1: first key's rotation
  };
  for (const Case& c : cases) {
    const HostParticleKey s = state_at(2, c.time);
    expect_vec3(s.location, c.location[0], c.location[1], c.location[2], "location");
    expect_vec3(s.velocity, c.velocity[0], c.velocity[1], c.velocity[2], "velocity");
    expect_quat(s.rotation, c.rotation, "rotation");
  }
  // The first key's own rotation is carried onto later keys.
  void* first = static_cast<void**>(host_get(psys_, Psys::path_cache))[1];
  float r10[4];
  z_rotation(r10, 10.0f);
  std::memcpy(host_ptr(first, host::HostPathCacheKey::rotation), r10, sizeof(r10));
  float r100[4];
  z_rotation(r100, 100.0f);
  // With a 10 degree first key, the state at time 1 is expected at 100 degrees, the first key's
  // rotation combined with the last key's 90.
  expect_quat(state_at(1, 1.0f).rotation, r100, "rotated first key");
}

// Raising the first key's time above the requested time leaves no earlier key, so the result is
// the first key's location. The velocity must still come out finite.
TEST_F(ParticleStateTest, PathCacheEdgesAndIndexRange) {
  make_psys(2, 4);
  fakehost_psys_path_cache(psys_, 4);
  void* keys = static_cast<void**>(host_get(psys_, Psys::path_cache))[0];
  // A first key later than the scaled time: the first key holds (no key before it).
  host_set(keys, host::HostPathCacheKey::time, 0.2f);
  HostParticleKey s = state_at(0, 0.1f);
  expect_vec3(s.location, 0, 0, 0, "before the first key");
  EXPECT_TRUE(std::isfinite(s.velocity[0]));
  // No segments: the first key.
  host_set(keys, host::HostPathCacheKey::segment_count, 0);
  s = state_at(0, 0.7f);
  expect_vec3(s.location, 0, 0, 0, "no segments");

  HostParticleKey untouched{};
  untouched.location[0] = 42.0f;
  // Index 2 is one past the last of two particles; along with 100 and -1, each out-of-range index
  // must leave every byte of the state unchanged.
  for (int p : {2, 100, -1}) {
    HostParticleKey state = untouched;
    psys_particle_state_on_path(&sim_, p, &state);
    EXPECT_EQ(std::memcmp(&state, &untouched, sizeof(state)), 0) << p;
  }
}

TEST_F(ParticleStateTest, HairKeysInterpolateInHairOrWorldSpace) {
  // Psys flag 2 keeps the result in hair space. Particle 1's keys have z equal to the key index at
  // times 0 to 100, so time 0.5 gives z = 1.5.
  make_psys(2, 4);  // hair keys (0.1 i, 0, k), times 0, 33.3, 66.7, 100
  host_set(psys_, Psys::flag, 2);  // global hair: no hair matrix
  HostParticleKey s = state_at(1, 0.5f);
  expect_vec3(s.location, 0.1f, 0.0f, 1.5f, "hair space");
  // Cardinal velocity: forward step of 0.001 of the segment.
  EXPECT_GT(s.velocity[2], 0.0f);

  // Without a modifier the hair matrix is the identity: world = (-y + 1, x + 2, z + 3).
  host_set(psys_, Psys::flag, 0);
  s = state_at(1, 0.5f);
  expect_vec3(s.location, 1.0f, 2.1f, 4.5f, "world space");
  EXPECT_NEAR(s.velocity[0], 0.0f, kTol);

  // A re-keyed particle stays in hair space.
  host_set(fakehost_particle(psys_, 1), Particle::flag, static_cast<int16_t>(8));
  s = state_at(1, 0.5f);
  expect_vec3(s.location, 0.1f, 0.0f, 1.5f, "re-keyed");
}

TEST_F(ParticleStateTest, HairKeyNeighboursAndSplineType) {
  // With only two keys the outer weights fall on copies of the inner keys. x stays 0.1 because the
  // four cardinal weights sum to 1.
  make_psys(2, 2);  // two keys: (0.1, 0, 0) and (0.1, 0, 1)
  host_set(psys_, Psys::flag, 2);
  // Keys 0 and 3 repeat keys 1 and 2: x stays 0.1 (zeroed ends would pull it to 0.1 * 1.1775).
  HostParticleKey s = state_at(1, 0.25f);
  expect_vec3(s.location, 0.1f, 0.0f, 0.2228125f, "cardinal");
  // B-spline hair (settings flag 0x400) at t = 0: 1/6 of key 2.
  host_set(settings_, ParticleSettings::flag, 0x400);
  // B-spline weights at t = 0 are 1/6, 2/3, 1/6, 0 over z values 0, 0, 1, 1, which gives z = 1/6.
  s = state_at(1, 0.0f);
  expect_vec3(s.location, 0.1f, 0.0f, 1.0f / 6.0f, "b-spline");
}

TEST_F(ParticleStateTest, TooFewKeysTable) {
  make_psys(1, 1);
  void* pa = fakehost_particle(psys_, 0);
  HostParticleKey state{};
  struct Case {
    const char* what;
    int system_flag;
    bool keyed;
    int key_count;
    bool expect_changed;
    float location[3];
    bool emitter_with_cache = false;  // an emitter system reading its point cache
    bool no_array = false;            // the key array is missing whatever the count
  };
  // A distinct location, rotation and time let the memcmp below show that a single keyed key is
  // copied whole, time included.
  HostParticleKey keyed_key{};
  keyed_key.location[0] = 7.0f;
  keyed_key.rotation[0] = 1.0f;
  keyed_key.time = 3.0f;
  void* keyed_array = fakehost_copy(host_, &keyed_key, sizeof(keyed_key));
  const Case cases[] = {
      {"one hair key, hair space", 2, false, 1, true, {0.0f, 0.0f, 0.0f}},
      {"one hair key, world", 0, false, 1, true, {1.0f, 2.0f, 3.0f}},
      {"no hair keys", 2, false, 0, false, {}},
      {"one keyed key: whole", 0x400, true, 1, true, {7.0f, 0.0f, 0.0f}},
      {"no keyed keys", 0x400, true, 0, false, {}},
      {"one cached key holds at rest", 0, false, 1, true, {0.0f, 0.0f, 0.0f}, true},
      {"no hair key array, count 2", 2, false, 2, false, {}, false, true},
      {"no keyed key array, count 2", 0x400, true, 2, false, {}, false, true},
  };
  void* hair_keys = host_get(pa, Particle::hair_keys);
  int point_cache_stand_in = 0;
  // Every iteration sets all of flag, physics type, particle type, point cache, both key arrays
  // and the count, so no case inherits the previous case's setup.
  for (const Case& c : cases) {
    host_set(psys_, Psys::flag, c.system_flag);
    host_set(settings_, ParticleSettings::physics_type, static_cast<int16_t>(c.keyed ? 2 : 0));
    host_set(settings_, ParticleSettings::type,
             static_cast<int16_t>(c.emitter_with_cache ? ParticleSettings::type_emitter : ParticleSettings::type_hair));
    host_set(psys_, Psys::point_cache, c.emitter_with_cache ? static_cast<void*>(&point_cache_stand_in) : nullptr);
    host_set(pa, Particle::keyed_keys, c.keyed && !c.no_array ? keyed_array : nullptr);
    host_set(pa, Particle::hair_keys, c.no_array ? nullptr : hair_keys);
    host_set(pa, Particle::hair_key_count, c.key_count);
    // The velocity of 5 makes a state that was not written detectable. Hair cases must zero it,
    // and the no-key cases must leave it at 5.
    std::memset(&state, 0, sizeof(state));
    state.velocity[0] = 5.0f;
    state.time = 0.5f;
    const HostParticleKey before = state;
    psys_particle_state_on_path(&sim_, 0, &state);
    if (!c.expect_changed) {
      EXPECT_EQ(std::memcmp(&state, &before, sizeof(state)), 0) << c.what;
      continue;
    }
    expect_vec3(state.location, c.location[0], c.location[1], c.location[2], c.what);
    if (c.keyed) {
      EXPECT_EQ(std::memcmp(&state, &keyed_key, sizeof(state)), 0) << c.what;
    } else {
      expect_vec3(state.velocity, 0, 0, 0, c.what);
    }
  }
}

TEST_F(ParticleStateTest, KeyedHermiteAndTargetTiming) {
  make_psys(1, 0);
  void* pa = fakehost_particle(psys_, 0);
  // Keyed keys moving one unit per frame along x (25 units per second).
  HostParticleKey keyed[3] = {};
  for (int k = 0; k < 3; k++) {
    keyed[k].location[0] = 10.0f * k;
    keyed[k].velocity[0] = 25.0f;
    keyed[k].rotation[0] = 1.0f;
    keyed[k].time = 10.0f * k;
  }
  host_set(pa, Particle::keyed_keys, fakehost_copy(host_, keyed, sizeof(keyed)));
  host_set(pa, Particle::hair_key_count, 3);
  host_set(pa, Particle::death_time, 20.0f);
  host_set(settings_, ParticleSettings::physics_type, static_cast<int16_t>(2));
  host_set(psys_, Psys::flag, 0x400);

  HostParticleKey s = state_at(0, 0.75f);  // real time 15
  expect_vec3(s.location, 15.0f, 0.0f, 0.0f, "keyed position");
  expect_vec3(s.velocity, 25.0f, 0.0f, 0.0f, "keyed velocity", 1e-3f);
  // A negative state time is read as minus a frame number, so -12 asks for time 12 and x = 12.
  s = state_at(0, -12.0f);  // minus a time in frames
  expect_vec3(s.location, 12.0f, 0.0f, 0.0f, "explicit time");

  // Keyed timing: inside the first span of target 1 (time 10, duration 5) real time snaps to 10.
  void* targets[3];
  // Targets at times 0, 10 and 20, each lasting 5, linked both ways. Time 12 lies inside target
  // 1's span [10, 15) and snaps to 10. Time 17 lies between spans and passes through unchanged.
  for (int i = 0; i < 3; i++) {
    targets[i] = fakehost_record(host_, "HostParticleTarget");
    host_set(targets[i], host::HostParticleTarget::time, 10.0f * i);
    host_set(targets[i], host::HostParticleTarget::duration, 5.0f);
  }
  for (int i = 0; i < 3; i++) {
    host_set(targets[i], host::HostParticleTarget::next, i < 2 ? targets[i + 1] : nullptr);
    host_set(targets[i], host::HostParticleTarget::prev, i > 0 ? targets[i - 1] : nullptr);
  }
  host_set(psys_, Psys::first_target, targets[0]);
  host_set(psys_, Psys::last_target, targets[2]);
  host_set(psys_, Psys::flag, 0x400 | 8);
  expect_vec3(state_at(0, -12.0f).location, 10.0f, 0.0f, 0.0f, "snapped to target");
  expect_vec3(state_at(0, -17.0f).location, 17.0f, 0.0f, 0.0f, "between spans");
}

// The same particle and time go through two paths. With a point cache the result is Hermite with
// zero velocities: z = 3(0.25)² - 2(0.25)³ = 0.15625. Without one it is the cardinal hair result
// seen in the two-key test.
TEST_F(ParticleStateTest, EmitterWithAndWithoutPointCache) {
  host_set(settings_, ParticleSettings::type, static_cast<int16_t>(ParticleSettings::type_emitter));
  make_psys(2, 2);  // hair keys z 0 and 1 at times 0 and 100; born 0, dies 100
  int point_cache_stand_in = 0;
  host_set(psys_, Psys::point_cache, &point_cache_stand_in);
  // Point-cached: Hermite between hair keys 0 and 1 with zero velocities.
  HostParticleKey s = state_at(1, 0.25f);
  expect_vec3(s.location, 0.1f, 0.0f, 0.15625f, "cached");
  // No point cache: the hair interpolation, still not moved by a hair matrix.
  host_set(psys_, Psys::point_cache, nullptr);
  s = state_at(1, 0.25f);
  expect_vec3(s.location, 0.1f, 0.0f, 0.2228125f, "uncached emitter");
}

TEST_F(ParticleStateTest, FreeCachedPathsReleasesEverything) {
  // A null system with a null edit cache must return without touching anything.
  psys_free_cached_paths(nullptr, nullptr);  // nothing to do

  make_psys(3, 4);
  fakehost_psys_path_cache(psys_, 4);
  fakehost_psys_child_path_cache(psys_, 5, 3);
  void* edit = fakehost_particle_edit_cache(host_, psys_, 3, 4);
  // The block count is recorded with all three caches live (path, child path and edit), so the
  // difference after release counts exactly what was freed.
  const uint32_t with_caches = mem_blocks_in_use();

  psys_free_cached_paths(psys_, edit);
  // Per cache: the strand array, two buffers and two links.
  EXPECT_EQ(with_caches - mem_blocks_in_use(), 3u * 5u);
  EXPECT_EQ(host_get(psys_, Psys::path_cache), nullptr);
  EXPECT_EQ(host_get(psys_, Psys::child_path_cache), nullptr);
  EXPECT_EQ(host_get(edit, host::ParticleEditCache::path_cache), nullptr);
  EXPECT_EQ(host_get(psys_, Psys::path_cache_count), 0);
  EXPECT_EQ(host_get(psys_, Psys::child_path_cache_count), 0);
  EXPECT_EQ(host_get(edit, host::ParticleEditCache::path_cache_count), 0);
  // Each of the three buffer lists must have both head words cleared, not just have its buffers
  // freed.
  for (const void* list : {host_ptr(psys_, Psys::path_cache_buffers), host_ptr(psys_, Psys::child_path_cache_buffers),
                           host_ptr(edit, host::ParticleEditCache::path_cache_buffers)}) {
    const void* const* heads = static_cast<const void* const*>(list);
    EXPECT_EQ(heads[0], nullptr);
    EXPECT_EQ(heads[1], nullptr);
  }
  // After the first release every pointer and count is zero, so a second call frees no further
  // blocks.
  psys_free_cached_paths(psys_, edit);  // a second release finds nothing
  EXPECT_EQ(with_caches - mem_blocks_in_use(), 3u * 5u);
}

TEST_F(ParticleStateTest, SpareHelpers) {
  HostParticleKey from{}, to{};
  from.location[1] = 2.0f;
  from.time = 5.0f;
  to.time = 9.0f;
  // With false the destination keeps its own time (9); with true the source time (5) is copied as
  // well.
  copy_particle_key(&to, &from, false);
  EXPECT_EQ(to.location[1], 2.0f);
  EXPECT_EQ(to.time, 9.0f);
  copy_particle_key(&to, &from, true);
  EXPECT_EQ(to.time, 5.0f);
}

TEST_F(ParticleStateTest, VertexGroupsAndDeformWeights) {
  make_psys(1, 0);
  // Two deform vertices: vertex 0 in groups 0 (0.25) and 2 (0.75); vertex 1 in none.
  const float positions[2][3] = {{0, 0, 0}, {1, 0, 0}};
  const uint32_t faces[1][4] = {{0, 1, 0, 0}};
  void* mesh = fakehost_emitter_mesh(host_, 2, positions, nullptr, 0, faces, nullptr);
  void* weights = fakehost_array(host_, 2 * host::MDeformWeight::stride, "MDeformWeight");
  host_set(host_elem(weights, host::MDeformWeight::stride, 0), host::MDeformWeight::group, 0);
  host_set(host_elem(weights, host::MDeformWeight::stride, 0), host::MDeformWeight::weight, 0.25f);
  host_set(host_elem(weights, host::MDeformWeight::stride, 1), host::MDeformWeight::group, 2);
  host_set(host_elem(weights, host::MDeformWeight::stride, 1), host::MDeformWeight::weight, 0.75f);
  void* dverts = fakehost_array(host_, 2 * host::MDeformVert::stride, "MDeformVert");
  host_set(host_elem(dverts, host::MDeformVert::stride, 0), host::MDeformVert::weights, weights);
  host_set(host_elem(dverts, host::MDeformVert::stride, 0), host::MDeformVert::weight_count, 2);
  host_set(host_elem(dverts, host::MDeformVert::stride, 1), host::MDeformVert::weights, nullptr);
  host_set(host_elem(dverts, host::MDeformVert::stride, 1), host::MDeformVert::weight_count, 0);

  // Only the deform vertex passed in is searched. A group it lacks, a negative group, or a null
  // vertex all give 0.
  EXPECT_EQ(deform_vertex_find_weight(dverts, 2), 0.75f);
  EXPECT_EQ(deform_vertex_find_weight(dverts, 1), 0.0f);
  EXPECT_EQ(deform_vertex_find_weight(dverts, -1), 0.0f);
  EXPECT_EQ(deform_vertex_find_weight(nullptr, 0), 0.0f);
  EXPECT_EQ(deform_vertex_find_weight_entry(dverts, 0), weights);

  // Null is returned when the mesh has no deform vertices, when the slot holds 0, and when the
  // slot index is negative.
  EXPECT_EQ(psys_cache_vertex_group(mesh, psys_, 0), nullptr);  // no deform vertices
  host_set(mesh, host::Mesh::deform_verts, dverts);
  EXPECT_EQ(psys_cache_vertex_group(mesh, psys_, 0), nullptr);  // slot unset
  EXPECT_EQ(psys_cache_vertex_group(mesh, psys_, -1), nullptr);
  int16_t* slots = host_ptr(psys_, Psys::vertex_groups);
  // Slot values are group index plus one, so 0 can mean unset; 3 selects group 2.
  slots[4] = 3;  // group 2, stored plus one
  // The result holds one weight per mesh vertex, and the caller frees it with mem_free.
  float* values = psys_cache_vertex_group(mesh, psys_, 4);
  ASSERT_NE(values, nullptr);
  EXPECT_EQ(values[0], 0.75f);
  EXPECT_EQ(values[1], 0.0f);
  mem_free(values);
  // Bit 4 negates slot 4, turning each weight w into 1 - w: 0.75 becomes 0.25 and 0 becomes 1.
  host_set(psys_, Psys::vertex_group_negate, static_cast<int16_t>(1 << 4));
  values = psys_cache_vertex_group(mesh, psys_, 4);
  ASSERT_NE(values, nullptr);
  EXPECT_EQ(values[0], 0.25f);
  EXPECT_EQ(values[1], 1.0f);
  mem_free(values);

  // Vertex groups by name: list records with the name at 16.
  void* groups[2];
  const char* names[2] = {"Roots", "Tips"};
  for (int i = 0; i < 2; i++) {
    groups[i] = fakehost_record(host_, "HostVertexGroup");
    std::memset(host_ptr(groups[i], host::HostVertexGroup::name), 0, 64);
    std::strcpy(host_ptr(groups[i], host::HostVertexGroup::name), names[i]);
  }
  *static_cast<void**>(groups[0]) = groups[1];
  *static_cast<void**>(groups[1]) = nullptr;
  host_set(object_, host::Object::first_vertex_group, groups[0]);
  EXPECT_EQ(object_vertex_group_index(object_, "Tips"), 1);
  EXPECT_EQ(object_vertex_group_index(object_, "Roots"), 0);
  EXPECT_EQ(object_vertex_group_index(object_, "Mid"), -1);
  // An empty name and a null name both match no group and return -1.
  EXPECT_EQ(object_vertex_group_index(object_, ""), -1);
  EXPECT_EQ(object_vertex_group_index(object_, nullptr), -1);
}

}  // namespace

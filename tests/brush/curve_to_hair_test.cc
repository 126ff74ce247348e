// Curve-to-hair conversion through the exported entry point, on a fake emitter
// (two unit quads and a triangle in the z = 0 plane of its object space, the
// object turned and moved so that matrix mix-ups show) and fake curve objects.
#include <cmath>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "brush/stroke_context.h"
#include "brush/velloria.h"
#include "hostdata/host_layout.h"
#include "hostdata/particle_geometry.h"
#include "math/matrix.h"
#include "math/vector.h"
#include "support/task.h"
#include "support/threads.h"
#include "tests/fakehost/curve_object_fixtures.h"
#include "tests/fakehost/particle_fixtures.h"

// Named, so that a build joining several test files into one unit sees no clash.
namespace curve_to_hair_test {
namespace curve_to_hair_test {

constexpr int kBezier = 1;
constexpr int kPoly = 0;
constexpr int kNurbs = 4;
constexpr int kEmitFromFaces = static_cast<int>(host::HostParticleSettings::emit_from_faces);

// Faces: quad 0 over [0,1]x[0,1], quad 1 over [1,2]x[0,1], triangle 2 at
// (3,0) (4,0) (3,1).
const float kVerts[9][3] = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {0, 1, 0}, {1, 1, 0},
                            {2, 1, 0}, {3, 0, 0}, {4, 0, 0}, {3, 1, 0}};
const float kNormals[9][3] = {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, 0, 1},
                              {0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, 0, 1}};
const uint32_t kFaces[3][4] = {{0, 1, 4, 3}, {1, 2, 5, 4}, {6, 7, 8, 0}};

enum class Rooting { modifier, no_modifier, no_mesh, no_faces, no_face_array, no_vertex_array };

struct CurveScene {
  FakeHost* host = fakehost_create();
  void* mesh = nullptr;
  void* emitter = nullptr;
  void* psys = nullptr;
  void* curve = nullptr;

  // `particles` hairs of `keys` keys. The curve object's world matrix is the
  // emitter's unless given, so spline coordinates are emitter object space.
  CurveScene(int particles, int keys, Rooting rooting = Rooting::modifier, const float* curve_world = nullptr) {
    mesh = fakehost_emitter_mesh(host, 9, kVerts, kNormals, rooting == Rooting::no_faces ? 0 : 3, kFaces, nullptr);
    // Roots then map through their weights, so a hair's matrix shows where the
    // conversion rooted it.
    host_set(mesh, host::Mesh::deformed_only, static_cast<uint8_t>(1));
    emitter = fakehost_particle_object(host, mesh);
    void* settings = fakehost_particle_settings(host, static_cast<int>(host::HostParticleSettings::type_hair),
                                                kEmitFromFaces);
    psys = fakehost_particle_system(host, settings, particles, keys);
    if (rooting != Rooting::no_modifier) {
      fakehost_psys_modifier(host, emitter, psys, rooting == Rooting::no_mesh ? nullptr : mesh);
    }
    if (rooting == Rooting::no_face_array) host_set(mesh, host::Mesh::faces, static_cast<void*>(nullptr));
    if (rooting == Rooting::no_vertex_array) host_set(mesh, host::Mesh::verts, static_cast<void*>(nullptr));
    float world[4][4];
    fakehost_particle_world_matrix(world);
    curve = fakehost_curve_object(host, curve_world != nullptr ? curve_world : &world[0][0]);
  }
  ~CurveScene() { fakehost_destroy(host); }
  CurveScene(const CurveScene&) = delete;
  CurveScene& operator=(const CurveScene&) = delete;

  void* spline(int type, const std::vector<float>& positions, int u, int v = 0) {
    return fakehost_curve_add_spline(host, curve, type, positions.empty() ? nullptr : positions.data(), u, v);
  }
  void convert() { convert_curve_to_hair(emitter, psys, curve); }
  void* particle(int i) const { return fakehost_particle(psys, i); }
  int keys(int i) const { return host_get(particle(i), Particle::hair_key_count); }
  const float* key(int i, int k) const {
    return host_ptr(host_elem(host_get(particle(i), Particle::hair_keys), host::BakeKey::stride, k),
                    host::BakeKey::position);
  }
  float time(int i, int k) const {
    return host_get(host_elem(host_get(particle(i), Particle::hair_keys), host::BakeKey::stride, k),
                    host::BakeKey::time);
  }
  // The particle record and its keys (as many as the fixture gave it), byte for byte.
  std::vector<unsigned char> bytes(int i, int fixture_keys) const {
    std::vector<unsigned char> out(static_cast<size_t>(Particle::stride + fixture_keys * host::BakeKey::stride));
    std::memcpy(out.data(), particle(i), static_cast<size_t>(Particle::stride));
    if (fixture_keys > 0) {
      std::memcpy(out.data() + Particle::stride, host_get(particle(i), Particle::hair_keys),
                  static_cast<size_t>(fixture_keys * host::BakeKey::stride));
    }
    return out;
  }
};

// A spline of n points starting at `first` in steps of `step`.
std::vector<float> line(int n, const float first[3], const float step[3]) {
  std::vector<float> p;
  for (int k = 0; k < n; k++) {
    for (int a = 0; a < 3; a++) p.push_back(first[a] + step[a] * static_cast<float>(k));
  }
  return p;
}

// Checks hair i against the expected emitter-space spline points: root on face
// `face` at c, every key at its point shifted by c - point 0, key 0 at the
// origin of the hair's own space.
void expect_hair(const CurveScene& s, int i, const std::vector<float>& emitter_points, int n, int face,
                 const float c[3]) {
  SCOPED_TRACE(testing::Message() << "hair " << i);
  void* pa = s.particle(i);
  ASSERT_EQ(s.keys(i), n);
  EXPECT_EQ(host_get(pa, Particle::emitter_index), face);
  EXPECT_EQ(host_get(pa, Particle::final_index), -1);
  const float* w = host_ptr(pa, Particle::face_weights);
  EXPECT_NEAR(w[0] + w[1] + w[2] + w[3], 1.0f, 1e-5f);
  if (kFaces[face][3] == 0) {
    EXPECT_EQ(w[3], 0.0f);
  }

  float hair_to_object[4][4];
  psys_hair_to_object_matrix(s.emitter, s.mesh, kEmitFromFaces, pa, hair_to_object);
  for (int a = 0; a < 3; a++) EXPECT_NEAR(hair_to_object[3][a], c[a], 1e-5f) << "root axis " << a;
  EXPECT_LT(vec3_length(s.key(i, 0)), 1e-5f);
  float offset[3];
  vec3_sub(offset, c, emitter_points.data());
  for (int k = 0; k < n; k++) {
    float expected[3], got[3];
    vec3_add(expected, &emitter_points[static_cast<size_t>(3 * k)], offset);
    mat4_transform_point(got, hair_to_object, s.key(i, k));
    for (int a = 0; a < 3; a++) EXPECT_NEAR(got[a], expected[a], 1e-4f) << "key " << k << " axis " << a;
    EXPECT_FLOAT_EQ(s.time(i, k), static_cast<float>(k) * 100.0f / static_cast<float>(n - 1)) << "key " << k;
  }
}

const float kUp[3] = {0.0f, 0.1f, 0.25f};

TEST(CurveToHair, ConvertsOnlyTheHairsThatHaveASpline) {
  struct Case {
    int particles, splines;
  } cases[] = {{10, 4}, {3, 5}, {4, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.particles << " hairs, " << c.splines << " splines");
    CurveScene s(c.particles, 4);
    std::vector<std::vector<float>> points;
    for (int j = 0; j < c.splines; j++) {
      const float first[3] = {0.1f + 0.1f * static_cast<float>(j), 0.5f, 1.0f};
      points.push_back(line(4, first, kUp));
      s.spline(kPoly, points.back(), 4);
    }
    std::vector<std::vector<unsigned char>> before;
    for (int i = 0; i < c.particles; i++) before.push_back(s.bytes(i, 4));
    s.convert();
    for (int i = 0; i < c.particles; i++) {
      if (i < c.splines) {
        const float root[3] = {points[static_cast<size_t>(i)][0], 0.5f, 0.0f};
        expect_hair(s, i, points[static_cast<size_t>(i)], 4, 0, root);
      } else {
        EXPECT_EQ(s.bytes(i, 4), before[static_cast<size_t>(i)]) << "hair " << i;
      }
    }
    // The system is marked edited and asked to rebuild, other bits kept.
    EXPECT_EQ(host_get(s.psys, host::ParticleSystem::flag), Psys::flag_edited);
    EXPECT_TRUE(host_get(s.psys, host::ParticleSystem::update_request) & host::ParticleSystem::update_request_redo);
  }
}

TEST(CurveToHair, KeyCountIsLoweredToThePointCountNeverRaised) {
  const float first[3] = {0.5f, 0.5f, 0.0f};
  struct Case {
    int hair_keys, spline_points, expected;
  } cases[] = {{5, 7, 5}, {5, 3, 3}, {5, 5, 5}, {2, 9, 2}, {0, 5, 0}, {5, 1, 1}, {5, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.hair_keys << " keys, " << c.spline_points << " points");
    CurveScene s(1, 5);
    host_set(s.particle(0), Particle::hair_key_count, c.hair_keys);
    const std::vector<float> points = line(c.spline_points > 0 ? c.spline_points : 1, first, kUp);
    s.spline(kPoly, points, c.spline_points);
    const std::vector<unsigned char> before = s.bytes(0, 5);
    s.convert();
    if (c.expected >= 2) {
      expect_hair(s, 0, points, c.expected, 0, first);
    } else {
      // Nothing but the count changes for a hair left with at most one key.
      ASSERT_EQ(s.keys(0), c.expected);
      std::vector<unsigned char> after = s.bytes(0, 5);
      std::memcpy(after.data() + host_offset(Particle::hair_key_count),
                  before.data() + host_offset(Particle::hair_key_count), sizeof(int32_t));
      EXPECT_EQ(after, before);
    }
  }
}

TEST(CurveToHair, RootOnTheNearestFacePointAndTheStrandShiftedAlike) {
  struct Case {
    const char* what;
    float first[3];
    int face;
    float c[3];
  } cases[] = {
      {"above quad 0", {0.25f, 0.5f, 2.0f}, 0, {0.25f, 0.5f, 0.0f}},
      {"below quad 0", {0.75f, 0.25f, -1.5f}, 0, {0.75f, 0.25f, 0.0f}},
      // Only the quad's second triangle (v1 v3 v4) holds this point.
      {"second half of quad 1", {1.2f, 0.9f, 1.0f}, 1, {1.2f, 0.9f, 0.0f}},
      {"beside the mesh", {-1.0f, 0.5f, 0.5f}, 0, {0.0f, 0.5f, 0.0f}},
      {"past the triangle", {4.5f, -1.0f, 0.0f}, 2, {4.0f, 0.0f, 0.0f}},
      {"inside the triangle", {3.25f, 0.25f, 0.5f}, 2, {3.25f, 0.25f, 0.0f}},
      // Vertex 1 is the closest point of both quads: the earlier face keeps it.
      {"tie on a shared vertex", {1.0f, 0.0f, 1.0f}, 0, {1.0f, 0.0f, 0.0f}},
  };
  const float bend[3] = {0.05f, -0.1f, 0.3f};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CurveScene s(1, 6);
    const std::vector<float> points = line(6, c.first, bend);
    s.spline(kPoly, points, 6);
    s.convert();
    expect_hair(s, 0, points, 6, c.face, c.c);
  }
}

// Bezier splines read the position between the handles and ignore the v count;
// other splines read plain points, u x v of them when v is above 0.
TEST(CurveToHair, SplineKindsAndPointCounts) {
  const float first[3] = {0.5f, 0.5f, 0.5f};
  struct Case {
    const char* what;
    int type, u, v, given_points, expected_keys;
    int forced_u;     // 0: keep u
    int forced_type;  // -1: keep the type
  } cases[] = {
      {"bezier", kBezier, 4, 0, 4, 4, 0, -1},
      {"bezier ignores v", kBezier, 3, 2, 3, 3, 0, -1},
      {"poly", kPoly, 5, 0, 5, 5, 0, -1},
      {"nurbs surface u x v", kNurbs, 2, 3, 6, 6, 0, -1},
      {"nurbs negative v", kNurbs, 4, -2, 4, 4, 0, -1},
      {"bezier without points", kBezier, 4, 0, 0, 0, 0, -1},
      {"poly without points", kPoly, 4, 0, 0, 0, 0, -1},
      // Each kind reads only its own array.
      {"bezier holding plain points", kPoly, 4, 0, 4, 0, 0, kBezier},
      {"poly holding bezier points", kBezier, 4, 0, 4, 0, 0, kPoly},
      {"negative count over an array", kPoly, 3, 0, 3, 0, -3, -1},
      {"u = 0 over an array", kPoly, 0, 0, 1, 0, 0, -1},
      {"u = -2 over an array", kPoly, -2, 0, 1, 0, 0, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CurveScene s(1, 8);
    const std::vector<float> points = c.given_points > 0 ? line(c.given_points, first, kUp) : std::vector<float>{};
    void* spline = s.spline(c.type, points, c.u, c.v);
    if (c.forced_u != 0) host_set(spline, host::HostCurveSpline::point_count_u, c.forced_u);
    if (c.forced_type >= 0) host_set(spline, host::HostCurveSpline::type, static_cast<int16_t>(c.forced_type));
    s.convert();
    if (c.expected_keys >= 2) {
      const float root[3] = {0.5f, 0.5f, 0.0f};
      expect_hair(s, 0, points, c.expected_keys, 0, root);
    } else {
      EXPECT_EQ(s.keys(0), c.expected_keys);
    }
  }
}

// A negative stored key count becomes 0, whatever the spline holds.
TEST(CurveToHair, NegativeKeyCountIsFlooredToNone) {
  const float first[3] = {0.5f, 0.5f, 0.5f};
  for (int spline_points : {4, 0}) {
    SCOPED_TRACE(spline_points);
    CurveScene s(1, 3);
    host_set(s.particle(0), Particle::hair_key_count, -3);
    s.spline(kPoly, spline_points > 0 ? line(spline_points, first, kUp) : std::vector<float>{1, 2, 3}, spline_points);
    s.convert();
    EXPECT_EQ(s.keys(0), 0);
  }
}

// A surface's u x v beyond the int range must not wrap into a negative count.
TEST(CurveToHair, HugeSurfaceCountKeepsTheKeys) {
  const float first[3] = {0.5f, 0.5f, 0.5f};
  CurveScene s(1, 5);
  const std::vector<float> points = line(5, first, kUp);
  void* spline = s.spline(kNurbs, points, 5, 0);
  host_set(spline, host::HostCurveSpline::point_count_u, 46341);
  host_set(spline, host::HostCurveSpline::point_count_v, 46341);
  s.convert();
  const float root[3] = {0.5f, 0.5f, 0.0f};
  expect_hair(s, 0, points, 5, 0, root);
}

// The curve's own world matrix carries its points into emitter space; the
// emitter's inverse world matrix is recomputed on the way.
TEST(CurveToHair, CurveWorldMatrixCarriesSplinesIntoEmitterSpace) {
  float emitter_world[4][4];
  fakehost_particle_world_matrix(emitter_world);
  float lifted[4][4], doubled[4][4], translate_z[4][4], scale2[4][4];
  mat4_identity(translate_z);
  translate_z[3][2] = 1.0f;
  mat4_identity(scale2);
  mat4_scale_3x3(scale2, 2.0f);
  mat4_multiply(lifted, emitter_world, translate_z);
  mat4_multiply(doubled, emitter_world, scale2);
  struct Case {
    const char* what;
    const float (*world)[4];
    float factor, lift;
  } cases[] = {{"same as emitter", emitter_world, 1.0f, 0.0f},
               {"lifted by 1 in emitter z", lifted, 1.0f, 1.0f},
               {"scaled by 2", doubled, 2.0f, 0.0f}};
  const float first[3] = {0.2f, 0.3f, 0.1f};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CurveScene s(1, 4, Rooting::modifier, &c.world[0][0]);
    const std::vector<float> curve_points = line(4, first, kUp);
    s.spline(kBezier, curve_points, 4);
    s.convert();
    std::vector<float> emitter_points = curve_points;
    for (size_t j = 0; j < emitter_points.size(); j++) {
      emitter_points[j] = emitter_points[j] * c.factor + (j % 3 == 2 ? c.lift : 0.0f);
    }
    const float root[3] = {emitter_points[0], emitter_points[1], 0.0f};
    expect_hair(s, 0, emitter_points, 4, 0, root);

    float product[4][4];
    mat4_multiply(product, host_ptr(s.emitter, host::Object::world_matrix_inverse), emitter_world);
    for (int r = 0; r < 4; r++) {
      for (int a = 0; a < 4; a++) EXPECT_NEAR(product[r][a], r == a ? 1.0f : 0.0f, 1e-6f);
    }
  }
}

TEST(CurveToHair, FlagsKeepTheirOtherBits) {
  CurveScene s(2, 3);
  // Bits the conversion does not own: they must survive.
  const int32_t other_flags = 0x1 | Psys::flag_global_hair;
  const int32_t other_request = 0x2;
  host_set(s.psys, Psys::flag, other_flags);
  host_set(s.psys, Psys::update_request, other_request);
  const float first[3] = {0.5f, 0.5f, 0.5f};
  s.spline(kPoly, line(3, first, kUp), 3);
  s.convert();
  EXPECT_EQ(host_get(s.psys, Psys::flag), other_flags | Psys::flag_edited);
  EXPECT_EQ(host_get(s.psys, Psys::update_request), other_request | Psys::update_request_redo);
}

// No face to root a hair on: the conversion leaves everything as it was.
TEST(CurveToHair, WithoutARootableMeshNothingIsWritten) {
  for (Rooting rooting :
       {Rooting::no_modifier, Rooting::no_mesh, Rooting::no_faces, Rooting::no_face_array, Rooting::no_vertex_array}) {
    SCOPED_TRACE(static_cast<int>(rooting));
    CurveScene s(2, 4, rooting);
    host_set(s.psys, host::ParticleSystem::flag, 0);
    host_set(s.psys, host::ParticleSystem::update_request, 0);
    const float first[3] = {0.5f, 0.5f, 0.5f};
    s.spline(kPoly, line(4, first, kUp), 4);
    s.spline(kPoly, std::vector<float>{}, 4);
    const std::vector<unsigned char> hair0 = s.bytes(0, 4), hair1 = s.bytes(1, 4);
    s.convert();
    EXPECT_EQ(s.bytes(0, 4), hair0);
    EXPECT_EQ(s.bytes(1, 4), hair1);
    EXPECT_EQ(host_get(s.psys, host::ParticleSystem::flag), 0);
    EXPECT_EQ(host_get(s.psys, host::ParticleSystem::update_request), 0);
    EXPECT_TRUE(fakehost_is_poison(host_ptr(s.emitter, host::Object::world_matrix_inverse), 64));
  }
}

// A conversion records the worker count like a stroke set-up (an override of 3
// here, so the range runs on TBB whatever ran before); every hair must still
// come out of its own spline. A later conversion records the system's count.
TEST(CurveToHair, RecordsTheWorkerCountAndConvertsEveryHairThreaded) {
  constexpr int kHairs = 3000;
  thread_set_count_override(3);
  {
    CurveScene s(kHairs, 6);
    std::vector<std::vector<float>> points;
    for (int i = 0; i < kHairs; i++) {
      const float first[3] = {0.05f + 0.9f * static_cast<float>(i % 100) / 100.0f,
                              0.05f + 0.9f * static_cast<float>(i / 100) / 30.0f, 0.5f};
      points.push_back(line(6 - i % 3, first, kUp));
      s.spline(i % 2 == 0 ? kPoly : kBezier, points.back(), 6 - i % 3);
    }
    s.convert();
    EXPECT_EQ(task_scheduler_thread_count(), 3);
    for (int i = 0; i < kHairs; i++) {
      const float root[3] = {points[static_cast<size_t>(i)][0], points[static_cast<size_t>(i)][1], 0.0f};
      expect_hair(s, i, points[static_cast<size_t>(i)], 6 - i % 3, 0, root);
      if (testing::Test::HasFailure()) break;
    }
  }
  thread_set_count_override(0);
  task_scheduler_release();
  CurveScene s(1, 3);
  s.convert();
  EXPECT_EQ(task_scheduler_thread_count(), thread_system_count());
}

// The conversion has no stroke's edit cache to go by: it roots hairs on the
// mesh of the particle-system modifier in the emitter's list, even when the
// system is in edit mode and its edit cache holds an evaluated modifier with a
// mesh of its own.
TEST(CurveToHair, RootsOnTheListedModifiersMesh) {
  enum class Without { nothing, listed_mesh, edit_cache_mesh };
  auto convert = [](Without without) {
    CurveScene s(1, 4, without == Without::listed_mesh ? Rooting::no_mesh : Rooting::modifier);
    void* evaluated_mesh = fakehost_emitter_mesh(s.host, 9, kVerts, kNormals, 3, kFaces, nullptr);
    host_set(evaluated_mesh, host::Mesh::deformed_only, static_cast<uint8_t>(1));
    void* evaluated = fakehost_psys_modifier(s.host, nullptr, s.psys,
                                             without == Without::edit_cache_mesh ? nullptr : evaluated_mesh);
    void* edit = fakehost_record(s.host, "ParticleEditCache");
    host_set(edit, host::ParticleEditCache::particle_system, s.psys);
    host_set(edit, host::ParticleEditCache::modifier, evaluated);
    host_set(s.psys, host::ParticleSystem::edit_cache, edit);
    const float first[3] = {0.5f, 0.5f, 0.5f};
    s.spline(kPoly, line(4, first, kUp), 4);
    s.convert();
    std::vector<float> keys;
    for (int k = 0; k < s.keys(0); k++) keys.insert(keys.end(), s.key(0, k), s.key(0, k) + 3);
    return keys;
  };
  const std::vector<float> base = convert(Without::nothing);
  EXPECT_EQ(convert(Without::edit_cache_mesh), base);
  EXPECT_NE(convert(Without::listed_mesh), base);
}

}  // namespace
}  // namespace curve_to_hair_test

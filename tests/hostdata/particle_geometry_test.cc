// Hair roots on the emitter mesh and the hair matrices, on small hand-made
// tessellated meshes in the build's host layout.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "hostdata/customdata.h"
#include "hostdata/host_layout.h"
#include "hostdata/particle_geometry.h"
#include "hostdata/vertex_normals.h"
#include "support/mem.h"
#include "tests/fakehost/particle_fixtures.h"

namespace particle_geometry_test {

namespace Particle = host::ParticleData;
namespace ParticleSettings = host::HostParticleSettings;

// Values for the from argument: emission from vertices, from faces, or through the volume.
constexpr int kVertex = 0, kFace = 1, kVolume = 2;
// Custom-data layer types passed when adding layers below: original index, original space and
// orco.
constexpr int kOrigIndex = 7, kOrigSpace = 13, kOrco = 14;
// 16-bit normals of the older layouts are quantised.
constexpr float kTol = 2e-4f;

// The same component-wise check, here with this file's looser default tolerance.
void expect_vec3(const float* got, float x, float y, float z, const std::string& what, float tol = kTol) {
  EXPECT_NEAR(got[0], x, tol) << what;
  EXPECT_NEAR(got[1], y, tol) << what;
  EXPECT_NEAR(got[2], z, tol) << what;
}

// Compares all sixteen entries exactly. The first index picks the column, so m[3] holds the
// translation, just as the hair matrices below keep the root in hair[3].
void expect_identity(const float m[4][4], const std::string& what) {
  for (int c = 0; c < 4; c++) {
    for (int r = 0; r < 4; r++) {
      EXPECT_EQ(m[c][r], c == r ? 1.0f : 0.0f) << what << " [" << c << "][" << r << "]";
    }
  }
}

// Mesh A, all in the plane z = 1 (so a stray read of vertex 0 shows):
//   v0 (0,0,1) v1 (2,0,1) v2 (2,2,1) v3 (0,2,1) v4 (4,0,1)
//   face 0: flat quad 0 1 2 3; face 1: smooth triangle 1 4 2 (fourth index 0)
// Vertex normals: v2 (0,1,0), v4 (1,0,0), the others (0,0,1).
const float kPositions[5][3] = {{0, 0, 1}, {2, 0, 1}, {2, 2, 1}, {0, 2, 1}, {4, 0, 1}};
// Only v2 and v4 point away from +z, so a smooth triangle over them gives a normal that is visibly
// not (0, 0, 1).
const float kNormals[5][3] = {{0, 0, 1}, {0, 0, 1}, {0, 1, 0}, {0, 0, 1}, {1, 0, 0}};
// Face 1's fourth index is 0, a real vertex, so any read of a triangle's fourth corner would add
// its data.
const uint32_t kFaces[2][4] = {{0, 1, 2, 3}, {1, 4, 2, 0}};
// Face 0 is flat and face 1 is smooth.
const uint8_t kFlags[2] = {0, 1};

// mesh_ is the mesh under test and is passed as the final mesh. data_mesh_ is an identical copy
// owned by object_, and the texture-space tests write to it. pa_ is the single hair particle.
class ParticleGeometryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host_ = fakehost_create();
    mesh_ = fakehost_emitter_mesh(host_, 5, kPositions, kNormals, 2, kFaces, kFlags);
    data_mesh_ = fakehost_emitter_mesh(host_, 5, kPositions, kNormals, 2, kFaces, kFlags);
    object_ = fakehost_particle_object(host_, data_mesh_);
    // Hair that emits from faces, with one particle.
    settings_ = fakehost_particle_settings(host_, ParticleSettings::type_hair, kFace);
    psys_ = fakehost_particle_system(host_, settings_, 1, 0);
    pa_ = fakehost_particle(psys_, 0);
    // The default root is face 0 with equal weights and cached final index 0, which is the centre
    // (1, 1, 1); the hair-matrix tests rely on it.
    set_root(0, 0, 0.25f, 0.25f, 0.25f, 0.25f);
  }
  void TearDown() override {
    fakehost_destroy(host_);
  }
  // Sets every root field the geometry code reads: the emitter index, the cached final index (-1
  // not found, -2 take the emitter index, other negatives fail), the four face weights, and the
  // offset along the normal that volume emission uses.
  void set_root(int32_t index, int32_t cached, float w0, float w1, float w2, float w3, float offset = 0.0f) {
    host_set(pa_, Particle::emitter_index, index);
    host_set(pa_, Particle::final_index, cached);
    const float w[4] = {w0, w1, w2, w3};
    std::memcpy(host_ptr(pa_, Particle::face_weights), w, sizeof(w));
    host_set(pa_, Particle::normal_offset, offset);
  }
  // Original-space corners for every face of mesh A (face 0 as given, face 1 the unit triangle).
  float* add_orig_space(const float corners0[4][2]) {
    // Zero-filled, so corners that are not set read 0. Face 0 takes the given corners and face 1
    // the unit triangle, whose fourth corner is unused.
    float os[2][4][2] = {};
    std::memcpy(os[0], corners0, sizeof(os[0]));
    const float tri[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 0}};
    std::memcpy(os[1], tri, sizeof(tri));
    return static_cast<float*>(
        fakehost_mesh_add_layer(host_, mesh_, FAKEHOST_FACE_DATA, kOrigSpace, fakehost_copy(host_, os, sizeof(os))));
  }
  // Address of face record f: the start of the face array plus f strides.
  void* face(int f) { return host_elem(host_get(mesh_, host::Mesh::faces), host::MFace::stride, f); }

  FakeHost* host_ = nullptr;
  void* mesh_ = nullptr;
  void* data_mesh_ = nullptr;
  void* object_ = nullptr;
  void* settings_ = nullptr;
  void* psys_ = nullptr;
  void* pa_ = nullptr;
};

TEST_F(ParticleGeometryTest, FacePointTriangleIgnoresFourthCorner) {
  const float w[4] = {0.2f, 0.3f, 0.5f, 0.9f};  // a stray fourth weight
  float position[3], normal[3], orco[3];
  // Face 1 is vertices 1, 4, 2 with weights 0.2, 0.3, 0.5: 0.2*(2,0,1) + 0.3*(4,0,1) + 0.5*(2,2,1)
  // = (2.6, 1, 1). The normal is 0.2*(0,0,1) + 0.3*(1,0,0) + 0.5*(0,1,0) = (0.3, 0.5, 0.2). The
  // 0.9 is never used.
  psys_face_point_interpolate(mesh_, face(1), nullptr, nullptr, w, position, normal, nullptr, nullptr, orco);
  expect_vec3(position, 2.6f, 1.0f, 1.0f, "position");
  // Smooth: the weighted vertex normals, not renormalised.
  expect_vec3(normal, 0.3f, 0.5f, 0.2f, "smooth normal");
  // Without orco coordinates, the orco output repeats the position.
  expect_vec3(orco, 2.6f, 1.0f, 1.0f, "orco falls back to the position");

  const float orco_coords[5][3] = {{0, 0, 0}, {10, 0, 0}, {0, 10, 0}, {0, 0, 10}, {0, 0, 0}};
  // Worked: 0.2*(10,0,0) + 0.3*(0,0,0) + 0.5*(0,10,0) = (2, 5, 0), indexed by vertex number.
  psys_face_point_interpolate(mesh_, face(1), nullptr, orco_coords, w, position, nullptr, nullptr, nullptr, orco);
  expect_vec3(orco, 2.0f, 5.0f, 0.0f, "orco coordinates");
}

TEST_F(ParticleGeometryTest, FacePointQuadNormalAndTangents) {
  const float w[4] = {0.25f, 0.25f, 0.25f, 0.25f};
  // A UV quad that is not a parallelogram: the second triangle (0, 2, 3) decides.
  void* uvs = fakehost_array(host_, host::MTFace::stride, "MTFace");
  const float corners[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 2}};
  std::memcpy(host_ptr(uvs, host::MTFace::uv), corners, sizeof(corners));
  float position[3], normal[3], utan[3], vtan[3];
  psys_face_point_interpolate(mesh_, face(0), uvs, nullptr, w, position, normal, utan, vtan, nullptr);
  // Equal weights on the square give its centre, and the flat face normal is +z.
  expect_vec3(position, 1.0f, 1.0f, 1.0f, "quad centre");
  expect_vec3(normal, 0.0f, 0.0f, 1.0f, "flat quad normal");
  expect_vec3(vtan, 0.0f, 2.0f, 0.0f, "v tangent");
  expect_vec3(utan, -4.0f, -2.0f, 0.0f, "u tangent");

  // One tangent output alone: neither is written.
  float lone[3] = {7.0f, 7.0f, 7.0f};
  psys_face_point_interpolate(mesh_, face(0), uvs, nullptr, w, position, nullptr, lone, nullptr, nullptr);
  // Tolerance 0, so any write over the 7s would show.
  expect_vec3(lone, 7.0f, 7.0f, 7.0f, "lone tangent untouched", 0.0f);
}

TEST_F(ParticleGeometryTest, MapToFinalMeshTable) {
  struct Case {
    const char* what;
    bool deformed_only;
    int from;
    int32_t index, cached;
    bool ok;
    int32_t mapped;
    bool weights_copied;  // else all zero (faces without original-space data)
  };
  // Rules covered on 5 vertices and 2 faces. A deformed-only mesh uses the emitter index whatever
  // the cached value. Otherwise -1 fails, -2 takes the emitter index, other negatives fail, and a
  // non-negative cached index is used while below the element count. Weights are copied when the
  // emitter index is used, and zeroed for a cached face without an original-space layer.
  const Case cases[] = {
      {"vertex, not found", false, kVertex, 0, -1, false, 0, false},
      {"vertex, child", false, kVertex, 3, -2, true, 3, false},
      {"vertex, other negative", false, kVertex, 0, -5, false, 0, false},
      {"vertex, cached", false, kVertex, 0, 4, true, 4, false},
      {"vertex, cached out of range", false, kVertex, 0, 5, false, 0, false},
      {"vertex, negative index", false, kVertex, -1, 2, false, 0, false},
      {"vertex, deformed-only out of range", true, kVertex, 5, 0, false, 0, false},
      {"face, not found", false, kFace, 0, -1, false, 0, false},
      {"face, child", false, kFace, 1, -2, true, 1, true},
      {"face, other negative", false, kFace, 0, -5, false, 0, false},
      {"face, cached without original space", false, kFace, 0, 1, true, 1, false},
      {"face, cached out of range", false, kFace, 0, 2, false, 0, false},
      {"volume, child out of range", false, kVolume, 2, -2, false, 0, false},
      {"face, deformed-only", true, kFace, 1, -1, true, 1, true},
  };
  const float w[4] = {0.1f, 0.2f, 0.3f, 0.4f};
  for (const Case& c : cases) {
    host_set(mesh_, host::Mesh::deformed_only, static_cast<uint8_t>(c.deformed_only));
    // The 99 and the 9s show whether a call wrote anything; failed cases are not checked further.
    int32_t mapped = 99;
    float mw[4] = {9, 9, 9, 9};
    const bool ok = psys_map_to_final_mesh(mesh_, c.from, c.index, c.cached, w, &mapped, mw);
    ASSERT_EQ(ok, c.ok) << c.what;
    if (!ok) {
      continue;
    }
    EXPECT_EQ(mapped, c.mapped) << c.what;
    // Vertex mapping carries no face weights, so mw is checked only for faces and volume.
    if (c.from != kVertex) {
      for (int k = 0; k < 4; k++) {
        EXPECT_EQ(mw[k], c.weights_copied ? w[k] : 0.0f) << c.what << " w" << k;
      }
    }
  }
}

TEST_F(ParticleGeometryTest, MapRecomputesWeightsFromOriginalSpace) {
  const float quad[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  // Face 0's original space is the unit square.
  add_orig_space(quad);
  int32_t mapped = -1;
  float mw[4] = {9, 9, 9, 9};
  // Triangle face 1 (unit triangle in original space): target (u, v) = (0.8, 0.7).
  const float w[4] = {0.1f, 0.2f, 0.6f, 0.1f};
  // Worked: the weights over the unit-square corners give (0.2 + 0.6, 0.6 + 0.1) = (0.8, 0.7). On
  // face 1's original triangle (0,0), (1,0), (1,1), that point is 0.2, 0.1 and 0.7 of the corners,
  // and the fourth weight is 0.
  ASSERT_TRUE(psys_map_to_final_mesh(mesh_, kFace, 0, 1, w, &mapped, mw));
  EXPECT_EQ(mapped, 1);
  EXPECT_NEAR(mw[0], 0.2f, 1e-5f);
  EXPECT_NEAR(mw[1], 0.1f, 1e-5f);
  EXPECT_NEAR(mw[2], 0.7f, 1e-5f);
  EXPECT_EQ(mw[3], 0.0f);
  // Quad face 0: target (0.5, 0.5) is its centre.
  const float centre[4] = {0.25f, 0.25f, 0.25f, 0.25f};
  // Equal weights on the unit square give (0.5, 0.5), which on face 0's identical square is 0.25
  // of each corner.
  ASSERT_TRUE(psys_map_to_final_mesh(mesh_, kFace, 0, 0, centre, &mapped, mw));
  for (int k = 0; k < 4; k++) {
    EXPECT_NEAR(mw[k], 0.25f, 1e-5f) << k;
  }
}

TEST_F(ParticleGeometryTest, PointOnFinalMesh) {
  float position[3], normal[3], utan[3] = {5, 5, 5}, vtan[3] = {5, 5, 5}, orco[3];
  const float w[4] = {0.2f, 0.3f, 0.5f, 0.9f};
  // Unmappable: the fallback outputs.
  psys_point_on_final_mesh(mesh_, kFace, 0, -5, w, 0.0f, position, normal, utan, vtan, orco);
  expect_vec3(position, 0, 0, 0, "unmapped position", 0.0f);
  expect_vec3(normal, 0, 0, 1, "unmapped normal", 0.0f);
  expect_vec3(orco, 0, 0, 0, "unmapped orco", 0.0f);
  expect_vec3(utan, 0, 0, 0, "unmapped u tangent", 0.0f);

  // Vertex emission: unit normal, zero tangents, orco = position without a layer.
  std::memset(utan, 0x7f, sizeof(utan));
  // Vertex 4, reached through -2, gives position (4, 0, 1) and its stored normal (1, 0, 0).
  psys_point_on_final_mesh(mesh_, kVertex, 4, -2, w, 0.0f, position, normal, utan, vtan, orco);
  expect_vec3(position, 4, 0, 1, "vertex position");
  expect_vec3(normal, 1, 0, 0, "vertex normal");
  expect_vec3(utan, 0, 0, 0, "vertex tangents", 0.0f);
  expect_vec3(orco, 4, 0, 1, "vertex orco");
  const float orco_layer[5][3] = {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}, {3, 3, 3}, {9, 8, 7}};
  fakehost_mesh_add_layer(host_, mesh_, FAKEHOST_VERT_DATA, kOrco, fakehost_copy(host_, orco_layer, sizeof(orco_layer)));
  // Once an orco layer exists, vertex 4 reads its own entry (9, 8, 7) instead of its position.
  psys_point_on_final_mesh(mesh_, kVertex, 4, -2, w, 0.0f, position, nullptr, nullptr, nullptr, orco);
  expect_vec3(orco, 9, 8, 7, "vertex orco layer");

  // Not deformed-only and no original space: a cached face root has zero weights.
  psys_point_on_final_mesh(mesh_, kFace, 1, 1, w, 0.0f, position, nullptr, nullptr, nullptr, nullptr);
  // The mesh is neither deformed-only nor has an original-space layer, so the mapping zeroes the
  // weights and the point sums to the origin.
  expect_vec3(position, 0, 0, 0, "zero weights");

  // Volume: the normal output gets the interpolated normal; the position moves
  // against the unit normal once.
  host_set(mesh_, host::Mesh::deformed_only, static_cast<uint8_t>(1));
  // Deformed-only lets cached -1 map to face 1. The point (2.6, 1, 1) then moves 0.5 against the
  // normalised normal (0.3, 0.5, 0.2), whose length is about 0.616, while the normal output stays
  // unnormalised.
  psys_point_on_final_mesh(mesh_, kVolume, 1, -1, w, 0.5f, position, normal, nullptr, nullptr, nullptr);
  expect_vec3(normal, 0.3f, 0.5f, 0.2f, "volume normal");
  const float len = std::sqrt(0.3f * 0.3f + 0.5f * 0.5f + 0.2f * 0.2f);
  expect_vec3(position, 2.6f - 0.5f * 0.3f / len, 1.0f - 0.5f * 0.5f / len, 1.0f - 0.5f * 0.2f / len, "volume position");
}

TEST_F(ParticleGeometryTest, PointOnEmitterAndModifierLookup) {
  const float w[4] = {0.2f, 0.3f, 0.5f, 0.0f};
  float position[3] = {7, 7, 7}, normal[3] = {7, 7, 7}, orco[3] = {7, 7, 7};
  // With no modifier nothing is written, and the 7s stay.
  psys_point_on_emitter(nullptr, kFace, 1, -2, w, 0.0f, position, normal, nullptr, nullptr, orco);
  expect_vec3(position, 7, 7, 7, "no modifier", 0.0f);

  // Before any modifier exists the lookup finds nothing; afterwards a modifier of kind 5 is passed
  // over, and each psys finds the modifier made for it.
  EXPECT_EQ(object_find_psys_modifier(object_, psys_), nullptr);
  fakehost_other_modifier(host_, object_, 5);
  void* other_psys = fakehost_particle_system(host_, settings_, 1, 0);
  void* other = fakehost_psys_modifier(host_, object_, other_psys, mesh_);
  void* md = fakehost_psys_modifier(host_, object_, psys_, nullptr);
  EXPECT_EQ(object_find_psys_modifier(object_, psys_), md);
  EXPECT_EQ(object_find_psys_modifier(object_, other_psys), other);

  // md has no final mesh, so the outputs are still untouched; once its mesh is mesh_, face 1 gives
  // the same (2.6, 1, 1) as direct interpolation.
  psys_point_on_emitter(md, kFace, 1, -2, w, 0.0f, position, normal, nullptr, nullptr, orco);
  expect_vec3(position, 7, 7, 7, "no final mesh", 0.0f);
  host_set(md, host::HostParticleSystemModifier::mesh, mesh_);
  psys_point_on_emitter(md, kFace, 1, -2, w, 0.0f, position, normal, nullptr, nullptr, orco);
  expect_vec3(position, 2.6f, 1.0f, 1.0f, "on the final mesh");

  // Grid distribution: the grid coordinates, nothing else.
  host_set(settings_, ParticleSettings::distribution, static_cast<int16_t>(ParticleSettings::distribution_grid));
  // Grid distribution copies the first three weights as both position and orco; the fourth value
  // (9) is unused, and the normal keeps its 7.
  const float grid[4] = {0.5f, -1.5f, 2.5f, 9.0f};
  normal[0] = 7.0f;
  psys_point_on_emitter(md, kFace, 1, -2, grid, 0.0f, position, normal, nullptr, nullptr, orco);
  expect_vec3(position, 0.5f, -1.5f, 2.5f, "grid position", 0.0f);
  expect_vec3(orco, 0.5f, -1.5f, 2.5f, "grid orco", 0.0f);
  EXPECT_EQ(normal[0], 7.0f);
  // Vertex emission ignores the grid setting and lands on vertex 4 at (4, 0, 1).
  psys_point_on_emitter(md, kVertex, 4, -2, grid, 0.0f, position, normal, nullptr, nullptr, orco);
  expect_vec3(position, 4, 0, 1, "grid ignored for vertices");
}

TEST_F(ParticleGeometryTest, FindFinalFaceIndex) {
  // Final mesh B: one unit quad polygon split into triangles 0 1 2 and 0 2 3.
  const float positions[4][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
  // Triangles are stored with a fourth index of 0.
  const uint32_t faces[2][4] = {{0, 1, 2, 0}, {0, 2, 3, 0}};
  void* final_mesh = fakehost_emitter_mesh(host_, 4, positions, nullptr, 2, faces, nullptr);
  void* orig_mesh = fakehost_emitter_mesh(host_, 4, positions, nullptr, 2, faces, nullptr);
  void* orig_without_index = fakehost_emitter_mesh(host_, 4, positions, nullptr, 2, faces, nullptr);
  const float w_lower[4] = {0.1f, 0.2f, 0.6f, 0.1f};  // (u, v) = (0.8, 0.7): triangle 0
  const float w_upper[4] = {0.1f, 0.1f, 0.2f, 0.6f};  // (0.3, 0.8): triangle 1

  // Without original-space data: the index itself while in range, else a message.
  EXPECT_EQ(psys_find_final_face_index(final_mesh, nullptr, 1, w_lower), 1);
  // A negative index yields -1.
  EXPECT_EQ(psys_find_final_face_index(final_mesh, nullptr, -3, w_lower), -1);
  testing::internal::CaptureStdout();
  EXPECT_EQ(psys_find_final_face_index(final_mesh, nullptr, 2, w_lower), -1);
  // An index equal to the face count prints exactly this line and yields -1.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "\tNO CD_ORIGSPACE, error out of range\n");

  // Final face 0 covers (0,0), (1,0), (1,1) and final face 1 covers (0,0), (1,1), (0,1); together
  // they make the unit square the weights refer to. (0.8, 0.7) lies in the first and (0.3, 0.8) in
  // the second.
  const float os[2][4][2] = {{{0, 0}, {1, 0}, {1, 1}, {0, 0}}, {{0, 0}, {1, 1}, {0, 1}, {0, 0}}};
  fakehost_mesh_add_layer(host_, final_mesh, FAKEHOST_FACE_DATA, kOrigSpace, fakehost_copy(host_, os, sizeof(os)));
  // The index layers chain. Both final faces belong to final polygon 1, which carries original 3,
  // and original face 1 also carries 3, so it matches both triangles and the weights pick one.
  // Original face 0 carries 9, which no final polygon has.
  const int32_t final_face_poly[2] = {1, 1};
  fakehost_mesh_add_layer(host_, final_mesh, FAKEHOST_FACE_DATA, kOrigIndex, fakehost_copy(host_, final_face_poly, sizeof(final_face_poly)));
  const int32_t final_poly_orig[2] = {7, 3};
  fakehost_mesh_add_layer(host_, final_mesh, FAKEHOST_POLY_DATA, kOrigIndex, fakehost_copy(host_, final_poly_orig, sizeof(final_poly_orig)));
  const int32_t orig_face_poly[2] = {9, 3};
  fakehost_mesh_add_layer(host_, orig_mesh, FAKEHOST_FACE_DATA, kOrigIndex, fakehost_copy(host_, orig_face_poly, sizeof(orig_face_poly)));

  struct Case {
    const char* what;
    const void* orig;
    int32_t index;
    const float* w;
    int32_t expected;
  };
  const Case cases[] = {
      {"lower triangle", orig_mesh, 1, w_lower, 0},
      {"upper triangle", orig_mesh, 1, w_upper, 1},
      {"original polygon without final faces", orig_mesh, 0, w_lower, -1},
      {"out of range, silently", orig_mesh, 2, w_lower, -1},
      {"negative", orig_mesh, -1, w_lower, -1},
      {"original mesh without an original-index face layer", orig_without_index, 1, w_lower, -1},
  };
  for (const Case& c : cases) {
    // None of these failures print anything, unlike the out-of-range case without original-space
    // data.
    testing::internal::CaptureStdout();
    EXPECT_EQ(psys_find_final_face_index(final_mesh, c.orig, c.index, c.w), c.expected) << c.what;
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << c.what;
  }
  // With a face count of 0, both the path with an original mesh and the one without return -1 for
  // index 0.
  host_set(orig_mesh, host::Mesh::face_count, 0);
  EXPECT_EQ(psys_find_final_face_index(final_mesh, orig_mesh, 0, w_lower), -1);
  host_set(final_mesh, host::Mesh::face_count, 0);
  EXPECT_EQ(psys_find_final_face_index(final_mesh, nullptr, 0, w_lower), -1);
}

TEST_F(ParticleGeometryTest, HairMatricesOnAFace) {
  host_set(mesh_, host::Mesh::deformed_only, static_cast<uint8_t>(1));
  float hair[4][4], world[4][4];
  // Worked frame for the root at face 0's centre: y is the first edge v0 to v1, (1, 0, 0); z is
  // the normal (0, 0, 1); x = y x z = (0, -1, 0).
  psys_hair_to_object_matrix(object_, mesh_, kFace, pa_, hair);
  expect_vec3(hair[0], 0, -1, 0, "x axis");
  expect_vec3(hair[1], 1, 0, 0, "y axis: first edge");
  expect_vec3(hair[2], 0, 0, 1, "z axis: face normal");
  expect_vec3(hair[3], 1, 1, 1, "root");
  // The axis columns carry no w part and the corner entry is 1, which makes an affine frame.
  EXPECT_EQ(hair[0][3] + hair[1][3] + hair[2][3], 0.0f);
  EXPECT_EQ(hair[3][3], 1.0f);

  // World = W * hair with W a quarter turn about z then (1, 2, 3): (x, y, z) -> (-y + 1, x + 2, z + 3).
  psys_hair_to_world_matrix(object_, mesh_, kFace, pa_, world);
  // Through W, x (0, -1, 0) turns to (1, 0, 0), y (1, 0, 0) to (0, 1, 0), and the root (1, 1, 1)
  // to (-1 + 1, 1 + 2, 1 + 3) = (0, 3, 4).
  expect_vec3(world[0], 1, 0, 0, "world x axis");
  expect_vec3(world[1], 0, 1, 0, "world y axis");
  expect_vec3(world[2], 0, 0, 1, "world z axis");
  expect_vec3(world[3], 0, 3, 4, "world root");

  // Volume emission moves the root against the normal once.
  set_root(0, 0, 0.25f, 0.25f, 0.25f, 0.25f, 0.5f);
  // An offset of 0.5 along -z takes (1, 1, 1) to (1, 1, 0.5).
  psys_hair_to_object_matrix(object_, mesh_, kVolume, pa_, hair);
  expect_vec3(hair[3], 1, 1, 0.5f, "volume root");
}

TEST_F(ParticleGeometryTest, HairFrameFromOriginalSpace) {
  host_set(mesh_, host::Mesh::deformed_only, static_cast<uint8_t>(1));
  float hair[4][4];
  const float turned[4][2] = {{0, 0}, {0, 1}, {-1, 0}, {0, 0}};
  // Face 0's original-space corners are turned, so the y axis comes from them and not from the
  // first mesh edge.
  add_orig_space(turned);
  psys_hair_to_object_matrix(object_, mesh_, kFace, pa_, hair);
  const float h = std::sqrt(0.5f);
  expect_vec3(hair[1], -h, -h, 0, "y axis from original space");
  expect_vec3(hair[0], -h, h, 0, "x axis");
  expect_vec3(hair[2], 0, 0, 1, "z axis");

  // A zero-area original-space triangle: x and y axes zero, z the normal.
  float* face0 = static_cast<float*>(CustomData_active_layer_data(host_ptr(mesh_, host::Mesh::face_data), kOrigSpace));
  // Three equal corners (0.5, 0.5) overwrite face 0's first three original-space corners, which
  // collapses its triangle to a point.
  const float point[6] = {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f};
  std::memcpy(face0, point, sizeof(point));
  psys_hair_to_object_matrix(object_, mesh_, kFace, pa_, hair);
  expect_vec3(hair[0], 0, 0, 0, "zero-area x axis", 0.0f);
  expect_vec3(hair[1], 0, 0, 0, "zero-area y axis", 0.0f);
  expect_vec3(hair[2], 0, 0, 1, "zero-area z axis");
}

TEST_F(ParticleGeometryTest, HairMatrixFallbacks) {
  float hair[4][4], world[4][4];
  // Not found anywhere: identity frame, zero root.
  set_root(-1, -1, 0.25f, 0.25f, 0.25f, 0.25f);
  // Index -1 with cached -1 on a mesh that is not deformed-only places no root.
  psys_hair_to_object_matrix(object_, mesh_, kFace, pa_, hair);
  expect_identity(hair, "unplaced root");
  // Any other negative cached index: the same, and no element is read.
  set_root(0, -5, 0.25f, 0.25f, 0.25f, 0.25f);
  psys_hair_to_object_matrix(object_, mesh_, kFace, pa_, hair);
  expect_identity(hair, "cached -5");
  // The vertex path falls back the same way.
  psys_hair_to_object_matrix(object_, mesh_, kVertex, pa_, hair);
  expect_identity(hair, "cached -5, vertex emission");
  // A null mesh: the identity, and the world matrix alone.
  psys_hair_to_object_matrix(object_, nullptr, kFace, pa_, hair);
  expect_identity(hair, "null mesh");
  // With a null mesh, the world matrix must equal the object's world matrix bit for bit.
  psys_hair_to_world_matrix(object_, nullptr, kFace, pa_, world);
  float expected[4][4];
  fakehost_particle_world_matrix(expected);
  EXPECT_EQ(std::memcmp(world, expected, sizeof(world)), 0);
}

TEST_F(ParticleGeometryTest, HairToOrcoMatrix) {
  host_set(mesh_, host::Mesh::deformed_only, static_cast<uint8_t>(1));
  const float location[3] = {10, 20, 30}, size[3] = {2, 2, 2};
  // The texture-space values go on data_mesh_, the object's mesh, not on mesh_.
  std::memcpy(host_ptr(data_mesh_, host::Mesh::texture_space_location), location, sizeof(location));
  std::memcpy(host_ptr(data_mesh_, host::Mesh::texture_space_size), size, sizeof(size));
  // Original coordinates: the positions shifted by (0, 0, -1).
  float orco[5][3];
  for (int i = 0; i < 5; i++) {
    std::memcpy(orco[i], kPositions[i], sizeof(orco[i]));
    orco[i][2] -= 1.0f;
  }
  // With the orco layer, face 0's centre becomes (1, 1, 0), while its first edge stays (1, 0, 0).
  fakehost_mesh_add_layer(host_, mesh_, FAKEHOST_VERT_DATA, kOrco, fakehost_copy(host_, orco, sizeof(orco)));
  float mat[4][4];
  psys_hair_to_orco_matrix(object_, mesh_, kFace, pa_, mat);
  expect_vec3(mat[3], 1, 1, 0, "orco root, not converted");
  expect_vec3(mat[1], 1, 0, 0, "orco y axis");

  // With an original-index vertex layer the orco is converted to texture space.
  const int32_t orig_index[5] = {0, 1, 2, 3, 4};
  fakehost_mesh_add_layer(host_, mesh_, FAKEHOST_VERT_DATA, kOrigIndex, fakehost_copy(host_, orig_index, sizeof(orig_index)));
  // Now the root is scaled by size and moved by location: (1, 1, 0) * 2 + (10, 20, 30) = (12, 22,
  // 30).
  psys_hair_to_orco_matrix(object_, mesh_, kFace, pa_, mat);
  expect_vec3(mat[3], 12, 22, 30, "converted root");
  expect_vec3(mat[2], 0, 0, 1, "converted z axis");
  // An unplaced root lands on the texture-space location.
  set_root(0, -1, 0.25f, 0.25f, 0.25f, 0.25f);
  host_set(mesh_, host::Mesh::deformed_only, static_cast<uint8_t>(0));
  psys_hair_to_orco_matrix(object_, mesh_, kFace, pa_, mat);
  // Cached -1 on a mesh that is not deformed-only leaves the root at zero, which converts to the
  // location itself.
  expect_vec3(mat[3], 10, 20, 30, "unplaced root");
}

TEST_F(ParticleGeometryTest, TextureSpaceConversion) {
  const float location[3] = {1, 2, 3}, size[3] = {2, 4, 8};
  void* source = fakehost_emitter_mesh(host_, 1, kPositions, nullptr, 0, kFaces, nullptr);
  std::memcpy(host_ptr(source, host::Mesh::texture_space_location), location, sizeof(location));
  std::memcpy(host_ptr(source, host::Mesh::texture_space_size), size, sizeof(size));
  // The conversion reads location and size from source, not from mesh_.
  host_set(mesh_, host::Mesh::texture_space_mesh, source);  // read through the source mesh
  float points[2][3] = {{1, 1, 1}, {0, 0, 0}};
  // Direction 1 computes p * size + location: (1, 1, 1) becomes (3, 6, 11) and the origin becomes
  // (1, 2, 3).
  BKE_mesh_texspace_convert_points(mesh_, points, 2, 1);
  expect_vec3(points[0], 3, 6, 11, "to original coordinates", 0.0f);
  expect_vec3(points[1], 1, 2, 3, "origin", 0.0f);
  // Direction 0 undoes it: ((3 - 1) / 2, (6 - 2) / 4, (11 - 3) / 8) = (1, 1, 1).
  BKE_mesh_texspace_convert_points(mesh_, points, 2, 0);
  expect_vec3(points[0], 1, 1, 1, "back", 0.0f);
  // A count of 0 touches nothing.
  BKE_mesh_texspace_convert_points(mesh_, points, 0, 1);
  expect_vec3(points[0], 1, 1, 1, "count 0", 0.0f);
}

TEST_F(ParticleGeometryTest, SpareUvAndVertexValues) {
  const float uvs[4][2] = {{0, 0}, {1, 0}, {1, 1}, {5, 5}};
  const float w[4] = {0.2f, 0.3f, 0.5f, 0.5f};
  float uv[2];
  // A triangle uses the first three weights: u = 0.3 + 0.5 = 0.8 and v = 0.5. The quad adds 0.5 *
  // 5 = 2.5 to u, giving 3.3.
  psys_interpolate_face_uvs(uvs, false, w, uv);
  EXPECT_NEAR(uv[0], 0.8f, 1e-6f);
  EXPECT_NEAR(uv[1], 0.5f, 1e-6f);
  psys_interpolate_face_uvs(uvs, true, w, uv);
  EXPECT_NEAR(uv[0], 3.3f, 1e-6f);

  const float values[5] = {0.7f, 1.0f, 2.0f, -4.0f, 0.5f};
  // Vertex emission returns vertex 3's value unclamped.
  EXPECT_EQ(psys_interpolate_value_from_verts(mesh_, kVertex, 3, w, values), -4.0f);
  // Face 1 is vertices 1, 4, 2: 0.2*1.0 + 0.3*0.5 + 0.5*2.0 = 1.35.
  EXPECT_EQ(psys_interpolate_value_from_verts(mesh_, kFace, 1, w, values), 1.0f);  // 1.35 clamped
  const float last[4] = {0.0f, 0.0f, 0.0f, 1.0f};
  EXPECT_EQ(psys_interpolate_value_from_verts(mesh_, kFace, 0, last, values), 0.0f);    // -4 clamped
  EXPECT_EQ(psys_interpolate_value_from_verts(mesh_, kVolume, 1, last, values), 0.0f);  // triangle: no fourth corner
  // A negative index yields 0, and so do null values.
  EXPECT_EQ(psys_interpolate_value_from_verts(mesh_, kFace, -1, w, values), 0.0f);
  EXPECT_EQ(psys_interpolate_value_from_verts(mesh_, kFace, 0, w, nullptr), 0.0f);
}

// A mesh without a normal array (3.1 and later): nothing reads it; a smooth
// face takes its flat normal, a vertex the zero vector, whichever field the
// version number picks.
TEST_F(ParticleGeometryTest, MissingNormalArray) {
  // Layouts without a normals field skip the test. The others drop both arrays and set
  // deformed-only, so face 1 maps through cached -1.
  if constexpr (!host::Mesh::has_vertex_normals) {
    GTEST_SKIP() << "the vertex records hold the normals in this layout";
  } else {
    host_set(mesh_, host::Mesh::vertex_normals, nullptr);
    host_set(mesh_, host::Mesh::vertex_normals_before_split, nullptr);
    host_set(mesh_, host::Mesh::deformed_only, static_cast<uint8_t>(1));
    const float w[4] = {0.2f, 0.3f, 0.5f, 0.0f};
    for (int32_t version : {-1, 3200, 3201}) {
      // The version picks which of the two fields would be read; both are null here, so every
      // version must give the same fallback.
      vertex_normals_set_host_version_number(version);
      float position[3], normal[3] = {5, 5, 5};
      // Face 1 is the smooth triangle 1 4 2 in the plane z = 1.
      psys_point_on_final_mesh(mesh_, kFace, 1, -1, w, 0.0f, position, normal, nullptr, nullptr, nullptr);
      expect_vec3(position, 2.6f, 1.0f, 1.0f, "smooth face position " + std::to_string(version));
      // Face 1 lies flat in z = 1, so its flat normal is (0, 0, 1).
      expect_vec3(normal, 0, 0, 1, "smooth face normal " + std::to_string(version), 1e-6f);
      psys_point_on_final_mesh(mesh_, kVertex, 4, -2, w, 0.0f, position, normal, nullptr, nullptr, nullptr);
      expect_vec3(normal, 0, 0, 0, "vertex normal " + std::to_string(version), 0.0f);
    }
    // Puts -1 back, so the global setting does not leak into later tests.
    vertex_normals_set_host_version_number(-1);
  }
}

TEST(VertexNormals, ArrayFollowsTheHostVersionNumber) {
  // A zeroed, 8-aligned buffer used as a mesh record; only the two normals fields are written.
  alignas(8) unsigned char mesh[4096] = {};
  float before_split[3] = {1, 0, 0}, after_split[3] = {0, 1, 0};
  if constexpr (host::Mesh::has_vertex_normals) {
    host_set(mesh, host::Mesh::vertex_normals_before_split, before_split);
    host_set(mesh, host::Mesh::vertex_normals, after_split);
    // 3.3 keeps both names on one field.
    const bool one_field = host_offset(host::Mesh::vertex_normals) == host_offset(host::Mesh::vertex_normals_before_split);
    struct Case {
      int32_t version;
      const float* expected;
    };
    // -1 and 3200 read the before-split field; 3201 and 3300 read the other one.
    const Case cases[] = {{-1, before_split}, {3200, before_split}, {3201, after_split}, {3300, after_split}};
    for (const Case& c : cases) {
      vertex_normals_set_host_version_number(c.version);
      EXPECT_EQ(mesh_vertex_normals_array(mesh), one_field ? after_split : c.expected) << c.version;
    }
    vertex_normals_set_host_version_number(-1);
  } else {
    // A layout with no normals field returns null.
    EXPECT_EQ(mesh_vertex_normals_array(mesh), nullptr);
    (void)before_split;
    (void)after_split;
  }
}

}  // namespace

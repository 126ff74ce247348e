// Tessellation of polygon meshes into MFace triangles and quads: face counts,
// the face-to-polygon map, corner data copied from the loops and permuted with
// rotated quads, the worst-case size, and leftover face layers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "hostdata/customdata.h"
#include "hostdata/host_layout.h"
#include "hostdata/tessellation.h"
#include "math/vector.h"
#include "support/mem.h"
#include "tests/fakehost/mesh_fixtures.h"

namespace tessellation_test {

namespace Mesh = host::Mesh;
namespace MFace = host::MFace;

struct Face {
  uint32_t v[4];
  int16_t material;
  uint8_t quad_marker;
  uint8_t flag;
};

Face face_at(const void* mesh, int i) {
  const void* rec = host_elem(host_get(mesh, Mesh::faces), MFace::stride, i);
  Face f;
  std::memcpy(f.v, host_ptr(rec, MFace::verts), sizeof(f.v));
  f.material = host_get(rec, MFace::material);
  f.quad_marker = host_get(rec, MFace::quad_marker);
  f.flag = host_get(rec, MFace::flag);
  return f;
}

std::vector<int32_t> face_map(void* mesh) {
  const int32_t* map =
      static_cast<const int32_t*>(CustomData_nth_layer_data(host_ptr(mesh, Mesh::face_data), CD_ORIGINDEX, 0));
  const int n = host_get(mesh, Mesh::face_count);
  return map != nullptr ? std::vector<int32_t>(map, map + n) : std::vector<int32_t>();
}

const float* vert_co(const void* mesh, uint32_t v) {
  return host_ptr(host_elem(host_get(mesh, Mesh::verts), host::MVert::stride, v), host::MVert::position);
}

class TessellationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host_ = fakehost_create();
  }
  void TearDown() override {
    for (void* mesh : meshes_) fakehost_mesh_free_layers(mesh);
    fakehost_destroy(host_);
  }
  void* keep(void* mesh) {
    meshes_.push_back(mesh);
    return mesh;
  }
  void* mixed() { return keep(fakehost_mesh_mixed(host_)); }
  void* polygons(const std::vector<float>& co, const std::vector<int>& sizes, const std::vector<uint32_t>& loops) {
    return keep(fakehost_mesh_polygons(host_, co.data(), static_cast<int>(co.size() / 3), sizes.data(),
                                       static_cast<int>(sizes.size()), loops.data(), nullptr));
  }

  FakeHost* host_ = nullptr;
  std::vector<void*> meshes_;
};

// Loop l of the mixed fixture has UV (l + 0.25, 10 + l) and colour bytes 10l .. 10l + 3.
void expect_corner_data(void* mesh, int face, const std::vector<int>& corner_loops) {
  const float* uv = static_cast<const float*>(host_get(mesh, Mesh::face_uvs));
  const unsigned char* col = static_cast<const unsigned char*>(host_get(mesh, Mesh::face_colors));
  ASSERT_NE(uv, nullptr);
  ASSERT_NE(col, nullptr);
  for (size_t k = 0; k < corner_loops.size(); ++k) {
    const int l = corner_loops[k];
    EXPECT_EQ(uv[8 * face + 2 * k], static_cast<float>(l) + 0.25f) << "face " << face << " corner " << k;
    EXPECT_EQ(uv[8 * face + 2 * k + 1], 10.0f + static_cast<float>(l));
    // Face colours hold the loop colour's bytes reversed.
    EXPECT_EQ(col[16 * face + 4 * k + 0], 10 * l + 3);
    EXPECT_EQ(col[16 * face + 4 * k + 3], 10 * l + 0);
  }
}

TEST_F(TessellationTest, MixedMeshFacesMapAndCorners) {
  void* mesh = mixed();
  EXPECT_EQ(fakehost_mesh_tessellate(mesh), 5);
  EXPECT_EQ(host_get(mesh, Mesh::face_count), 5);
  EXPECT_EQ(face_map(mesh), (std::vector<int32_t>{0, 1, 2, 2, 2}));

  // Triangle as written; the quad (4 5 6 0) rotated so vertex 0 leaves the last corner.
  const Face tri = face_at(mesh, 0);
  EXPECT_EQ(std::vector<uint32_t>(tri.v, tri.v + 4), (std::vector<uint32_t>{1, 2, 3, 0}));
  expect_corner_data(mesh, 0, {0, 1, 2});
  const Face quad = face_at(mesh, 1);
  EXPECT_EQ(std::vector<uint32_t>(quad.v, quad.v + 4), (std::vector<uint32_t>{6, 0, 4, 5}));
  expect_corner_data(mesh, 1, {5, 6, 3, 4});
  EXPECT_EQ(quad.material, 1);

  // The pentagon's triangles use its own vertices (loop l is vertex l), carry
  // their loops' corner data and cover its area exactly.
  float area = 0.0f;
  for (int f = 2; f < 5; ++f) {
    const Face t = face_at(mesh, f);
    EXPECT_EQ(t.v[3], 0u);
    EXPECT_EQ(t.material, 2);
    std::vector<int> corner_loops;
    for (int k = 0; k < 3; ++k) {
      EXPECT_GE(t.v[k], 7u);
      EXPECT_LE(t.v[k], 11u);
      corner_loops.push_back(static_cast<int>(t.v[k]));
    }
    expect_corner_data(mesh, f, corner_loops);
    float e1[3], e2[3], n[3];
    vec3_sub(e1, vert_co(mesh, t.v[1]), vert_co(mesh, t.v[0]));
    vec3_sub(e2, vert_co(mesh, t.v[2]), vert_co(mesh, t.v[0]));
    vec3_cross(n, e1, e2);
    area += 0.5f * vec3_length(n);
  }
  // Pentagon (3,0) (4,0) (4.5,1) (3.5,2) (2.5,1) in xy, area 2.5, on a plane
  // tilted by (1/2, 1/4): scaled by sqrt(1 + 1/4 + 1/16).
  EXPECT_NEAR(area, 2.5f * std::sqrt(1.3125f), 1e-4f);

  for (int f = 0; f < 5; ++f) {
    EXPECT_EQ(face_at(mesh, f).quad_marker, 0) << f;
    EXPECT_EQ(face_at(mesh, f).flag, 1) << f;
  }

  // Pointers refreshed from the layers; the face layers follow the loop layers' names.
  void* face_data = host_ptr(mesh, Mesh::face_data);
  EXPECT_EQ(host_get(mesh, Mesh::faces), CustomData_nth_layer_data(face_data, CD_MFACE, 0));
  EXPECT_EQ(host_get(mesh, Mesh::face_uvs), CustomData_get_layer_named(face_data, CD_MTFACE, "UVMap"));
  EXPECT_EQ(host_get(mesh, Mesh::face_colors), CustomData_get_layer_named(face_data, CD_MCOL, "Col"));
  EXPECT_EQ(host_get(mesh, Mesh::verts), CustomData_nth_layer_data(host_ptr(mesh, Mesh::vert_data), CD_MVERT, 0));
  EXPECT_EQ(host_get(mesh, Mesh::deform_verts), nullptr);
}

TEST_F(TessellationTest, WorkingArraysShrinkOnlyBelowTheWorstCase) {
  struct Case {
    std::vector<int> sizes;
    int faces;
    uint64_t face_bytes;
  };
  // Worst case sum of (loops - 2): triangles fill it, a quad takes one of its two.
  const Case cases[] = {{{3, 3, 3}, 3, 60}, {{4, 3}, 2, 40}, {{4, 4}, 2, 40}, {{6}, 4, 80}};
  for (const Case& c : cases) {
    std::vector<float> co;
    std::vector<uint32_t> loops;
    uint32_t v = 0;
    float shift = 0.0f;
    for (int s : c.sizes) {
      for (int k = 0; k < s; ++k, ++v) {
        const float a = 6.2831853f * static_cast<float>(k) / static_cast<float>(s);
        co.insert(co.end(), {std::cos(a) + shift, std::sin(a), 0.0f});
        loops.push_back(v);
      }
      shift += 3.0f;
    }
    void* mesh = polygons(co, c.sizes, loops);
    EXPECT_EQ(fakehost_mesh_tessellate(mesh), c.faces);
    EXPECT_EQ(mem_block_len(host_get(mesh, Mesh::faces)), c.face_bytes);
    EXPECT_EQ(mem_block_len(CustomData_nth_layer_data(host_ptr(mesh, Mesh::face_data), CD_ORIGINDEX, 0)),
              static_cast<uint64_t>(c.faces) * 4);
  }
}

// Polygons of fewer than three loops make no face but still count in the map,
// and take no room from the worst case (0 and 5 loops: 3 faces, not 1).
TEST_F(TessellationTest, ShortPolygonsCountInTheMapButNotInTheWorstCase) {
  const std::vector<float> pentagon = {0, 0, 0, 2, 0, 0, 3, 1, 0, 1, 2, 0, -1, 1, 0};
  struct Case {
    std::vector<int> sizes;
    std::vector<uint32_t> loops;
    std::vector<int32_t> map;
  };
  const Case cases[] = {
      {{0, 5}, {0, 1, 2, 3, 4}, {1, 1, 1}},
      {{1, 5}, {0, 0, 1, 2, 3, 4}, {1, 1, 1}},
      {{0, 0, 1, 5}, {4, 0, 1, 2, 3, 4}, {3, 3, 3}},
      {{2, 3, 0}, {0, 1, 0, 1, 2}, {1}},
  };
  for (const Case& c : cases) {
    void* mesh = polygons(pentagon, c.sizes, c.loops);
    fakehost_mesh_tessellate(mesh);
    EXPECT_EQ(face_map(mesh), c.map);
  }
}

// Face data that already holds layers (an empty face layer, a "UVMap" face-UV
// layer) is released first: the result is that of a clean mesh, and nothing leaks.
TEST_F(TessellationTest, LeftoverFaceLayersAreReleased) {
  void* clean = mixed();
  void* dirty = mixed();
  void* face_data = host_ptr(dirty, Mesh::face_data);
  CustomData_insert_layer(face_data, CD_MFACE, CD_CALLOC, nullptr, 0, nullptr);
  CustomData_insert_layer(face_data, CD_MTFACE, CD_CALLOC, nullptr, 0, "UVMap");
  CustomData_insert_layer(face_data, CD_ORIGINDEX, CD_CALLOC, nullptr, 2, nullptr);
  ASSERT_EQ(fakehost_mesh_tessellate(clean), 5);
  ASSERT_EQ(fakehost_mesh_tessellate(dirty), 5);

  const void* clean_data = host_ptr(clean, Mesh::face_data);
  ASSERT_EQ(custom_data_layer_count(face_data), custom_data_layer_count(clean_data));
  EXPECT_EQ(CustomData_count_layers_of_type(face_data, CD_MTFACE), 1);
  EXPECT_EQ(face_map(dirty), face_map(clean));
  EXPECT_EQ(std::memcmp(host_get(dirty, Mesh::faces), host_get(clean, Mesh::faces), 5 * MFace::stride), 0);
  EXPECT_EQ(std::memcmp(host_get(dirty, Mesh::face_uvs), host_get(clean, Mesh::face_uvs), 5 * 32), 0);
  expect_corner_data(dirty, 1, {5, 6, 3, 4});
}

TEST_F(TessellationTest, DerivedCornerLayers) {
  void* mesh = mixed();
  float normals[12 * 3], tangents[12 * 16] = {}, orig[12 * 2];
  unsigned char preview[12 * 4];
  for (int l = 0; l < 12; ++l) {
    normals[3 * l] = 0.5f;
    normals[3 * l + 1] = -0.5f;
    normals[3 * l + 2] = static_cast<float>(l) / 12.0f;
    for (int c = 0; c < 4; ++c) tangents[4 * l + c] = static_cast<float>(l) + 0.1f * static_cast<float>(c);
    orig[2 * l] = static_cast<float>(l);
    orig[2 * l + 1] = -static_cast<float>(l);
    for (int b = 0; b < 4; ++b) preview[4 * l + b] = static_cast<unsigned char>(l + 100 * (b & 1));
  }
  fakehost_mesh_add_loop_layer(mesh, CD_NORMAL, normals, nullptr);
  fakehost_mesh_add_loop_layer(mesh, CD_TANGENT, tangents, "Tangent");
  fakehost_mesh_add_loop_layer(mesh, CD_ORIGSPACE_MLOOP, orig, "OS Loop");
  fakehost_mesh_add_loop_layer(mesh, CD_PREVIEW_MLOOPCOL, preview, "PreviewLoopCol");
  ASSERT_EQ(fakehost_mesh_tessellate(mesh), 5);

  void* face_data = host_ptr(mesh, Mesh::face_data);
  const int16_t* tn = static_cast<const int16_t*>(CustomData_nth_layer_data(face_data, CD_TESSLOOPNORMAL, 0));
  const float* tan = static_cast<const float*>(CustomData_nth_layer_data(face_data, CD_TANGENT, 0));
  const float* os = static_cast<const float*>(CustomData_nth_layer_data(face_data, CD_ORIGSPACE, 0));
  const unsigned char* pc = static_cast<const unsigned char*>(CustomData_nth_layer_data(face_data, CD_PREVIEW_MCOL, 0));
  ASSERT_TRUE(tn && tan && os && pc);
  // The rotated quad (face 1) reads loops 5 6 3 4 in every layer that swaps corners.
  const int quad_loops[4] = {5, 6, 3, 4};
  for (int k = 0; k < 4; ++k) {
    const int l = quad_loops[k];
    EXPECT_EQ(tn[12 + 3 * k], 16383);  // 0.5 x 32767 truncated
    EXPECT_EQ(tn[12 + 3 * k + 1], -16383);
    EXPECT_EQ(tn[12 + 3 * k + 2], static_cast<int16_t>(static_cast<int>(static_cast<float>(l) / 12.0f * 32767.0f)));
    EXPECT_EQ(tan[16 + 4 * k + 2], static_cast<float>(3 + k) + 0.2f);  // tangents have no corner swap
    EXPECT_EQ(os[8 + 2 * k + 1], -static_cast<float>(l));
    EXPECT_EQ(pc[16 + 4 * k + 0], l + 100);  // byte 3 of the loop colour
    EXPECT_EQ(pc[16 + 4 * k + 3], l);
  }
}

// The first face UV layer cannot be made (the allocator refuses it once): the
// later loop UV layers still land in the face layers of their own names.
TEST_F(TessellationTest, FailedFaceLayerShiftsNoOtherLayer) {
  void* mesh = mixed();
  // Loop UV records: u, v and a flag word (0).
  float second[12 * 3] = {}, third[12 * 3] = {};
  for (int l = 0; l < 12; ++l) {
    second[3 * l] = 200.0f + static_cast<float>(l), second[3 * l + 1] = 0.5f;
    third[3 * l] = 300.0f + static_cast<float>(l), third[3 * l + 1] = 0.75f;
  }
  fakehost_mesh_add_loop_layer(mesh, CD_MLOOPUV, second, "Second");
  fakehost_mesh_add_loop_layer(mesh, CD_MLOOPUV, third, "Third");

  static void* (*real_calloc_array)(uint64_t, uint64_t, const char*) = nullptr;
  static int refusals = 0;
  const MemEntryTable saved = mem_entries;
  real_calloc_array = saved.calloc_array;
  refusals = 0;
  mem_entries.calloc_array = [](uint64_t n, uint64_t size, const char* name) -> void* {
    if (std::strcmp(name, "CDMTFace") == 0 && refusals++ == 0) return nullptr;
    return real_calloc_array(n, size, name);
  };
  const int faces = fakehost_mesh_tessellate(mesh);
  mem_entries = saved;
  ASSERT_EQ(refusals, 3);  // one refused, two made
  ASSERT_EQ(faces, 5);

  void* face_data = host_ptr(mesh, Mesh::face_data);
  EXPECT_EQ(CustomData_count_layers_of_type(face_data, CD_MTFACE), 2);
  EXPECT_EQ(CustomData_get_layer_named(face_data, CD_MTFACE, "UVMap"), nullptr);
  const struct {
    const char* name;
    float base, v;
  } expected[] = {{"Second", 200.0f, 0.5f}, {"Third", 300.0f, 0.75f}};
  const int quad_loops[4] = {5, 6, 3, 4};  // face 1, the rotated quad
  for (const auto& e : expected) {
    SCOPED_TRACE(e.name);
    const float* uv = static_cast<const float*>(CustomData_get_layer_named(face_data, CD_MTFACE, e.name));
    ASSERT_NE(uv, nullptr);
    for (int k = 0; k < 4; ++k) {
      EXPECT_EQ(uv[8 + 2 * k], e.base + static_cast<float>(quad_loops[k]));
      EXPECT_EQ(uv[8 + 2 * k + 1], e.v);
    }
  }
}

// The mesh's face and loop layer pointers follow the active layer of each
// type, here the second of two UV layers.
TEST_F(TessellationTest, LayerPointersFollowAnActiveLayerOtherThanTheFirst) {
  void* mesh = mixed();
  float second[12 * 3] = {};  // u, v, flag word
  for (int l = 0; l < 12; ++l) second[3 * l] = 500.0f + static_cast<float>(l), second[3 * l + 1] = 1.0f;
  void* second_loops = fakehost_mesh_add_loop_layer(mesh, CD_MLOOPUV, second, "Second");
  CustomData_set_layer_active(host_ptr(mesh, Mesh::loop_data), CD_MLOOPUV, 1);
  ASSERT_EQ(fakehost_mesh_tessellate(mesh), 5);
  void* face_data = host_ptr(mesh, Mesh::face_data);
  EXPECT_EQ(CustomData_get_active_layer(face_data, CD_MTFACE), 1);
  EXPECT_EQ(host_get(mesh, Mesh::face_uvs), CustomData_get_layer_named(face_data, CD_MTFACE, "Second"));
  EXPECT_EQ(host_get(mesh, Mesh::loop_uvs), second_loops);
  const float* uv = static_cast<const float*>(host_get(mesh, Mesh::face_uvs));
  ASSERT_NE(uv, nullptr);
  EXPECT_EQ(uv[8], 505.0f);  // face 1, corner 0 reads loop 5
}

// Loop normals that are not unit components are clamped to the 16-bit range
// and NaN counts as 0, in every corner of every face.
TEST_F(TessellationTest, LoopNormalsClampToShorts) {
  const float nan = std::nanf("");
  const float inf = INFINITY;
  struct Case {
    float in[3];
    int16_t out[3];
  } cases[] = {
      {{nan, 3.0f, -inf}, {0, 32767, -32768}},
      {{1.0f, -1.0f, -1.5f}, {32767, -32767, -32768}},
      {{inf, -nan, 1.0001f}, {32767, 0, 32767}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in[0]);
    void* mesh = mixed();
    float normals[12 * 3];
    for (int l = 0; l < 12; ++l) std::memcpy(normals + 3 * l, c.in, sizeof(c.in));
    fakehost_mesh_add_loop_layer(mesh, CD_NORMAL, normals, nullptr);
    ASSERT_EQ(fakehost_mesh_tessellate(mesh), 5);
    const int16_t* tn =
        static_cast<const int16_t*>(CustomData_nth_layer_data(host_ptr(mesh, Mesh::face_data), CD_TESSLOOPNORMAL, 0));
    ASSERT_NE(tn, nullptr);
    for (int f = 0; f < 5; ++f) {
      const int corners = face_at(mesh, f).v[3] != 0 ? 4 : 3;
      for (int k = 0; k < corners; ++k) {
        for (int a = 0; a < 3; ++a) EXPECT_EQ(tn[12 * f + 3 * k + a], c.out[a]) << f << " " << k << " " << a;
      }
    }
  }
}

TEST_F(TessellationTest, FixVertexOrder) {
  struct Case {
    uint32_t in[4];
    int nr;
    uint32_t out[4];
    int result;
  };
  const Case cases[] = {
      {{1, 2, 3, 0}, 4, {3, 0, 1, 2}, 4},  // zero in the last corner of a quad
      {{1, 2, 0, 3}, 4, {0, 3, 1, 2}, 4},  // zero in the third corner
      {{1, 2, 3, 4}, 4, {1, 2, 3, 4}, 4},
      {{1, 2, 3, 3}, 4, {1, 2, 3, 0}, 3},  // repeated corner: a triangle
      {{1, 1, 2, 3}, 4, {1, 2, 3, 0}, 3},
      {{5, 0, 0, 6}, 4, {5, 0, 6, 0}, 3},  // repeated middle corner collapses
      {{1, 2, 1, 3}, 4, {1, 2, 1, 3}, 0},  // degenerate
      {{2, 3, 0, 0}, 3, {3, 0, 2, 0}, 3},  // zero in the third corner of a triangle
      {{1, 2, 1, 0}, 3, {1, 2, 1, 0}, 0},
  };
  for (const Case& c : cases) {
    alignas(8) unsigned char face[MFace::stride] = {};
    std::memcpy(host_ptr(static_cast<void*>(face), MFace::verts), c.in, sizeof(c.in));
    EXPECT_EQ(BKE_mesh_tessface_fix_vertex_order(face, nullptr, 0, c.nr), c.result) << c.in[0] << c.in[1] << c.in[2] << c.in[3];
    uint32_t out[4];
    std::memcpy(out, host_ptr(static_cast<const void*>(face), MFace::verts), sizeof(out));
    EXPECT_EQ(std::vector<uint32_t>(out, out + 4), std::vector<uint32_t>(c.out, c.out + 4));
  }
}

TEST_F(TessellationTest, VanishingNormalProjectsAlongZ) {
  // A zero-area ring (out along x and back): Newell's normal is zero.
  void* mesh = polygons({0, 0, 0, 1, 0, 0, 2, 0, 0, 3, 0, 0, 2, 0, 0}, {5}, {0, 1, 2, 3, 4});
  EXPECT_EQ(fakehost_mesh_tessellate(mesh), 3);
  EXPECT_EQ(face_map(mesh), (std::vector<int32_t>{0, 0, 0}));
  for (int f = 0; f < 3; ++f)
    for (int k = 0; k < 3; ++k) EXPECT_LE(face_at(mesh, f).v[k], 4u);
}

TEST_F(TessellationTest, IfMissingLeavesMeshesWithFacesOrWithoutPolygons) {
  void* with_faces = mixed();
  const uint32_t given[4] = {1, 2, 3, 0};
  fakehost_mesh_set_tessfaces(with_faces, given, 1);
  void* faces_before = host_get(with_faces, Mesh::faces);
  BKE_mesh_tessface_calc_if_missing(with_faces);
  EXPECT_EQ(host_get(with_faces, Mesh::face_count), 1);
  EXPECT_EQ(host_get(with_faces, Mesh::faces), faces_before);
  EXPECT_EQ(custom_data_layer_count(host_ptr(with_faces, Mesh::face_data)), 1);

  void* empty = polygons({0, 0, 0}, {}, {});
  host_set(empty, Mesh::faces, nullptr);
  BKE_mesh_tessface_calc_if_missing(empty);
  EXPECT_EQ(host_get(empty, Mesh::face_count), 0);
  EXPECT_EQ(custom_data_layer_count(host_ptr(empty, Mesh::face_data)), 0);
  EXPECT_EQ(host_get(empty, Mesh::faces), nullptr);
}

TEST_F(TessellationTest, GridQuadsKeepTheirCorners) {
  void* grid = keep(fakehost_mesh_grid(host_, 4, 2));
  ASSERT_EQ(fakehost_mesh_tessellate(grid), 8);
  EXPECT_EQ(host_get(grid, Mesh::vert_count), 15);
  EXPECT_EQ(host_get(grid, Mesh::edge_count), 22);
  const Face q = face_at(grid, 5);  // column 1, row 1
  EXPECT_EQ(std::vector<uint32_t>(q.v, q.v + 4), (std::vector<uint32_t>{6, 7, 12, 11}));
  const float* uv = static_cast<const float*>(host_get(grid, Mesh::face_uvs));
  EXPECT_EQ(uv[8 * 5 + 2], 0.5f);  // vertex 7: column 2 of 4
  EXPECT_EQ(uv[8 * 5 + 5], 1.0f);  // vertex 12: row 2 of 2
}

TEST_F(TessellationTest, TextureSpace) {
  void* mesh = mixed();
  float loc[3] = {9, 9, 9}, size[3];
  BKE_mesh_texspace_get(mesh, loc, nullptr);
  BKE_mesh_texspace_get(mesh, nullptr, size);
  EXPECT_EQ(loc[0], 0.0f);
  EXPECT_EQ(size[2], 1.0f);
}

}  // namespace

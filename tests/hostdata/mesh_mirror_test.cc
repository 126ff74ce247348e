// X-mirror tables: face hash and comparison, corner rotations, mirror faces by
// position and by topology, the position limit, and reuse of the topology store.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "hostdata/host_layout.h"
#include "hostdata/mesh_mirror.h"
#include "support/mem.h"
#include "tests/fakehost/mesh_fixtures.h"

namespace mesh_mirror_test {

namespace Mesh = host::Mesh;

struct Quad {
  uint32_t v[4];
};

// An MFace-shaped record for the callbacks.
struct FaceRecord {
  alignas(8) unsigned char bytes[host::MFace::stride] = {};
  explicit FaceRecord(Quad q) { std::memcpy(host_ptr(static_cast<void*>(bytes), host::MFace::verts), q.v, 16); }
};

std::vector<std::pair<int, int>> entries(const MirrorFaces* table, int n) {
  std::vector<std::pair<int, int>> out;
  for (int i = 0; i < n; ++i) out.emplace_back(table[i].index, table[i].rotation);
  return out;
}

class MeshMirrorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host_ = fakehost_create();
  }
  void TearDown() override {
    mirror_topo_store_free(&mirror_topo_store);
    for (void* mesh : meshes_) fakehost_mesh_free_layers(mesh);
    fakehost_destroy(host_);
  }
  void* keep(void* mesh) {
    meshes_.push_back(mesh);
    return mesh;
  }
  // Two quads over a row of three vertices with a two-triangle roof on top:
  // symmetric in x, and its only topological symmetry is that mirror.
  //   6            vertices 0 1 2 at y 0, 3 4 5 at y 1, apex 6; x -1 0 1
  //  3 4 5         faces (0 1 4 3) (1 2 5 4) (3 4 6) (4 5 6)
  //  0 1 2
  void* house() {
    const float co[] = {-1, 0, 0, 0, 0, 0, 1, 0, 0, -1, 1, 0, 0, 1, 0, 1, 1, 0, 0, 2, 0};
    const int sizes[] = {4, 4, 3, 3};
    const uint32_t loops[] = {0, 1, 4, 3, 1, 2, 5, 4, 3, 4, 6, 4, 5, 6};
    void* mesh = keep(fakehost_mesh_polygons(host_, co, 7, sizes, 4, loops, nullptr));
    fakehost_mesh_tessellate(mesh);
    return mesh;
  }
  void* faces_mesh(const std::vector<float>& co, const std::vector<Quad>& faces) {
    void* mesh = keep(fakehost_mesh_polygons(host_, co.data(), static_cast<int>(co.size() / 3), nullptr, 0, nullptr,
                                             nullptr));
    fakehost_mesh_set_tessfaces(mesh, &faces[0].v[0], static_cast<int>(faces.size()));
    return mesh;
  }

  FakeHost* host_ = nullptr;
  std::vector<void*> meshes_;
};

TEST(MirrorFaceCallbacks, HashIgnoresTheStartingCorner) {
  EXPECT_EQ(mirror_facehash(FaceRecord(Quad{{4, 2, 9, 7}}).bytes), (2u * 39u) ^ (9u * 31u));
  EXPECT_EQ(mirror_facehash(FaceRecord(Quad{{9, 7, 4, 2}}).bytes), (2u * 39u) ^ (9u * 31u));
  EXPECT_EQ(mirror_facehash(FaceRecord(Quad{{5, 1, 3, 0}}).bytes), (1u * 39u) ^ (5u * 31u));  // triangle: three corners
  EXPECT_EQ(mirror_facehash(FaceRecord(Quad{{0xFFFFFFFFu, 1, 3, 0}}).bytes), (1u * 39u) ^ (0xFFFFFFFFu * 31u));
}

TEST(MirrorFaceCallbacks, CompareAndRotation) {
  struct Case {
    Quad m, f;
    bool equal;
    int rotation;
  };
  const Case cases[] = {
      {{{1, 2, 3, 4}}, {{1, 2, 3, 4}}, true, 0},  {{{1, 2, 3, 4}}, {{4, 1, 2, 3}}, true, 1},
      {{{1, 2, 3, 4}}, {{3, 4, 1, 2}}, true, 2},  {{{1, 2, 3, 4}}, {{2, 3, 4, 1}}, true, 3},
      {{{1, 2, 3, 4}}, {{4, 3, 2, 1}}, false, -1}, {{{1, 2, 3, 4}}, {{1, 3, 2, 4}}, false, -1},
      {{{1, 2, 3, 0}}, {{1, 2, 3, 0}}, true, 0},  {{{1, 2, 3, 0}}, {{3, 1, 2, 0}}, true, 1},
      {{{1, 2, 3, 0}}, {{2, 3, 1, 0}}, true, 2},  {{{1, 2, 3, 0}}, {{3, 2, 1, 0}}, false, -1},
  };
  for (const Case& c : cases) {
    const FaceRecord m(c.m), f(c.f);
    SCOPED_TRACE(testing::Message() << c.f.v[0] << c.f.v[1] << c.f.v[2] << c.f.v[3]);
    EXPECT_EQ(!mirror_face_compare(m.bytes, f.bytes), c.equal);
    EXPECT_EQ(mirror_face_rotation(m.bytes, f.bytes), c.rotation);
  }
}

// Position and topology find the same partners on the house.
TEST_F(MeshMirrorTest, HouseByPositionAndByTopology) {
  void* mesh = house();
  ASSERT_EQ(host_get(mesh, Mesh::face_count), 4);
  void* object = fakehost_mesh_object(host_, mesh);
  const std::vector<std::pair<int, int>> expected = {{1, 3}, {0, 3}, {3, 2}, {2, 2}};
  for (bool topology : {false, true}) {
    SCOPED_TRACE(topology);
    host_set(mesh, Mesh::edit_flag, static_cast<uint8_t>(topology ? Mesh::edit_flag_topology_mirror : 0));
    MirrorFaces* table = mesh_build_x_mirror_faces(object, nullptr);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(mem_block_len(table), 4u * sizeof(MirrorFaces));
    EXPECT_EQ(entries(table, 4), expected);
    mem_free(table);
    const int partners[7] = {2, 1, 0, 5, 4, 3, 6};
    for (int v = 0; v < 7; ++v) EXPECT_EQ(mesh_mirror_vertex(object, nullptr, v, topology), partners[v]) << v;
    mirror_spatial_table_end();
  }
}

// A quad across the plane with a = mirror(d), b = mirror(c) mirrors to
// (b, c, d, a) and finds itself with rotation 1.
TEST_F(MeshMirrorTest, SymmetricQuadFindsItself) {
  void* mesh = faces_mesh({0, 5, 0, -1, 0, 0, -1, 1, 0, 1, 1, 0, 1, 0, 0}, {{{1, 2, 3, 4}}});
  void* object = fakehost_mesh_object(host_, mesh);
  MirrorFaces* table = mesh_build_x_mirror_faces(object, mesh);
  EXPECT_EQ(entries(table, 1), (std::vector<std::pair<int, int>>{{0, 1}}));
  mem_free(table);
}

// A quad whose mirrored fourth corner is vertex 0 is looked up as (m3, 0, m1, m2).
TEST_F(MeshMirrorTest, MirroredFourthCornerZeroIsRotatedAway) {
  // Partners 0-1, 2-3, 4-5, 6-7.
  const std::vector<float> co = {1, 0, 0, -1, 0, 0, -2, 0, 0, 2, 0, 0, -2, 1, 0, 2, 1, 0, -1, 1, 0, 1, 1, 0};
  void* mesh = faces_mesh(co, {{{2, 4, 6, 1}}, {{0, 7, 5, 3}}});
  void* object = fakehost_mesh_object(host_, mesh);
  MirrorFaces* table = mesh_build_x_mirror_faces(object, nullptr);
  EXPECT_EQ(entries(table, 2), (std::vector<std::pair<int, int>>{{1, 3}, {0, 1}}));
  mem_free(table);
}

// Partners must lie within 2e-5 of the mirrored position; faces using a vertex
// without a partner have no mirror face.
TEST_F(MeshMirrorTest, PositionLimit) {
  struct Case {
    float shift;
    bool found;
  };
  const Case cases[] = {{0.0f, true}, {1e-5f, true}, {3e-5f, false}, {1e-3f, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shift);
    void* grid = keep(fakehost_mesh_grid(host_, 2, 1));
    ASSERT_EQ(fakehost_mesh_tessellate(grid), 2);
    // Vertex 0 is (-1, 0, 0); its partner is vertex 2.
    float* co = host_ptr(host_get(grid, Mesh::verts), host::MVert::position);
    co[0] -= c.shift;
    void* object = fakehost_mesh_object(host_, grid);
    MirrorFaces* table = mesh_build_x_mirror_faces(object, nullptr);
    const std::vector<std::pair<int, int>> expected =
        c.found ? std::vector<std::pair<int, int>>{{1, 3}, {0, 3}} : std::vector<std::pair<int, int>>{{-1, 0}, {-1, 0}};
    EXPECT_EQ(entries(table, 2), expected);
    mem_free(table);
  }
}

TEST_F(MeshMirrorTest, TopologyStoreRebuildRule) {
  void* mesh = house();
  TopologyMirrorStore store = {nullptr, -2, -1, false};
  EXPECT_TRUE(mirror_topo_needs_rebuild(nullptr, mesh, &store));
  mirror_topo_build(nullptr, mesh, &store);
  ASSERT_NE(store.table, nullptr);
  EXPECT_EQ(store.vert_count, 7);
  EXPECT_EQ(store.edge_count, 10);
  EXPECT_EQ(std::vector<int64_t>(store.table, store.table + 7), (std::vector<int64_t>{2, 1, 0, 5, 4, 3, 6}));

  int dummy_edit_mesh = 0;
  EXPECT_FALSE(mirror_topo_needs_rebuild(nullptr, mesh, &store));
  EXPECT_TRUE(mirror_topo_needs_rebuild(&dummy_edit_mesh, mesh, &store));
  host_set(mesh, Mesh::edge_count, 11);
  EXPECT_TRUE(mirror_topo_needs_rebuild(nullptr, mesh, &store));
  host_set(mesh, Mesh::edge_count, 10);
  host_set(mesh, Mesh::vert_count, 6);
  EXPECT_TRUE(mirror_topo_needs_rebuild(nullptr, mesh, &store));
  host_set(mesh, Mesh::vert_count, 7);

  mirror_topo_store_free(&store);
  EXPECT_EQ(store.table, nullptr);
  EXPECT_EQ(store.vert_count, -1);
  EXPECT_EQ(store.edge_count, -1);
}

// Four corners of a 2 x 1 grid share one hash (the grid is symmetric in y as
// well): they stay unmapped; the middle pair maps across.
TEST_F(MeshMirrorTest, AmbiguousTopologyStaysUnmapped) {
  void* grid = keep(fakehost_mesh_grid(host_, 2, 1));
  TopologyMirrorStore store = {nullptr, -2, -1, false};
  mirror_topo_build(nullptr, grid, &store);
  ASSERT_NE(store.table, nullptr);
  EXPECT_EQ(std::vector<int64_t>(store.table, store.table + 6), (std::vector<int64_t>{-1, 4, -1, -1, 1, -1}));
  mirror_topo_store_free(&store);
}

// The module's store is kept between calls while the counts hold, and rebuilt
// when an edge is added.
TEST_F(MeshMirrorTest, TopologyStoreReuse) {
  void* mesh = house();
  host_set(mesh, Mesh::edit_flag, static_cast<uint8_t>(Mesh::edit_flag_topology_mirror));
  void* object = fakehost_mesh_object(host_, mesh);
  mem_free(mesh_build_x_mirror_faces(object, nullptr));
  const int64_t* first = mirror_topo_store.table;
  ASSERT_NE(first, nullptr);
  const uint32_t blocks = mem_blocks_in_use();
  mem_free(mesh_build_x_mirror_faces(object, nullptr));
  EXPECT_EQ(mirror_topo_store.table, first);
  EXPECT_EQ(mem_blocks_in_use(), blocks);

  // One more edge (the roof's diagonal 3-5): the store no longer matches.
  void* edges = mem_malloc(11 * host::MEdge::stride, "CDMEdge");
  std::memcpy(edges, host_get(mesh, Mesh::edges), 10 * host::MEdge::stride);
  const uint32_t extra[2] = {3, 5};
  std::memcpy(host_ptr(host_elem(edges, host::MEdge::stride, 10), host::MEdge::verts), extra, sizeof(extra));
  EXPECT_FALSE(mirror_topo_needs_rebuild(nullptr, mesh, &mirror_topo_store));
  void* old_edges = host_get(mesh, Mesh::edges);
  host_set(mesh, Mesh::edges, edges);
  host_set(mesh, Mesh::edge_count, 11);
  MirrorFaces* table = mesh_build_x_mirror_faces(object, nullptr);
  EXPECT_EQ(mirror_topo_store.edge_count, 11);
  EXPECT_EQ(entries(table, 4), (std::vector<std::pair<int, int>>{{1, 3}, {0, 3}, {3, 2}, {2, 2}}));
  mem_free(table);
  host_set(mesh, Mesh::edges, old_edges);
  host_set(mesh, Mesh::edge_count, 10);
  mem_free(edges);
}

TEST_F(MeshMirrorTest, SpatialLookupBuildsItsTreeOnDemand) {
  void* grid = keep(fakehost_mesh_grid(host_, 2, 1));
  void* object = fakehost_mesh_object(host_, grid);
  const float probe[3] = {1.0f, 1.0f, 0.0f};
  EXPECT_EQ(mirror_spatial_lookup(object, nullptr, probe), 5);
  const float away[3] = {0.5f, 0.5f, 0.0f};
  EXPECT_EQ(mirror_spatial_lookup(object, nullptr, away), -1);
  mirror_spatial_table_end();
}

}  // namespace

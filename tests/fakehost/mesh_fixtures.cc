// Mesh fixtures: polygon meshes registered as custom-data layers and in the
// mesh's own pointers, for every host version's layout.
#include "tests/fakehost/mesh_fixtures.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "hostdata/customdata.h"
#include "hostdata/host_layout.h"
#include "hostdata/tessellation.h"
#include "support/mem.h"

namespace Mesh = host::Mesh;
namespace CustomDataLayer = host::HostCustomDataLayer;
namespace CustomData = host::CustomData;

namespace {

// Maps 0..4 to the mesh's vert, edge, face, poly and loop CustomData; any other value, negative
// included, gives loop data. The loops over i < 5 in fakehost_mesh_polygons and
// fakehost_mesh_free_layers rely on this order.
void* data_of(void* mesh, int which) {
  switch (which) {
    case 0:
      return host_ptr(mesh, Mesh::vert_data);
    case 1:
      return host_ptr(mesh, Mesh::edge_data);
    case 2:
      return host_ptr(mesh, Mesh::face_data);
    case 3:
      return host_ptr(mesh, Mesh::poly_data);
    default:
      return host_ptr(mesh, Mesh::loop_data);
  }
}

// Blocks from here go through mem_calloc, not the FakeHost list, so fakehost_mesh_free_layers (or
// the kernels) must release them.
void* block(uint64_t bytes, const char* name) {
  void* b = mem_calloc(bytes, name);
  return b;
}

void set_vec3(void* dst, const float v[3]) { std::memcpy(dst, v, sizeof(float) * 3); }

}  // namespace

// Must run before the first fakehost_custom_data_add on a record: adding reads layer_count,
// layer_capacity and layers and expects them zero or null. A type-map entry of -1 means no layer
// of that type.
void fakehost_custom_data_init(void* data) {
  std::memset(data, 0, static_cast<size_t>(CustomData::size));
  int32_t* map = custom_data_type_map(data);
  for (int t = 0; t < static_cast<int>(CustomData::type_count); ++t) map[t] = -1;
}

// Inserts after every existing layer of the same or a lower type, so layers stay sorted and
// same-type layers keep their order. Growth and insertion come first, then every layer's offset,
// the element size and the type map are rebuilt from scratch.
void* fakehost_custom_data_add(void* data, int type, void* array, const char* name) {
  const int count = host_get(data, CustomData::layer_count);
  const int capacity = host_get(data, CustomData::layer_capacity);
  // Capacity grows by 4 each time: 0 -> 4 -> 8. Old records are copied into the new array and the
  // old array is freed.
  if (count >= capacity) {
    void* old = host_get(data, CustomData::layers);
    void* grown = mem_calloc(static_cast<uint64_t>(capacity + 4) * CustomDataLayer::stride, "CustomData->layers");
    if (grown == nullptr) return nullptr;
    if (old != nullptr) {
      std::memcpy(grown, old, static_cast<size_t>(count) * CustomDataLayer::stride);
      mem_free(old);
    }
    host_set(data, CustomData::layers, grown);
    host_set(data, CustomData::layer_capacity, capacity + 4);
  }
  void* layers = host_get(data, CustomData::layers);
  int index = count;
  // Walks back over layers of a strictly greater type. Types [0, 5, 7] plus a 5: index starts at
  // 3, steps past the 7 to 2, stops at the 5, giving [0, 5, 5, 7].
  while (index > 0 && host_get(host_elem(layers, CustomDataLayer::stride, index - 1), CustomDataLayer::type) > type)
    --index;
  // memmove because source and target overlap. The capacity check above leaves room for the one
  // extra record.
  std::memmove(host_elem(layers, CustomDataLayer::stride, index + 1), host_elem(layers, CustomDataLayer::stride, index),
               static_cast<size_t>(count - index) * CustomDataLayer::stride);
  void* layer = host_elem(layers, CustomDataLayer::stride, index);
  std::memset(layer, 0, static_cast<size_t>(CustomDataLayer::stride));
  host_set(layer, CustomDataLayer::type, type);
  host_set(layer, CustomDataLayer::data, array);
  // At most 63 characters are copied; the memset above has already zeroed the record, so shorter
  // names end in a zero byte.
  if (name != nullptr) std::strncpy(host_ptr(layer, CustomDataLayer::name), name, 63);
  host_set(data, CustomData::layer_count, count + 1);

  // count is still the old count here, so i <= count covers all count + 1 layers. Each layer's
  // offset is the sum of the element sizes before it, element_size is the total, and map[t] keeps
  // the first index of type t.
  int offset = 0;
  int32_t* map = custom_data_type_map(data);
  for (int t = 0; t < static_cast<int>(CustomData::type_count); ++t) map[t] = -1;
  for (int i = 0; i <= count; ++i) {
    void* l = host_elem(layers, CustomDataLayer::stride, i);
    const int t = host_get(l, CustomDataLayer::type);
    host_set(l, CustomDataLayer::offset, offset);
    offset += custom_data_type_size(t);
    if (map[t] == -1) map[t] = i;
  }
  host_set(data, CustomData::element_size, offset);
  return layer;
}

// poly_sizes may hold 0. Loops of polygon p are consecutive, starting at the sum of the earlier
// sizes.
void* fakehost_mesh_polygons(FakeHost* host, const float* co, int vert_count, const int* poly_sizes,
                             int poly_count, const uint32_t* loop_verts, const float* loop_uvs) {
  void* mesh = fakehost_record(host, "Mesh");
  if (mesh == nullptr) return nullptr;
  for (int i = 0; i < 5; ++i) fakehost_custom_data_init(data_of(mesh, i));

  int loop_count = 0;
  for (int p = 0; p < poly_count; ++p) loop_count += poly_sizes[p];

  // Polygons and loops.
  void* polys = block(static_cast<uint64_t>(poly_count) * host::MPoly::stride, "CDMPoly");
  void* loops = block(static_cast<uint64_t>(loop_count) * host::MLoop::stride, "CDMLoop");
  std::vector<float> poly_normals(static_cast<size_t>(poly_count) * 3, 0.0f);
  std::vector<uint32_t> edge_pairs;
  int first = 0;
  for (int p = 0; p < poly_count; ++p) {
    void* poly = host_elem(polys, host::MPoly::stride, p);
    host_set(poly, host::MPoly::first_loop, first);
    host_set(poly, host::MPoly::loop_count, poly_sizes[p]);
    // Materials cycle 0, 1, 2: polygon 4 gets material 1.
    host_set(poly, host::MPoly::material, static_cast<int16_t>(p % 3));
    host_set(poly, host::MPoly::flag, static_cast<uint8_t>(1));
    float n[3] = {0.0f, 0.0f, 0.0f};
    for (int k = 0; k < poly_sizes[p]; ++k) {
      const uint32_t a = loop_verts[first + k];
      // b is the next corner, wrapping to the first, so each side a -> b is visited once per
      // polygon.
      const uint32_t b = loop_verts[first + (k + 1) % poly_sizes[p]];
      void* loop = host_elem(loops, host::MLoop::stride, first + k);
      host_set(loop, host::MLoop::vert, a);
      std::memset(static_cast<unsigned char*>(loop) + 4, 0, 4);  // edge index: not read
      const float* P = co + 3 * a;
      const float* Q = co + 3 * b;
      // Newell's sums give a vector along the polygon normal with length twice the area. For the
      // unit square (0,0), (1,0), (1,1), (0,1) in z = 0, only side (1,1) -> (0,1) adds to n[2]: (1
      // - 0)(1 + 1) = 2, so n = (0, 0, 2).
      n[0] += (P[1] - Q[1]) * (P[2] + Q[2]);
      n[1] += (P[2] - Q[2]) * (P[0] + Q[0]);
      n[2] += (P[0] - Q[0]) * (P[1] + Q[1]);
      // An edge is the unordered vertex pair, found by a linear scan of the pairs so far. Sides
      // with a == b, including every 1-corner polygon, add none.
      if (poly_sizes[p] >= 2 && a != b) {
        bool seen = false;
        for (size_t e = 0; e < edge_pairs.size(); e += 2)
          seen |= (edge_pairs[e] == a && edge_pairs[e + 1] == b) || (edge_pairs[e] == b && edge_pairs[e + 1] == a);
        if (!seen) {
          edge_pairs.push_back(a);
          edge_pairs.push_back(b);
        }
      }
    }
    std::memcpy(&poly_normals[3 * static_cast<size_t>(p)], n, sizeof(n));
    first += poly_sizes[p];
  }

  // Vertices with normals averaged over their polygons.
  std::vector<float> normals(static_cast<size_t>(vert_count) * 3, 0.0f);
  first = 0;
  for (int p = 0; p < poly_count; ++p) {
    for (int k = 0; k < poly_sizes[p]; ++k)
      for (int c = 0; c < 3; ++c) normals[3 * loop_verts[first + k] + c] += poly_normals[3 * p + c];
    first += poly_sizes[p];
  }
  for (int v = 0; v < vert_count; ++v) {
    float* n = &normals[3 * static_cast<size_t>(v)];
    const float len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    if (len > 0.0f) {
      for (int c = 0; c < 3; ++c) n[c] /= len;
    }
    else {
      n[0] = 0.0f;
      n[1] = 0.0f;
      n[2] = 1.0f;
    }
  }
  void* verts = block(static_cast<uint64_t>(vert_count) * host::MVert::stride, "CDMVert");
  for (int v = 0; v < vert_count; ++v) {
    void* vert = host_elem(verts, host::MVert::stride, v);
    set_vec3(host_ptr(vert, host::MVert::position), co + 3 * v);
    // Layouts with a normal in the vertex record store it as int16, the unit normal times
    // normal_unit, rounded to the nearest integer.
    if constexpr (host::MVert::has_normal) {
      int16_t* no = host_ptr(vert, host::MVert::normal);
      for (int c = 0; c < 3; ++c)
        no[c] = static_cast<int16_t>(std::lround(normals[3 * static_cast<size_t>(v) + c] * host::MVert::normal_unit));
    }
  }
  if constexpr (Mesh::has_vertex_normals) {
    // One block serves as both vertex_normals and vertex_normals_before_split;
    // fakehost_mesh_free_layers frees it once, through vertex_normals.
    float* separate = static_cast<float*>(block(sizeof(float) * 3 * static_cast<uint64_t>(vert_count), "vertex normals"));
    if (vert_count > 0) std::memcpy(separate, normals.data(), sizeof(float) * 3 * static_cast<size_t>(vert_count));
    host_set(mesh, Mesh::vertex_normals, separate);
    host_set(mesh, Mesh::vertex_normals_before_split, separate);
  }

  const int edge_count = static_cast<int>(edge_pairs.size() / 2);
  void* edges = block(static_cast<uint64_t>(edge_count) * host::MEdge::stride, "CDMEdge");
  for (int e = 0; e < edge_count; ++e)
    std::memcpy(host_ptr(host_elem(edges, host::MEdge::stride, e), host::MEdge::verts), &edge_pairs[2 * static_cast<size_t>(e)],
                sizeof(uint32_t) * 2);

  // Slots 0, 1, 3 and 4 get layers; face data (slot 2) stays empty with face count 0 until
  // fakehost_mesh_set_tessfaces or tessellation fills it.
  fakehost_custom_data_add(data_of(mesh, 0), CD_MVERT, verts, nullptr);
  fakehost_custom_data_add(data_of(mesh, 1), CD_MEDGE, edges, nullptr);
  fakehost_custom_data_add(data_of(mesh, 3), CD_MPOLY, polys, nullptr);
  fakehost_custom_data_add(data_of(mesh, 4), CD_MLOOP, loops, nullptr);

  host_set(mesh, Mesh::verts, verts);
  host_set(mesh, Mesh::edges, edges);
  host_set(mesh, Mesh::polys, polys);
  host_set(mesh, Mesh::loops, loops);
  host_set(mesh, Mesh::loop_uvs, nullptr);
  host_set(mesh, Mesh::loop_colors, nullptr);
  host_set(mesh, Mesh::faces, nullptr);
  host_set(mesh, Mesh::face_uvs, nullptr);
  host_set(mesh, Mesh::face_colors, nullptr);
  host_set(mesh, Mesh::deform_verts, nullptr);
  host_set(mesh, Mesh::texture_space_mesh, nullptr);
  host_set(mesh, Mesh::edit_mesh, nullptr);
  host_set(mesh, Mesh::draw_cache, nullptr);
  host_set(mesh, Mesh::vert_count, vert_count);
  host_set(mesh, Mesh::edge_count, edge_count);
  host_set(mesh, Mesh::face_count, 0);
  host_set(mesh, Mesh::poly_count, poly_count);
  host_set(mesh, Mesh::loop_count, loop_count);
  const float zero[3] = {0.0f, 0.0f, 0.0f}, one[3] = {1.0f, 1.0f, 1.0f};
  set_vec3(host_ptr(mesh, Mesh::texture_space_location), zero);
  set_vec3(host_ptr(mesh, Mesh::texture_space_size), one);
  host_set(mesh, Mesh::edit_flag, static_cast<uint8_t>(0));
  host_set(mesh, Mesh::mirror_flag, static_cast<uint8_t>(0));
  host_set(mesh, Mesh::deformed_only, static_cast<uint8_t>(0));

  if (loop_uvs != nullptr) {
    // Each loop's 2 input floats become a 3-float record (u, v, then a zero flag word).
    // fakehost_mesh_add_loop_layer copies the vector, so it may go out of scope after.
    std::vector<float> uv(static_cast<size_t>(loop_count) * 3, 0.0f);  // MLoopUV: uv, then a flag word
    for (int l = 0; l < loop_count; ++l) {
      uv[3 * static_cast<size_t>(l)] = loop_uvs[2 * l];
      uv[3 * static_cast<size_t>(l) + 1] = loop_uvs[2 * l + 1];
    }
    fakehost_mesh_add_loop_layer(mesh, CD_MLOOPUV, uv.data(), "UVMap");
  }
  return mesh;
}

// The block is loop_count x the type's element size. Its name comes from custom_data_type_names
// for types below custom_data_type_rows, otherwise "layer".
void* fakehost_mesh_add_loop_layer(void* mesh, int type, const void* values, const char* name) {
  const int loop_count = host_get(mesh, Mesh::loop_count);
  const uint64_t bytes = static_cast<uint64_t>(loop_count) * static_cast<uint64_t>(custom_data_type_size(type));
  void* array = mem_malloc(bytes, type < custom_data_type_rows ? custom_data_type_names[type] : "layer");
  // With zero loops nothing is copied, so values may then be null.
  if (bytes > 0) std::memcpy(array, values, bytes);
  void* loop_data = data_of(mesh, 4);
  fakehost_custom_data_add(loop_data, type, array, name);
  // The mesh pointer is set to the first layer of the type, which is not the new array when an
  // earlier layer of that type exists.
  if (type == CD_MLOOPUV) host_set(mesh, Mesh::loop_uvs, CustomData_nth_layer_data(loop_data, CD_MLOOPUV, 0));
  if (type == CD_MLOOPCOL) host_set(mesh, Mesh::loop_colors, CustomData_nth_layer_data(loop_data, CD_MLOOPCOL, 0));
  return array;
}

// Vertex (i, j) has index i + (nx + 1) j, and x is shifted by nx/2 so the grid is symmetric. For
// nx = 4, ny = 2: 15 vertices, x from -2 to 2, 8 quads, and quad 5 (i 1, j 1) uses vertices 6, 7,
// 12, 11.
void* fakehost_mesh_grid(FakeHost* host, int nx, int ny) {
  const int columns = nx + 1;
  std::vector<float> co;
  for (int j = 0; j <= ny; ++j)
    for (int i = 0; i < columns; ++i) {
      co.push_back(static_cast<float>(i) - 0.5f * static_cast<float>(nx));
      co.push_back(static_cast<float>(j));
      co.push_back(0.0f);
    }
  std::vector<int> sizes(static_cast<size_t>(nx) * ny, 4);
  std::vector<uint32_t> loops;
  std::vector<float> uvs;
  for (int j = 0; j < ny; ++j)
    for (int i = 0; i < nx; ++i) {
      const int corners[4][2] = {{i, j}, {i + 1, j}, {i + 1, j + 1}, {i, j + 1}};
      for (const auto& c : corners) {
        loops.push_back(static_cast<uint32_t>(c[0] + columns * c[1]));
        uvs.push_back(static_cast<float>(c[0]) / static_cast<float>(nx));
        uvs.push_back(static_cast<float>(c[1]) / static_cast<float>(ny));
      }
    }
  return fakehost_mesh_polygons(host, co.data(), columns * (ny + 1), sizes.data(), nx * ny, loops.data(),
                                uvs.data());
}

void* fakehost_mesh_mixed(FakeHost* host) {
  // Vertex 4 repeats vertex 3's position under its own index, so the triangle and the quad share
  // no vertex and no edge.
  static const float co[12][3] = {
      {1, 1, 0},                                               // 0: last corner of the quad
      {0, 0, 0},         {1, 0, 0},        {0, 1, 0},          // 1-3: triangle
      {0, 1, 0},         {0, 2, 0},        {1, 2, 0},          // 4-6: quad (with 0)
      {3, 0, 0},         {4, 0, 0.5f},     {4.5f, 1, 1},       // 7-11: convex pentagon in z = (x - 3) / 2 + y / 4
      {3.5f, 2, 0.75f},  {2.5f, 1, 0},
  };
  static const int sizes[3] = {3, 4, 5};
  // Loops 0-2 are the triangle, 3-6 the quad (ending at vertex 0), 7-11 the pentagon.
  static const uint32_t loops[12] = {1, 2, 3, 4, 5, 6, 0, 7, 8, 9, 10, 11};
  float uvs[24];
  unsigned char colors[48];
  for (int l = 0; l < 12; ++l) {
    uvs[2 * l] = static_cast<float>(l) + 0.25f;
    uvs[2 * l + 1] = 10.0f + static_cast<float>(l);
    for (int b = 0; b < 4; ++b) colors[4 * l + b] = static_cast<unsigned char>(10 * l + b);
  }
  void* mesh = fakehost_mesh_polygons(host, &co[0][0], 12, sizes, 3, loops, uvs);
  if (mesh != nullptr) fakehost_mesh_add_loop_layer(mesh, CD_MLOOPCOL, colors, "Col");
  return mesh;
}

// Copies 4 vertex indices per face into new face records, adds them as the face layer, and sets
// the mesh's face pointer and count. Polygon data is left untouched.
void fakehost_mesh_set_tessfaces(void* mesh, const uint32_t* face_verts, int face_count) {
  void* faces = block(static_cast<uint64_t>(face_count) * host::MFace::stride, "CDMFace");
  for (int f = 0; f < face_count; ++f)
    std::memcpy(host_ptr(host_elem(faces, host::MFace::stride, f), host::MFace::verts), face_verts + 4 * f,
                sizeof(uint32_t) * 4);
  fakehost_custom_data_add(data_of(mesh, 2), CD_MFACE, faces, nullptr);
  host_set(mesh, Mesh::faces, faces);
  host_set(mesh, Mesh::face_count, face_count);
}

// Returns the face count read back from the mesh after the kernel call.
int fakehost_mesh_tessellate(void* mesh) {
  BKE_mesh_tessface_calc_if_missing(mesh);
  return host_get(mesh, Mesh::face_count);
}

// Every layer's data is freed unless its flag has flag_not_owned; layers from
// fakehost_custom_data_add have a zero flag and are freed, while layers from
// fakehost_mesh_add_layer carry the bit and are not. Each record is reset to empty.
void fakehost_mesh_free_layers(void* mesh) {
  for (int i = 0; i < 5; ++i) {
    void* data = data_of(mesh, i);
    const int count = host_get(data, CustomData::layer_count);
    void* layers = host_get(data, CustomData::layers);
    for (int k = 0; k < count; ++k) {
      void* layer = host_elem(layers, CustomDataLayer::stride, k);
      void* array = host_get(layer, CustomDataLayer::data);
      if (array != nullptr && !(host_get(layer, CustomDataLayer::flag) & CustomDataLayer::flag_not_owned))
        mem_free(array);
    }
    if (layers != nullptr) mem_free(layers);
    fakehost_custom_data_init(data);
  }
  if constexpr (Mesh::has_vertex_normals) {
    float* separate = host_get(mesh, Mesh::vertex_normals);
    if (separate != nullptr) mem_free(separate);
    host_set(mesh, Mesh::vertex_normals, nullptr);
    host_set(mesh, Mesh::vertex_normals_before_split, nullptr);
  }
  // The mesh pointers alias the freed layer arrays, so they are cleared together with the counts.
  host_set(mesh, Mesh::verts, nullptr);
  host_set(mesh, Mesh::edges, nullptr);
  host_set(mesh, Mesh::polys, nullptr);
  host_set(mesh, Mesh::loops, nullptr);
  host_set(mesh, Mesh::loop_uvs, nullptr);
  host_set(mesh, Mesh::loop_colors, nullptr);
  host_set(mesh, Mesh::faces, nullptr);
  host_set(mesh, Mesh::face_uvs, nullptr);
  host_set(mesh, Mesh::face_colors, nullptr);
  host_set(mesh, Mesh::deform_verts, nullptr);
  host_set(mesh, Mesh::vert_count, 0);
  host_set(mesh, Mesh::edge_count, 0);
  host_set(mesh, Mesh::face_count, 0);
  host_set(mesh, Mesh::poly_count, 0);
  host_set(mesh, Mesh::loop_count, 0);
}

// Object record of mesh type with no modifiers or vertex groups.
void* fakehost_mesh_object(FakeHost* host, void* mesh) {
  void* object = fakehost_record(host, "Object");
  if (object == nullptr) return nullptr;
  host_set(object, host::Object::type, static_cast<int16_t>(host::Object::type_mesh));
  host_set(object, host::Object::data, mesh);
  host_set(object, host::Object::first_modifier, nullptr);
  host_set(object, host::Object::first_vertex_group, nullptr);
  float* world = &host_ptr(object, host::Object::world_matrix)[0][0];
  float* inverse = &host_ptr(object, host::Object::world_matrix_inverse)[0][0];
  // i % 5 == 0 picks entries 0, 5, 10 and 15, the diagonal of the 4 x 4 matrix, so world and
  // inverse are both identity.
  for (int i = 0; i < 16; ++i) world[i] = inverse[i] = (i % 5 == 0) ? 1.0f : 0.0f;
  return object;
}

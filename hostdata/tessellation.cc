// Tessellation of a host mesh's polygons into MFace triangles and quads.
#include "hostdata/tessellation.h"

#include <cmath>
#include <cstring>

#include "hostdata/customdata.h"
#include "hostdata/host_layout.h"
#include "math/geometry.h"
#include "math/matrix.h"
#include "math/polyfill.h"
#include "math/vector.h"
#include "support/arena.h"
#include "support/mem.h"

namespace Mesh = host::Mesh;
namespace MFace = host::MFace;
namespace CustomDataLayer = host::HostCustomDataLayer;

namespace {

// Allocation tag passed with every allocation and arena made in this file.
constexpr const char* kAllocName = "BKE_mesh_tessface_calc_ex";
// Block size for the arena, which is made only once a polygon of more than four loops turns up.
constexpr uint64_t kArenaBufferSize = 16376;

using LoopQuad = uint32_t[4];

// Host arrays are walked with byte strides, so pointers are cast to bytes for offset arithmetic.
unsigned char* byte_ptr(void* p) { return static_cast<unsigned char*>(p); }
const unsigned char* byte_ptr(const void* p) { return static_cast<const unsigned char*>(p); }

// Releases every layer of `data`: owned data arrays, then the layer array.
// The tessellation is meant for empty face data; releasing what is there keeps
// a leftover face or map layer from swallowing the new arrays.
void free_all_layers(void* data) {
  const int count = custom_data_layer_count(data);
  for (int i = 0; i < count; ++i) {
    void* layer = custom_data_layer(data, i);
    void* array = host_get(layer, CustomDataLayer::data);
    // Arrays flagged as not owned belong to someone else and are left alone; only owned ones are
    // released.
    if (array != nullptr && !(host_get(layer, CustomDataLayer::flag) & CustomDataLayer::flag_not_owned))
      mem_free(array);
  }
  void* layers = custom_data_layers(data);
  if (layers != nullptr) mem_free(layers);
  host_set(data, host::CustomData::layers, nullptr);
  host_set(data, host::CustomData::layer_count, 0);
  host_set(data, host::CustomData::layer_capacity, 0);
  host_set(data, host::CustomData::element_size, 0);
  // Setting every type slot to -1 records that no type has a layer, so later lookups by type find
  // nothing until new layers are inserted.
  int32_t* map = custom_data_type_map(data);
  for (int t = 0; t < static_cast<int>(host::CustomData::type_count); ++t) map[t] = -1;
}

// The face layer that takes loop layer j's corners. Face layers are made one per
// loop layer, in order and under the loop layer's name; when one could not be
// made the later ones no longer line up by position, so they are found by name.
void* paired_face_layer(const void* face_data, int face_type, const void* loop_data, int loop_type, int j) {
  // Equal counts mean face layer j pairs with loop layer j. With two UV loop layers but one UV
  // face layer, the face layer is looked up by the name of loop layer j instead, and null comes
  // back when loop layer j does not exist.
  if (CustomData_count_layers_of_type(face_data, face_type) == CustomData_count_layers_of_type(loop_data, loop_type)) {
    return CustomData_nth_layer_data(face_data, face_type, j);
  }
  const int index = CustomData_get_layer_index_n(loop_data, loop_type, j);
  if (index == -1) return nullptr;
  return CustomData_get_layer_named(face_data, face_type,
                                    host_ptr(custom_data_layer(loop_data, index), host::HostCustomDataLayer::name));
}

// A unit component times 32767, truncated. Anything else (a NaN, a component of
// an unnormalised vector) is clamped to the 16-bit range, NaN counting as 0,
// instead of converting with undefined behaviour.
int16_t normal_component_to_short(float c) {
  // For example, 1.0 gives 32767, 0.5 gives 16383.5 truncated to 16383, and 2.0 is clamped to
  // 32767.
  const float v = c * 32767.0f;
  if (std::isnan(v)) return 0;
  if (v <= -32768.0f) return INT16_MIN;
  if (v >= 32767.0f) return INT16_MAX;
  return static_cast<int16_t>(static_cast<int>(v));
}

// Always copies all four vertex slots. A triangle carries 0 in the fourth slot, and the quad
// marker flags faces built from four-loop polygons for the later reorder.
void write_face(void* face, const uint32_t v[4], int16_t material, uint8_t flag, uint8_t quad) {
  std::memcpy(host_ptr(face, MFace::verts), v, sizeof(uint32_t) * 4);
  host_set(face, MFace::material, material);
  host_set(face, MFace::quad_marker, quad);
  host_set(face, MFace::flag, flag);
}

uint32_t loop_vert(const void* loops, int loop) {
  return host_get(host_elem(loops, host::MLoop::stride, loop), host::MLoop::vert);
}

const float* vert_co(const void* verts, uint32_t v) {
  return host_ptr(host_elem(verts, host::MVert::stride, static_cast<std::ptrdiff_t>(v)), host::MVert::position);
}

// Copies one corner's bytes from a loop layer into a face layer.
void copy_corner(void* face_array, long long face_stride, long long corner_stride, int face, int corner,
                 const void* loop_array, long long loop_stride, uint32_t loop, std::size_t bytes) {
  // The destination is face_stride × face + corner_stride × corner bytes into the face array. For
  // UVs that is 8 bytes per corner, so corner 2 of face 5 starts at 5 × stride + 16.
  std::memcpy(byte_ptr(face_array) + face_stride * face + corner_stride * corner,
              byte_ptr(loop_array) + loop_stride * loop, bytes);
}

// The four bytes are written in reverse order, so source byte 3 lands in destination byte 0. Each
// face corner takes 4 bytes.
void copy_colors(void* face_array, const void* loop_array, int face, int corner, uint32_t loop) {
  const unsigned char* src = byte_ptr(loop_array) + host::MLoopCol::stride * loop;
  unsigned char* dst = byte_ptr(face_array) + host::MCol::face_stride * face + 4 * corner;
  dst[0] = src[3];
  dst[1] = src[2];
  dst[2] = src[1];
  dst[3] = src[0];
}

}  // namespace

// For every face i and corner k, copies the loop-layer element at loop_indices[i][k] into face
// layer i at corner k, one pass per layer type. A fourth entry of zero, in `faces` when given or
// else in loop_indices, marks a three-corner face.
void BKE_mesh_loops_to_tessdata(void* face_data, const void* loop_data, const void* faces,
                                const uint32_t (*loop_indices)[4], int face_count) {
  auto corners_of = [&](int i) {
    if (faces != nullptr) {
      const uint32_t* v = host_ptr(host_elem(faces, MFace::stride, i), MFace::verts);
      return v[3] != 0 ? 4 : 3;
    }
    return loop_indices[i][3] != 0 ? 4 : 3;
  };

  // Each UV loop layer goes to its paired face layer. A pair with either side missing is skipped
  // instead of failing the whole call.
  const int uv_layers = CustomData_count_layers_of_type(loop_data, CD_MLOOPUV);
  for (int j = 0; j < uv_layers; ++j) {
    void* face_uvs = paired_face_layer(face_data, CD_MTFACE, loop_data, CD_MLOOPUV, j);
    const void* loop_uvs = CustomData_nth_layer_data(loop_data, CD_MLOOPUV, j);
    if (face_uvs == nullptr || loop_uvs == nullptr) continue;
    for (int i = 0; i < face_count; ++i) {
      const int corners = corners_of(i);
      for (int k = 0; k < corners; ++k)
        copy_corner(face_uvs, host::MTFace::stride, 8, i, k, loop_uvs, host::MLoopUV::stride,
                    loop_indices[i][k], 8);
    }
  }

  // Colours use the same pairing as UVs but go through the byte reversal of copy_colors.
  const int color_layers = CustomData_count_layers_of_type(loop_data, CD_MLOOPCOL);
  for (int j = 0; j < color_layers; ++j) {
    void* face_colors = paired_face_layer(face_data, CD_MCOL, loop_data, CD_MLOOPCOL, j);
    const void* loop_colors = CustomData_nth_layer_data(loop_data, CD_MLOOPCOL, j);
    if (face_colors == nullptr || loop_colors == nullptr) continue;
    for (int i = 0; i < face_count; ++i) {
      const int corners = corners_of(i);
      for (int k = 0; k < corners; ++k) copy_colors(face_colors, loop_colors, i, k, loop_indices[i][k]);
    }
  }

  // Only the first preview colour layer on each side is converted.
  const void* preview_loop = CustomData_nth_layer_data(loop_data, CD_PREVIEW_MLOOPCOL, 0);
  void* preview_face = CustomData_nth_layer_data(face_data, CD_PREVIEW_MCOL, 0);
  if (preview_loop != nullptr && preview_face != nullptr) {
    for (int i = 0; i < face_count; ++i) {
      const int corners = corners_of(i);
      for (int k = 0; k < corners; ++k) copy_colors(preview_face, preview_loop, i, k, loop_indices[i][k]);
    }
  }

  // Only the first original-space layer is copied, at 8 bytes per corner.
  const void* orig_loop = CustomData_nth_layer_data(loop_data, CD_ORIGSPACE_MLOOP, 0);
  void* orig_face = CustomData_nth_layer_data(face_data, CD_ORIGSPACE, 0);
  if (orig_loop != nullptr && orig_face != nullptr) {
    for (int i = 0; i < face_count; ++i) {
      const int corners = corners_of(i);
      for (int k = 0; k < corners; ++k)
        copy_corner(orig_face, host::OrigSpaceFace::stride, 8, i, k, orig_loop,
                    host::OrigSpaceLoop::stride, loop_indices[i][k], 8);
    }
  }

  // Normals are narrowed from three floats to three shorts, 6 bytes per corner, through the
  // clamped conversion.
  const void* normal_loop = CustomData_nth_layer_data(loop_data, CD_NORMAL, 0);
  void* normal_face = CustomData_nth_layer_data(face_data, CD_TESSLOOPNORMAL, 0);
  if (normal_loop != nullptr && normal_face != nullptr) {
    for (int i = 0; i < face_count; ++i) {
      const int corners = corners_of(i);
      for (int k = 0; k < corners; ++k) {
        float n[3];
        std::memcpy(n, byte_ptr(normal_loop) + host::LoopNormal::stride * loop_indices[i][k], sizeof(n));
        int16_t s[3];
        for (int c = 0; c < 3; ++c) s[c] = normal_component_to_short(n[c]);
        std::memcpy(byte_ptr(normal_face) + host::TessLoopNormal::stride * i + 6 * k, s, sizeof(s));
      }
    }
  }

  // Tangents are copied as 16 bytes per corner.
  const void* tangent_loop = CustomData_nth_layer_data(loop_data, CD_TANGENT, 0);
  void* tangent_face = CustomData_nth_layer_data(face_data, CD_TANGENT, 0);
  if (tangent_loop != nullptr && tangent_face != nullptr) {
    for (int i = 0; i < face_count; ++i) {
      const int corners = corners_of(i);
      for (int k = 0; k < corners; ++k)
        copy_corner(tangent_face, host::FaceTangent::stride, 16, i, k, tangent_loop,
                    host::LoopTangent::stride, loop_indices[i][k], 16);
    }
  }
}

// Collapses adjacent repeated vertices, then returns the remaining corner count, or 0 for a
// degenerate face. It also rotates the face so that no vertex index 0 sits in a slot where 0 marks
// a missing corner. Face-layer corners are permuted to match whenever face_data is given.
int BKE_mesh_tessface_fix_vertex_order(void* face, void* face_data, int face_index, int corner_count) {
  uint32_t* v = host_ptr(face, MFace::verts);
  int nr = corner_count;
  // The guard keeps a triangle's empty v[2] == v[3] == 0 from counting as a repeat. A quad such as
  // (3,5,8,8) becomes the triangle (3,5,8).
  if ((v[2] != 0 || nr == 4) && v[2] == v[3]) {
    v[3] = 0;
    --nr;
  }
  // A repeat in the middle shifts the later corners down, e.g. (3,5,5,8) becomes (3,5,8,0).
  if ((v[1] != 0 || v[3] != 0) && v[1] == v[2]) {
    v[2] = v[3];
    v[3] = 0;
    --nr;
  }
  if (v[0] == v[1]) {
    v[1] = v[2];
    v[2] = v[3];
    v[3] = 0;
    --nr;
  }
  // Any repeat left after collapsing, including a quad's diagonal pair, means the face cannot be
  // made valid.
  if (nr == 3 && (v[0] == v[1] || v[1] == v[2] || v[2] == v[0])) return 0;
  if (nr == 4 && (v[0] == v[1] || v[1] == v[2] || v[2] == v[3] || v[3] == v[0] || v[0] == v[2] || v[1] == v[3]))
    return 0;

  // Triangle (5,7,0) becomes (7,0,5). The table moves corner data the same way, so each vertex
  // keeps its UVs and colours.
  if (nr == 3 && v[2] == 0) {
    static const int table[4] = {1, 2, 0, 3};
    const uint32_t p = v[0], q = v[1], r = v[2];
    v[0] = q;
    v[1] = r;
    v[2] = p;
    if (face_data != nullptr) CustomData_permute_face_corners(face_data, face_index, table);
  }
  else if (nr == 4 && (v[2] == 0 || v[3] == 0)) {
    static const int table[4] = {2, 3, 0, 1};
    const uint32_t p = v[0], q = v[1], r = v[2], s = v[3];
    v[0] = r;
    v[1] = s;
    v[2] = p;
    v[3] = q;
    if (face_data != nullptr) CustomData_permute_face_corners(face_data, face_index, table);
  }
  return nr;
}

// Rebuilds the face data from polygons. Triangles and quads are copied directly, and larger
// polygons are projected to 2D and triangulated. The face and map arrays are then handed to the
// face layers, loop data is copied through per-face loop indices, and quads are reordered. Returns
// the face count, or 0 on allocation or insert failure, in which case the face data is left
// emptied. The face and loop counts passed in are not read.
int BKE_mesh_tessface_calc_ex(void* face_data, void* loop_data, void* poly_data, const void* verts,
                              int /*face_count*/, int /*loop_count*/, int poly_count) {
  free_all_layers(face_data);

  const void* polys = CustomData_nth_layer_data(poly_data, CD_MPOLY, 0);
  const void* loops = CustomData_nth_layer_data(loop_data, CD_MLOOP, 0);

  // Worst case summed per polygon: a polygon of 0 or 1 loops must not take
  // room from the others, as loops - 2 x polygons would.
  int64_t worst = 0;
  // For polygons of 4, 5 and 2 loops, worst = 2 + 3 + 0 = 5. A quad is counted as 2 but emits a
  // single face, so n can end below T.
  for (int p = 0; p < poly_count; ++p) {
    const int c = host_get(host_elem(polys, host::MPoly::stride, p), host::MPoly::loop_count);
    if (c > 2) worst += c - 2;
  }
  const uint64_t T = static_cast<uint64_t>(worst);

  void* faces = mem_malloc_array(T, MFace::stride, kAllocName);
  int32_t* map = static_cast<int32_t*>(mem_malloc_array(T, sizeof(int32_t), kAllocName));
  LoopQuad* loop_index = static_cast<LoopQuad*>(mem_malloc_array(T, sizeof(LoopQuad), kAllocName));
  // Any single failed allocation frees whichever arrays did succeed.
  if (faces == nullptr || map == nullptr || loop_index == nullptr) {
    if (faces != nullptr) mem_free(faces);
    if (map != nullptr) mem_free(map);
    if (loop_index != nullptr) mem_free(loop_index);
    return 0;
  }

  MemArena* arena = nullptr;
  int n = 0;
  for (int p = 0; p < poly_count; ++p) {
    const void* poly = host_elem(polys, host::MPoly::stride, p);
    const int s = host_get(poly, host::MPoly::first_loop);
    const int c = host_get(poly, host::MPoly::loop_count);
    const int16_t material = host_get(poly, host::MPoly::material);
    const uint8_t flag = host_get(poly, host::MPoly::flag);
    if (c < 3) continue;

    // The loop indices are s..s+2, plus s+3 for a quad and 0 otherwise.
    if (c == 3 || c == 4) {
      const uint32_t l[4] = {static_cast<uint32_t>(s), static_cast<uint32_t>(s + 1), static_cast<uint32_t>(s + 2),
                             c == 4 ? static_cast<uint32_t>(s + 3) : 0u};
      const uint32_t v[4] = {loop_vert(loops, s), loop_vert(loops, s + 1), loop_vert(loops, s + 2),
                             c == 4 ? loop_vert(loops, s + 3) : 0u};
      write_face(host_elem(faces, MFace::stride, n), v, material, flag, c == 4 ? 1 : 0);
      std::memcpy(loop_index[n], l, sizeof(l));
      map[n] = p;
      ++n;
      continue;
    }

    if (arena == nullptr) {
      arena = memarena_create(kArenaBufferSize, kAllocName);
      // If the arena cannot be made, this polygon yields no faces and the next large polygon tries
      // again.
      if (arena == nullptr) continue;
    }
    // This scratch memory is per polygon; clearing the arena after each polygon reuses it.
    auto* tris = static_cast<uint32_t(*)[3]>(memarena_alloc(arena, sizeof(uint32_t[3]) * (c - 2)));
    auto* points = static_cast<float(*)[2]>(memarena_alloc(arena, sizeof(float[2]) * c));
    if (tris == nullptr || points == nullptr) {
      memarena_clear(arena);
      continue;
    }

    // Newell's normal of the loop ring.
    float normal[3] = {0.0f, 0.0f, 0.0f};
    // Starting prev at the last loop closes the ring, so all c edges add to the normal.
    const float* prev = vert_co(verts, loop_vert(loops, s + c - 1));
    for (int k = 0; k < c; ++k) {
      const float* cur = vert_co(verts, loop_vert(loops, s + k));
      normal[0] += (prev[1] - cur[1]) * (prev[2] + cur[2]);
      normal[1] += (prev[2] - cur[2]) * (prev[0] + cur[0]);
      normal[2] += (prev[0] - cur[0]) * (prev[1] + cur[1]);
      prev = cur;
    }
    // A zero-length normal, from collinear or coincident points, falls back to +Z so the
    // projection still gets a valid axis.
    if (vec3_normalize(normal) == 0.0f) {
      normal[0] = 0.0f;
      normal[1] = 0.0f;
      normal[2] = 1.0f;
    }

    float axis[3][3];
    mat3_projection_for_normal(axis, normal);
    // Points are projected onto the plane perpendicular to the normal before the 2D triangulation,
    // which produces c - 2 triangles with polygon-local indices.
    for (int k = 0; k < c; ++k) mat3_transform_vec_xy(points[k], axis, vert_co(verts, loop_vert(loops, s + k)));
    polyfill_triangulate_arena(points, static_cast<uint32_t>(c), 1, tris, arena);

    for (int t = 0; t < c - 2; ++t) {
      // Local indices are offset into loop indices: with s = 10, triangle (0,2,3) becomes loops
      // 10, 12 and 13.
      const uint32_t l[4] = {s + tris[t][0], s + tris[t][1], s + tris[t][2], 0u};
      const uint32_t v[4] = {loop_vert(loops, static_cast<int>(l[0])), loop_vert(loops, static_cast<int>(l[1])),
                             loop_vert(loops, static_cast<int>(l[2])), 0u};
      write_face(host_elem(faces, MFace::stride, n), v, material, flag, 0);
      std::memcpy(loop_index[n], l, sizeof(l));
      map[n] = p;
      ++n;
    }
    memarena_clear(arena);
  }
  if (arena != nullptr) memarena_destroy(arena);

  // Only faces and map are shrunk, since they become layer data; loop_index is scratch and freed
  // at the end.
  if (static_cast<uint64_t>(n) != T) {
    // A failed shrink keeps the larger block, which still holds every face.
    if (void* shrunk = mem_realloc(faces, static_cast<uint64_t>(n) * MFace::stride, kAllocName)) faces = shrunk;
    if (void* shrunk = mem_realloc(map, static_cast<uint64_t>(n) * sizeof(int32_t), kAllocName))
      map = static_cast<int32_t*>(shrunk);
  }

  // The layers own the arrays from here; an array a layer did not take is ours to free.
  void* face_layer = CustomData_insert_layer(face_data, CD_MFACE, CD_ASSIGN, faces, n, nullptr);
  // A layer whose data is not our array did not take it, so we still own faces and map and must
  // free them here.
  if (face_layer == nullptr || host_get(face_layer, CustomDataLayer::data) != faces) {
    mem_free(faces);
    mem_free(map);
    mem_free(loop_index);
    return 0;
  }
  void* map_layer = CustomData_insert_layer(face_data, CD_ORIGINDEX, CD_ASSIGN, map, n, nullptr);
  // Once this point is reached, faces belong to the face layer, so only map and loop_index are
  // freed.
  if (map_layer == nullptr || host_get(map_layer, CustomDataLayer::data) != map) {
    mem_free(map);
    mem_free(loop_index);
    return 0;
  }

  // Face layers paired to the loop layers are added first, so that the copy below has targets to
  // fill.
  CustomData_add_face_layers_from_loops(face_data, loop_data, n);
  BKE_mesh_loops_to_tessdata(face_data, loop_data, nullptr, loop_index, n);

  // Quads are reordered only after their corner data is filled, so the corner permutation moves
  // real data. Clearing the marker leaves the faces in plain form.
  for (int i = 0; i < n; ++i) {
    void* face = host_elem(faces, MFace::stride, i);
    if (host_get(face, MFace::quad_marker) == 1) {
      BKE_mesh_tessface_fix_vertex_order(face, face_data, i, 4);
      host_set(face, MFace::quad_marker, 0);
    }
  }

  // loop_index is never handed to a layer, so it is freed on success too.
  mem_free(loop_index);
  return n;
}

// Copies the loop layers' active indices to the face data, then re-reads each cached array pointer
// on the mesh from the active layer. It must run after any rebuild that replaces layer arrays, or
// the mesh keeps pointers to freed memory.
void BKE_mesh_tessface_update_pointers(void* mesh) {
  void* vert_data = host_ptr(mesh, Mesh::vert_data);
  void* edge_data = host_ptr(mesh, Mesh::edge_data);
  void* face_data = host_ptr(mesh, Mesh::face_data);
  void* poly_data = host_ptr(mesh, Mesh::poly_data);
  void* loop_data = host_ptr(mesh, Mesh::loop_data);
  CustomData_copy_loop_active_indices(face_data, loop_data);
  host_set(mesh, Mesh::verts, CustomData_active_layer_data(vert_data, CD_MVERT));
  host_set(mesh, Mesh::deform_verts, CustomData_active_layer_data(vert_data, CD_MDEFORMVERT));
  host_set(mesh, Mesh::edges, CustomData_active_layer_data(edge_data, CD_MEDGE));
  host_set(mesh, Mesh::faces, CustomData_active_layer_data(face_data, CD_MFACE));
  host_set(mesh, Mesh::face_colors, CustomData_active_layer_data(face_data, CD_MCOL));
  host_set(mesh, Mesh::face_uvs, CustomData_active_layer_data(face_data, CD_MTFACE));
  host_set(mesh, Mesh::polys, CustomData_active_layer_data(poly_data, CD_MPOLY));
  host_set(mesh, Mesh::loops, CustomData_active_layer_data(loop_data, CD_MLOOP));
  host_set(mesh, Mesh::loop_colors, CustomData_active_layer_data(loop_data, CD_MLOOPCOL));
  host_set(mesh, Mesh::loop_uvs, CustomData_active_layer_data(loop_data, CD_MLOOPUV));
}

// The count is stored before the pointers are refreshed, so the mesh's face count matches the new
// face array.
void BKE_mesh_tessface_calc(void* mesh) {
  const int n = BKE_mesh_tessface_calc_ex(host_ptr(mesh, Mesh::face_data), host_ptr(mesh, Mesh::loop_data),
                                          host_ptr(mesh, Mesh::poly_data), host_get(mesh, Mesh::verts), 0,
                                          host_get(mesh, Mesh::loop_count), host_get(mesh, Mesh::poly_count));
  host_set(mesh, Mesh::face_count, n);
  BKE_mesh_tessface_update_pointers(mesh);
}

void BKE_mesh_tessface_calc_if_missing(void* mesh) {
  // Tessellates only a mesh that has polygons but no faces yet.
  if (host_get(mesh, Mesh::poly_count) != 0 && host_get(mesh, Mesh::face_count) == 0) BKE_mesh_tessface_calc(mesh);
}

void BKE_mesh_texspace_get(const void* mesh, float* r_location, float* r_size) {
  // Each output is optional, and each one present receives three floats.
  if (r_location != nullptr) std::memcpy(r_location, host_ptr(mesh, Mesh::texture_space_location), sizeof(float) * 3);
  if (r_size != nullptr) std::memcpy(r_size, host_ptr(mesh, Mesh::texture_space_size), sizeof(float) * 3);
}

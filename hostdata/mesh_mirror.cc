// X-mirror tables of an emitter mesh.
#include "hostdata/mesh_mirror.h"

#include <algorithm>
#include <cstring>

#include "hostdata/host_layout.h"
#include "support/ghash.h"
#include "support/kdtree.h"
#include "support/mem.h"

namespace Mesh = host::Mesh;
namespace MFace = host::MFace;

// Starts with no table, so the first mirror_topo_needs_rebuild call returns true at its null-table
// check whatever the counts hold.
TopologyMirrorStore mirror_topo_store = {nullptr, -2, -1, false};

namespace {

// Shared by the position functions: mirror_spatial_table_begin replaces it,
// mirror_spatial_table_end frees it, and mirror_spatial_lookup builds it only when it is null, so
// a tree left from another mesh is reused as it stands.
KDTree* mirror_vertex_tree = nullptr;

// Largest nearest distance, as kdtree_find_nearest reports it, that mirror_spatial_lookup still
// accepts as a match.
constexpr float kSpatialLimit = 2e-5f;

void* data_mesh(void* object) { return host_get(object, host::Object::data); }
// A given evaluated mesh takes precedence; only a null mesh falls back to the object's data mesh.
void* used_mesh(void* object, void* mesh) { return mesh != nullptr ? mesh : data_mesh(object); }

// Copies all four index slots; a fourth index of 0 is read as a triangle, so a quad counts as a
// quad only when its last corner is not vertex 0.
void face_verts(const void* face, uint32_t v[4]) { std::memcpy(v, host_ptr(face, MFace::verts), sizeof(uint32_t) * 4); }

// Always reads the data mesh's flag, even when an evaluated mesh is the one being mirrored.
bool topology_flag(void* object) {
  return (host_get(data_mesh(object), Mesh::edit_flag) & Mesh::edit_flag_topology_mirror) != 0;
}

// Edit-mesh of the data mesh when no evaluated mesh is given.
const void* store_edit_mesh(void* object, void* mesh) {
  // So a store built for an evaluated mesh always records edit_mesh as false.
  return mesh != nullptr ? nullptr : host_get(data_mesh(object), Mesh::edit_mesh);
}

// Rebuilds the module's store only when mirror_topo_needs_rebuild reports a change in edit-mode
// state, vertex count or edge count.
void ensure_topology(void* object, void* mesh) {
  const void* em = store_edit_mesh(object, mesh);
  void* m = used_mesh(object, mesh);
  if (mirror_topo_needs_rebuild(em, m, &mirror_topo_store)) mirror_topo_build(em, m, &mirror_topo_store);
}

// Sorting these by hash groups vertices with equal hashes while keeping each vertex's index.
struct HashPair {
  uint32_t hash;
  int32_t vert;
};

}  // namespace

// ---- Face table callbacks --------------------------------------------------------------

uint32_t mirror_facehash(const void* face) {
  // Only the smallest and largest index enter the hash, so every rotation and the reversed corner
  // order of a face hash alike; for the triangle {5, 2, 9, 0}, lo is 2 and hi is 9, giving 78 ^
  // 279 = 345.
  uint32_t v[4];
  face_verts(face, v);
  const int n = v[3] != 0 ? 4 : 3;
  uint32_t lo = v[0], hi = v[0];
  for (int i = 1; i < n; ++i) {
    lo = std::min(lo, v[i]);
    hi = std::max(hi, v[i]);
  }
  return (lo * 39u) ^ (hi * 31u);
}

// Returns false for a match, the equality convention these hash-table callbacks use; whether b is
// a triangle or quad decides which rotations are tried.
bool mirror_face_compare(const void* a, const void* b) {
  uint32_t x[4], y[4];
  face_verts(a, x);
  face_verts(b, y);
  if (y[3] != 0) {
    // For r = 1 a quad y matches when it is {x3, x0, x1, x2}.
    for (int r = 0; r < 4; ++r) {
      // Rotation r: y[j] = x[(j - r) mod 4].
      if (y[0] == x[(4 - r) % 4] && y[1] == x[(5 - r) % 4] && y[2] == x[(6 - r) % 4] && y[3] == x[(7 - r) % 4])
        return false;
    }
    return true;
  }
  // A triangle y is compared with rotations of x's first three slots only.
  for (int r = 0; r < 3; ++r) {
    if (y[0] == x[(3 - r) % 3] && y[1] == x[(4 - r) % 3] && y[2] == x[(5 - r) % 3]) return false;
  }
  return true;
}

// Uses the same rotation tests as mirror_face_compare but returns the r that matched: with m = {a,
// b, c, d} and f = {d, a, b, c} it returns 1.
int mirror_face_rotation(const void* m, const void* f) {
  uint32_t x[4], y[4];
  face_verts(m, x);
  face_verts(f, y);
  if (y[3] != 0) {
    for (int r = 0; r < 4; ++r)
      if (y[0] == x[(4 - r) % 4] && y[1] == x[(5 - r) % 4] && y[2] == x[(6 - r) % 4] && y[3] == x[(7 - r) % 4])
        return r;
    return -1;
  }
  for (int r = 0; r < 3; ++r)
    if (y[0] == x[(3 - r) % 3] && y[1] == x[(4 - r) % 3] && y[2] == x[(5 - r) % 3]) return r;
  return -1;
}

// ---- Position lookup -----------------------------------------------------------------

void mirror_spatial_table_begin(void* object, void* mesh) {
  // Drops any earlier tree, so each begin starts from the current vertex positions of the chosen
  // mesh.
  if (mirror_vertex_tree != nullptr) kdtree_destroy(mirror_vertex_tree);
  void* m = used_mesh(object, mesh);
  const int count = host_get(m, Mesh::vert_count);
  const void* verts = host_get(m, Mesh::verts);
  // A negative vertex count gives an empty tree; if creation fails the pointer stays null and a
  // later lookup retries the build.
  mirror_vertex_tree = kdtree_create(static_cast<uint32_t>(std::max(count, 0)));
  if (mirror_vertex_tree == nullptr) return;
  for (int i = 0; i < count; ++i)
    kdtree_insert(mirror_vertex_tree, i,
                  host_ptr(host_elem(verts, host::MVert::stride, i), host::MVert::position));
  // Balancing after all inserts comes before any nearest query.
  kdtree_balance(mirror_vertex_tree);
}

int mirror_spatial_lookup(void* object, void* mesh, const float co[3]) {
  // The lazy build uses this call's object and mesh.
  if (mirror_vertex_tree == nullptr) {
    mirror_spatial_table_begin(object, mesh);
    if (mirror_vertex_tree == nullptr) return -1;
  }
  KDTreeResult nearest;
  const int found = kdtree_find_nearest(mirror_vertex_tree, co, &nearest);
  if (found == -1) return -1;
  // A nearest vertex that is too far away counts as no mirror.
  return nearest.dist < kSpatialLimit ? found : -1;
}

void mirror_spatial_table_end() {
  kdtree_destroy(mirror_vertex_tree);
  mirror_vertex_tree = nullptr;
}

// ---- Topology store ------------------------------------------------------------------

bool mirror_topo_needs_rebuild(const void* edit_mesh, const void* mesh, const TopologyMirrorStore* store) {
  // Any one of four changes forces a rebuild: no table, a different edit-mode state, or a changed
  // vertex or edge count.
  if (store->table == nullptr) return true;
  if (store->edit_mesh != (edit_mesh != nullptr)) return true;
  if (host_get(mesh, Mesh::vert_count) != store->vert_count) return true;
  return host_get(mesh, Mesh::edge_count) != store->edge_count;
}

void mirror_topo_store_free(TopologyMirrorStore* store) {
  // The edit_mesh flag is left as it was; only the table and counts are reset.
  if (store->table != nullptr) mem_free(store->table);
  store->table = nullptr;
  store->vert_count = -1;
  store->edge_count = -1;
}

void mirror_topo_build(const void* edit_mesh, const void* mesh, TopologyMirrorStore* store) {
  // Freed first, so after any allocation failure below the store has no table and the next check
  // asks for a rebuild again.
  mirror_topo_store_free(store);
  store->edit_mesh = edit_mesh != nullptr;

  const int vert_count = host_get(mesh, Mesh::vert_count);
  const int edge_count = host_get(mesh, Mesh::edge_count);
  const void* edges = host_get(mesh, Mesh::edges);
  const uint64_t nv = static_cast<uint64_t>(std::max(vert_count, 0));

  // Each vertex starts with its degree; edge vertex indices must be below vert_count because they
  // index this array directly.
  uint32_t* hash = static_cast<uint32_t*>(mem_calloc_array(nv, sizeof(uint32_t), "TopoMirr"));
  if (hash == nullptr) return;
  for (int e = 0; e < edge_count; ++e) {
    const uint32_t* ev = host_ptr(host_elem(edges, host::MEdge::stride, e), host::MEdge::verts);
    hash[ev[0]]++;
    hash[ev[1]]++;
  }
  // prev holds the previous pass's hashes, so every update within a pass reads neighbour values
  // from before that pass.
  uint32_t* prev = static_cast<uint32_t*>(mem_duplicate(hash));
  if (prev == nullptr) {
    mem_free(hash);
    return;
  }

  // Refines vertex hashes by their neighbours' until neither the number of
  // distinct hashes nor the number of edges joining different hashes grows.
  int64_t best_unique = -1, best_edges = -1;
  // For the path a-b-c the degrees 1, 2, 1 become 3, 4, 3 after pass 1 (2 distinct, 1 differing
  // edge), 11, 16, 11 after pass 2 (differing grew to 2) and 59, 82, 59 after pass 3, which grows
  // neither count and stops; a and c then share a hash.
  for (uint32_t pass = 1;; ++pass) {
    int64_t differing = 0;
    for (int e = 0; e < edge_count; ++e) {
      const uint32_t* ev = host_ptr(host_elem(edges, host::MEdge::stride, e), host::MEdge::verts);
      hash[ev[0]] += prev[ev[1]] * pass;
      hash[ev[1]] += prev[ev[0]] * pass;
      // Counted as each edge is updated, so a vertex changed again by a later edge of the same
      // pass is compared with its earlier value.
      differing += hash[ev[0]] != hash[ev[1]];
    }
    std::memcpy(prev, hash, nv * sizeof(uint32_t));
    // The sort only serves the distinct count; it scrambles prev, so the per-vertex copy is made
    // again before the next pass reads it.
    std::sort(prev, prev + nv);
    int64_t unique = 1;
    for (uint64_t i = 1; i < nv; ++i) unique += prev[i] != prev[i - 1];
    // Stops at the first pass that improves neither count; hash keeps that pass's values.
    if (unique <= best_unique && differing <= best_edges) break;
    std::memcpy(prev, hash, nv * sizeof(uint32_t));
    best_unique = unique;
    best_edges = differing;
  }

  HashPair* pairs = static_cast<HashPair*>(mem_malloc_array(nv, sizeof(HashPair), "MirrTopoPairs"));
  int64_t* table = static_cast<int64_t*>(mem_malloc_array(nv, sizeof(int64_t), "mesh_topo_lookup"));
  // On failure the store keeps no table, as after mirror_topo_store_free.
  if (pairs == nullptr || table == nullptr) {
    if (pairs != nullptr) mem_free(pairs);
    if (table != nullptr) mem_free(table);
    mem_free(hash);
    mem_free(prev);
    return;
  }
  for (uint64_t i = 0; i < nv; ++i) {
    pairs[i] = {hash[i], static_cast<int32_t>(i)};
    table[i] = -1;
  }
  std::sort(pairs, pairs + nv, [](const HashPair& a, const HashPair& b) { return a.hash < b.hash; });

  // Two vertices sharing a hash mirror each other; a lone hash sits on the
  // symmetry line; more than two are ambiguous and stay unmapped.
  uint64_t start = 0;
  while (start < nv) {
    uint64_t end = start + 1;
    while (end < nv && pairs[end].hash == pairs[start].hash) ++end;
    // Exactly two equal hashes pair the vertices both ways; groups of three or more keep -1 for
    // every member from the fill above.
    if (end - start == 2) {
      table[pairs[start].vert] = pairs[start + 1].vert;
      table[pairs[start + 1].vert] = pairs[start].vert;
    }
    else if (end - start == 1) {
      // A hash no other vertex has maps the vertex to itself.
      table[pairs[start].vert] = pairs[start].vert;
    }
    start = end;
  }

  mem_free(pairs);
  mem_free(hash);
  mem_free(prev);
  // Counts are recorded only on success, so they always describe the stored table.
  store->table = table;
  store->vert_count = vert_count;
  store->edge_count = edge_count;
}

// A null mesh makes ensure_topology use the data mesh and its edit-mesh.
void mirror_topo_build_for_object(void* object) { ensure_topology(object, nullptr); }

// ---- Mirror tables -------------------------------------------------------------------

int mesh_mirror_vertex(void* object, void* mesh, int index, bool use_topology) {
  void* m = used_mesh(object, mesh);
  if (use_topology) {
    ensure_topology(object, mesh);
    // index must be below the table's vertex count; a failed build gives -1.
    return mirror_topo_store.table != nullptr ? static_cast<int32_t>(mirror_topo_store.table[index]) : -1;
  }
  const float* co = host_ptr(host_elem(host_get(m, Mesh::verts), host::MVert::stride, index), host::MVert::position);
  const float mirrored[3] = {-co[0], co[1], co[2]};
  // The tree may have been built earlier for another mesh; it is used as it stands.
  return mirror_spatial_lookup(object, mesh, mirrored);
}

MirrorFaces* mesh_build_x_mirror_faces(void* object, void* mesh) {
  void* m = used_mesh(object, mesh);
  const int vert_count = host_get(m, Mesh::vert_count);
  const int face_count = host_get(m, Mesh::face_count);
  const uint64_t nv = static_cast<uint64_t>(std::max(vert_count, 0));
  const uint64_t nf = static_cast<uint64_t>(std::max(face_count, 0));
  // A zero count asks for empty blocks; if either allocation fails both are released and null is
  // returned.
  int32_t* mirror_verts = static_cast<int32_t*>(mem_calloc_array(nv, sizeof(int32_t), "MirrorVerts"));
  MirrorFaces* result = static_cast<MirrorFaces*>(mem_calloc_array(nf, sizeof(MirrorFaces), "MirrorFaces"));
  if (mirror_verts == nullptr || result == nullptr) {
    if (mirror_verts != nullptr) mem_free(mirror_verts);
    if (result != nullptr) mem_free(result);
    return nullptr;
  }

  // The tree is built whichever method runs and freed at mirror_spatial_table_end below, so no
  // tree outlives this call.
  mirror_spatial_table_begin(object, mesh);
  if (topology_flag(object)) {
    ensure_topology(object, mesh);
    for (int i = 0; i < vert_count; ++i)
      mirror_verts[i] = mirror_topo_store.table != nullptr ? static_cast<int32_t>(mirror_topo_store.table[i]) : -1;
  }
  else {
    const void* verts = host_get(m, Mesh::verts);
    for (int i = 0; i < vert_count; ++i) {
      const float* co = host_ptr(host_elem(verts, host::MVert::stride, i), host::MVert::position);
      const float mirrored[3] = {-co[0], co[1], co[2]};
      mirror_verts[i] = mirror_spatial_lookup(object, mesh, mirrored);
    }
  }
  mirror_spatial_table_end();

  void* faces = host_get(m, Mesh::faces);
  // The reserve comes from the data mesh's face count even when another mesh is mirrored.
  const uint32_t reserve = static_cast<uint32_t>(std::max(host_get(data_mesh(object), Mesh::face_count), 0));
  GHash* table = ghash_create_reserved(mirror_facehash, mirror_face_compare, "mirror_facehash gh", reserve);
  // Without a hash table every face is reported unmatched; rotations stay 0 from the zeroed block.
  if (table == nullptr) {
    mem_free(mirror_verts);
    for (uint64_t i = 0; i < nf; ++i) result[i].index = -1;
    return result;
  }
  for (int i = 0; i < face_count; ++i) {
    void* face = host_elem(faces, MFace::stride, i);
    // Each face is its own key and value, so a lookup returns a pointer into faces.
    ghash_insert(table, face, face);
  }

  for (int i = 0; i < face_count; ++i) {
    uint32_t f[4];
    face_verts(host_elem(faces, MFace::stride, i), f);
    // Corners 0 and 2 swap because mirroring reverses winding: {a, b, c, d} becomes the partners
    // of {c, b, a, d}, a rotation of the reversed order.
    const uint32_t mv[4] = {static_cast<uint32_t>(mirror_verts[f[2]]), static_cast<uint32_t>(mirror_verts[f[1]]),
                            static_cast<uint32_t>(mirror_verts[f[0]]),
                            f[3] != 0 ? static_cast<uint32_t>(mirror_verts[f[3]]) : 0u};
    // The lookup key is laid out as an MFace, whose first field is the vertex indices.
    alignas(8) unsigned char key[MFace::stride] = {};
    // The zeroed buffer leaves every field but the indices at 0.
    uint32_t* k = host_ptr(static_cast<void*>(key), MFace::verts);
    // When the fourth mirrored corner is vertex 0, the key is rotated by two so the 0 is not last
    // and the key still reads as a quad.
    if (f[3] != 0 && mv[3] == 0) {
      k[0] = mv[2];
      k[1] = mv[3];
      k[2] = mv[0];
      k[3] = mv[1];
    }
    else {
      std::memcpy(k, mv, sizeof(mv));
    }
    const void* found = ghash_lookup(table, key);
    if (found != nullptr) {
      // The found record's byte offset from faces divided by the stride is its face index.
      result[i].index = static_cast<int32_t>(
          (static_cast<const unsigned char*>(found) - static_cast<const unsigned char*>(faces)) / MFace::stride);
      // Rotation is measured from the mirrored key to the found face.
      result[i].rotation = mirror_face_rotation(key, found);
    }
    else {
      // Faces without a partner get index -1 and keep rotation 0.
      result[i].index = -1;
    }
  }

  // Keys and values are the mesh's own face records, so nothing is freed with the table.
  ghash_destroy(table, nullptr, nullptr);
  mem_free(mirror_verts);
  return result;
}

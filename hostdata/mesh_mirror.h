// X-mirror tables of an emitter mesh: for every tessellated face the face on the
// other side of the x = 0 plane and how its corners are rotated. Vertex partners
// come from a topology store (when the mesh asks for topology mirroring) or from
// the nearest vertex to the position with negated x.
//
// Module-wide state (the topology store and the position tree) without locks:
// only the host's thread calls these, one at a time.
#pragma once

#include <cstdint>

// One entry per tessellated face.
struct MirrorFaces {
  int32_t index;     // mirror face, or -1
  int32_t rotation;  // 0..3 corner rotation of the found face, -1 when the vertex sets match but no rotation does
};
static_assert(sizeof(MirrorFaces) == 8, "two i32 per face");

// Topology mirror table, kept between calls. It is keyed by the vertex and edge
// counts only: another mesh with equal counts reuses it.
struct TopologyMirrorStore {
  int64_t* table;      // per vertex: mirror vertex, itself on the symmetry line, or -1; null: none
  int32_t vert_count;  // counts it was built for
  int32_t edge_count;
  bool edit_mesh;      // built while an edit-mesh was given
};

// The module's store (initially no table, counts -2 and -1, flag false).
extern TopologyMirrorStore mirror_topo_store;

// Mirror-face table ("MirrorFaces", face count entries, an allocator block the
// caller frees) of `mesh`, or of the object's data mesh when `mesh` is null. The
// vertex method follows the data mesh's topology-mirror flag.
MirrorFaces* mesh_build_x_mirror_faces(void* object, void* mesh);

// Hash-table callbacks over MFace records (vertex indices u32[4] at 0): a hash
// independent of the starting corner, and false when b is a rotation of a.
uint32_t mirror_facehash(const void* face);
bool mirror_face_compare(const void* a, const void* b);

// Corner rotation of found face f against mirrored face m (both MFace records), or -1.
int mirror_face_rotation(const void* m, const void* f);

// Position lookup: a kd-tree of the vertices of `mesh` (or of the object's data mesh).
void mirror_spatial_table_begin(void* object, void* mesh);
// Index of the vertex within 2e-5 of `co`, or -1. Builds the tree when there is none.
int mirror_spatial_lookup(void* object, void* mesh, const float co[3]);
void mirror_spatial_table_end();

// True when the store must be rebuilt for this mesh (and edit-mesh, may be null).
bool mirror_topo_needs_rebuild(const void* edit_mesh, const void* mesh, const TopologyMirrorStore* store);
// Rebuilds the store from the mesh's own vertices and edges; an edit-mesh only
// marks the store as built for edit mode.
void mirror_topo_build(const void* edit_mesh, const void* mesh, TopologyMirrorStore* store);

// ---- Spare operations -------------------------------------------------------------

// Mirror vertex of vertex `index` of `mesh` (or the object's data mesh): by the
// topology store when `use_topology` (rebuilt when stale), else by position.
int mesh_mirror_vertex(void* object, void* mesh, int index, bool use_topology);
// Builds the module's store for the object's data mesh when it is stale.
void mirror_topo_build_for_object(void* object);
// Frees the store's table: no table, counts -1.
void mirror_topo_store_free(TopologyMirrorStore* store);

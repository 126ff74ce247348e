// Growing new hairs on the emitter: the pieces the add brush, the clone paste
// and its preview share (the ray test, the candidate range's per-task record,
// growing the host's particle and edit-point arrays, and the birth of a new
// particle with its keys).
//
// Host arrays grow through our allocator under the host's allocation names, so
// the host frees them with its own. Everything here runs on the host's thread
// except the candidate placement, which runs per candidate on the workers.
#pragma once

#include <cstdint>

#include "brush/stroke_context.h"
#include "hostdata/particle_state.h"
#include "support/rng.h"
#include "support/task.h"

// Straight new hairs grow along the birth velocity by this much per time unit.
inline constexpr float new_hair_length_scale = 0.04f;
// The frame new particles are born at.
inline constexpr float new_hair_birth_frame = 1.0f;

extern "C" {

// Per task of a candidate range; the caller zeroes its block. The generator is
// made on the task's first candidate and destroyed by added_task_free.
struct AddedTaskData {
  RNG* rng;
  int32_t hits;  // candidates of this task that met the emitter
};
static_assert(sizeof(AddedTaskData) == 16, "per-task block of the candidate range");

// Read by every task of a candidate range (add and clone). Positions and
// directions are in object space unless named world.
struct AddCandidateRange {
  void* scene;
  void* object;
  void* ray_mesh;                // where rays are cast
  void* final_mesh;              // the modifier's evaluated mesh
  void* second_mesh;             // the modifier's second mesh, may be null
  BrushStrokeContext* context;
  int32_t count;                 // candidates
  int16_t slot_size;             // brush slot size in pixels
  int16_t mirror_source;         // the settings' mesh selector
  uint32_t seed;                 // mouse x + particle-system seed + mouse y
  float world_inverse[4][4];     // the object's inverse world matrix
  float pos3d[3];                // brush position
  float dir3d[3];                // view direction, normalised (zero when degenerate)
  void* candidates;              // ParticleData records, one per candidate
};

// Nearest hit of the segment start-end (object space) with the tessellated
// faces of `mesh`, closer than the factor *factor along it. On a hit: true,
// *factor, *face and the face weights (four, the fourth 0 on a triangle; a
// quad's are its mean-value weights at the hit). False when nothing is hit or
// every weight is 0. Only reads the mesh, so workers may share it: the caller
// tessellates it first, once, on the host's thread (add_candidates_run does).
bool mesh_ray_nearest_face(void* mesh, const float start[3], const float end[3], float* factor, int32_t* face,
                           float weights[4]);

// Replaces the weights of a hit on a quad's triangle by the mean-value weights
// of the hit point over the quad (`quad`: its four corners).
void quad_weights_at_tri_hit(const float (*quad)[3], float weights[4]);

// Reduce and free callbacks of the candidate ranges.
void added_count_join(const void* userdata, void* into, void* from);
void added_task_free(const void* userdata, void* chunk);

// The mesh rays are cast on: the modifier's final mesh, or its second mesh when
// the settings' mesh selector and the final mesh's deformed-only byte are both
// 0. Null when the chosen mesh (or the final mesh) is missing.
void* add_ray_mesh(void* modifier, void* settings);

// Fills a range's meshes, selector, seed, inverse world matrix, the context's
// brush position and unit view direction in object space, and its candidate
// array ("ParticleData add", count records, zeroed). False, nothing
// allocated, without a ray mesh or when the candidate array could not be
// allocated.
bool add_candidate_range_init(AddCandidateRange* range, BrushStrokeContext* ctx, void* modifier, void* psys,
                              int32_t count);

// Casts candidate `candidate`'s ray start-end (object space) and, on a hit,
// gives it its emitter face, weights and cached index. True on a hit.
bool add_candidate_cast(const AddCandidateRange* range, void* candidate, const float start[3], const float end[3]);

// Tessellates the ray mesh when it has no faces yet (here, on the calling
// thread) and runs `place` over the range's candidates in parallel; the number
// of hits.
int32_t add_candidates_run(AddCandidateRange* range, RangeTaskFunc place);

// The blocks a batch of new hairs needs, all taken before any host array
// changes, so that a refused allocation leaves the host's arrays as they were:
// the grown particle and edit-point arrays (old records copied in only when
// installed) and, in their new records, each new hair's hair keys and edit keys.
struct GrownHairArrays {
  void* particles;  // "ParticleData new", old_count + added records, zeroed
  void* points;     // "PTCacheEditPoint array new", as many
  int32_t old_count;
  int32_t added;
};

// Takes the two grown arrays for `added` new hairs after the particle
// system's current ones. False, nothing taken, when they could not be
// allocated, or when the edit cache's point count differs from the particle
// count: growing a stale edit cache would copy past the shorter array.
bool grown_hair_arrays_take(GrownHairArrays* grown, void* psys, void* edit, int32_t added);

// Takes new hair j's (0 <= j < added) `key_count` hair keys ("BakeKey key
// add") and edit keys ("PTCacheEditKey add") into its new records. False when
// either could not be allocated (what was taken stays for the drop).
bool grown_hair_keys_take(GrownHairArrays* grown, int32_t j, int32_t key_count);

// Frees everything taken (the new hairs' keys, then both arrays); the host's
// arrays are untouched.
void grown_hair_arrays_drop(GrownHairArrays* grown);

// Copies the old records into the grown arrays, frees the old arrays and the
// mirror index array, installs the grown ones and sets both counts.
void grown_hair_arrays_install(const GrownHairArrays* grown, void* psys, void* edit);

// Brings new particle `index` to life from `candidate` (its 200 bytes copied
// in), keeping the keys grown_hair_keys_take gave it: hair keys and edit keys
// linked key for key, size 1, birth time and birth state, and the edit point
// marked RECALC (and MIRROR when `x_mirror`).
void new_particle_init(const HostParticleSimData* sim, void* edit, int32_t index, const void* candidate,
                       bool x_mirror);

// Divisor of a hair's key steps (key count - 1), never below 1: a one-key hair
// keeps its root key with weight 1 instead of dividing by zero.
inline int32_t hair_step_divisor(int32_t key_count) { return key_count > 2 ? key_count - 1 : 1; }

}  // extern "C"

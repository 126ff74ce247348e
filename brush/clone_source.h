// The clone source: hairs stored from under the 3-D brush, described relative
// to the brush frame (their roots) and to their own frames (their keys), and
// pasted or previewed elsewhere on the emitter.
//
// The store is module-wide (one per process, zero at load, no lock): it
// outlives strokes until it is replaced or reset, and every call that touches
// it comes from the host's thread, one at a time. Clone records live on the
// process heap.
#pragma once

#include <cstdint>

#include "brush/edit_data.h"
#include "brush/stroke_context.h"
#include "support/task.h"

extern "C" {

// A frame: rotation carrying +z onto `axis`, its inverse (transpose), and the
// frame's origin.
struct CoordinateBasis {
  float rotation[3][3];
  float inverse[3][3];
  float unused[9];
  float axis[3];
  float origin[3];
};
static_assert(sizeof(CoordinateBasis) == 132, "clone frame record");

// One stored key.
struct ClonHair {
  float hair_co[3];      // hair-space position
  float time;
  float weight;
  float world_co[3];
  float frame_co[3];     // position in the hair's own frame
  float root_offset[3];  // key 0 only: root in the store frame, scaled with the radius
};
static_assert(sizeof(ClonHair) == 56, "clone key record");

// One stored hair.
struct ClonHairs {
  int32_t key_count;
  ClonHair* keys;
  CoordinateBasis* frame;
};
static_assert(sizeof(ClonHairs) == 24, "clone hair record");

struct CloneSource {
  int32_t mode;          // clone coordinate mode of the last paste or preview: 0, 1 or 2
  int32_t count;         // stored hairs
  float radius;          // brush radius the stored root offsets correspond to
  float alignment[3][3]; // source-to-target alignment (mode 2)
  float rotation[3][3];  // about z by the clone rotation angle
  CoordinateBasis* store_frame;
  CoordinateBasis* placement_frame;  // during a paste or preview only
  ClonHairs* hairs;
};

extern CloneSource clone_source;

// Every block of the stored source (frame, hair array, each hair's keys) comes
// from here: std::calloc, which tests may replace to make a store run out of
// memory part-way.
extern void* (*clone_store_calloc)(size_t count, size_t size);

// A preview: per strand its key positions (world, 3 floats per key, system
// heap).
struct CloneDrawStrand {
  int32_t key_count;
  float* points;
};
struct CloneDrawResult {
  int32_t strand_count;
  int32_t point_count;
  CloneDrawStrand* strands;  // system heap
};

// Frames.
CoordinateBasis* coordinate_basis_create(const float axis[3], const float origin[3]);
void coordinate_basis_free(CoordinateBasis* basis);
// Rotation about z by `angle` degrees: (c, s, 0, -s, c, 0, 0, 0, 1) in storage order.
void clone_rotation_set(float m[3][3], float angle);
// Alignment carrying the source frame's horizontal axis onto the target's:
// identity when the frames agree within 1e-4 or either is upright (identity
// within 1e-5); a fixed quarter turn about z for a flipped target; a flipped
// source counts as looking along -y.
void clone_frame_alignment(float out[3][3], const CoordinateBasis* source, const CoordinateBasis* target);

// Stores the hairs under the 3-D brush (`mouse` region pixels, `pos3d` and
// `dir3d` world) as the clone source and returns their number: 0 for a handle
// whose hair type is not 0; the current count, store untouched, when the edit
// cache has no particle system or its settings do not emit from faces; 0, the
// store empty, when it could not be allocated. Only hairs with keys are
// stored. The handle's context keeps the call's scalar values (radius, brush
// size, mesh, selection, object-space direction); its mouse, pos3d and dir3d
// pointers are restored before the call returns.
int32_t clone_source_set(BrushEditData* handle, const float mouse[2], const float pos3d[3], const float dir3d[3]);
// Fills `out` from edit point `point_index` (the context's pos3d etc. set)
// with as many keys as both the edit point and its particle hold. False when
// its keys or frame could not be allocated (what was allocated is in `out`).
bool clon_hairs_fill(BrushStrokeContext* ctx, int32_t point_index, ClonHairs* out);

// Driver pieces of the clone brush: the store's mode and rotation, and the
// rescale of the root offsets to a new radius (skipped, the radius still
// stored, when the stored radius is not positive: its offsets have no scale).
// A new radius that is not a positive finite number changes nothing.
void clone_source_set_mode_rotation(int32_t mode, float angle);
void clone_source_rescale(float rad_3d);

// The stroke driver's clone step (first step of a stroke's first sample): the
// store takes the handle's coordinate mode and rotation; with emission from
// faces the offsets follow the context's rad_3d and the store is pasted.
// Returns the number of hairs pasted.
int32_t brush_clone_step(BrushEditData* handle, BrushStrokeContext* ctx, void* psys, float brush_size);

// RangeTaskFunc: drops stored hair `index` onto the emitter (userdata: an
// AddCandidateRange). 3-D brush only.
void clone_place_candidate(void* userdata, int32_t index, const RangeTaskLocal* local);

// Pastes the store at the context's brush place (one new particle per stored
// hair whose ray meets the emitter) and returns the number pasted.
// `brush_size` (pixels) is not read.
int32_t clone_source_paste(BrushStrokeContext* ctx, float brush_size);

// Builds a preview of a paste at pos3d/dir3d (world) without touching the
// particle system. `result` (may be null) receives the strands.
void clone_source_preview(void* scene, void* object, void* psys, const float pos3d[3], const float dir3d[3],
                          int16_t mode, float radius, float angle, CloneDrawResult* result);
void clone_source_build_preview(void* scene, void* psys, void* object, BrushStrokeContext* ctx,
                                CloneDrawResult* result);

// Flag 0: empties the store and zeroes it; any other flag does nothing.
void clone_source_reset(int16_t flag);
// Not on any export's path: frees the stored hairs and the array and
// clears the array pointer (the count stays).
void clone_source_free();

// Shells behind the exports (and the Windows methods).
int32_t store_clone_source(BrushEditData* handle, const float mouse[2], const float pos3d[3], const float dir3d[3]);
void build_clone_source_preview(int32_t skip, void* scene, void* object, void* psys, const float pos3d[3],
                                const float dir3d[3], float radius, int16_t mode, float angle,
                                CloneDrawResult* result);
void clear_clone_source(int32_t flag);

// Flattens a preview into one point array (3 floats per key) and one edge
// array (2 point indices per segment), both system heap, and releases the
// preview. Arrays are sized from the strands themselves, so a strand without
// keys adds neither points nor edges. False, nothing written, when the preview
// has no strand or no more points than strands.
bool clone_draw_result_flatten(CloneDrawResult* result, float** points, int32_t* float_count, int32_t** edges,
                               int32_t* int_count);
// Releases a preview's arrays and zeroes it.
void clone_draw_result_release(CloneDrawResult* result);

}  // extern "C"

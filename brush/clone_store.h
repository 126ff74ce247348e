// The clone store: hairs captured from under the 3-D brush, described relative
// to the brush frame (their roots) and to their own frames (their keys).
//
// The store is module-wide (one per process, zero at load, no lock): it
// outlives strokes until it is replaced or reset, and every call that touches
// it comes from the host's thread, one at a time. Clone records live on the
// process heap.
#pragma once

#include <cstddef>
#include <cstdint>

#include "brush/clone_frame.h"
#include "brush/stroke_context.h"

extern "C" {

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

// A frame (coordinate_basis_init) on the store's allocator; null when it could
// not be allocated. Freed with coordinate_basis_free; null is allowed.
CoordinateBasis* coordinate_basis_create(const float axis[3], const float origin[3]);
void coordinate_basis_free(CoordinateBasis* basis);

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

// Flag 0: empties the store and zeroes it; any other flag does nothing.
void clone_source_reset(int16_t flag);
// Not on any export's path: frees the stored hairs and the array and
// clears the array pointer (the count stays).
void clone_source_free();

// Shells behind the exports (and the Windows methods). store_clone_source gives
// 0 and keeps the store for a NULL handle, a hair type other than 0, or a 3-D
// brush point or direction that is not finite.
int32_t store_clone_source(BrushEditData* handle, const float mouse[2], const float pos3d[3], const float dir3d[3]);
void clear_clone_source(int32_t flag);

}  // extern "C"

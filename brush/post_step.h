// What the stroke driver does after every step: keep the stored segment lengths
// of changed hairs, and on a mesh with X-mirror editing copy new or changed
// hairs to their partners on the other side of the object's x = 0 plane.
// Host thread only, between the parallel passes; no lock.
#pragma once

#include <cstdint>

#include "brush/stroke_context.h"

// Post-step work of one step with `brush_type` (as the settings hold it) that
// added `added` hairs (add and clone only). `ctx` is the sample's context copy.
void brush_post_step(BrushStrokeContext* ctx, uint16_t brush_type, int32_t added);

// The same, keeping the stroke's index (may be null): segment lengths only for
// points whose keys may have moved, mirror targets marked stale, the index
// dropped when hairs were added.
struct StrokeIndex;
void brush_post_step_indexed(BrushStrokeContext* ctx, uint16_t brush_type, int32_t added, StrokeIndex* index);

// Stored world position of every key of every edit point = its hair key through
// the point's hair-to-world matrix (copied unchanged for hair kept in world
// space). Needs the owning particle system and the modifier's evaluated mesh;
// otherwise nothing.
void edit_keys_update_world_positions(void* object, void* edit);

// Builds the edit cache's mirror index array ("PE mirror cache", one int per
// particle: its X-mirror partner or -1) from the particles' roots in original
// coordinates on `mesh`. Particles without keys get -1. Does nothing when the
// array exists.
void edit_mirror_cache_build(void* object, void* mesh, void* psys, void* edit);

// Copies particle `source`'s hair, mirrored in x, onto `target`, or onto the
// partner the mirror array names when `target` is -1 (nothing without an array
// or partner). A target with another key count gets fresh copies of the
// source's keys first. The target's edit point gains the source's MIRROR and
// RECALC bits.
void mirror_particle_hair(void* object, void* mesh, void* psys, int32_t source, int32_t target);

// Mirrors the new hairs marked EditPoint::flag_mirror whose emitter face has a
// mirror face: appends a mirrored twin per such hair (arrays grow through the
// allocator), frees the mirror array, and clears EditPoint::flag_mirror everywhere.
// Returns the number of twins appended.
int32_t mirror_new_hairs(void* object, void* mesh, void* psys, void* edit);

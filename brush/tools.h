// Tool kernels of the comb, smooth, length and lift brushes. The stroke driver
// picks one per BrushType and hands it to a range driver (brush/range_drivers.h)
// or calls it per hit point itself. Every kernel writes only the keys and flags
// of the edit point it is given (and its BrushTaskSums block), so a parallel pass
// over edit points needs no lock.
//
// Positions are written in hair space through the keys' co pointers; a kernel
// that moves a key sets EDIT_POINT_RECALC on its point.
#pragma once

#include <cstdint>

#include "brush/stroke_context.h"

extern "C" {

// ---- Comb (per key, parallel) -----------------------------------------------
// Moves the key along ctx->stroke_dir (world, taken into hair space by
// world_to_hair) by the falloff of `distance`; with the root lock and the 3-D
// brush the weight also follows the key's place along the hair.
void brush_comb_key(BrushStrokeContext* ctx, BrushTaskSums* sums, const float (*hair_to_world)[4],
                    const float (*world_to_hair)[4], int32_t point_index, int32_t key_index, void* edit_key,
                    float distance);

// ---- Smooth, mode A: equalise hair lengths (per point, serial) ---------------
// Pass 1: stores the hair's length in its last key's length field and adds it to
// ctx->limited_length (the running sum) and 1 to ctx->count. These two write the
// context directly (the pass runs on the calling thread); `sums` is not used.
void brush_smooth_measure_length(BrushStrokeContext* ctx, BrushTaskSums* sums, int32_t point_index,
                                 float distance);
// Pass 2, with ctx->limited_length holding the mean: scales the hair's segments by
// 1 +- ctx->strength toward the mean and clears the last key's length field.
void brush_smooth_scale_to_mean(BrushStrokeContext* ctx, BrushTaskSums* sums, int32_t point_index,
                                float distance);

// ---- Smooth, mode B: relax segment directions (per key, parallel) ------------
// Pass 1: adds the key's segment (world) to sums->mean_vector and 1 to
// sums->count; key 0 adds nothing. `sums` must not be null.
void brush_smooth_sum_segments(BrushStrokeContext* ctx, BrushTaskSums* sums, const float (*hair_to_world)[4],
                               const float (*world_to_hair)[4], int32_t point_index, int32_t key_index,
                               void* edit_key, float distance);
// Pass 2, with ctx->mean_vector holding the mean (world): pulls the key's segment
// toward it by ctx->strength.
void brush_smooth_blend_segment(BrushStrokeContext* ctx, BrushTaskSums* sums, const float (*hair_to_world)[4],
                                const float (*world_to_hair)[4], int32_t point_index, int32_t key_index,
                                void* edit_key, float distance);

// ---- Length (per point, serial) -----------------------------------------------
// Scales every segment by ctx->strength, unless ctx->limited_length is set and
// the hair has already reached it in the direction of the scaling.
void brush_length_scale_hair(BrushStrokeContext* ctx, BrushTaskSums* sums, int32_t point_index, float distance);

// ---- Lift (per point, serial) -------------------------------------------------
// Raises the hair toward the emitter normal at its root (the edit cache's
// emitter tree and per-face data). Needs the edit cache's particle system and
// the scene's tool settings.
void brush_lift_hair(BrushStrokeContext* ctx, BrushTaskSums* sums, int32_t point_index, float distance);

// ---- Not on any export's path --------------------------------------------
// Sets the edit cache's changed word and marks its particle system edited; 1, or 0
// without an edit cache.
int32_t edit_cache_mark_changed(void* edit);
// The particle edit settings inside the scene's tool settings, or null without
// tool settings.
void* tool_settings_particle_edit(void* scene);

// ---- Tip drag, orient, sweep, rotate, swing ----------------------------------------
// Point kernels (brush_range_hit_points, parallel): ctx->strength is the falloff
// exponent; the radius is rad_3d for the 3-D brush, else radius_px. Each writes only
// its own point's keys (hair space) and sets EDIT_POINT_RECALC, except swing.
// Hairs of fewer than two keys are marked (orient) but never moved.
void brush_orient_hair(BrushStrokeContext* ctx, BrushTaskSums* sums, int32_t point_index, float distance);
void brush_sweep_hair(BrushStrokeContext* ctx, BrushTaskSums* sums, int32_t point_index, float distance);
void brush_rotate_hair(BrushStrokeContext* ctx, BrushTaskSums* sums, int32_t point_index, float distance);
void brush_swing_hair(BrushStrokeContext* ctx, BrushTaskSums* sums, int32_t point_index, float distance);

// Tip drag, once per step (brush/tool_tip_drag.h has its ranges). Chooses the
// anchor at the stroke's first sample (written into handle->context and ctx),
// then drags the tips under the brush by the step's mouse movement.
struct BrushEditData;
void brush_tip_drag(BrushEditData* handle, BrushStrokeContext* ctx);

}  // extern "C"

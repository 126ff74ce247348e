// Tip drag: drags the tips of the hairs under the brush with the mouse and
// re-spaces the keys behind each tip along the hair's old shape. The world
// variant (falloff_shape 0) drags in the view plane through an anchor chosen at
// the stroke's first sample; the screen variant (1) at each tip's own depth.
#pragma once

#include <cstdint>

#include "brush/stroke_context.h"
#include "brush/tool_step.h"
#include "support/task.h"

// Per-task record of the anchor search (a task_run_range block).
struct TipDragAnchorRecord {
  float point[3];        // candidate: the point of the view ray closest to the tip
  float screen_dist_sq;  // squared pixel distance of the tip from the mouse
  float ray_dist_sq;     // squared distance of the tip from the ray start
};
static_assert(sizeof(TipDragAnchorRecord) == 20, "the search record is five floats");

// The search record before any candidate: nothing found.
inline constexpr TipDragAnchorRecord tip_drag_anchor_none = {{0.0f, 0.0f, 0.0f}, 3.4028235e38f, 3.4028235e38f};

// User data of the tip-drag ranges (one index = one edit point).
struct TipDragRangeData {
  BrushStrokeContext* ctx;  // the sample's copy: mouse, radius_px, strength, brush_data
  void* edit;
  int32_t only_selected;    // 0 in path select mode, else the stroke's any_selected
  int32_t tip_mode;         // select mode is tip
  float delta[2];           // mouse movement of this step, pixels
  // World variant.
  float anchor[3];
  float drag[3];            // world movement of the mouse in the plane through the anchor
  float anchor_radius;
  float anchor_radius_sq;
  // Anchor search.
  float ray_start[3];
  float ray_end[3];
  float pick_radius_sq;     // min(widget_unit / 3, radius_px) squared
  float ray_length_sq;
};

extern "C" {

// Offers point `index`'s tip (hidden and keyless points offer nothing) to the
// task's TipDragAnchorRecord: tips near enough to the ray start and inside the
// region compete, those within the pick radius of the mouse first (closest to
// the ray start wins), then the others by their screen distance. Ties keep the
// record, so the earlier point wins.
void tip_drag_anchor_candidate(void* userdata, int32_t index, const RangeTaskLocal* local);
// Joins `from` (the later points) into `into` by the same rule.
void tip_drag_anchor_join(const void* userdata, void* into, void* from);

// Per edit point: a tip under the brush (screen test at radius_px) moves by the
// drag (world) or by the step's mouse delta at its own depth (screen), weighted
// by the host brush's falloff and ctx->strength, and the keys are re-spaced.
void brush_tip_drag_world(void* userdata, int32_t index, const RangeTaskLocal* local);
void brush_tip_drag_screen(void* userdata, int32_t index, const RangeTaskLocal* local);

// Moves the last of `key_count` keys to `new_tip` (hair space) and places the
// keys between root and tip along the old polyline at their old arc lengths
// scaled by new length / old length; then every segment's length field is
// recomputed. A one-key hair only moves its key; a hair of zero length keeps its
// inner keys where they are.
void hair_keys_respace_to_tip(void* point, int32_t key_count, const float new_tip[3]);

// Once per step: chooses the anchor at the stroke's first sample (written into
// handle->context and ctx), then drags the tips under the brush by the step's
// mouse movement (ctx->prev_mouse to ctx->mouse).
void brush_tip_drag(BrushEditData* handle, BrushStrokeContext* ctx);

}  // extern "C"

// The tip-drag step: the previous mouse runs from the last sample's (step 1)
// through every step's; the strength is the stroke's, set at its first sample
// in the handle's context too. Needs the particle system (the table checks).
bool brush_tip_drag_step(BrushToolStep* step);

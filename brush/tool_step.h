// One step of a brush tool: the record every tool's step entry takes (so the
// stroke driver runs them all from one table, brush/tool_table.h), what runs
// around every step (the stroke index's part, the post-step work), and the
// passes several tools share. A step entry sets the context copy's per-step
// values from the record, runs its kernel over the hairs under the brush and
// returns the step's result.
//
// A kernel writes only the keys and flags of the edit point it is given (and its
// BrushTaskSums block), so a parallel pass over edit points needs no lock.
// Positions are written in hair space through the keys' co pointers; a kernel
// that moves a key sets EditPoint::flag_recalc on its point (swing excepted).
#pragma once

#include <cstdint>

#include "brush/edit_access.h"
#include "brush/stroke_context.h"

struct StrokeIndex;

struct BrushToolStep {
  BrushEditData* handle;
  BrushStrokeContext* ctx;   // the sample's copy
  int32_t only_selected;     // 0 in path select mode, else the stroke's any_selected
  float slot_strength;       // the active brush slot's strength
  int16_t slot_invert;       // and its invert flag
  int16_t mode_flag;         // the sample's flag that flips a tool's mode
  void* psys;                // the edit cache's particle system, may be null
  int32_t step;              // 1..n within the sample
  float step_delta[2];       // mouse movement of one step, pixels
  float* d3;                 // world movement of one step (float[3])
  float* running_pos3d;      // add: the brush position advanced step by step
  StrokeIndex* index;        // null: every step scans every hair, walkers serial
  bool served;               // the index serves this step (candidates set)
  int32_t added;             // out (add and clone): hairs made by this step
};

// A step entry: true for every tool but colour, whose step reports whether it
// coloured a hair.
typedef bool (*BrushToolStepFunc)(BrushToolStep* step);

// The record of step 1 without a stroke index, and d3 and running_pos3d unset;
// psys is read from ctx->edit.
inline BrushToolStep brush_tool_step_make(BrushEditData* handle, BrushStrokeContext* ctx, int32_t only_selected,
                                          float slot_strength, int16_t slot_invert, int16_t mode_flag) {
  BrushToolStep s{};
  s.handle = handle;
  s.ctx = ctx;
  s.only_selected = only_selected;
  s.slot_strength = slot_strength;
  s.slot_invert = slot_invert;
  s.mode_flag = mode_flag;
  s.psys = host_get(ctx->edit, EditCache::particle_system);
  s.step = 1;
  return s;
}

// ---- Around every step (the stroke driver) -----------------------------------

// Before the tool of a step of `brush_type`: with the stroke index (step->index),
// the step's hit candidates in the context copy when the index serves the step
// (step->served), else every point marked stale, since the tool may move any
// hair; without it, no candidates, so the walkers visit every point.
void brush_tool_step_begin(BrushToolStep* step, uint16_t brush_type);

// After the tool: the candidates (the index's arrays) dropped from the context
// copy, then the post-step work (brush/post_step.h), which keeps the index.
void brush_tool_step_end(BrushToolStep* step, uint16_t brush_type);

// ---- Passes shared by the step entries ---------------------------------------

// The user data of a brush pass over the step's hits: the context copy, its edit
// cache and the step's selection rule; no kernel yet.
inline BrushRangeData brush_step_range(const BrushToolStep* step) {
  BrushRangeData data{};
  data.context = step->ctx;
  data.edit = step->ctx->edit;
  data.only_selected = step->only_selected;
  return data;
}

// Segment lengths after a tool that rescales hairs (only the stale ones with the
// stroke index).
void brush_step_recompute_lengths(const BrushToolStep* step);

// Per-key pass over the hit keys (parallel range); `sums` as brush_run_range_pass.
void brush_step_key_pass(const BrushToolStep* step, BrushKeyKernel kernel, uint8_t matrix_flag, BrushTaskSums* sums);

// Per-point pass over the hit points (parallel range).
void brush_step_point_pass(const BrushToolStep* step, BrushPointKernel kernel);

// The same pass, the same hits, on the calling thread in index order
// (BrushRangeData::serial): for kernels whose workers would only contend on one
// shared resource.
void brush_step_point_pass_serial(const BrushToolStep* step, BrushPointKernel kernel);

// Per-point walk for tools whose kernel reads and writes only its own hair
// (length, lift): a parallel range with the stroke index, else the serial
// walker. `lengths`: the step recomputes lengths right after this walk.
void brush_step_point_walk(const BrushToolStep* step, BrushPointKernel kernel, bool lengths);

// Orient, sweep, rotate and swing: strength = the falloff exponent, stroke_dir
// along the step's world movement (d3 for the 3-D brush, else the step's mouse
// movement taken into the view at the handle's depth factor), then the per-point
// pass. stroke_dir is left at d3.
void brush_step_motion_pass(const BrushToolStep* step, BrushPointKernel kernel);

// Falloff exponent of a slot strength: 1 at 0.5, 0 at 1, 10 at 0.
float brush_strength_exponent(float strength);

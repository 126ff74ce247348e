// Records shared by the stroke set-up, the stroke driver, the range drivers and the
// tool kernels: the stroke handle, the per-stroke context every kernel receives,
// the user data of a brush pass, and the brush types. A tool's own per-stroke
// state lives with the tool (brush/tool_table.h says how it is released). Host
// flag bits are the layout table's (EditPoint::flag_recalc and the like), the
// add-on's own BrushSettings bits are in brush/velloria.h.
//
// None of these records crosses the module boundary; the host records they point
// at are reached through the table accessors (hostdata/host_layout.h) and the
// named ones of brush/edit_access.h.
#pragma once

#include <cstdint>

#include "brush/edit_access.h"
#include "brush/velloria.h"
#include "hostdata/host_layout.h"
#include "support/task.h"

// Value of the settings' `brush_type`, compared as an unsigned 16-bit number; any
// value above `color` runs no tool.
enum class BrushType : uint16_t {
  comb = 0,
  smooth = 1,
  add = 2,
  length = 3,
  lift = 4,
  tip_drag = 5,
  orient = 6,
  sweep = 7,
  rotate = 8,
  swing = 9,
  roughen = 10,
  attract = 11,
  weight = 12,
  clone = 13,
  color = 14,
};
inline constexpr uint16_t BRUSH_TYPE_COUNT = 15;

// The per-stroke context. Creation fills the handle's copy; the driver copies it
// once per sample and every kernel of that sample gets the copy, so per-step
// writes never reach the handle. Pointers into the driver's locals (mouse,
// positions, stroke_dir) are valid during one sample only.
struct BrushStrokeContext {
  void* region;         // HostViewRegion
  void* view3d;         // Host3DView
  void* region_view;    // HostRegionView: projection matrices
  float clip_range[2];  // near, far along the view ray
  uint16_t depth_width;
  uint16_t depth_height;
  float* depth;         // private copy (allocator block), x + width * y, window depth 0..1
  void* scene;          // HostScene
  void* object;         // emitter Object
  void* emitter_mesh;   // evaluated emitter mesh of the particle-system modifier (per step)
  void* edit;           // ParticleEditCache
  void* depsgraph;
  void* brush_data;     // caller's HostPaintBrush: falloff preset and curve
  int32_t* mouse;       // int[2]: the step's mouse in whole pixels
  int32_t prev_mouse[2];
  float* pos3d;         // float[3], world
  float* prev_pos3d;    // float[3], world
  float* dir3d;         // float[3], world, used exactly as passed
  float pos3d_object[3];
  float dir3d_object[3];
  float radius_px;      // active brush slot's size
  float rad_3d;         // world radius of the 3-D brush
  float depth_factor;   // at the centre of the selection's box
  int32_t any_selected;
  float* stroke_dir;    // float[3], world movement of the brush in this step
  float strength_adjust;
  float strength;       // tool strength or falloff exponent of this step
  int32_t invert;
  int32_t count;        // smooth: contributions (joined from the per-task sums)
  int32_t orient_mode;
  float curving;
  float limited_length; // smooth mode A reuses it as running, then mean length
  float direction_random;
  float mean_vector[3]; // smooth mode B: summed, then mean segment vector
  double brush_color[3];
  double* colors;       // colour tool: data of "hair_color__", 3 doubles per hair
  // Doubles in `colors` (the property's length); a hair i has a row only when
  // i < colors_length / 3, so a short property is never written past its end.
  int32_t colors_length;
  float anchor[3];
  float anchor_radius;
  float strength_random;
  int32_t flag;         // BrushSettings flag, plus BRUSH_FLAG_X_MIRROR from the mesh
  int32_t seed;         // rotate
  uint8_t changed;      // colour: a hair's colour changed in this step (joined)
  // The step's hit candidates, ascending (the stroke index's, for a step it
  // serves): the walkers visit only these edit points. Null: every point.
  const int32_t* hit_candidates;
  int32_t hit_candidate_count;
  // With the candidates: the passes over them keep each part of the list on the
  // thread that ran it last step (consecutive steps hit much the same hairs).
  TaskAffinity* hit_affinity;
  // With the candidates: their keys' pixels as the index projected them, which
  // the step's hit tests read instead of projecting again. Null: none.
  const struct BrushKeyPixels* hit_keys;
};

// The stroke handle (ordinary heap): created when a stroke begins and released
// when it ends (brush/edit_data.h). It holds the copied brush settings, the
// running state of the stroke and the context that every sample copies for its
// kernels; the tools read the settings they need from it.
struct BrushEditData {
  void* scene;
  void* object;
  int16_t hair_type;
  int16_t brush_type;
  int16_t smooth_mode;
  int16_t weight_mode;
  uint8_t first;              // 1 until the first sample has been processed
  float rad_3d;
  float last_pos3d[3];        // world position of the previous accepted sample
  float last_mouse[2];        // region pixels of the previous accepted sample, whole pixels
  float depth_factor;
  int16_t attract_mode;
  float random_control;
  float percent_control;
  int16_t continuous_attract;
  int16_t attract_method;
  float head_strength;
  float middle_strength;
  float endpoint_strength;
  int32_t rough_seed;
  int32_t noise_flag;
  int16_t clone_mode;         // kept; nothing acts on it
  int16_t clone_coordinate;
  float clone_rotation_angle; // degrees
  int16_t falloff_shape;
  int16_t widget_unit;
  int16_t rotation_direction;
  float direction_random;
  BrushStrokeContext* context;
  struct StrokeIndex* stroke_index;  // taken at the first step that uses it, kept for the next stroke on release
};

// Per-task block of a brush pass. Kernels that sum across hairs (smooth mode B,
// colour's changed byte, any later shared total) write here, never into the
// context: a threaded range gives each task its own zeroed block and joins them
// with brush_task_sums_join; a serial range hands the caller's block directly.
// The driver copies the joined block into the context copy.
struct BrushTaskSums {
  int32_t count;
  float mean_vector[3];
  uint8_t changed;
};

inline void brush_task_sums_join(BrushTaskSums* into, const BrushTaskSums* from) {
  into->count += from->count;
  into->mean_vector[0] += from->mean_vector[0];
  into->mean_vector[1] += from->mean_vector[1];
  into->mean_vector[2] += from->mean_vector[2];
  into->changed |= from->changed;
}

// Per-key kernel: every key the range driver hands on, with the point's
// hair-to-world matrix and its inverse (identity when not asked for) and the
// distance of the hit that chose the key.
typedef void (*BrushKeyKernel)(BrushStrokeContext* ctx, BrushTaskSums* sums, const float (*hair_to_world)[4],
                               const float (*world_to_hair)[4], int32_t point_index, int32_t key_index,
                               void* edit_key, float distance);
// Per-point kernel: one call per hit edit point.
typedef void (*BrushPointKernel)(BrushStrokeContext* ctx, BrushTaskSums* sums, int32_t point_index,
                                 float distance);

// User data of a brush pass (serial or a parallel range; one index = one edit
// point). The range callbacks pass local->userdata_chunk (a BrushTaskSums) to the
// kernel.
struct BrushRangeData {
  uint8_t matrix_flag;          // per-key form: 1 comb and smooth, 0 weight
  BrushStrokeContext* context;  // the sample's copy
  void* edit;                   // ParticleEditCache
  int32_t only_selected;        // 0 in path select mode, else the context's any_selected
  BrushKeyKernel key_kernel;    // per-key passes
  BrushPointKernel point_kernel;  // per-point passes
  bool tip_mode;                // set by brush_run_range_pass: the scene's select mode is tip
  bool serial;                  // brush_run_range_pass runs on the calling thread, in index order
};

// ---------------------------------------------------------------------------------
// Small accessors shared by the driver and the kernels; those of the edit cache
// are in brush/edit_access.h.

inline bool brush_is_3d(const BrushStrokeContext* ctx) { return (ctx->flag & BRUSH_FLAG_3D) == BRUSH_FLAG_3D; }

// The stroke handle: created when a stroke begins, released when it ends. It
// holds the copied brush settings, the running state of the stroke and the
// BrushStrokeContext that every sample copies for its kernels.
#pragma once

#include <cstdint>

#include "brush/stroke_context.h"

struct BrushSettings;
struct StrokeIndex;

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
  StrokeIndex* stroke_index;  // taken at the first step that uses it, kept for the next stroke on release
};

// Creates the handle of a stroke (ordinary heap). `buffers` holds the data
// pointers of the caller's buffers, the first being the depth image: an
// allocator block of at least region width x height floats. Returns NULL, with
// nothing left allocated, when the settings' hair type is not 0, the particle
// system has no edit cache, or the depth image is missing or too small for the
// region (hit tests would read past it). `reserved` is not read.
BrushEditData* create_brush_edit_data(void* reserved, void* depsgraph, void* scene, void* object, void* psys,
                                      void* region, void* view3d, void* const* buffers, int32_t buffer_count,
                                      const BrushSettings* settings);

// Builds the handle's context; false when the particle system has no edit cache.
bool brush_stroke_context_create(BrushEditData* handle, void* depsgraph, void* scene, void* object, void* psys,
                                 void* region, void* view3d, const float* depth, const BrushSettings* settings);

// Frees the depth copy and the context (when there is one) and resets the
// module's per-stroke state, always.
void brush_stroke_context_release(BrushEditData* handle);

// Releases everything the handle holds, the handle itself, and the scheduler's
// thread limit (the recorded thread count stays). A NULL handle (what a refused
// set-up gives) does nothing.
void destroy_brush_edit_data(BrushEditData* handle);

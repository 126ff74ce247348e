// Set-up and release of the stroke handle (BrushEditData, brush/stroke_context.h):
// creation copies the brush settings and builds the context; release frees the
// context and ends every tool's per-stroke state.
#pragma once

#include <cstdint>

#include "brush/stroke_context.h"

struct BrushSettings;

// Creates the handle of a stroke (ordinary heap). `buffers` holds the data
// pointers of the caller's buffers, the first being the depth image: an
// allocator block of at least region width x height floats. Returns NULL, with
// nothing left allocated, when the settings' hair type is not 0, the particle
// system has no edit cache, or the depth image is missing or too small for the
// region (hit tests would read past it). `reserved` is not read.
BrushEditData* create_brush_edit_data(void* reserved, void* depsgraph, void* scene, void* object, void* psys,
                                      void* region, void* view3d, void* const* buffers, int32_t buffer_count,
                                      const BrushSettings* settings);

// Builds the handle's context. The particle system must have an edit cache
// (create_brush_edit_data checks it first).
void brush_stroke_context_create(BrushEditData* handle, void* depsgraph, void* scene, void* object, void* psys,
                                 void* region, void* view3d, const float* depth, const BrushSettings* settings);

// Frees the depth copy and the context (when there is one), keeps the handle's
// stroke index for the next stroke, and ends every tool's per-stroke state
// (each non-null stroke_end of the tool table), always, whatever tool the stroke
// used.
void brush_stroke_context_release(BrushEditData* handle);

// Releases everything the handle holds, the handle itself, and the scheduler's
// thread limit (the recorded thread count stays). A NULL handle (what a refused
// set-up gives) does nothing.
void destroy_brush_edit_data(BrushEditData* handle);

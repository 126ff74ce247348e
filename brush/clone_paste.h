// Pasting the clone store at the brush place, and previewing such a paste
// without touching the particle system: each stored root is carried into the
// placement frame, turned by the clone rotation, dropped onto the emitter by a
// ray, and grows a hair rebuilt in its own new frame.
#pragma once

#include <cstdint>

#include "brush/clone_draw_result.h"
#include "brush/stroke_context.h"
#include "brush/tool_step.h"
#include "support/task.h"

extern "C" {

// The clone step, which pastes once per stroke (step 1 of its first sample,
// every other step does nothing): the store takes the handle's coordinate mode
// and rotation; with emission from faces the offsets follow the context's
// rad_3d and the store is pasted, `added` the number of hairs pasted. Needs the
// particle system (the table checks).
bool brush_clone_step(BrushToolStep* step);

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

// Shell behind the preview export (and the Windows method).
void build_clone_source_preview(int32_t skip, void* scene, void* object, void* psys, const float pos3d[3],
                                const float dir3d[3], float radius, int16_t mode, float angle,
                                CloneDrawResult* result);

}  // extern "C"
